// Files dragged in from another X client (XDND) under an Xvfb the test starts itself: a
// drop on a child that accepts files arrives there as WM_DROPFILES with the file's full path
// and client coordinates; a drop on a window that does not accept files is refused, and
// the window stops announcing drops once none of its tree accepts them.
// Skips cleanly when Xvfb cannot run.
#include "testing/gui_test_support.h"
#include "testing/x_programs.h"
#include "testing/x_server.h"

#include "gui/shellapi.h"
#include "testing/process.h"
#include "win/text.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace guitest;
namespace fs = std::filesystem;

namespace {

struct Drop {
    HWND hwnd = nullptr;
    std::vector<std::wstring> paths;
    POINT point{};
    BOOL inClient = FALSE;
};

Handler DropRecorder(std::vector<Drop>& drops)
{
    return [&drops](HWND h, UINT m, WPARAM w, LPARAM) -> LRESULT {
        if (m != WM_DROPFILES)
            return kDefault;
        auto drop = reinterpret_cast<HDROP>(w);
        Drop d;
        d.hwnd = h;
        UINT count = DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0);
        for (UINT i = 0; i < count; ++i) {
            std::wstring path(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
            path.resize(DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size())));
            d.paths.push_back(path);
        }
        d.inClient = DragQueryPoint(drop, &d.point);
        DragFinish(drop);
        drops.push_back(d);
        return 0;
    };
}

// The XdndAware version on the top-level X window at a root point, 0 when none.
long AwareVersionAt(const std::string& display, int x, int y)
{
    ::Display* d = XOpenDisplay(display.c_str());
    if (!d)
        return 0;
    Window root = DefaultRootWindow(d), child = None;
    int lx, ly;
    long version = 0;
    if (XTranslateCoordinates(d, root, root, x, y, &lx, &ly, &child) && child != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, child, XInternAtom(d, "XdndAware", False), 0, 1, False, XA_ATOM, &type, &format,
                               &count, &after, &data) == Success && type == XA_ATOM && count == 1)
            version = static_cast<long>(*reinterpret_cast<Atom*>(data));
        if (data)
            XFree(data);
    }
    XCloseDisplay(d);
    return version;
}

// Runs the drag source to the end while this thread keeps handling its messages.
std::optional<DWORD> DragTo(const std::string& display, int x, int y, const std::string& uris)
{
    testing_process::ChildProcess source("xdnd_drag_source", {std::to_string(x), std::to_string(y), uris},
                                         {{"DISPLAY", display}});
    if (!source.Started())
        return std::nullopt;
    PumpUntil([&] { return !source.Running(); }, 90000);
    return source.Wait(std::chrono::seconds(5));
}

} // namespace

