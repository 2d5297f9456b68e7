// Text, colour and rectangle readers over INI files the tests write.
#include "skin/ini_values.h"

#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Checks the readers end to end: the fixture writes small INI files into a temporary folder, and
// its tests read them back by path. The SkinColours tests need no fixture, since they parse
// literals directly or read the shipped skin and language files.
class SkinValues : public testing_env::TempFolderTest {
protected:
    CString Write(const std::string& name, const std::string& bytes)
    {
        const std::filesystem::path path = TempPath() / name;
        // Binary mode keeps the bytes as given; newline translation would damage the UTF-16 file.
        // The unnamed stream closes at the end of this statement, so the file is complete before a
        // reader opens it.
        std::ofstream(path, std::ios::binary) << bytes;
        return CString(path.c_str());
    }
};

TEST_F(SkinValues, MissingFilesSectionsAndKeysGiveTheDefaultExactly)
{
    // The section exists but holds another key, so the first check covers a missing key alone; the
    // next two cover a missing section and a missing file. The last check proves the file itself
    // is readable.
    const CString file = Write("lang.ini", "[NotificationDlg]\nIDC_OTHER=Other\n");
    EXPECT_EQ(ReadIniString(L"NotificationDlg", L"IDC_STATIC_CLICK_EXPLORE", L"Please click here to open folder.", file),
              L"Please click here to open folder.");
    EXPECT_EQ(ReadIniString(L"NoSection", L"IDC_OTHER", L"fallback", file), L"fallback");
    EXPECT_EQ(ReadIniString(L"NotificationDlg", L"IDC_OTHER", L"fallback", file + L".missing"), L"fallback");
    EXPECT_EQ(ReadIniString(L"NotificationDlg", L"IDC_OTHER", L"fallback", file), L"Other");
}

TEST_F(SkinValues, LongValuesAreCutTo599Characters)
{
    // 700 characters exceed the 600-character buffer, whose last place goes to the terminator.
    const std::string value(700, 'v');
    const CString file = Write("long.ini", "[S]\nK=" + value + "\n");
    const CString text = ReadIniString(L"S", L"K", L"", file);
    EXPECT_EQ(text.GetLength(), 599);
    EXPECT_EQ(text, CString(value.substr(0, 599).c_str()));
}

TEST_F(SkinValues, Utf16AndUtf8FilesBothRead)
{
    // The text starts with a byte order mark, and the byte count is twice the number of UTF-16
    // units.
    const std::u16string text = u"\xFEFF[S]\r\nK=Gr\u00fc\u00dfe\r\n";
    const CString utf16 = Write("utf16.ini", std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2));
    // The literal is split before "e" because a hex escape takes every hex digit that follows, and
    // would read \x9fe as one value.
    const CString utf8 = Write("utf8.ini", "[S]\nK=Gr\xc3\xbc\xc3\x9f" "e\n");
    EXPECT_EQ(ReadIniString(L"S", L"K", L"", utf16), L"Gr\u00fc\u00dfe");
    EXPECT_EQ(ReadIniString(L"S", L"K", L"", utf8), L"Gr\u00fc\u00dfe");
}

TEST_F(SkinValues, KeysSpelledWithTrailingBlanksFindTheirValues)
{
    // The blanks before "=" differ in number per key, and the lookups below repeat them exactly.
    const CString file = Write("ctrl.cfg", "[MAINFRAME]\nIDC_STATIC_LOG =1,2,3,4\nIDS_OUTPUT_DIR  =5,6,7,8\n");
    EXPECT_EQ(ReadIniRect(L"MAINFRAME", L"IDC_STATIC_LOG ", file), (SkinRect{1, 2, 3, 4}));
    EXPECT_EQ(ReadIniRect(L"MAINFRAME", L"IDS_OUTPUT_DIR  ", file), (SkinRect{5, 6, 7, 8}));
    EXPECT_EQ(ReadIniString(L"MAINFRAME", L"IDC_STATIC_LOG ", L"", file), L"1,2,3,4");
    // The profile functions strip spaces only: a tab stays part of the name, as on Windows.
    EXPECT_EQ(ReadIniString(L"MAINFRAME", L"IDC_STATIC_LOG\t", L"none", file), L"none");
}

