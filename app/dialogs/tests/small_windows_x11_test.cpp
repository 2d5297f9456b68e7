// The small windows as real windows of an X server: the server shows what the headless back
// end renders. The server's pictures are kept beside the test executables as
// artifacts/message-box-x11.png (type 1), message-box-yes-no-x11.png (type 9),
// log-viewer-x11.png, started-guide-x11.png, splash-x11.png, name-dialog-x11.png and
// started-guide-check-x11.png (the guide's check box over the shipped window picture).
#include "dialogs/define_name_dlg.h"
#include "dialogs/my_message_box.h"
#include "dialogs/show_log_dlg.h"
#include "dialogs/started_guide_dlg.h"

#include "check_box_oracle.h"
#include "small_windows_fixture.h"
#include "x11_pictures.h"

#include "app_object/program_resources.h"
#include "engine/thread_lib.h"
#include "splash/splash_wnd.h"

#include "testing/process.h"

#include "gui/shellapi.h"

#include <map>

namespace {

using dialogstest::Picture;
using dialogstest::SmallWindowTest;

// Brings up the small windows one at a time with the shipped skin sheet, and checks their pictures
// on an X server and the guide's handling of dropped files. RunModal drives the modal dialogs
// through a step that looks and then ends them, while WithGuide builds the guide inside a plain
// main window and tears both down again. ShowEach strings these together for the comparison with
// the headless rendering; the two guide tests call WithGuide directly and select the X11 display
// themselves. Drops end up in m_droppedFiles.
class SmallWindowsX11 : public SmallWindowTest {
protected:
    void SetUp() override
    {
        SmallWindowTest::SetUp();
        ThreadLib::Startup(ThreadLib::kDefaultTableSize);
        RegisterProgramResources();
        m_log = TempPath() / "conversion.log";
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the log viewer opens the file.
        std::ofstream(m_log) << "Input: holiday.mp4\nOutput: holiday.mkv\nDone.\n";
    }

    // Shows one window after the other; `look` sees each once it is up and settled.
    void ShowEach(const std::function<void(const std::string& name, HWND window)>& look)
    {
        RunModal<MyMessageBox>(
            [&](MyMessageBox& box) {
                box.SetBackgroundDC(&m_background, Sheet());
                box.SetMessage(L"Are you sure you want to remove the selected items?", kMsgBoxConfirmRemove);
            },
            [&](MyMessageBox& box) { look("message-box", box.m_hWnd); });
        RunModal<MyMessageBox>(
            [&](MyMessageBox& box) {
                box.SetBackgroundDC(&m_background, Sheet());
                box.SetMessage(L"Save the changes to the profile?", kMsgBoxYesNoCancel);
            },
            [&](MyMessageBox& box) { look("message-box-yes-no", box.m_hWnd); });
        RunModal<CShowLogDlg>(
            [&](CShowLogDlg& dlg) {
                dlg.SetBackgroundDC(&m_background, Sheet());
                dlg.SetLogPath(CString(m_log.wstring().c_str()));
            },
            [&](CShowLogDlg& dlg) {
                // The picture is taken only once the reader thread is gone; earlier, it would
                // depend on how much of the log had been loaded.
                guitest::PumpUntil([&] { return dlg.ReaderThread() == 0; });
                look("log-viewer", dlg.m_hWnd);
            });
        RunModal<CInPutDefineNameDlg>(
            [&](CInPutDefineNameDlg& dlg) {
                dlg.SetBackgroundDC(&m_background, Sheet());
                dlg.SetDefaultNameFromBrand(L"My Profile");
            },
            [&](CInPutDefineNameDlg& dlg) {
                dlg.m_okButton.SetFocus(); // no blinking caret in the picture
                look("name-dialog", dlg.m_hWnd);
            });
        {
            CSplashWnd splash;
            ASSERT_TRUE(splash.Create(m_app.GetLanguageFile()));
            // No modal loop runs for the splash, so it is painted here at once, before it is
            // looked at.
            splash.UpdateWindow();
            look("splash", splash.m_hWnd);
        }
        WithGuide([&](HWND main, CStartedGuideDlg&) { look("started-guide", main); });
    }

