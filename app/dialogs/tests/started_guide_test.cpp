// The getting-started panel: its check box and setting, its layout and texts, its logo over
// the window background at the panel's place, and a drop handed to the main window.
#include "dialogs/started_guide_dlg.h"

#include "blend_oracle.h"
#include "check_box_oracle.h"
#include "small_windows_fixture.h"

#include "gui/shellapi.h"

namespace {

using dialogstest::SmallWindowTest;

constexpr UINT kFilesDropped = WM_USER + 128;
constexpr UINT kListAction = WM_USER + 120;

// One message as the main window got it. For a drop, lParam is a handle that has already been
// released by the time a test looks, so only the copied paths may be used.
struct Received {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::vector<std::wstring> paths; // of a drop
};

class StartedGuide : public SmallWindowTest {
protected:
    void SetUp() override
    {
        SmallWindowTest::SetUp();
        // The panel's place in the window background lies low in the picture: a tall one.
        CWindowDC screen(nullptr);
        m_tall.CreateCompatibleDC(&screen);
        // Made from the screen's context, because a fresh memory context holds only a monochrome
        // bitmap and would give a picture without colours.
        m_tallBitmap.CreateCompatibleBitmap(&screen, 900, 1200);
        m_tall.SelectObject(&m_tallBitmap);
        // Each pixel is computed from its position, so a background copied from the wrong place
        // shows up as wrong colours.
        for (int y = 0; y < 1200; ++y)
            for (int x = 0; x < 900; ++x)
                ::SetPixel(m_tall.m_hDC, x, y, dialogstest::PatternAt(x, y));
        m_main = guitest::MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 800, 400, nullptr,
                                     [this](HWND, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                                         // All other messages get the default handling, which
                                         // keeps the window working normally and the record free
                                         // of noise.
                                         if (m != kFilesDropped && m != kListAction)
                                             return guitest::kDefault;
                                         Received r{m, w, l, {}};
                                         if (m == kFilesDropped) {
                                             auto drop = reinterpret_cast<HDROP>(l);
                                             // The index 0xFFFFFFFF asks for the number of files
                                             // instead of a path.
                                             for (UINT i = 0; i < DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0); ++i) {
                                                 wchar_t path[1024] = {};
                                                 DragQueryFileW(drop, i, path, 1024);
                                                 r.paths.push_back(path);
                                             }
                                             // Releases the memory behind the handle. The paths
                                             // have to be copied before this, and it must happen
                                             // once per drop.
                                             DragFinish(drop);
                                         }
                                         m_received.push_back(r);
                                         return 0;
                                     });
        // Created without WS_VISIBLE, so that the drop test can tell when the panel has brought
        // the list up.
        m_list = guitest::MakeWindow(WS_CHILD, 0, 0, 780, 300, m_main, nullptr, 1199);
    }
    void TearDown() override
    {
        ::DestroyWindow(m_main);
        SmallWindowTest::TearDown();
    }

    // Creates the panel in the main window, with the pictures.
    void Open(CStartedGuideDlg& guide)
    {
        // A null background must leave the panel usable, so it is passed first and the real
        // picture after it.
        guide.SetBackgroundDC(nullptr); // ignored
        guide.SetBackgroundDC(&m_tall);
        guide.SetControlsDC(Sheet());
        ASSERT_TRUE(guide.Create(kStartedGuideDialogId, CWnd::FromHandle(m_main)));
        // Gives the panel a known place and size, whatever its dialog template says.
        guide.MoveWindow(10, 10, 760, 300);
        guide.ShowWindow(SW_SHOW);
        guitest::PumpPending();
    }

    CDC m_tall;
    CBitmap m_tallBitmap;
    HWND m_main = nullptr;
    HWND m_list = nullptr;
    std::vector<Received> m_received;
};

TEST_F(StartedGuide, TheCheckBoxOpensAsTheSettingSaysAndTwoClicksLeaveIt)
{
    for (int32_t setting : {0, 1}) {
        SCOPED_TRACE(setting);
        m_app.m_settings.showStartedGuide = setting;
        CStartedGuideDlg guide;
        Open(guide);
        // The box says the opposite of the setting: 0 (do not show the guide) is a ticked box, 1
        // an empty one. With setting 1, the first click ticks the box and stores 0, the second
        // clears it and stores 1 again.
        EXPECT_EQ(guide.m_check.IsChecked() != FALSE, setting == 0);
        Click(guide.m_check.m_hWnd);
        guitest::PumpPending();
        EXPECT_EQ(m_app.m_settings.showStartedGuide, setting ? 0 : 1);
        Click(guide.m_check.m_hWnd);
        guitest::PumpPending();
        EXPECT_EQ(m_app.m_settings.showStartedGuide, setting);
        EXPECT_EQ(guide.m_check.IsChecked() != FALSE, setting == 0);
    }
}

