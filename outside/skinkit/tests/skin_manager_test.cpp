// The skin manager: loading the shipped skin, refusing broken ones, the colour filter.
#include "frame_test_support.h"

#include "skinkit/skin_manager.h"

#include "testing/temp_folder.h"

#include <cmath>
#include <fstream>

using namespace frametest;

namespace
{

namespace fs = std::filesystem;

// These tests share the one manager that XTPSkinManager() returns, so what a test loads or sets
// would reach the next one if the fixture's TearDown did not reset it. Skins come either from the
// shipped folder or from small files written to a temporary one, which is how a single fault can
// be planted at a time. LoadSkin reports success or refusal, and GetFrameColors then shows which
// scheme is in force, compared with the colours that SchemeColor gives for the shipped scheme.
const char kGoodSkin[] =
    "[Skin]\nName=Test\nFormat=1\n[Schemes]\nBlue=Blue.ini\nUp=../Outside.ini\nLinked=Linked.ini\n";

// Gives the shipped scheme as text, so a broken variant differs from a loadable one in just the
// line a case edits.
std::string GoodScheme()
{
    std::ifstream in(ShippedSkinFolder() / "NormalBlue.ini");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the whole file if it is there. Binary mode keeps line ends and zero bytes exactly as
// given; the folder must exist already.
void Write(const fs::path& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary);
    out << text;
}

// Changes the first match only. A missing `from` fails the test, since the case would otherwise
// run on an unedited scheme. EXPECT is needed here because gtest's ASSERT macros work only in
// functions returning void.
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

class SkinManagerTest : public testing_env::TempFolderTest
{
protected:
    void TearDown() override
    {
        XTPSkinManager()->RemoveSkin();
        XTPSkinManager()->RemoveColorFilter();
        XTPSkinManager()->SetApplyOptions(0);
    }
};

} // namespace

TEST_F(SkinManagerTest, ShippedSkinLoadsWithItsSchemeColours)
{
    UseHeadless();
    EXPECT_FALSE(XTPSkinManager()->IsSkinLoaded());
    // The program names the skin the Windows way: backslashes, its own spelling of the case.
    std::wstring windowsStyle = ShippedSkinFolder().wstring() + L"\\vista.CJSTYLES";
    // The scheme is stored as NormalBlue.ini, so this name matches only if case is ignored on a
    // case-sensitive file system too.
    ASSERT_TRUE(XTPSkinManager()->LoadSkin(windowsStyle.c_str(), L"normalblue.INI"));
    XTPSkinFrameColors colors;
    ASSERT_TRUE(XTPSkinManager()->GetFrameColors(&colors));
    EXPECT_EQ(colors.menuBand, SchemeColor(L"MenuBand"));
    EXPECT_EQ(colors.captionActive, SchemeColor(L"CaptionActive"));
    EXPECT_EQ(colors.closeFacePressed, SchemeColor(L"CloseFacePressed"));
    XTPSkinManager()->RemoveSkin();
    EXPECT_FALSE(XTPSkinManager()->GetFrameColors(&colors));
}

TEST_F(SkinManagerTest, BrokenOrUnknownSkinsAreRefusedAndChangeNothing)
{
    UseHeadless();
    fs::path dir = TempPath() / "skin";
    fs::create_directories(dir);
    // A loadable scheme, so refusing it can only be due to where it lies.
    Write(TempPath() / "Outside.ini", GoodScheme());
    // The link's own name has no folder in it; only following the link shows that it leads out of
    // the skin folder.
    fs::create_symlink(TempPath() / "Outside.ini", dir / "Linked.ini");
    struct Case
    {
        const char* what;
        std::string skin;   // written as Test.cjstyles unless empty
        std::string scheme; // written as Blue.ini unless empty
        const wchar_t* schemeName;
    };
    const std::string good = GoodScheme();
    // The binary skin passes its length of 10, because its zero bytes would otherwise end the
    // string early.
    const Case cases[] = {
        {"no skin file", "", good, L"Blue.ini"},
        {"skin with a stray line", "[Skin]\nFormat=1\nthis is not ini\n[Schemes]\nBlue=Blue.ini\n",
         good, L"Blue.ini"},
        {"skin of binary bytes", std::string("\x89PNG\r\n\x1a\n\0\0", 10), good, L"Blue.ini"},
        {"skin of another format", "[Skin]\nFormat=2\n[Schemes]\nBlue=Blue.ini\n", good,
         L"Blue.ini"},
        {"scheme not listed", kGoodSkin, good, L"Red.ini"},
        {"scheme listed but missing", "[Skin]\nFormat=1\n[Schemes]\nA=Absent.ini\n", good,
         L"Absent.ini"},
        {"colour out of range", kGoodSkin,
         Replace(good, "MenuBand=228,237,249", "MenuBand=300,237,249"), L"Blue.ini"},
        {"colour with two parts", kGoodSkin,
         Replace(good, "MenuBand=228,237,249", "MenuBand=228,237"), L"Blue.ini"},
        {"colour missing", kGoodSkin, Replace(good, "MenuBand=228,237,249", ""), L"Blue.ini"},
        {"scheme name with a folder", kGoodSkin, good, L"../Outside.ini"},
        {"listed scheme outside the folder", kGoodSkin, good, L"../Outside.ini"},
        {"listed scheme linked outside", kGoodSkin, good, L"Linked.ini"},
    };
    std::wstring skinFile = (dir / "Test.cjstyles").wstring();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Removed first, so an empty `skin` means no file whatever case ran before.
        fs::remove(dir / "Test.cjstyles");
        if (!c.skin.empty())
            Write(dir / "Test.cjstyles", c.skin);
        Write(dir / "Blue.ini", c.scheme);
        EXPECT_FALSE(XTPSkinManager()->LoadSkin(skinFile.c_str(), c.schemeName));
        EXPECT_FALSE(XTPSkinManager()->IsSkinLoaded());
    }
    // The same files made whole load; a later failure leaves the loaded skin in use.
    Write(dir / "Test.cjstyles", kGoodSkin);
    // Spaces around the equals sign and commas must be accepted. The values 1, 2, 3 also mark this
    // scheme, so the check after the refused load can tell that it is still the one in use.
    Write(dir / "Blue.ini", Replace(good, "MenuBand=228,237,249", "MenuBand = 1, 2 ,3"));
    ASSERT_TRUE(XTPSkinManager()->LoadSkin(skinFile.c_str(), L"Blue.ini"));
    EXPECT_FALSE(XTPSkinManager()->LoadSkin(skinFile.c_str(), L"Red.ini"));
    XTPSkinFrameColors colors;
    ASSERT_TRUE(XTPSkinManager()->GetFrameColors(&colors));
    EXPECT_EQ(colors.menuBand, RGB(1, 2, 3));
    EXPECT_FALSE(XTPSkinManager()->LoadSkin(nullptr, L"Blue.ini"));
    EXPECT_FALSE(XTPSkinManager()->LoadSkin(skinFile.c_str(), nullptr));
}