    // The guide in a stand-in main window that counts the drops it is handed.
    void WithGuide(const std::function<void(HWND main, CStartedGuideDlg& guide)>& use, CDC* background = nullptr)
    {
        // Shown once the guide is in it, as the main window is: the server learns then that
        // the window takes drops.
        HWND main = guitest::MakeWindow(WS_POPUP, 20, 20, 780, 250, nullptr,
                                        [this](HWND, UINT m, WPARAM, LPARAM l) -> LRESULT {
                                            if (m != WM_USER + 128)
                                                return guitest::kDefault;
                                            auto drop = reinterpret_cast<HDROP>(l);
                                            // With index 0xFFFFFFFF the call returns the number of
                                            // files in the drop instead of a name.
                                            m_droppedFiles.push_back(DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0));
                                            // The window that receives a drop frees its handle, so
                                            // this has to follow the query above.
                                            DragFinish(drop);
                                            return 0;
                                        });
        CStartedGuideDlg guide;
        guide.SetBackgroundDC(background ? background : &m_background);
        guide.SetControlsDC(Sheet());
        ASSERT_TRUE(guide.Create(kStartedGuideDialogId, CWnd::FromHandle(main)));
        guide.MoveWindow(0, 0, 780, 250); // inside the test background below the panel's place
        guide.ShowWindow(SW_SHOW);
        ::ShowWindow(main, SW_SHOW);
        ::RedrawWindow(main, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        guitest::PumpPending();
        use(main, guide);
        guide.DestroyWindow();
        ::DestroyWindow(main);
    }

    // DoModal does not return until the dialog ends, so the look has to happen in a step run
    // meanwhile. That step also ends the dialog, which lets DoModal return.
    template <class Dialog>
    void RunModal(const std::function<void(Dialog&)>& prepare, const std::function<void(Dialog&)>& look)
    {
        Dialog dlg;
        prepare(dlg);
        bool done = false;
        WithSteps(
            [&] {
                // The step can run before the dialog's window exists or is visible, and again
                // after the look; both cases do nothing.
                if (done || !dlg.m_hWnd || !dlg.IsWindowVisible())
                    return;
                // Set before the look, because a look may pump messages itself, as the log
                // viewer's does, and must not be started a second time from within.
                done = true;
                look(dlg);
                dlg.EndDialog(IDCANCEL);
            },
            [&] { dlg.DoModal(); });
        EXPECT_TRUE(done);
    }

    std::filesystem::path m_log;
    // One entry per drop, not per file: three files in one drop give {3}, three separate drops {1,
    // 1, 1}.
    std::vector<UINT> m_droppedFiles; // files of each drop the main window was handed
};

TEST_F(SmallWindowsX11, EachWindowShowsOnTheServerAsHeadless)
{
    if (!guitest::XvfbInstalled())
        GTEST_SKIP() << "Xvfb is not installed";
    guitest::XServer server;
    ASSERT_TRUE(server.Ready()) << "Xvfb is installed but would not start";

    // The 6 matches the number of looks ShowEach takes, so a window added there changes it too.
    guitest::ExpectServerShowsEachAsHeadless(server.Name(), [this](const auto& look) { ShowEach(look); }, 6);
}

} // namespace

