// The account services' windows: the banner's pixels headless, and each window once under
// Xvfb with a screenshot kept as an artifact.
#include "services_test_support.h"

#include "orvid/herald2_stub.h"
#include "orvid/message_manifest.h"
#include "orvid/service_strings.h"
#include "orvid/update_check.h"
#include "orvid/utilities.h"

#include "gui/gdi.h"
#include "gui/resources.h"
#include "net/test_hooks.h"
#include "testing/https_server.h"
#include "testing/x11_test_support.h"
#include "testing/x_server.h"
#include "win/text.h"

using namespace orvID;
using namespace services_test;

namespace {

// Runs the update dialog, the mandatory update prompt and the update check window modally while a
// ModalScript finds each window, inspects it and brings it to its end. ShowUpdateDialog carries
// the update dialog for both the pixel test and the screenshot test, with a local HTTPS server
// supplying the change log. The X11 tests switch the display through StartX11, write a PNG into
// the artifact folder and then select the headless display again. Display choice and net hooks
// outlive the call that sets them, so the tests put them back.
class Host : public AppContext {
public:
    const wchar_t* GetProductName() override { return kProductName; }
    const wchar_t* GetProductTitle() override { return kProductName; }
    const wchar_t* GetProductRegistryPath() override { return kRegPath.c_str(); }
    void GetColors(UIColors*) override {}
    int OnClientRequest(int) override { return 0; }
};

std::wstring ProgramUiFolder() { return GetHostProgramFolder() + L"/UIConfig"; }

// The update dialog over a record; `inspect` runs once the change log is in, then the
// dialog is answered with remind later.
void ShowUpdateDialog(const std::function<void(HWND)>& inspect)
{
    testing_https::Server server(testing_https::Mode::Https);
    server.SetHandler([](const testing_https::Request&) {
        testing_https::Answer a;
        a.body = "Neu in Build 1200:\r\n- Schnellere Umwandlung von H.264\r\n- Fehler beim Brennen behoben";
        return a;
    });
    // Hooks left by an earlier test would otherwise stay in force beside the ones set here.
    net::ClearTestHooks();
    net::AddTestCertificateAuthority(testing_https::Authority::Get().CaFile());
    // The change log address names no port, so https means 443; this leads it to whatever port the
    // local server got. The authority added above lets the server's test certificate pass the TLS
    // check.
    net::MapHostToLoopback(testing_https::kServiceHost, 443, server.Port());
    SetUIConfigFolder(ProgramUiFolder());
    UpdateRecord record;
    record.productId = L"ORVKV5";
    record.id = L"U1";
    record.status = 1;
    record.changeLogUrl = L"https://orvid.orv-systems.example/changelog.txt";
    UpdateDisplayControllerImpl controller(record, kProductName);
    bool inspected = false;
    ModalScript script([&] {
        HWND dialog = FindWindowW(WC_DIALOG, ServiceString(kStrUpdateCaption).c_str());
        // The change log arrives after the dialog is already visible, so visibility alone is not
        // enough. Returning false has the script tried again later.
        if (!dialog || !IsWindowVisible(dialog) || ItemText(dialog, kIdcChangeLog).empty())
            return false;
        // Finishes outstanding painting first, since the callers read pixels or take a picture of
        // the window.
        UpdateWindow(dialog);
        guitest::PumpPending();
        inspect(dialog);
        inspected = true;
        Click(dialog, kIdcRemindLater);
        return true;
    });
    // Remind later comes back as 1. The separate flag catches a dialog that ended without the
    // inspection having run.
    EXPECT_EQ(controller.ShowDialog(nullptr), 1);
    EXPECT_TRUE(inspected);
    net::ClearTestHooks();
}

bool StartX11(guitest::XServer& server)
{
    // A machine without Xvfb only skips the test, but an installed Xvfb that fails to start
    // records a failure, which the caller's skip does not hide.
    if (!server.Ready()) {
        EXPECT_FALSE(guitest::XvfbInstalled()) << "Xvfb is installed but did not start";
        return false;
    }
    EXPECT_TRUE(gui::SelectDisplay(gui::DisplayKind::X11, server.Name()));
    return true;
}

} // namespace

class UpdateDialogPixels : public testing_env::TempFolderTest {};

