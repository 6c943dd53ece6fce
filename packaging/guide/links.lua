-- The links of a page of the Japanese guide as the HTML set needs them (scripts/render-guide.sh):
--   another page of the set (guide.md, command-line.md, ...)  ->  its .html beside this one
--   a picture (../images/...)                                 ->  images/... (copied beside)
--   a web address or an anchor of this page                   ->  as it stands
-- Any other relative link would lead out of the set, to a file the reader may not have: the
-- rendering fails and names it, so that the page is fixed rather than shipped with a dead link.
-- VERUP_GUIDE_PAGES holds the names of the set's pages, separated by spaces.

local pages = {}
for name in (os.getenv("VERUP_GUIDE_PAGES") or ""):gmatch("%S+") do pages[name] = true end

local function external(target)
  return target:match("^[%a][%w+.-]*:") ~= nil or target:sub(1, 1) == "#"
end

local function split(target)
  local path, frag = target:match("^([^#]*)(#.*)$")
  if path then return path, frag end
  return target, ""
end

function Link(el)
  if external(el.target) then return el end
  local path, frag = split(el.target)
  local page = path:match("^([%w._-]+)%.md$")
  if page and pages[page] then
    el.target = page .. ".html" .. frag
    return el
  end
  error("links.lua: a link out of the guide's pages: " .. el.target)
end

function Image(el)
  if external(el.src) then
    error("links.lua: a picture that is not shipped with the guide: " .. el.src)
  end
  local rest = el.src:match("^%.%./images/(.+)$")
  if not rest then error("links.lua: a picture outside docs/images: " .. el.src) end
  el.src = "images/" .. rest
  return el
end
