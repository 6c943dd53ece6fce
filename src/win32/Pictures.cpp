#include "win32/Pictures.h"

// GDI+ wants min/max in scope.
#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>

#include "win32/Fonts.h"

namespace verup::win32 {

using namespace Gdiplus;

namespace {

Color Rgb(int r, int g, int b) { return Color(255, static_cast<BYTE>(r), static_cast<BYTE>(g), static_cast<BYTE>(b)); }

// A bold font of the first installed of the families, else of GDI+'s generic family, else of the
// windows' own Japanese font (which the program has made sure of).
std::unique_ptr<Gdiplus::Font> PixelFont(std::initializer_list<const wchar_t*> families, REAL px, bool serif) {
    for (const wchar_t* name : families) {
        FontFamily fam(name);
        if (fam.IsAvailable()) return std::make_unique<Gdiplus::Font>(&fam, px, FontStyleBold, UnitPixel);
    }
    const FontFamily* generic = serif ? FontFamily::GenericSerif() : FontFamily::GenericSansSerif();
    if (generic != nullptr && generic->IsAvailable()) {
        auto f = std::make_unique<Gdiplus::Font>(generic, px, FontStyleBold, UnitPixel);
        if (f->IsAvailable()) return f;
    }
    const std::wstring own = ResolveFace(layout::Face::PGothic);
    FontFamily fam(own.c_str());
    return std::make_unique<Gdiplus::Font>(&fam, px, FontStyleBold, UnitPixel);
}

void CentredText(Graphics& g, const wchar_t* text, const Gdiplus::Font& font, const RectF& box, const Brush& brush) {
    StringFormat fmt;
    fmt.SetAlignment(StringAlignmentCenter);
    fmt.SetLineAlignment(StringAlignmentCenter);
    g.DrawString(text, -1, &font, box, &fmt, &brush);
}

void Heading(Graphics& g) {
    // A navy plate fading to blue, with a yellow stripe underneath.
    LinearGradientBrush plateBrush(PointF(0, 0), PointF(152, 0), Rgb(0, 0, 128), Rgb(40, 110, 210));
    GraphicsPath plate;
    const REAL x = 0.5f, y = 0.5f, w = 151, h = 26, d = 10;  // corner radius 5
    plate.AddArc(x, y, d, d, 180, 90);
    plate.AddArc(x + w - d, y, d, d, 270, 90);
    plate.AddArc(x + w - d, y + h - d, d, d, 0, 90);
    plate.AddArc(x, y + h - d, d, d, 90, 90);
    plate.CloseFigure();
    g.FillPath(&plateBrush, &plate);
    SolidBrush stripe(Rgb(250, 200, 0));
    g.FillRectangle(&stripe, RectF(6, 27.5f, 140, 3));
    SolidBrush white(Rgb(255, 255, 255));
    auto font = PixelFont({L"Segoe UI", L"Arial", L"Tahoma"}, 16, false);
    CentredText(g, L"ISDN TA", *font, RectF(0, 0, 152, 27), white);
}

void Notice(Graphics& g) {
    const PointF tri[] = {{16, 2}, {30.5f, 29}, {1.5f, 29}};
    SolidBrush yellow(Rgb(255, 210, 0));
    g.FillPolygon(&yellow, tri, 3);
    Pen edge(Rgb(90, 60, 0), 1.5f);
    edge.SetLineJoin(LineJoinRound);
    g.DrawPolygon(&edge, tri, 3);
    SolidBrush black(Rgb(0, 0, 0));
    const PointF bar[] = {{14.2f, 10}, {17.8f, 10}, {16.9f, 21}, {15.1f, 21}};
    g.FillPolygon(&black, bar, 4);
    g.FillEllipse(&black, RectF(16 - 1.8f, 25 - 1.8f, 3.6f, 3.6f));
}

void Arrow(Graphics& g) {
    const PointF arrow[] = {{1.5f, 9.5f}, {25, 9.5f}, {25, 1.5f}, {44.5f, 15.5f}, {25, 29.5f}, {25, 21.5f}, {1.5f, 21.5f}};
    LinearGradientBrush fill(PointF(0, 0), PointF(0, 31), Rgb(255, 240, 90), Rgb(240, 180, 0));
    g.FillPolygon(&fill, arrow, 7);
    Pen edge(Rgb(150, 100, 0), 1.2f);
    edge.SetLineJoin(LineJoinMiter);
    g.DrawPolygon(&edge, arrow, 7);
}

// Where the segment from `out` (outside the ellipse) to `in` (inside) crosses the ellipse, as
// the angle of that point seen from the centre, in degrees clockwise from the x-axis.
REAL CrossingAngle(PointF out, PointF in, PointF c, REAL rx, REAL ry) {
    auto inside = [&](PointF p) {
        const REAL dx = (p.X - c.X) / rx, dy = (p.Y - c.Y) / ry;
        return dx * dx + dy * dy <= 1;
    };
    PointF a = out, b = in;
    for (int i = 0; i < 40; ++i) {
        const PointF m((a.X + b.X) / 2, (a.Y + b.Y) / 2);
        if (inside(m)) b = m;
        else a = m;
    }
    return static_cast<REAL>(std::atan2(b.Y - c.Y, b.X - c.X) * 180.0 / 3.14159265358979);
}

void InfoBubble(Graphics& g) {
    // An ellipse with a tail at its lower left, outlined as one shape.
    const RectF oval(1.5f, 1.5f, 29, 23);
    const PointF c(oval.X + oval.Width / 2, oval.Y + oval.Height / 2);
    const REAL rx = oval.Width / 2, ry = oval.Height / 2;
    const PointF tip(5, 30.5f), left(8, 20), right(15, 23);
    // The tail's two edges leave the ellipse at these angles (the right one further round).
    const REAL aLeft = CrossingAngle(tip, left, c, rx, ry);
    const REAL aRight = CrossingAngle(tip, right, c, rx, ry);
    auto pointAt = [&](REAL deg) {
        const double t = deg * 3.14159265358979 / 180.0;
        // The point of the ellipse in that direction.
        const double k = 1.0 / std::sqrt(std::pow(std::cos(t) / rx, 2) + std::pow(std::sin(t) / ry, 2));
        return PointF(static_cast<REAL>(c.X + k * std::cos(t)), static_cast<REAL>(c.Y + k * std::sin(t)));
    };
    GraphicsPath bubble;
    bubble.AddLine(pointAt(aLeft), tip);
    bubble.AddLine(tip, pointAt(aRight));
    // Round the ellipse from the right edge of the tail back to its left edge.
    REAL sweep = aLeft - aRight;
    while (sweep <= 0) sweep += 360;
    bubble.AddArc(oval, aRight, -(360 - sweep));
    bubble.CloseFigure();
    SolidBrush fill(Rgb(255, 220, 40));
    g.FillPath(&fill, &bubble);
    Pen edge(Rgb(150, 100, 0), 1.2f);
    g.DrawPath(&edge, &bubble);
    SolidBrush navy(Rgb(0, 0, 128));
    auto font = PixelFont({L"Times New Roman", L"Georgia"}, 18, true);
    CentredText(g, L"i", *font, oval, navy);
}

}  // namespace

GdiPlus::GdiPlus() {
    GdiplusStartupInput in;
    if (GdiplusStartup(&token_, &in, nullptr) != Ok) token_ = 0;
}

GdiPlus::~GdiPlus() {
    if (token_ != 0) GdiplusShutdown(token_);
}

void DrawPicture(HDC dc, layout::Picture p, int x, int y) {
    Graphics g(dc);
    g.SetSmoothingMode(SmoothingModeAntiAlias);
    g.SetTextRenderingHint(TextRenderingHintAntiAliasGridFit);
    g.SetPixelOffsetMode(PixelOffsetModeHalf);
    g.TranslateTransform(static_cast<REAL>(x), static_cast<REAL>(y));
    switch (p) {
        case layout::Picture::Heading: Heading(g); break;
        case layout::Picture::Notice: Notice(g); break;
        case layout::Picture::Arrow: Arrow(g); break;
        case layout::Picture::InfoBubble: InfoBubble(g); break;
        case layout::Picture::None: break;
    }
}

}  // namespace verup::win32