TEST_F(SkinValues, RectanglesSplitAtCommas)
{
    struct Case {
        const char* value;
        SkinRect rect;
    };
    // Only the first three pieces and the last one count: "1,2,3,4,5" drops the 4, and "5,6,7"
    // leaves right at 0 because 7 is the last piece. The 16-bit wrap turns -3 into 65533 and 70000
    // into 70000 - 65536 = 4464, while "x" has no digits and gives 0.
    const Case cases[] = {
        {"10,20,110,42", {10, 20, 110, 42}},
        {"10,20", {10, 0, 0, 20}},
        {"1,2,3,4,5", {1, 2, 3, 5}},
        {"5,6,7", {5, 6, 0, 7}},
        {"-3,4,100,50", {65533, 4, 100, 50}},
        {"70000,1,2,3", {4464, 1, 2, 3}},
        {" 7, 8 ,9,x", {7, 8, 9, 0}},
        {"", {0, 0, 0, 0}},
    };
    std::string ini = "[MAINFRAME]\n";
    // Case i is stored under the key "K" plus i; the loop below must build the same names.
    for (size_t i = 0; i < std::size(cases); ++i)
        ini += "K" + std::to_string(i) + "=" + cases[i].value + "\n";
    const CString file = Write("rects.cfg", ini);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].value);
        CString key;
        key.Format(L"K%d", static_cast<int>(i));
        EXPECT_EQ(ReadIniRect(L"MAINFRAME", key, file), cases[i].rect);
    }
    // A missing key or file reads as empty text, which parses to the all-zero rectangle.
    EXPECT_EQ(ReadIniRect(L"MAINFRAME", L"Missing", file), SkinRect{});
    EXPECT_EQ(ReadIniRect(L"MAINFRAME", L"K0", file + L".missing"), SkinRect{});
}

TEST(SkinColours, ColourTextsSplitAtCommas)
{
    struct Case {
        const wchar_t* text;
        RgbTriple rgb;
    };
    // Components stay unmasked here, so -1 survives, while 99999999999 saturates at the largest
    // 32-bit value.
    const Case cases[] = {
        {L"255,128,0", {255, 128, 0}},
        {L"255", {0, 0, 255}},
        {L"1,2", {1, 0, 1}},
        {L"0,0,0", {0, 0, 0}},
        {L"255,255,255", {255, 255, 255}},
        {L"10, 20, 30", {10, 20, 30}},
        {L"", {0, 0, 0}},
        {L"a,b,c", {0, 0, 0}},
        {L"-1,99999999999,7,8", {-1, 2147483647, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CStringA(c.text).GetString());
        EXPECT_EQ(ParseRgbText(c.text), c.rgb);
    }
}

TEST(SkinColours, ColorRefTakesTheLowEightBitsRedFirst)
{
    EXPECT_EQ((RgbTriple{0, 0, 0}).ToColorRef(), 0x000000u);
    EXPECT_EQ((RgbTriple{255, 255, 255}).ToColorRef(), 0xFFFFFFu);
    // Red lands in the lowest byte, so the hex digits read blue, green, red.
    EXPECT_EQ((RgbTriple{0x12, 0x34, 0x56}).ToColorRef(), 0x563412u);
    // 257 keeps only its low byte, 1, and -1 becomes 255.
    EXPECT_EQ((RgbTriple{256 + 1, -1, 0}).ToColorRef(), 0x00FF01u);
}

TEST(SkinColours, ShippedSkinColoursParse)
{
    const CString skin(ORV_SHIPPED_RESOURCES L"/Skin/Silver/skin.cfg");
    // The default would give 0x030201, so white can only come from the file.
    EXPECT_EQ(ReadIniColor(L"GLOABLE", L"BtnTextColor", L"1,2,3", skin), 0xFFFFFFu);
    // This pins no particular colour, only that the result differs from the default.
    EXPECT_NE(ReadIniColor(L"COMBOBOX", L"BackgroundHightlight", L"1,2,3", skin), (RgbTriple{1, 2, 3}).ToColorRef());
    const CString language(ORV_SHIPPED_RESOURCES L"/Languages/1English.ini");
    // With an empty default, a missing entry fails the check instead of matching a fallback.
    EXPECT_EQ(ReadIniString(L"NotificationDlg", L"IDC_STATIC_CLICK_EXPLORE", L"", language),
              L"Please click here to open folder.");
    EXPECT_EQ(ReadIniString(L"QuixaKVDialog", L"IDS_NA", L"", language), L"N/A");
}

} // namespace
