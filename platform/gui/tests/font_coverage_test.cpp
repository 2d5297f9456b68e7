// The installed fonts cover the scripts that file names come in: CJK ideographs and emoji
// draw as glyphs of their own, not as the box a missing character gets.
#include "testing/gui_test_support.h"
#include "testing/x_programs.h"

#include <cstdio>

#include <string>
#include <vector>

namespace {

// The pixels of one character drawn alone at 32 px.
std::vector<COLORREF> Picture(const std::wstring& text)
{
    constexpr int kSize = 48;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, kSize, kSize);
    ReleaseDC(nullptr, screen);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HFONT font = CreateFontW(-32, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Segoe UI");
    HGDIOBJ oldFont = SelectObject(dc, font);
    RECT all{0, 0, kSize, kSize};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetBkMode(dc, TRANSPARENT);
    TextOutW(dc, 4, 4, text.c_str(), static_cast<int>(text.size()));
    std::vector<COLORREF> pixels;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            pixels.push_back(GetPixel(dc, x, y));
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(font);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return pixels;
}

} // namespace

TEST(GuiFontCoverage, CjkAndEmojiHaveFontsAndDrawAsGlyphsOfTheirOwn)
{
    guitest::UseHeadless();
    const char32_t characters[] = {0x6620, 0x753B, 0x30D3, 0xD55C, 0x1F3AC, 0x1F600};
    std::vector<std::vector<COLORREF>> pictures;
    const std::vector<COLORREF> blank = Picture(L" ");
    for (char32_t c : characters) {
        // fontconfig's own answer: some installed font has the character.
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(c));
        std::string families;
        EXPECT_EQ(guitest::RunXProgram({"fc-list", std::string(":charset=") + hex, "family"}, "", &families), 0);
        EXPECT_FALSE(families.empty()) << "no installed font has U+" << hex;
        pictures.push_back(Picture(std::wstring(1, static_cast<wchar_t>(c))));
        EXPECT_NE(pictures.back(), blank) << "nothing drawn for U+" << hex;
    }
    for (size_t i = 0; i + 1 < pictures.size(); ++i)
        EXPECT_NE(pictures[i], pictures[i + 1]) << "characters " << i << " and " << i + 1 << " look the same";
}
