// Under a real X server, the program and the library it loaded by name share one X
// connection: the server itself (its resource extension) says both top-level windows belong
// to one client and lists no other client of ours, and it shows what the library's window
// procedure painted.
#include "probe_api.h"
#include "testing/x_server.h"

#include "testing/gui_test_support.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <unistd.h>

using namespace probetest;

namespace {

bool XvfbInstalled()
{
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':'))
        if (!folder.empty() && access((folder + "/Xvfb").c_str(), X_OK) == 0)
            return true;
    return false;
}

// The server's top-level windows by title.
std::map<std::string, ::Window> TopLevelsByTitle(::Display* x)
{
    std::map<std::string, ::Window> found;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count))
        return found;
    for (unsigned i = 0; i < count; ++i) {
        char* name = nullptr;
        if (XFetchName(x, children[i], &name) && name) {
            found[name] = children[i];
            XFree(name);
        }
    }
    XFree(children);
    return found;
}

bool IsMapped(::Display* x, ::Window window)
{
    XWindowAttributes attributes;
    return XGetWindowAttributes(x, window, &attributes) && attributes.map_state == IsViewable;
}

uint32_t PixelAt(::Display* x, int left, int top)
{
    XImage* shot = XGetImage(x, DefaultRootWindow(x), left, top, 1, 1, AllPlanes, ZPixmap);
    if (!shot)
        return 0;
    uint32_t pixel = static_cast<uint32_t>(XGetPixel(shot, 0, 0)) & 0xFFFFFF;
    XDestroyImage(shot);
    return pixel;
}

// The id base and mask of each connected client, as the server's resource extension reports
// them (the server's own resources, base 0, left out).
std::vector<std::pair<XID, XID>> ClientBases(::Display* x)
{
    std::vector<std::pair<XID, XID>> bases;
    int count = 0;
    XResClient* clients = nullptr;
    if (!XResQueryClients(x, &count, &clients))
        return bases;
    for (int i = 0; i < count; ++i)
        if (clients[i].resource_base != 0)
            bases.emplace_back(clients[i].resource_base, clients[i].resource_mask);
    XFree(clients);
    return bases;
}

// The client base that owns `window`; 0 when none does.
XID OwnerOf(const std::vector<std::pair<XID, XID>>& bases, ::Window window)
{
    for (auto [base, mask] : bases)
        if ((window & ~mask) == base)
            return base;
    return 0;
}

std::filesystem::path ArtifactFolder()
{
    wchar_t self[4096];
    GetModuleFileNameW(nullptr, self, 4096);
    std::filesystem::path folder = std::filesystem::path(self).parent_path() / "artifacts";
    std::filesystem::create_directories(folder);
    return folder;
}

} // namespace

TEST(CrossModuleX11, ProgramAndLoadedLibraryShareOneXConnection)
{
    guitest::XServer server;
    if (!server.Ready()) {
        if (XvfbInstalled())
            FAIL() << "Xvfb is installed but did not start";
        GTEST_SKIP() << "Xvfb is not installed";
    }
    std::unique_ptr<LoadedProbe> plugin = LoadPluginProbe();
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::X11, server.Name()));

    HWND programWindow = guitest::MakeWindow(WS_POPUP | WS_CAPTION | WS_VISIBLE, 20, 20, 240, 140, nullptr,
                                             [](HWND hwnd, UINT message, WPARAM, LPARAM) -> LRESULT {
                                                 if (message != WM_PAINT)
                                                     return guitest::kDefault;
                                                 PAINTSTRUCT ps;
                                                 HDC dc = BeginPaint(hwnd, &ps);
                                                 FillRect(dc, &ps.rcPaint, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
                                                 EndPaint(hwnd, &ps);
                                                 return 0;
                                             });
    SetWindowTextW(programWindow, L"Program window");
    HWND child = plugin->api.CreateWindow(programWindow, L"", 20, 40, 120, 60);
    HWND libraryWindow = plugin->api.CreateWindow(nullptr, L"Library window", 300, 20, 200, 120);
    ASSERT_NE(programWindow, nullptr);
    ASSERT_NE(child, nullptr);
    ASSERT_NE(libraryWindow, nullptr);
    EXPECT_EQ(SendMessageW(libraryWindow, kProbeSent, 1, 0), 3);
    ASSERT_TRUE(plugin->api.Arm(libraryWindow, 2));

    ::Display* x = XOpenDisplay(server.Name().c_str());
    ASSERT_NE(x, nullptr);
    std::map<std::string, ::Window> windows;
    bool shown = guitest::PumpUntil(
        [&] {
            windows = TopLevelsByTitle(x);
            ProbeCounts counts{};
            plugin->api.GetCounts(&counts);
            return windows.count("Program window") && windows.count("Library window") &&
                   IsMapped(x, windows["Program window"]) && IsMapped(x, windows["Library window"]) &&
                   counts.timerTicks >= 2;
        },
        20000);
    ASSERT_TRUE(shown) << "both windows mapped and the library's timer run by the program's loop";

    // One client owns both windows; the server knows it and our own checking connection.
    std::vector<std::pair<XID, XID>> bases = ClientBases(x);
    XID programClient = OwnerOf(bases, windows["Program window"]);
    EXPECT_NE(programClient, 0u);
    EXPECT_EQ(OwnerOf(bases, windows["Library window"]), programClient);
    std::set<XID> ownersOfOurWindows;
    for (auto& [title, window] : TopLevelsByTitle(x))
        ownersOfOurWindows.insert(OwnerOf(bases, window));
    EXPECT_EQ(ownersOfOurWindows, std::set<XID>{programClient});
    EXPECT_EQ(bases.size(), 2u) << "clients: the program's one connection and this test's";

    // The library's paint reaches the server, in the program's window and in its own.
    bool painted = guitest::PumpUntil(
        [&] { return PixelAt(x, 350, 90) == 0x2878C8 && PixelAt(x, 80, 100) == 0x2878C8; }, 20000);
    EXPECT_TRUE(painted) << "the server does not show what the library painted";
    XCloseDisplay(x);

    EXPECT_TRUE(gui::WriteWindowPng(programWindow, (ArtifactFolder() / "cross_module_program_window.png").string()));
    DestroyWindow(libraryWindow);
    DestroyWindow(programWindow);
    EXPECT_FALSE(plugin->api.IsWindow(child));
    // Leave the X server before it goes away.
    EXPECT_TRUE(gui::SelectDisplay(gui::DisplayKind::Headless));
}
