#pragma once
// The fonts the windows name ("ＭＳ Ｐゴシック", "MS UI Gothic", "Terminal") as GDI fonts of a
// character height in pixels, with stand-ins where a family is not installed.

#include "win32/Win.h"

#include <map>
#include <string>
#include <tuple>

#include "layout/Layout.h"

namespace verup::win32 {

// The family that stands for `face` on this system: the named one when it is installed, else
// the first installed of the Japanese UI fonts that current Windows versions bring (Yu Gothic UI,
// Meiryo UI, ...). "Terminal" falls back to a fixed-pitch font, then to the Japanese chain.
std::wstring ResolveFace(layout::Face face);

// True when GDI knows a font family of this name.
bool FamilyInstalled(const std::wstring& family);

class FontSet {
public:
    FontSet() = default;
    FontSet(const FontSet&) = delete;
    FontSet& operator=(const FontSet&) = delete;
    ~FontSet();

    // The font of a control of `window` (its own, or the window's when it names none). Owned by
    // the set, valid as long as it.
    HFONT Get(const layout::Window& window, const layout::Font& font);
    HFONT Get(layout::Face face, int px, bool bold, int width = 0);

private:
    std::map<std::tuple<int, int, bool, int>, HFONT> fonts_;
    std::map<int, std::wstring> faces_;
};

}  // namespace verup::win32
