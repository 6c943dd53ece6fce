#pragma once
// The program's pictures, drawn with GDI+ (anti-aliased) so that they need no image files: the
// same shapes and colours as the Qt windows draw.

#include "win32/Win.h"

#include "layout/Layout.h"

namespace verup::win32 {

// Starts and ends GDI+ for the program's lifetime.
class GdiPlus {
public:
    GdiPlus();
    ~GdiPlus();
    GdiPlus(const GdiPlus&) = delete;
    GdiPlus& operator=(const GdiPlus&) = delete;
    bool ok() const { return token_ != 0; }

private:
    ULONG_PTR token_ = 0;
};

// Draws picture `p` with its top-left corner at (x, y) of `dc`; what lies around the shape is
// left as it is (the pictures are transparent there).
void DrawPicture(HDC dc, layout::Picture p, int x, int y);

}  // namespace verup::win32