TEST(GuiXdnd, DropOnAnAcceptingChildPostsTheFullPathAndOtherWindowsRefuse)
{
    ORV_START_X_SERVER(server);
    fs::path folder = fs::temp_directory_path() / ("orv-xdnd-" + std::to_string(getpid()));
    fs::create_directories(folder);
    fs::path file = folder / "Clip \xC3\xA9t\xC3\xA9 #1.mkv";
    std::ofstream(file) << "not really a film";

    ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::X11, server.Name()));
    std::vector<Drop> drops;
    HWND top = MakeWindow(WS_POPUP | WS_BORDER | WS_VISIBLE, 40, 40, 300, 200, nullptr, DropRecorder(drops));
    HWND accepting = MakeWindow(WS_CHILD | WS_VISIBLE, 20, 30, 120, 80, top, DropRecorder(drops));
    HWND other = MakeWindow(WS_CHILD | WS_VISIBLE, 160, 30, 100, 80, top, DropRecorder(drops));
    ASSERT_NE(other, nullptr);
    DragAcceptFiles(accepting, TRUE);

    // The top-level X window announces itself once its child takes files.
    long version = 0;
    PumpUntil([&] { return (version = AwareVersionAt(server.Name(), 100, 110)) != 0; }, 30000);
    EXPECT_EQ(version, 5);

    // Screen (100, 110) is client (39, 39) of the accepting child: 40 + 1 (border) + 20 = 61.
    std::string uris = "# dragged from a test\r\nhttp://example.com/a.mkv\r\n" + guitest::FileUri(file.string()) + "\r\n";
    std::optional<DWORD> dropped = DragTo(server.Name(), 100, 110, uris);
    ASSERT_TRUE(dropped.has_value()) << "the drag source did not run or did not end";
    EXPECT_EQ(*dropped, 0u) << "the drop was not accepted and finished";
    EXPECT_TRUE(PumpUntil([&] { return !drops.empty(); }, 20000));
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].hwnd, accepting);
    EXPECT_EQ(drops[0].paths, std::vector<std::wstring>{win::FromUtf8(file.string())});
    EXPECT_EQ(drops[0].point.x, 39);
    EXPECT_EQ(drops[0].point.y, 39);
    EXPECT_TRUE(drops[0].inClient);

    // Over the sibling that does not take files the source is told no, and nothing arrives.
    std::optional<DWORD> refused = DragTo(server.Name(), 211, 110, uris);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(*refused, 3u) << "a window that takes no files accepted the drag";
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(drops.size(), 1u);

    // Once no window of the tree takes files, the announcement goes away again.
    DragAcceptFiles(accepting, FALSE);
    PumpUntil([&] { return (version = AwareVersionAt(server.Name(), 100, 110)) == 0; }, 30000);
    EXPECT_EQ(version, 0);

    DestroyWindow(top);
    EXPECT_TRUE(gui::SelectDisplay(gui::DisplayKind::Headless));
    fs::remove_all(folder);
}

// A plain static lying over the accepting window (a frame drawn above a list) answers
// HTTRANSPARENT, so the drop goes through to the window beneath; a static that notifies
// takes the point itself and the drop is refused.
TEST(GuiXdnd, DropPassesThroughAPlainStaticAboveTheAcceptingWindow)
{
    ORV_START_X_SERVER(server);
    fs::path folder = fs::temp_directory_path() / ("orv-xdnd-static-" + std::to_string(getpid()));
    fs::create_directories(folder);
    fs::path file = folder / "clip.mp4";
    std::ofstream(file) << "not really a film";

    ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::X11, server.Name()));
    std::vector<Drop> drops;
    HWND top = MakeWindow(WS_POPUP | WS_BORDER | WS_VISIBLE, 40, 40, 300, 200, nullptr, DropRecorder(drops));
    HWND accepting = MakeWindow(WS_CHILD | WS_VISIBLE, 20, 30, 260, 120, top, DropRecorder(drops));
    DragAcceptFiles(accepting, TRUE);
    HWND plain = CreateWindowExW(0, L"Static", L"", WS_CHILD | WS_VISIBLE, 20, 30, 120, 120, top, nullptr, nullptr, nullptr);
    HWND notifying = CreateWindowExW(0, L"Static", L"", WS_CHILD | WS_VISIBLE | SS_NOTIFY, 160, 30, 120, 120, top,
                                     nullptr, nullptr, nullptr);
    ASSERT_TRUE(plain && notifying);
    for (HWND cover : {plain, notifying})
        SetWindowPos(cover, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    PumpUntil([&] { return AwareVersionAt(server.Name(), 100, 110) != 0; }, 30000);

    const std::string uris = guitest::FileUri(file.string()) + "\r\n";
    std::optional<DWORD> through = DragTo(server.Name(), 100, 110, uris);
    ASSERT_TRUE(through.has_value());
    EXPECT_EQ(*through, 0u) << "the plain static kept the drop from the window beneath";
    EXPECT_TRUE(PumpUntil([&] { return !drops.empty(); }, 20000));
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].hwnd, accepting);

    std::optional<DWORD> refused = DragTo(server.Name(), 241, 110, uris);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(*refused, 3u) << "a static that takes clicks let the drop through";
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(drops.size(), 1u);

    DestroyWindow(top);
    EXPECT_TRUE(gui::SelectDisplay(gui::DisplayKind::Headless));
    fs::remove_all(folder);
}
