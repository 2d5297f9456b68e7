// GDI: DIB sections, blits, alpha blending, stretching, transparency, regions, shapes.
#include "testing/gui_test_support.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// A memory DC with a top-down 32-bit DIB section of w x h; pixels are reachable directly.
struct Canvas {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    // The bitmap the new DC came with, put back before the DC is deleted.
    HGDIOBJ old = nullptr;
    // Points into the bitmap's own memory, so it is valid only while the bitmap exists.
    uint32_t* bits = nullptr;
    int width = 0;
    int height = 0;

    // A negative height in the header asks for rows stored from the top down, a positive one for
    // rows from the bottom up. Selecting the bitmap into the DC lets GDI calls and direct writes
    // through bits reach the same pixels.
    Canvas(int w, int h, bool bottomUp = false) : width(w), height(h)
    {
        BITMAPINFO info{};
        info.bmiHeader = BITMAPINFOHEADER{40, w, bottomUp ? h : -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* p = nullptr;
        bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &p, nullptr, 0);
        bits = static_cast<uint32_t*>(p);
        dc = CreateCompatibleDC(nullptr);
        old = SelectObject(dc, bitmap);
    }
    ~Canvas()
    {
        // A bitmap cannot be deleted while it is selected in a DC, so it is swapped out first.
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    // Counts rows in memory order: on a bottom-up canvas y = 0 is the lowest row of the picture.
    // Coordinates are not checked.
    uint32_t& At(int x, int y) { return bits[y * width + x]; }
    // Sets whole 32-bit values, alpha byte included, without going through GDI.
    void Fill(uint32_t v)
    {
        for (int i = 0; i < width * height; ++i)
            bits[i] = v;
    }
};

} // namespace

// New pixel buffers start transparent black whatever their size: small ones come from the
// heap (reused memory), large ones as fresh pages; a freed large one's memory is not seen again.
TEST(GuiGdi, NewDibSectionsStartZeroedSmallAndLarge)
{
    // The first round leaves its buffers full of ones, so the second would notice reused memory
    // that had not been cleared. The largest side, 1500, takes 1500 * 1500 * 4 = 9,000,000 bytes.
    for (int round = 0; round < 2; ++round)
        for (int side : {3, 64, 1500}) {
            Canvas c(side, side);
            ASSERT_NE(c.bits, nullptr);
            const size_t count = static_cast<size_t>(side) * side;
            EXPECT_EQ(std::count(c.bits, c.bits + count, 0u), static_cast<std::ptrdiff_t>(count)) << side;
            c.Fill(0xFFFFFFFFu); // dirty memory for the next round to get back
        }
}

TEST(GuiGdi, DibSectionIsDirectlyAddressableTopDownAndBottomUp)
{
    Canvas top(4, 3), bottom(4, 3, true);
    // The same GDI calls must give the same picture in both layouts; only the place in memory
    // differs, as checked below.
    for (Canvas* c : {&top, &bottom}) {
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        RECT r{0, 0, 4, 1}; // first row from the top
        FillRect(c->dc, &r, red);
        DeleteObject(red);
        EXPECT_EQ(GetPixel(c->dc, 0, 0), RGB(255, 0, 0));
        EXPECT_EQ(GetPixel(c->dc, 0, 1), RGB(0, 0, 0));
    }
    EXPECT_EQ(top.bits[0], 0xFFFF0000u);   // BGRA bytes: blue, green, red, alpha
    EXPECT_EQ(bottom.bits[2 * 4], 0xFFFF0000u); // bottom-up: the top row is stored last
    DIBSECTION ds{};
    // Passing the size of a DIBSECTION asks for the full record rather than just a BITMAP, and the
    // size filled in is returned.
    EXPECT_EQ(GetObjectW(top.bitmap, sizeof ds, &ds), static_cast<int>(sizeof ds));
    EXPECT_EQ(ds.dsBm.bmWidth, 4);
    EXPECT_EQ(ds.dsBm.bmBitsPixel, 32);
    EXPECT_EQ(ds.dsBm.bmBits, top.bits);
}

