// Fonts and text: metrics, extents, DrawTextW layout flags, prefixes, ellipsis, clipping.
#include "testing/gui_test_support.h"

namespace {

struct TextCanvas {
    HDC dc;
    HBITMAP bitmap;
    HFONT font;
    TextCanvas(int w, int h, int fontHeight = -15, int weight = FW_BOLD)
    {
        // The bitmap is made to match the screen. One made to match the new memory DC would be
        // monochrome, because such a DC starts out with a one-pixel monochrome bitmap.
        HDC screen = GetDC(nullptr);
        dc = CreateCompatibleDC(screen);
        bitmap = CreateCompatibleBitmap(screen, w, h);
        ReleaseDC(nullptr, screen);
        SelectObject(dc, bitmap);
        font = CreateFontW(fontHeight, 0, 0, 0, weight, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Arial");
        SelectObject(dc, font);
        RECT all{0, 0, w, h};
        // InkIn counts every colour but white as ink, so the canvas has to start out all white.
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    ~TextCanvas()
    {
        // The DC is deleted first, since the bitmap and font are still selected into it and could
        // not be deleted before.
        DeleteDC(dc);
        DeleteObject(bitmap);
        DeleteObject(font);
    }
    int Width(const wchar_t* s)
    {
        SIZE size;
        GetTextExtentPoint32W(dc, s, static_cast<int>(wcslen(s)), &size);
        return size.cx;
    }
    int LineHeight()
    {
        TEXTMETRICW tm;
        GetTextMetricsW(dc, &tm);
        return tm.tmHeight;
    }
    // Looks for any pixel that is not white. The right and bottom edges are excluded, and points
    // outside the bitmap, which read as CLR_INVALID, do not count.
    bool InkIn(const RECT& r)
    {
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                if (GetPixel(dc, x, y) != RGB(255, 255, 255) && GetPixel(dc, x, y) != CLR_INVALID)
                    return true;
        return false;
    }
};

} // namespace

TEST(GuiText, FontMetricsFollowTheRequestedHeight)
{
    TextCanvas c(10, 10, -15);
    TEXTMETRICW tm;
    ASSERT_TRUE(GetTextMetricsW(c.dc, &tm));
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    // A negative height asks for the size of the characters without the leading above them, so the
    // whole cell may come out somewhat taller than 15.
    EXPECT_GE(tm.tmHeight, 15);
    EXPECT_LE(tm.tmHeight, 20);
    EXPECT_EQ(tm.tmWeight, FW_BOLD);
    LOGFONTW lf{};
    ASSERT_EQ(GetObjectW(c.font, sizeof lf, &lf), static_cast<int>(sizeof lf));
    EXPECT_EQ(lf.lfHeight, -15);
    EXPECT_STREQ(lf.lfFaceName, L"Arial");
    // A positive height asks for the whole cell.
    HFONT cell = CreateFontW(20, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, L"Arial");
    SelectObject(c.dc, cell);
    GetTextMetricsW(c.dc, &tm);
    EXPECT_NEAR(tm.tmHeight, 20, 1);
    // Another font is selected so that "cell" is free to be deleted.
    SelectObject(c.dc, GetStockObject(DEFAULT_GUI_FONT));
    DeleteObject(cell);
}

TEST(GuiText, ExtentGrowsWithTextAndPrefixesAreNotMeasured)
{
    TextCanvas c(10, 10);
    EXPECT_GT(c.Width(L"WWW"), c.Width(L"W"));
    EXPECT_EQ(c.Width(L""), 0);
    RECT withPrefix{0, 0, 500, 100}, plain{0, 0, 500, 100}, literal{0, 0, 500, 100};
    // DT_CALCRECT draws nothing and shrinks the rectangle to the text. The & only marks the F, so
    // it adds no width unless DT_NOPREFIX makes it literal.
    DrawTextW(c.dc, L"&File", -1, &withPrefix, DT_CALCRECT | DT_SINGLELINE);
    DrawTextW(c.dc, L"File", -1, &plain, DT_CALCRECT | DT_SINGLELINE);
    DrawTextW(c.dc, L"&File", -1, &literal, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    EXPECT_EQ(withPrefix.right, plain.right);
    EXPECT_EQ(literal.right, c.Width(L"&File"));
    RECT amp{0, 0, 500, 100};
    // A doubled && stands for one visible &, and the width must match that.
    DrawTextW(c.dc, L"A&&B", -1, &amp, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(amp.right, c.Width(L"A&B"));
}

TEST(GuiText, CalcRectWordBreakCentreGivesLinesAndWidest)
{
    TextCanvas c(10, 10);
    const wchar_t* text = L"one two three four";
    int lh = c.LineHeight();
    struct Case {
        int width;
        // Unlimited room gives one line. Room for "one two" gives "one two", "three" and "four".
        // Room for "three" alone puts each word on its own line.
        int lines;
    } cases[] = {{1000, 1}, {c.Width(L"one two") + 2, 3}, {c.Width(L"three") + 1, 4}};
    for (const Case& k : cases) {
        // The origin is not zero and the height of 5 is too small, so the checks show that left
        // and top are kept while bottom is worked out anew.
        RECT r{10, 20, 10 + k.width, 25};
        int h = DrawTextW(c.dc, text, -1, &r, DT_CALCRECT | DT_WORDBREAK | DT_CENTER);
        EXPECT_EQ(h, k.lines * lh) << k.width;
        EXPECT_EQ(r.left, 10);
        EXPECT_EQ(r.top, 20);
        EXPECT_EQ(r.bottom, 20 + k.lines * lh) << k.width;
        EXPECT_LE(r.right - r.left, k.width) << k.width;
    }
    // One word wider than the rectangle stays whole and widens the result.
    RECT narrow{0, 0, 5, 0};
    DrawTextW(c.dc, L"unbreakable", -1, &narrow, DT_CALCRECT | DT_WORDBREAK);
    EXPECT_EQ(narrow.right, c.Width(L"unbreakable"));
    EXPECT_EQ(narrow.bottom, lh);
    // Line breaks in the text start new lines.
    RECT lines{0, 0, 1000, 0};
    // The pair \r\n counts as one break, giving three lines and not four.
    DrawTextW(c.dc, L"a\r\nb\nc", -1, &lines, DT_CALCRECT);
    EXPECT_EQ(lines.bottom, 3 * lh);
}

TEST(GuiText, CentredTextIsCentredAndClippedToItsRectangle)
{
    TextCanvas c(200, 40);
    SetBkMode(c.dc, TRANSPARENT);
    int w = c.Width(L"Mid");
    RECT r{0, 0, 200, 40};
    DrawTextW(c.dc, L"Mid", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    // On a 200 pixel canvas the text leaves equal margins. The checks below leave a pixel or two
    // at its edges untested.
    int left = (200 - w) / 2;
    EXPECT_FALSE(c.InkIn(RECT{0, 0, left - 1, 40}));
    EXPECT_FALSE(c.InkIn(RECT{left + w + 2, 0, 200, 40}));
    EXPECT_TRUE(c.InkIn(RECT{left, 0, left + w, 40}));

    TextCanvas e(200, 30);
    SetBkMode(e.dc, TRANSPARENT);
    RECT small{0, 0, 60, 30};
    DrawTextW(e.dc, L"A rather long caption", -1, &small, DT_SINGLELINE | DT_END_ELLIPSIS);
    EXPECT_TRUE(e.InkIn(RECT{0, 0, 60, 30}));
    EXPECT_FALSE(e.InkIn(RECT{60, 0, 200, 30}));
    // The same caption without clipping must run past x = 60. This shows it really is too long, so
    // the clean right side above was not down to a short text.
    RECT noclip{0, 0, 60, 30};
    DrawTextW(e.dc, L"A rather long caption", -1, &noclip, DT_SINGLELINE | DT_NOCLIP);
    EXPECT_TRUE(e.InkIn(RECT{60, 0, 200, 30}));
}

TEST(GuiText, OpaqueBackgroundFillsTheTextCell)
{
    TextCanvas c(100, 30);
    SetBkMode(c.dc, OPAQUE);
    SetBkColor(c.dc, RGB(0, 0, 255));
    TextOutW(c.dc, 0, 0, L"x", 1);
    // The corner of the cell lies above the small letter, so it shows the background colour. x =
    // 50 is well past a single character and stays white.
    EXPECT_EQ(GetPixel(c.dc, 0, 0), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(c.dc, 50, 0), RGB(255, 255, 255));
}
