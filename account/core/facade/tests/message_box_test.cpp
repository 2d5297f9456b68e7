// The client's boxes belong to the host's windows: one platform in the process.
#include "orvid/orvid_client.h"
#include "testing/gui_test_support.h"
#include "testing/x11_test_support.h"
#include "testing/scoped_env.h"
#include "testing/temp_folder.h"
#include "testing/x_server.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace orvID;

namespace {

// Both name and title return the text the two timers pass to FindWindowW as the box's caption, so
// these strings have to change together.
class BoxHost : public AppContext {
public:
    const wchar_t* GetProductName() override { return L"Lumora Video Converter 5"; }
    const wchar_t* GetProductTitle() override { return L"Lumora Video Converter 5"; }
    const wchar_t* GetProductRegistryPath() override { return L"Software\\ORV Systems\\ORVKV\\5.0"; }
    void GetColors(UIColors*) override {}
    int OnClientRequest(int) override { return 0; }
};

// Globals because the timer and enumeration callbacks are plain function pointers and cannot
// capture locals.
HWND g_owner = nullptr;
std::wstring g_text;
bool g_seen = false;

// Keeps the text of the last child that mentions the message center; returning TRUE lets the
// enumeration go on past buttons and icons.
BOOL CALLBACK CollectText(HWND child, LPARAM)
{
    wchar_t text[256] = {};
    GetWindowTextW(child, text, 256);
    if (std::wstring(text).find(L"Nachrichtencenter") != std::wstring::npos)
        g_text = text;
    return TRUE;
}

std::filesystem::path g_shot;

// The host window, the client's box over it when the agent cannot start, and no box without
// an owner. With `shot` set, the box is also written to that PNG while it is up.
void ExpectBoxOverHostWindow(const std::filesystem::path& shot)
{
    testing_env::TempFolder folder;
    testing_env::ScopedEnv noAgent("ORV_PROGRAM_DIR", folder.Path().string());
    BoxHost host;
    ClientOptions options;
    options.m_useThreadLibrary = false;
    ASSERT_TRUE(GetOrvIDClient()->Initialize(&host, &options));
    HWND window = guitest::MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 480, 320, nullptr,
                                      [](HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); });
    ASSERT_NE(window, nullptr);
    // Both tests share these globals, so results of an earlier run in the same process are cleared
    // first.
    g_seen = false;
    g_owner = nullptr;
    g_text.clear();
    g_shot = shot;
    // Set before the call below, which does not return while the box is up: the box's own message
    // loop dispatches this timer. With no window given, SetTimer picks the id itself and hands it
    // to the callback.
    UINT_PTR timer = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR id, DWORD) {
        HWND box = FindWindowW(WC_DIALOG, L"Lumora Video Converter 5");
        // A box not yet found or shown is tried again on the next tick, 20 ms later.
        if (!box || !IsWindowVisible(box))
            return;
        // Stops further ticks, so the box is examined and Escape sent only once.
        KillTimer(nullptr, id);
        g_seen = true;
        g_owner = GetWindow(box, GW_OWNER);
        EnumChildWindows(box, CollectText, 0);
        if (!g_shot.empty()) {
            UpdateWindow(box);
            EXPECT_TRUE(gui::WriteWindowPng(box, g_shot.string()));
        }
        // Escape closes the box and lets OpenMessageCenter return.
        gui::InjectKey(VK_ESCAPE, true);
        gui::InjectKey(VK_ESCAPE, false);
    });
    EXPECT_FALSE(GetOrvIDClient()->OpenMessageCenter(window));
    // Matters when no box appeared; otherwise the callback has already ended the timer.
    KillTimer(nullptr, timer);
    EXPECT_TRUE(g_seen);
    EXPECT_EQ(g_owner, window);
    EXPECT_EQ(g_text, L"Fehler beim Starten von Nachrichtencenter.");

    g_seen = false;
    UINT_PTR watch = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) {
        if (FindWindowW(WC_DIALOG, L"Lumora Video Converter 5"))
            g_seen = true;
    });
    EXPECT_FALSE(GetOrvIDClient()->OpenMessageCenter(nullptr));
    // The condition is never true, so messages are pumped for the full 200 ms, about ten ticks of
    // the watch timer.
    guitest::PumpUntil([] { return false; }, 200);
    KillTimer(nullptr, watch);
    EXPECT_FALSE(g_seen);
    DestroyWindow(window);
    GetOrvIDClient()->Uninitialize();
}

} // namespace

TEST(AccountFacadeWindows, MessageCenterFailureShowsOverTheHostWindow)
{
    guitest::UseHeadless();
    ExpectBoxOverHostWindow({});
}

TEST(AccountFacadeWindowsX11, MessageCenterFailureShowsOverTheHostWindow)
{
    guitest::XServer server;
    // A machine without Xvfb skips the test, while an installed one that fails to start counts as
    // a failure.
    if (!server.Ready()) {
        if (guitest::XvfbInstalled())
            FAIL() << "Xvfb is installed but did not start";
        GTEST_SKIP() << "Xvfb is not installed";
    }
    ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::X11, server.Name()));
    std::filesystem::path shot = guitest::ArtifactFolder() / "account_message_center_failed.png";
    // Removes a picture left by an earlier run, so the check for its existence proves this run
    // wrote it.
    std::filesystem::remove(shot);
    ExpectBoxOverHostWindow(shot);
    EXPECT_TRUE(std::filesystem::exists(shot));
    // Switches back while the server still exists, as it is destroyed at the end of this scope.
    EXPECT_TRUE(gui::SelectDisplay(gui::DisplayKind::Headless));
}