namespace {

// The guide over the shipped window picture, as the main window shows it: the server shows
// the check box's glyph and caption on the picture at the box's place (no black box).
TEST_F(SmallWindowsX11, TheGuidesCheckBoxStandsOnTheShippedWindowPicture)
{
    if (!guitest::XvfbInstalled())
        GTEST_SKIP() << "Xvfb is not installed";
    guitest::XServer server;
    ASSERT_TRUE(server.Ready()) << "Xvfb is installed but would not start";
    ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::X11, server.Name()));
    const std::string images = std::string(std::getenv("ORV_PROGRAM_DIR")) + "/Skin/Silver/100/images/";
    const std::unique_ptr<SkinPicture> picture =
        LoadSkinPicture(CString(std::filesystem::path(images + "Background.png").wstring().c_str()));
    ASSERT_NE(picture, nullptr);
    const dialogstest::Rgba background = dialogstest::ReadPng(images + "Background.png");
    const SkinRect area = m_app.GetSkinRect("Ctrl_Bg", "Mid_Area_Bg");
    const SkinRect place = ControlRect(L"StartedGuideDlg", L"IDC_CHECK_DONT_SHOW");
    // The box's place is relative to the panel, the picture covers the whole window, so the
    // panel's offset is added: a panel at 200 and a box at 12 give 212.
    const int bx = area.left + place.left, by = area.top + place.top;
    ASSERT_LE(bx + place.Width(), background.width);
    ASSERT_LE(by + place.Height(), background.height);
    SkinRect frame = m_app.GetSkinRect("Button", "Check_Button");
    // The sheet holds four states side by side. For a rectangle from 0 to 64 each is 16 wide, and
    // the third runs from 32 to 48. The right edge is derived from the left one after it has
    // moved.
    const int frameWidth = frame.Width() / 4;
    frame.left += 2 * frameWidth; // unchecked
    frame.right = frame.left + frameWidth;
    const COLORREF text = ReadIniColor(L"GLOABLE", L"TextColor", L"0,0,0", m_app.m_paths.skinFile);

    WithGuide(
        [&](HWND, CStartedGuideDlg& guide) {
            RECT r{};
            guide.m_check.GetWindowRect(&r);
            const std::string path = (guitest::ArtifactFolder() / "started-guide-check-x11.png").string();
            dialogstest::CheckBoxLook look;
            // The server shows the box once the paint has reached it.
            guitest::PumpUntil(
                [&] {
                    if (!gui::WriteX11ScreenPng(server.Name(), r, path))
                        return false;
                    const Picture shown = guitest::ReadPicturePng(path);
                    // A picture of another size is refused, since the pixel lookup below indexes
                    // it by the box's width and height.
                    if (shown.width != place.Width() || shown.height != place.Height())
                        return false;
                    look = dialogstest::LookAtCheckBox(
                        [&](int x, int y) {
                            // Rows follow one another from the top, and each pixel is 0xAARRGGBB.
                            // A COLORREF has red in the low byte, so 0xFF112233 becomes 0x00332211
                            // and the alpha is dropped.
                            const uint32_t p = shown.argb[static_cast<size_t>(y) * shown.width + x];
                            return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
                        },
                        place.Width(), place.Height(), background, bx, by, dialogstest::ShippedSheet(), frame, text);
                    return look.backgroundOff == 0 && look.captionOff == 0 && look.glyphWorst <= 2 &&
                           look.inkPixels > 40;
                },
                30000);
            // After a timeout `look` still holds the last measurement, so these show which part
            // was off.
            EXPECT_LE(look.glyphWorst, 2);
            EXPECT_EQ(look.backgroundOff, 0);
            EXPECT_EQ(look.captionOff, 0);
            EXPECT_GT(look.inkPixels, 40);
        },
        picture->Dc());
    gui::SelectDisplay(gui::DisplayKind::Headless);
}

TEST_F(SmallWindowsX11, ThreeFilesDraggedOntoTheGuideReachTheMainWindowAsOneDrop)
{
    if (!guitest::XvfbInstalled())
        GTEST_SKIP() << "Xvfb is not installed";
    guitest::XServer server;
    ASSERT_TRUE(server.Ready()) << "Xvfb is installed but would not start";
    ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::X11, server.Name()));
    std::string uris;
    for (const char* name : {"a.mp4", "b.mkv", "c.avi"}) {
        const std::filesystem::path file = TempPath() / name;
        std::ofstream(file) << "video";
        // A URI list ends each entry with CR LF.
        uris += "file://" + file.string() + "\r\n";
    }
    WithGuide([&](HWND, CStartedGuideDlg& guide) {
        RECT r{};
        guide.GetWindowRect(&r);
        // The drop point lies within the 780 by 250 guide; with its corner at (20, 20) it is (220,
        // 170) on the screen.
        testing_process::ChildProcess source("xdnd_drag_source",
                                             {std::to_string(r.left + 200), std::to_string(r.top + 150), uris},
                                             {{"DISPLAY", server.Name()}});
        ASSERT_TRUE(source.Started());
        // The drag source talks to this process's windows, so messages are pumped while it runs; a
        // plain wait would leave it without answers.
        guitest::PumpUntil([&] { return !source.Running(); }, 90000);
        EXPECT_EQ(source.Wait(std::chrono::seconds(5)), std::optional<DWORD>(0));
        // The drop may reach the main window only after the source has exited.
        guitest::PumpUntil([&] { return !m_droppedFiles.empty(); }, 30000);
        EXPECT_FALSE(guide.IsWindowVisible());
    });
    EXPECT_EQ(m_droppedFiles, std::vector<UINT>{3});
    gui::SelectDisplay(gui::DisplayKind::Headless);
}

} // namespace