TEST(GuiGdi, AlphaBlendFollowsThePremultipliedFormula)
{
    // Source colours are premultiplied where the format has AC_SRC_ALPHA. In the first case the
    // source alpha is 0x80 = 128, so the destination's blue keeps 255 * (255 - 128) / 255 = 127 =
    // 0x7F, and the source's red 0x40 is added to zero.
    struct Case {
        uint32_t src, dst;
        BYTE constant;
        BYTE format;
        uint32_t expected;
    } cases[] = {
        // Per-pixel alpha, constant 255: dst = src + dst * (1 - srcA).
        {0x80400000u, 0xFF0000FFu, 255, AC_SRC_ALPHA, 0xFF40007Fu},
        {0xFF00FF00u, 0xFF0000FFu, 255, AC_SRC_ALPHA, 0xFF00FF00u},
        {0x00000000u, 0xFF123456u, 255, AC_SRC_ALPHA, 0xFF123456u},
        // Constant alpha only: dst = src * a + dst * (1 - a).
        {0xFFFFFFFFu, 0xFF000000u, 128, 0, 0xFF808080u},
        // Both: srcA scaled by the constant.
        {0xFF0000FFu, 0xFF000000u, 100, AC_SRC_ALPHA, 0x64000064u},
    };
    for (const Case& c : cases) {
        Canvas src(1, 1), dst(1, 1);
        src.At(0, 0) = c.src;
        dst.At(0, 0) = c.dst;
        BLENDFUNCTION bf{AC_SRC_OVER, 0, c.constant, c.format};
        ASSERT_TRUE(AlphaBlend(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, 1, 1, bf));
        uint32_t got = dst.At(0, 0);
        // Only blue, green and red are compared, each within 1 to allow for rounding; the alpha
        // bytes in the table are not checked.
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(static_cast<int>((got >> (8 * ch)) & 0xFF), static_cast<int>((c.expected >> (8 * ch)) & 0xFF), 1)
                << std::hex << c.src << " over " << c.dst << " channel " << ch;
    }
}

// Every source alpha over a spread of colours, also sources that are not validly
// premultiplied (channel above alpha, which must saturate), against the formula per channel.
TEST(GuiGdi, AlphaBlendPerPixelMatchesTheFormulaForEveryAlpha)
{
    constexpr int kW = 256, kH = 64;
    Canvas src(kW, kH), dst(kW, kH);
    uint32_t seed = 12345;
    // Unsigned arithmetic wraps around, and the fixed seed gives the same pixels on each run, so a
    // failure can be repeated.
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // The column number is the alpha, so 256 columns cover 0 to 255, each with 64 random
            // colours.
            src.At(x, y) = (static_cast<uint32_t>(x) << 24) | (next() & 0x00FFFFFFu);
            dst.At(x, y) = next();
        }
    // The blend overwrites the destination, so its old pixels are copied for the formula.
    std::vector<uint32_t> before(dst.bits, dst.bits + kW * kH);
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ASSERT_TRUE(AlphaBlend(dst.dc, 0, 0, kW, kH, src.dc, 0, 0, kW, kH, bf));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint32_t s = src.At(x, y), d = before[static_cast<size_t>(y * kW + x)];
            uint32_t expected = 0;
            for (int c = 0; c < 4; ++c) {
                const unsigned sc = (s >> (8 * c)) & 0xFF, dc = (d >> (8 * c)) & 0xFF;
                // Doubling both sides and adding 255 rounds to nearest in whole numbers. With dc =
                // 200 and alpha 128, 200 * 127 = 25400, and (50800 + 255) / 510 gives 100, where
                // plain division by 255 would give 99.
                const unsigned scaled = (dc * (255 - (s >> 24)) * 2 + 255) / 510; // rounded d * (1 - a)
                // The sum is capped at 255 so that a channel that is too large cannot carry into
                // the next one.
                expected |= std::min(sc + scaled, 255u) << (8 * c);
            }
            // Exact equality here, alpha included, unlike the tolerance in the test above.
            ASSERT_EQ(dst.At(x, y), expected) << x << "," << y;
        }
}

TEST(GuiGdi, AlphaBlendRefusesASourceOutsideTheBitmap)
{
    Canvas src(4, 4), dst(4, 4);
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    // Starting at column 1, four columns would reach column 4 of a bitmap whose last is 3. The
    // same call from column 0 succeeds.
    EXPECT_FALSE(AlphaBlend(dst.dc, 0, 0, 4, 4, src.dc, 1, 0, 4, 4, bf));
    EXPECT_TRUE(AlphaBlend(dst.dc, 0, 0, 4, 4, src.dc, 0, 0, 4, 4, bf));
}

