// The small windows as real windows of an X server: the server shows what the headless back
// end renders. The server's pictures are kept beside the test executables as
// artifacts/message-box-x11.png (type 1), message-box-yes-no-x11.png (type 9),
// log-viewer-x11.png, started-guide-x11.png, splash-x11.png and name-dialog-x11.png.
#include "dialogs/define_name_dlg.h"
#include "dialogs/my_message_box.h"
#include "dialogs/show_log_dlg.h"

#include "small_windows_fixture.h"
#include "x11_pictures.h"

#include "engine/thread_lib.h"

#include <map>

namespace {

using dialogstest::Picture;
using dialogstest::SmallWindowTest;

class SmallWindowsX11 : public SmallWindowTest {
protected:
    void SetUp() override
    {
        SmallWindowTest::SetUp();
        ThreadLib::Startup(ThreadLib::kDefaultTableSize);
        m_log = TempPath() / "conversion.log";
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
    }

    template <class Dialog>
    void RunModal(const std::function<void(Dialog&)>& prepare, const std::function<void(Dialog&)>& look)
    {
        Dialog dlg;
        prepare(dlg);
        bool done = false;
        WithSteps(
            [&] {
                if (done || !dlg.m_hWnd || !dlg.IsWindowVisible())
                    return;
                done = true;
                look(dlg);
                dlg.EndDialog(IDCANCEL);
            },
            [&] { dlg.DoModal(); });
        EXPECT_TRUE(done);
    }

    std::filesystem::path m_log;
};

TEST_F(SmallWindowsX11, EachWindowShowsOnTheServerAsHeadless)
{
    if (!guitest::XvfbInstalled())
        GTEST_SKIP() << "Xvfb is not installed";
    guitest::XServer server;
    ASSERT_TRUE(server.Ready()) << "Xvfb is installed but would not start";

    std::map<std::string, Picture> headless;
    ShowEach([&](const std::string& name, HWND window) {
        headless[name] = dialogstest::RenderedWindow(window, (guitest::ArtifactFolder() / (name + "-headless.png")).string());
    });
    ASSERT_EQ(headless.size(), 4u);
    for (const auto& [name, picture] : headless)
        ASSERT_GT(picture.width, 0) << name;

    ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::X11, server.Name()));
    ShowEach([&](const std::string& name, HWND window) {
        EXPECT_EQ(dialogstest::ServerDiffers(server.Name(), window, headless[name], name + "-x11.png"), 0)
            << "the server's " << name << " differs from the headless one";
    });
    guitest::PumpPending();
    gui::SelectDisplay(gui::DisplayKind::Headless);
}

} // namespace
