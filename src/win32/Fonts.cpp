#include "win32/Fonts.h"

#include <initializer_list>

#include "win32/Wide.h"

namespace verup::win32 {

namespace {

int CALLBACK FoundFamily(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    return 0;  // one is enough
}

std::wstring FirstInstalled(std::initializer_list<const wchar_t*> names) {
    for (const wchar_t* n : names) {
        if (FamilyInstalled(n)) return n;
    }
    return {};
}

}  // namespace

bool FamilyInstalled(const std::wstring& family) {
    if (family.empty() || family.size() >= LF_FACESIZE) return false;
    LOGFONTW lf{};
    lf.lfCharSet = DEFAULT_CHARSET;
    family.copy(lf.lfFaceName, LF_FACESIZE - 1);
    bool found = false;
    HDC dc = GetDC(nullptr);
    EnumFontFamiliesExW(dc, &lf, FoundFamily, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, dc);
    return found;
}

std::wstring ResolveFace(layout::Face face) {
    // The Japanese UI fonts of current Windows: Yu Gothic UI (Windows 8.1 and later) and Meiryo
    // UI come with every installation; MS P Gothic and MS UI Gothic only with the Japanese
    // language or the optional Japanese supplemental fonts.
    std::wstring f;
    switch (face) {
        case layout::Face::Terminal:
            f = FirstInstalled({L"Terminal", L"Consolas", L"Lucida Console", L"Courier New"});
            if (!f.empty()) return f;
            [[fallthrough]];
        case layout::Face::Inherit:
        case layout::Face::PGothic:
            f = FirstInstalled({L"ＭＳ Ｐゴシック", L"MS PGothic", L"Yu Gothic UI", L"Meiryo UI", L"Meiryo", L"Yu Gothic"});
            break;
        case layout::Face::UIGothic:
            f = FirstInstalled({L"MS UI Gothic", L"ＭＳ Ｐゴシック", L"MS PGothic", L"Yu Gothic UI", L"Meiryo UI", L"Meiryo"});
            break;
    }
    // None installed: ask for the name anyway and let GDI map it.
    return f.empty() ? Widen(layout::FaceName(face == layout::Face::Inherit ? layout::Face::PGothic : face)) : f;
}

FontSet::~FontSet() {
    for (auto& [key, font] : fonts_) DeleteObject(font);
}

HFONT FontSet::Get(const layout::Window& window, const layout::Font& font) {
    const layout::Font& f = font.Inherits() ? window.font : font;
    const layout::Face face = f.face == layout::Face::Inherit ? window.font.face : f.face;
    return Get(face, f.px > 0 ? f.px : window.font.px, f.bold);
}

HFONT FontSet::Get(layout::Face face, int px, bool bold, int width) {
    const auto key = std::make_tuple(static_cast<int>(face), px, bold, width);
    if (auto it = fonts_.find(key); it != fonts_.end()) return it->second;
    auto fit = faces_.find(static_cast<int>(face));
    if (fit == faces_.end()) fit = faces_.emplace(static_cast<int>(face), ResolveFace(face)).first;
    // A negative height is the character height (the em) in pixels, not scaled with the
    // screen's resolution: the layout is in fixed pixels.
    HFONT h = CreateFontW(-px, width, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                          face == layout::Face::Terminal ? DEFAULT_CHARSET : SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS,
                          CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, fit->second.c_str());
    fonts_.emplace(key, h);
    return h;
}

}  // namespace verup::win32