TEST_F(StartedGuide, TheMainWindowCanSetTheCheckBoxLater)
{
    m_app.m_settings.showStartedGuide = 1;
    CStartedGuideDlg guide;
    Open(guide);
    EXPECT_FALSE(guide.m_check.IsChecked());
    // Unlike a click, this call changes only the box. The setting stays at 1 although the box is
    // now ticked.
    guide.SetDontShow(1);
    EXPECT_TRUE(guide.m_check.IsChecked());
    EXPECT_EQ(guide.DontShow(), 1);
    EXPECT_EQ(m_app.m_settings.showStartedGuide, 1); // the setting is the main window's to change
}

TEST_F(StartedGuide, ShowsThreeNumberedHintsAtTheirPlaces)
{
    const std::filesystem::path language = TempPath() / "1English.ini";
    // Only two texts are in this file, so the other captions must come from the built-in defaults.
    // The unnamed stream closes at the end of the statement, so the file is complete before the
    // panel reads it.
    std::ofstream(language) << "[StartedGuideDlg]\nIDS_ONE=First\nIDS_FOUR=Last\n";
    m_app.m_paths.languageFile = CString(language.wstring().c_str());
    CStartedGuideDlg guide;
    Open(guide);
    // The third hint takes its text from IDS_FOUR, hence Last, and the fourth number and hint stay
    // hidden. The picture control is hidden as well, but its rectangle still counts: the logo is
    // drawn there, as the next test checks.
    const struct {
        int id;
        const wchar_t* key;
        const wchar_t* text; // null: hidden
    } controls[] = {
        {1162, L"IDC_STATIC1", L"1."}, {1150, L"IDC_GUIDE1", L"First"},
        {1163, L"IDC_STATIC2", L"2."}, {1151, L"IDC_GUIDE2", L"Click the \"Upload\" button and select the video file you want to upload."},
        {1164, L"IDC_STATIC3", L"3."}, {1149, L"IDC_GUIDE3", L"Last"},
        {1417, L"IDC_STATIC4", nullptr}, {1416, L"IDC_GUIDE4", nullptr},
        {1072, L"IDC_CHECK_DONT_SHOW", L"Don't show this at startup"},
        {1074, L"IDC_PICTURE_GETTING_STARTED", nullptr},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.id);
        HWND control = ::GetDlgItem(guide.m_hWnd, c.id);
        ASSERT_NE(control, nullptr);
        // The expected place is looked up by the control's key, not written down here, so the test
        // follows a changed layout.
        const SkinRect want = ControlRect(L"StartedGuideDlg", c.key);
        const RECT got = PlaceOf(control);
        EXPECT_EQ(got.left, want.left);
        EXPECT_EQ(got.top, want.top);
        EXPECT_EQ(got.right, want.right);
        EXPECT_EQ(got.bottom, want.bottom);
        EXPECT_EQ(::IsWindowVisible(control) != FALSE, c.text != nullptr);
        if (c.text) {
            EXPECT_EQ(TextOf(control), c.text);
        }
    }
}

