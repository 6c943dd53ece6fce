# Installation (`cmake --install`) and the Debian package (`cpack -G DEB`).
#
# Linux layout (GNUInstallDirs, relative to the prefix):
#   bin/ta-verup, bin/ta-verup-cli
#   share/applications/ta-verup.desktop
#   share/icons/hicolor/scalable/apps/ta-verup.svg and NxN/apps/ta-verup.png
#   share/man/man1/ta-verup.1.gz, ta-verup-cli.1.gz
#   share/man/ja/man1/ta-verup.1.gz, ta-verup-cli.1.gz (the Japanese pages)
#   share/doc/ta-verup/README.md, copyright, changelog.gz
#   share/doc/ta-verup/docs/ (the documentation the README links to, pictures included)
#   share/ta-verup/guide/guide.html (the Japanese guide as HTML, its pages and pictures beside it)
#   share/applications/ta-verup-guide.desktop (the guide's menu entry, opened with xdg-open)
#   share/lintian/overrides/ta-verup (why the guide and its entry are where they are)
# Windows builds install the programs into bin/ only.

include(GNUInstallDirs)
# The documentation folder is named after the package, not after the CMake project (ta_verup),
# whatever CMAKE_INSTALL_DOCDIR says.
set(VERUP_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/ta-verup)

# Directories made by the installation are rwxr-xr-x whatever the umask of the build.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

foreach(program ta-verup ta-verup-cli)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

if(NOT UNIX OR APPLE OR CMAKE_CROSSCOMPILING)
  return()
endif()

set(_pkg ${CMAKE_CURRENT_LIST_DIR}/../packaging/linux)
set(_out ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${_out})
find_program(GZIP_EXECUTABLE gzip REQUIRED)

# gzip -9n: no name or time stamp inside, so the same text always gives the same file.
function(verup_gzip source target)
  add_custom_command(OUTPUT ${target}
    COMMAND ${GZIP_EXECUTABLE} -9nc ${source} > ${target}
    DEPENDS ${source}
    VERBATIM)
endfunction()

set(_installed_outputs)