TEST_F(UpdateDialogPixels, TheBannerIsDrawnCentredInItsControl)
{
    guitest::UseHeadless();
    std::wstring file = ProgramUiFolder() + L"/images/100/update_banner.bmp";
    // Width and height 0 without a default-size flag keep the file's own size, which the checks
    // below and the centring arithmetic rely on.
    auto bitmap = static_cast<HBITMAP>(LoadImageW(nullptr, file.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    ASSERT_NE(bitmap, nullptr) << win::ToUtf8(file);
    BITMAP info{};
    ASSERT_TRUE(GetObjectW(bitmap, sizeof info, &info));
    EXPECT_EQ(info.bmWidth, 442);
    EXPECT_EQ(info.bmHeight, 67);
    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(memory, bitmap);
    ShowUpdateDialog([&](HWND dialog) {
        HWND banner = GetDlgItem(dialog, kIdcBanner);
        RECT r{};
        GetClientRect(banner, &r);
        HDC dc = GetDC(banner);
        // Points of the picture, relative to its centre, land at the same offsets from the
        // control's centre.
        for (POINT offset : {POINT{0, 0}, POINT{-150, -20}, POINT{100, 15}}) {
            // For the offset -150, -20 the 442 by 67 picture gives bx = 221 - 150 = 71 and by = 33
            // - 20 = 13. In a control 400 wide and 67 high the picture would start at (400 - 442)
            // / 2 = -21, so the same point is expected at cx = 50, cy = 13.
            int bx = info.bmWidth / 2 + offset.x, by = info.bmHeight / 2 + offset.y;
            int cx = (r.right - info.bmWidth) / 2 + bx, cy = (r.bottom - info.bmHeight) / 2 + by;
            // A control smaller than the picture crops it, and a cropped point has no pixel to
            // compare.
            if (cx < 0 || cy < 0 || cx >= r.right || cy >= r.bottom)
                continue;
            EXPECT_EQ(GetPixel(dc, cx, cy), GetPixel(memory, bx, by)) << offset.x << "," << offset.y;
        }
        ReleaseDC(banner, dc);
        EXPECT_EQ(ItemText(dialog, kIdcDownload), L"Download");
        EXPECT_EQ(ItemText(dialog, kIdcRemindLater), L"Später erinnern");
        EXPECT_EQ(ItemText(dialog, kIdcIgnore), L"Ignorieren");
    });
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(bitmap);
}

class UpdateDialogX11 : public testing_env::TempFolderTest {};

TEST_F(UpdateDialogX11, BannerNoticeChangeLogAndThreeButtons)
{
    guitest::XServer server;
    if (!StartX11(server))
        GTEST_SKIP() << "Xvfb is not installed";
    fs::path shot = guitest::ArtifactFolder() / "account_update_dialog.png";
    // Removing the picture of an earlier run makes the existence check below prove that this run
    // wrote one.
    fs::remove(shot);
    ShowUpdateDialog([&](HWND dialog) { EXPECT_TRUE(gui::WriteWindowPng(dialog, shot.string())); });
    EXPECT_TRUE(fs::exists(shot));
    // The X server ends with this test, so later tests must not be left on its display.
    EXPECT_TRUE(gui::SelectDisplay(gui::DisplayKind::Headless));
}

class MandatoryUpdateX11 : public testing_env::TempFolderTest {};

TEST_F(MandatoryUpdateX11, PromptWithIconTextAndButtons)
{
    guitest::XServer server;
    if (!StartX11(server))
        GTEST_SKIP() << "Xvfb is not installed";
    fs::path shot = guitest::ArtifactFolder() / "account_mandatory_update.png";
    fs::remove(shot);
    // Stores 1200, which is above the 1100 handed to the stub below; it has to be in place before
    // the prompt runs.
    RegStorage().WriteString(HKEY_CURRENT_USER, kHeraldKey, L"uv", L"1200", KEY_ALL_ACCESS);
    Host host;
    Herald2Stub stub(&host, kRegPath, L"ORVKV5", kProductName, L"", 1100);
    ModalScript script([&] {
        HWND dialog = FindWindowW(WC_DIALOG, kProductName);
        if (!dialog || !IsWindowVisible(dialog))
            return false;
        UpdateWindow(dialog);
        guitest::PumpPending();
        EXPECT_TRUE(gui::WriteWindowPng(dialog, shot.string()));
        // Posted rather than sent, so the dialog handles the cancel from its own message loop
        // after the script has returned.
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        return true;
    });
    // Cancelling the prompt comes back as 3.
    EXPECT_EQ(PromptMandatoryUpdate(nullptr, &stub, true, &host), 3);
    EXPECT_TRUE(fs::exists(shot));
    EXPECT_TRUE(gui::SelectDisplay(gui::DisplayKind::Headless));
}

class CheckForUpdateDialogX11 : public testing_env::TempFolderTest {};

TEST_F(CheckForUpdateDialogX11, WaitAnimationUntilTheAnswer)
{
    guitest::XServer server;
    if (!StartX11(server))
        GTEST_SKIP() << "Xvfb is not installed";
    fs::path shot = guitest::ArtifactFolder() / "account_check_for_update.png";
    fs::remove(shot);
    Host host;
    std::shared_ptr<ManifestSlot> pending;
    CheckForUpdateDlg dialog(
        [&](std::shared_ptr<ManifestSlot> slot) {
            // Only keeps the slot and answers nothing, so the dialog goes on waiting until the
            // script reports a manifest through it.
            pending = slot;
            return 7u;
        },
        &host, 1100);
    int ticks = 0;
    ModalScript script([&] {
        HWND window = FindWindowW(WC_DIALOG, kProductName);
        // The counter moves only once the window is visible, because the earlier conditions end
        // the test first. Nine visible passes return false and the tenth takes the picture.
        if (!window || !IsWindowVisible(window) || ++ticks < 10)
            return false; // let the animation move a few steps
        UpdateWindow(window);
        guitest::PumpPending();
        EXPECT_TRUE(gui::WriteWindowPng(window, shot.string()));
        // No button is pressed here: the manifest itself ends the dialog with IDOK. Its version
        // 1200 is above the 1100 given to the dialog, so an update counts as available.
        pending->Report([](ICallback_RequestManifest& target) {
            target.OnManifest(1, L"<manifest><update><version>1200</version><date>d</date><title>t</title><url>u"
                                 L"</url><download-url>https://d.example/x</download-url></update></manifest>");
        });
        return true;
    });
    EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
    EXPECT_TRUE(dialog.UpdateAvailable());
    EXPECT_TRUE(fs::exists(shot));
    EXPECT_TRUE(gui::SelectDisplay(gui::DisplayKind::Headless));
}
