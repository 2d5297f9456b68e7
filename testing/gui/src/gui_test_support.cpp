// Test window class whose procedure calls a std::function stored with the window.
#include "testing/gui_test_support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

namespace guitest {

namespace {

// Tests run headless unless a test asks for X11 itself, even when DISPLAY is set.
const bool g_headlessByDefault = [] {
    setenv("ORV_GUI_DISPLAY", "headless", 0);
    return true;
}();

std::mutex g_lock;
std::map<HWND, std::shared_ptr<Handler>> g_handlers;
thread_local std::shared_ptr<Handler> t_pending;

std::shared_ptr<Handler> HandlerOf(HWND hwnd)
{
    std::lock_guard guard(g_lock);
    auto it = g_handlers.find(hwnd);
    if (it != g_handlers.end())
        return it->second;
    if (t_pending) {
        g_handlers[hwnd] = t_pending;
        return t_pending;
    }
    return nullptr;
}

} // namespace

LRESULT HandlerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto handler = HandlerOf(hwnd);
    LRESULT r = handler && *handler ? (*handler)(hwnd, message, wParam, lParam) : kDefault;
    if (message == WM_NCDESTROY) {
        std::lock_guard guard(g_lock);
        g_handlers.erase(hwnd);
    }
    return r == kDefault ? DefWindowProcW(hwnd, message, wParam, lParam) : r;
}

HWND MakeWindow(DWORD style, int x, int y, int w, int h, HWND parent, Handler handler, int id, DWORD ex)
{
    t_pending = std::make_shared<Handler>(std::move(handler));
    HWND hwnd = CreateWindowExW(ex, TestClass(), L"test", style, x, y, w, h, parent,
                                reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
    t_pending.reset();
    return hwnd;
}

} // namespace guitest

// Sanitizer builds: fontconfig, pango, cairo and glib keep process-wide caches that they free
// only at exit or never; those are not leaks of ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\nleak:libpango\nleak:libcairo\nleak:libglib\nleak:libgobject\nleak:libharfbuzz\n"
           "leak:libpixman\nleak:libX11\n";
}

namespace guitest {

std::string ArtifactPath(const std::string& name)
{
    char self[4096] = {};
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::filesystem::path folder =
        (n > 0 ? std::filesystem::path(std::string(self, static_cast<size_t>(n))).parent_path()
               : std::filesystem::temp_directory_path()) /
        "artifacts";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return (folder / name).string();
}

} // namespace guitest