TEST_F(SkinManagerTest, ColourFilterTintsSurfacesKeepingLightnessAndReplacesMenuText)
{
    UseHeadless();
    ASSERT_TRUE(XTPSkinManager()->LoadSkin(ShippedSkinFile().c_str(), L"NormalBlue.ini"));
    // The region colour has hue 0, lightness (200 + 60) / 510 = 0.51 and saturation 0.56; surfaces
    // should take over its hue and saturation.
    const COLORREF text = RGB(40, 40, 40), region = RGB(200, 60, 60), disabled = RGB(150, 150, 150);
    XTPSkinManager()->SetColorFilter(text, region, disabled);
    XTPSkinFrameColors colors;
    ASSERT_TRUE(XTPSkinManager()->GetFrameColors(&colors));
    EXPECT_EQ(colors.menuText, text);
    EXPECT_EQ(colors.menuTextHot, text);
    EXPECT_EQ(colors.menuTextDisabled, disabled);
    EXPECT_EQ(colors.captionText, SchemeColor(L"CaptionText"));
    EXPECT_EQ(colors.closeFaceHover, SchemeColor(L"CloseFaceHover"));
    struct Surface
    {
        const wchar_t* key;
        COLORREF drawn;
    };
    for (Surface s :
         {Surface{L"MenuBand", colors.menuBand}, Surface{L"CaptionActive", colors.captionActive},
          Surface{L"BorderInactive", colors.borderInactive},
          Surface{L"MenuFaceHot", colors.menuFaceHot}})
    {
        SCOPED_TRACE(std::string(s.key, s.key + wcslen(s.key)));
        Hsl scheme = ToHsl(SchemeColor(s.key)), drawn = ToHsl(s.drawn), tint = ToHsl(region);
        // One and a half steps of a colour channel, room for rounding back to whole bytes.
        EXPECT_NEAR(drawn.l, scheme.l, 1.5 / 255);
        EXPECT_NEAR(drawn.h, tint.h, 4.0);
        // Near black or white the channels span few steps: at lightness 0.95 about 25, so one step
        // of rounding already shifts saturation by 0.04.
        if (drawn.l > 0.1 && drawn.l < 0.9) {
            EXPECT_NEAR(drawn.s, tint.s, 0.08);
        }
    }
    XTPSkinManager()->RemoveColorFilter();
    ASSERT_TRUE(XTPSkinManager()->GetFrameColors(&colors));
    // The scheme's own colour returns without another LoadSkin, so the filter must not overwrite
    // what was loaded.
    EXPECT_EQ(colors.menuBand, SchemeColor(L"MenuBand"));
}

TEST_F(SkinManagerTest, ApplyOptionsAreKept)
{
    // Relies on the bit being clear at the start, which TearDown's SetApplyOptions(0) ensures
    // after the other tests.
    EXPECT_EQ(XTPSkinManager()->GetApplyOptions() & xtpSkinApplyFrame, 0u);
    XTPSkinManager()->SetApplyOptions(XTPSkinManager()->GetApplyOptions() | xtpSkinApplyFrame);
    EXPECT_EQ(XTPSkinManager()->GetApplyOptions() & xtpSkinApplyFrame,
              static_cast<DWORD>(xtpSkinApplyFrame));
}