# Manual pages, in English and in Japanese: the version goes in at configure time, then each is
# compressed. A page is installed with its program.
file(MAKE_DIRECTORY ${_out}/ja)
foreach(program ta-verup ta-verup-cli)
  if(TARGET ${program})
    set(VERSION ${PROJECT_VERSION})
    foreach(lang "" "ja/")
      configure_file(${_pkg}/man/${lang}${program}.1 ${_out}/${lang}${program}.1 @ONLY)
      verup_gzip(${_out}/${lang}${program}.1 ${_out}/${lang}${program}.1.gz)
      list(APPEND _installed_outputs ${_out}/${lang}${program}.1.gz)
      install(FILES ${_out}/${lang}${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/${lang}man1)
    endforeach()
  endif()
endforeach()

if(TARGET ta-verup)
  install(FILES ${_pkg}/ta-verup.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${_pkg}/icons/ta-verup.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

  # Bitmaps at the hicolor sizes, rendered from the SVG, for menus and docks that do not draw
  # SVG icons. Without rsvg-convert the SVG alone is installed, unless VERUP_ICON_PNGS asks for
  # the bitmaps (the package build does).
  option(VERUP_ICON_PNGS "Render and install the icon's PNG sizes (needs rsvg-convert)" OFF)
  if(VERUP_ICON_PNGS)
    find_program(RSVG_CONVERT_EXECUTABLE rsvg-convert REQUIRED)
  else()
    find_program(RSVG_CONVERT_EXECUTABLE rsvg-convert)
  endif()
  if(RSVG_CONVERT_EXECUTABLE)
    foreach(size 16 22 24 32 48 64 128 256)
      set(_png ${_out}/icons/${size}x${size}/ta-verup.png)
      add_custom_command(OUTPUT ${_png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${_out}/icons/${size}x${size}
        COMMAND ${RSVG_CONVERT_EXECUTABLE} -w ${size} -h ${size} -o ${_png} ${_pkg}/icons/ta-verup.svg
        DEPENDS ${_pkg}/icons/ta-verup.svg
        VERBATIM)
      list(APPEND _installed_outputs ${_png})
      install(FILES ${_png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
  endif()
endif()

# The Japanese guide as HTML, rendered by pandoc from docs/ja/ with its pictures copied beside it
# (scripts/render-guide.sh). Outside /usr/share/doc: its menu entry opens it, and a program must
# not need anything in /usr/share/doc, which some systems leave out when they install packages.
find_program(PANDOC_EXECUTABLE pandoc)
if(NOT PANDOC_EXECUTABLE)
  message(FATAL_ERROR "pandoc is missing (the HTML guide is made with it): run scripts/setup.sh")
endif()
set(_root ${CMAKE_CURRENT_LIST_DIR}/..)
file(GLOB _guide_pages CONFIGURE_DEPENDS ${_root}/docs/ja/*.md)
file(GLOB_RECURSE _guide_pictures CONFIGURE_DEPENDS ${_root}/docs/images/*.png)
add_custom_command(OUTPUT ${_out}/guide/guide.html
  COMMAND bash ${_root}/scripts/render-guide.sh ${_out}/guide
  DEPENDS ${_guide_pages} ${_guide_pictures} ${_root}/scripts/render-guide.sh
          ${_pkg}/../guide/links.lua ${_pkg}/../guide/style.html
  COMMENT "The Japanese guide as HTML"
  VERBATIM)
list(APPEND _installed_outputs ${_out}/guide/guide.html)
set(VERUP_GUIDE_HTML_DIR ${_out}/guide CACHE INTERNAL "the HTML guide in the build tree")
install(DIRECTORY ${_out}/guide/ DESTINATION ${CMAKE_INSTALL_DATADIR}/ta-verup/guide)
set(VERUP_GUIDE_HTML ${CMAKE_INSTALL_FULL_DATADIR}/ta-verup/guide/guide.html)
configure_file(${_pkg}/ta-verup-guide.desktop.in ${_out}/ta-verup-guide.desktop @ONLY)
install(FILES ${_out}/ta-verup-guide.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# What lintian says of the guide and its menu entry, and why it is so (packaging/linux).
install(FILES ${_pkg}/ta-verup.lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME ta-verup)

verup_gzip(${_pkg}/changelog ${_out}/changelog.gz)
list(APPEND _installed_outputs ${_out}/changelog.gz)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/../README.md ${_pkg}/copyright ${_out}/changelog.gz
        DESTINATION ${VERUP_INSTALL_DOCDIR})
# The pages the README links to, next to it, so that its links hold where it is installed.
install(DIRECTORY ${CMAKE_CURRENT_LIST_DIR}/../docs/ DESTINATION ${VERUP_INSTALL_DOCDIR}/docs
        FILES_MATCHING PATTERN "*.md" PATTERN "*.png")

# The generated files are part of every build, so that `cmake --install` finds them.
add_custom_target(install-data ALL DEPENDS ${_installed_outputs})
# What the package holds, for a build that makes nothing else (scripts/package-deb.sh).
add_custom_target(package-content)
add_dependencies(package-content install-data)
foreach(program ta-verup ta-verup-cli)
  if(TARGET ${program})
    add_dependencies(package-content ${program})
  endif()
endforeach()

# ---- Debian package --------------------------------------------------------------------------
set(VERUP_PACKAGE_MAINTAINER "ta-verup maintainers <maintainers@ta-verup.example>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ta-verup)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VERUP_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware update utility for ISDN terminal adapters")
# CPack keeps the line breaks as they stand: lines of at most 80 characters.
set(CPACK_PACKAGE_DESCRIPTION
"Replaces the firmware of an ISDN terminal adapter (TA) attached by a serial
line and keeps the adapter's settings across the update: it identifies the
adapter, refuses an image made for another product, asks before it goes on,
reads the settings, drives the adapter's loader (erase, transfer paced by
CTS), checks the new version after the restart and sends the settings back.
.
ta-verup is the window program (Japanese user interface); ta-verup-cli does
the same from the command line, keeps settings backups and run logs, and
tells the outcome in its exit status.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Stripped as Debian strips (debug symbols, .comment and .note), by a script that CPack runs on
# the staged files before it packs them.
set(CPACK_STRIP_FILES OFF)
find_program(VERUP_STRIP_EXECUTABLE NAMES strip)
configure_file(${CMAKE_CURRENT_LIST_DIR}/StripStaged.cmake.in ${CMAKE_BINARY_DIR}/StripStaged.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_BINARY_DIR}/StripStaged.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries from the binaries (dpkg-shlibdeps); the rest is loaded at run time: Qt's platform
# plugins (the windows cannot open without them), the Japanese font the windows ask for, and
# xdg-open, which the guide's menu entry runs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# xdg-open for the guide's menu entry.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-ipafont-gothic, xdg-utils")
# Qt's own texts (file dialog, standard buttons) in Japanese.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