TEST(GuiGdi, StretchBltNearestDoublesAndHalftoneAverages)
{
    Canvas src(2, 1), dst(4, 2);
    src.At(0, 0) = 0xFFFF0000u;
    src.At(1, 0) = 0xFF0000FFu;
    ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 4, 2, src.dc, 0, 0, 2, 1, SRCCOPY));
    // Twice as wide and twice as high: each source pixel fills two columns, and both rows are
    // alike.
    uint32_t expected[4] = {0xFFFF0000u, 0xFFFF0000u, 0xFF0000FFu, 0xFF0000FFu};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(dst.At(x, y), expected[x]) << x << "," << y;
    // Mirrored: a negative destination width flips the picture.
    ASSERT_TRUE(StretchBlt(dst.dc, 3, 0, -4, 1, src.dc, 0, 0, 2, 1, SRCCOPY));
    // From x = 3 the picture runs leftwards, so the source's first pixel, red, lands in column 3
    // and blue in column 0.
    EXPECT_EQ(dst.At(0, 0), 0xFF0000FFu);
    EXPECT_EQ(dst.At(3, 0), 0xFFFF0000u);
    // Shrinking in HALFTONE mode averages the covered pixels.
    Canvas small(1, 1);
    SetStretchBltMode(small.dc, HALFTONE);
    ASSERT_TRUE(StretchBlt(small.dc, 0, 0, 1, 1, src.dc, 0, 0, 2, 1, SRCCOPY));
    // Red and blue each average 255 and 0, and 127.5 is rounded up to 0x80; alpha stays full
    // because both sources have it.
    EXPECT_EQ(small.At(0, 0), 0xFF800080u);
}

TEST(GuiGdi, TransparentBltSkipsTheKeyColour)
{
    Canvas src(2, 1), dst(2, 1);
    src.At(0, 0) = 0xFFFF00FFu; // magenta key
    src.At(1, 0) = 0xFF00FF00u;
    dst.Fill(0xFF111111u);
    // The key is a COLORREF without alpha, yet it matches a source pixel whose alpha byte is 0xFF.
    ASSERT_TRUE(TransparentBlt(dst.dc, 0, 0, 2, 1, src.dc, 0, 0, 2, 1, RGB(255, 0, 255)));
    EXPECT_EQ(dst.At(0, 0), 0xFF111111u);
    EXPECT_EQ(dst.At(1, 0), 0xFF00FF00u);
}

TEST(GuiGdi, BitBltRopsAndOverlappingCopies)
{
    Canvas c(4, 1);
    for (int x = 0; x < 4; ++x)
        c.At(x, 0) = 0xFF000000u | static_cast<uint32_t>(x + 1);
    // Source and destination overlap. The row 1 2 3 4 must become 1 1 2 3; copying from left to
    // right in place would smear the first pixel into 1 1 1 1.
    ASSERT_TRUE(BitBlt(c.dc, 1, 0, 3, 1, c.dc, 0, 0, SRCCOPY)); // scroll right by one
    EXPECT_EQ(c.At(1, 0) & 0xFF, 1u);
    EXPECT_EQ(c.At(3, 0) & 0xFF, 3u);
    PatBlt(c.dc, 0, 0, 1, 1, WHITENESS);
    EXPECT_EQ(c.At(0, 0), 0xFFFFFFFFu);
    PatBlt(c.dc, 0, 0, 1, 1, DSTINVERT);
    // Inverting white gives black; the mask leaves the alpha byte out of the check.
    EXPECT_EQ(c.At(0, 0) & 0xFFFFFF, 0u);
}