TEST_F(StartedGuide, TheLogoIsBlendedOverTheBackgroundAtThePanelsPlace)
{
    CStartedGuideDlg guide;
    Open(guide);
    const SkinRect area = m_app.GetSkinRect("Ctrl_Bg", "Mid_Area_Bg");
    const SkinRect logo = m_app.GetSkinRect("Logo", "StartedGuide_logo");
    const SkinRect place = ControlRect(L"StartedGuideDlg", L"IDC_PICTURE_GETTING_STARTED");
    // An empty logo rectangle would leave nothing to compare, so the test stops here.
    ASSERT_GT(logo.Width(), 0);
    // RDW_UPDATENOW paints before the call returns; without it the pixels read below could be from
    // before the drawing.
    guide.RedrawWindow(nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    HDC dc = ::GetDC(guide.m_hWnd);
    // The background expected under a panel point: the panel's own coordinates shifted by the
    // area's corner. Panel point (5, 5) must show the picture at (area.left + 5, area.top + 5).
    const auto under = [&](int x, int y) { return dialogstest::PatternAt(x + area.left, y + area.top); };
    const dialogstest::BlendCheck check = dialogstest::CheckBlend(dc, place, dialogstest::ShippedSheet(), logo, under);
    // Outside the logo the panel shows the window background at the panel's place.
    EXPECT_EQ(::GetPixel(dc, 5, 5), under(5, 5));
    ::ReleaseDC(guide.m_hWnd, dc);
    // Makes sure that the comparison covered a real part of the logo. The next check allows a
    // difference of 2 for rounding in the blend.
    EXPECT_GT(check.opaquePixels, 100);
    EXPECT_LE(check.worst, 2);
}

// The check box copies its background from the window picture at its place in the panel's
// place: a panel place off the picture left the caption on a black box.
TEST_F(StartedGuide, TheCheckBoxShowsTheShippedWindowBackgroundBehindItsGlyphAndCaption)
{
    // The environment must name the program folder, since a std::string cannot be built from a
    // null pointer.
    const std::string images = std::string(std::getenv("ORV_PROGRAM_DIR")) + "/Skin/Silver/100/images/";
    const std::unique_ptr<SkinPicture> picture = LoadSkinPicture(CString(std::filesystem::path(images + "Background.png").wstring().c_str()));
    ASSERT_NE(picture, nullptr);
    // The same picture is read a second time by the tests' own reader, so the expected pixels do
    // not depend on the program's loader.
    const dialogstest::Rgba background = dialogstest::ReadPng(images + "Background.png");
    CStartedGuideDlg guide;
    guide.SetBackgroundDC(picture->Dc());
    guide.SetControlsDC(Sheet());
    ASSERT_TRUE(guide.Create(kStartedGuideDialogId, CWnd::FromHandle(m_main)));
    guide.MoveWindow(10, 10, 760, 300);
    guide.ShowWindow(SW_SHOW);
    guide.RedrawWindow(nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);

    const SkinRect area = m_app.GetSkinRect("Ctrl_Bg", "Mid_Area_Bg");
    const SkinRect place = ControlRect(L"StartedGuideDlg", L"IDC_CHECK_DONT_SHOW");
    // The box's corner in the window picture: the panel area's corner plus the box's place within
    // the panel.
    const int bx = area.left + place.left, by = area.top + place.top;
    // Both limits are checked before any pixel is compared, so a place outside the picture fails
    // with a clear text.
    ASSERT_LE(bx + place.Width(), background.width) << "the box's place lies off the window picture";
    ASSERT_LE(by + place.Height(), background.height) << "the box's place lies off the window picture";
    SkinRect frame = m_app.GetSkinRect("Button", "Check_Button");
    // The sheet holds four glyphs side by side and the third is wanted. In a strip 64 wide
    // starting at 0, each is 16 wide and the third covers 32 to 48.
    const int frameWidth = frame.Width() / 4;
    frame.left += 2 * frameWidth; // unchecked
    frame.right = frame.left + frameWidth;
    const COLORREF text = ReadIniColor(L"GLOABLE", L"TextColor", L"0,0,0", m_app.m_paths.skinFile);

    HDC dc = ::GetDC(guide.m_check.m_hWnd);
    const dialogstest::CheckBoxLook look = dialogstest::LookAtCheckBox(
        [&](int x, int y) { return ::GetPixel(dc, x, y); }, place.Width(), place.Height(), background, bx, by,
        dialogstest::ShippedSheet(), frame, text);
    ::ReleaseDC(guide.m_check.m_hWnd, dc);
    EXPECT_LE(look.glyphWorst, 2);
    // Glyph pixels may differ by 2 because they are blended, but background and caption pixels
    // must match exactly.
    EXPECT_EQ(look.backgroundOff, 0);
    EXPECT_EQ(look.captionOff, 0);
    EXPECT_GT(look.inkPixels, 40); // "Don't show this at startup" is there to be read
}

TEST_F(StartedGuide, ThreeDroppedFilesReachTheMainWindowAsOneDropAndTheListReplacesTheGuide)
{
    CStartedGuideDlg guide;
    Open(guide);
    int handedOver = 0;
    // Counts the calls, as the panel has to report one drop once, however many files it carries.
    guide.m_onDropHandedOver = [&] { ++handedOver; };
    const std::vector<std::wstring> paths = {L"/videos/a.mp4", L"/videos/b.mkv", L"/videos/c.avi"};
    ASSERT_TRUE(gui::PostDroppedFiles(guide.m_hWnd, paths, POINT{100, 100}));
    // Waits for two messages and then handles the rest of the queue, so a surplus third message
    // would break the exact count below.
    ASSERT_TRUE(guitest::PumpUntil([&] { return m_received.size() >= 2; }));
    guitest::PumpPending();
    ASSERT_EQ(m_received.size(), 2u);
    // The order matters: the files come first, and then the list action.
    EXPECT_EQ(m_received[0].message, kFilesDropped);
    EXPECT_EQ(m_received[0].wParam, 6u);
    EXPECT_EQ(m_received[0].paths, paths);
    EXPECT_EQ(m_received[1].message, kListAction);
    EXPECT_EQ(m_received[1].wParam, 7u);
    EXPECT_EQ(m_received[1].lParam, 0);
    EXPECT_EQ(handedOver, 1);
    EXPECT_FALSE(guide.IsWindowVisible());
    EXPECT_TRUE(::IsWindowVisible(m_list));
}

} // namespace