TEST(GuiGdi, RegionsCombineAndClipDrawing)
{
    HRGN a = CreateRectRgn(0, 0, 10, 10);
    HRGN b = CreateRectRgn(5, 5, 15, 15);
    // CombineRgn writes into an existing region, so an empty one is made to receive each result.
    HRGN out = CreateRectRgn(0, 0, 0, 0);
    struct Case {
        int mode;
        int complexity;
        POINT in;
        POINT outside;
    } cases[] = {
        {RGN_AND, SIMPLEREGION, {6, 6}, {2, 2}},
        {RGN_OR, COMPLEXREGION, {2, 2}, {12, 2}},
        {RGN_DIFF, COMPLEXREGION, {2, 2}, {6, 6}},
        {RGN_XOR, COMPLEXREGION, {12, 12}, {6, 6}},
    };
    for (const Case& c : cases) {
        // The overlap of the squares is one rectangle, from (5,5) to (10,10), hence simple. The
        // other modes leave shapes that need several rectangles.
        EXPECT_EQ(CombineRgn(out, a, b, c.mode), c.complexity) << c.mode;
        EXPECT_TRUE(PtInRegion(out, c.in.x, c.in.y)) << c.mode;
        EXPECT_FALSE(PtInRegion(out, c.outside.x, c.outside.y)) << c.mode;
    }
    RECT box;
    CombineRgn(out, a, b, RGN_OR);
    GetRgnBox(out, &box);
    // The bounding box of the union reaches b's right edge, although a point such as (12, 2)
    // inside the box is not in the region.
    EXPECT_EQ(box.right, 15);

    Canvas c(20, 20);
    SelectClipRgn(c.dc, a);
    RECT all{0, 0, 20, 20};
    FillRect(c.dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    EXPECT_EQ(c.At(9, 9), 0xFFFFFFFFu);
    // Right and bottom edges are exclusive, so region a ends at pixel 9 and this one keeps its
    // zero from creation.
    EXPECT_EQ(c.At(10, 10), 0u);
    // A null region removes the clip; otherwise the frame's far corner at (14, 14) would be cut
    // off.
    SelectClipRgn(c.dc, nullptr);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FrameRgn(c.dc, b, red, 1, 1);
    EXPECT_EQ(c.At(5, 5), 0xFFFF0000u);
    EXPECT_EQ(c.At(14, 14), 0xFFFF0000u);
    // The frame is one pixel thick and lies inside the region, so this pixel still has the white
    // from the clipped fill.
    EXPECT_EQ(c.At(6, 6), 0xFFFFFFFFu);
    DeleteObject(red);
    DeleteObject(a);
    DeleteObject(b);
    DeleteObject(out);
}

TEST(GuiGdi, EllipticAndRoundRegionsAreSymmetric)
{
    HRGN e = CreateEllipticRgn(0, 0, 20, 10);
    EXPECT_TRUE(PtInRegion(e, 10, 5));
    EXPECT_FALSE(PtInRegion(e, 0, 0));
    EXPECT_FALSE(PtInRegion(e, 19, 9));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            EXPECT_EQ(PtInRegion(e, x, y), PtInRegion(e, 19 - x, 9 - y)) << x << "," << y;
    HRGN r = CreateRoundRectRgn(0, 0, 21, 21, 8, 8);
    EXPECT_FALSE(PtInRegion(r, 0, 0));
    // The rounding takes away only the corners, so the middle of the top edge belongs to the
    // region.
    EXPECT_TRUE(PtInRegion(r, 10, 0));
    EXPECT_FALSE(PtInRegion(r, 20, 10)); // one pixel smaller on the right, as on Windows
    DeleteObject(e);
    DeleteObject(r);
}

TEST(GuiGdi, RectangleLineAndPens)
{
    Canvas c(10, 10);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 255));
    HBRUSH brush = CreateSolidBrush(RGB(0, 255, 0));
    SelectObject(c.dc, pen);
    SelectObject(c.dc, brush);
    Rectangle(c.dc, 1, 1, 6, 6);
    EXPECT_EQ(c.At(1, 1), 0xFF0000FFu);
    // The right and bottom limits are exclusive, so a rectangle given as 1 to 6 has its outline on
    // 1 and 5, with the brush filling the inside.
    EXPECT_EQ(c.At(5, 5), 0xFF0000FFu);
    EXPECT_EQ(c.At(6, 6), 0u);
    EXPECT_EQ(c.At(3, 3), 0xFF00FF00u);
    MoveToEx(c.dc, 0, 8, nullptr);
    LineTo(c.dc, 5, 8);
    EXPECT_EQ(c.At(0, 8), 0xFF0000FFu);
    EXPECT_EQ(c.At(4, 8), 0xFF0000FFu);
    EXPECT_EQ(c.At(5, 8), 0u); // the last point is left out
    // Stock objects take the places of the pen and brush, which must be out of the DC before they
    // are deleted.
    SelectObject(c.dc, GetStockObject(NULL_PEN));
    SelectObject(c.dc, GetStockObject(BLACK_BRUSH));
    SelectObject(c.dc, GetStockObject(BLACK_BRUSH));
    DeleteObject(pen); // no longer selected
    DeleteObject(brush);
    LOGBRUSH lb{BS_SOLID, RGB(1, 2, 3), 0};
    HPEN ext = ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_FLAT, 3, &lb, 0, nullptr);
    LOGPEN lp{};
    EXPECT_EQ(GetObjectW(ext, sizeof lp, &lp), static_cast<int>(sizeof lp));
    EXPECT_EQ(lp.lopnWidth.x, 3);
    EXPECT_EQ(GetObjectType(ext), static_cast<DWORD>(OBJ_EXTPEN));
    DeleteObject(ext);
}
