#include "frame_test_support.h"

#include "win/ini_profile.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

namespace frametest
{

namespace
{

std::mutex g_lock;
std::map<HWND, std::shared_ptr<Handler>> g_handlers;
thread_local std::shared_ptr<Handler> t_pending;

std::shared_ptr<Handler> HandlerOf(HWND hwnd)
{
    std::lock_guard guard(g_lock);
    auto it = g_handlers.find(hwnd);
    if (it != g_handlers.end())
        return it->second;
    if (t_pending)
        return g_handlers[hwnd] = t_pending;
    return nullptr;
}

LRESULT CALLBACK TestProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto handler = HandlerOf(hwnd);
    LRESULT r = handler && *handler ? (*handler)(hwnd, message, wParam, lParam) : kDefault;
    if (message == WM_NCDESTROY)
    {
        std::lock_guard guard(g_lock);
        g_handlers.erase(hwnd);
    }
    return r == kDefault ? DefWindowProcW(hwnd, message, wParam, lParam) : r;
}

const wchar_t* TestClass()
{
    static const bool registered = []
    {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = TestProc;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = L"SkinFrameTestWindow";
        return RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
    return L"SkinFrameTestWindow";
}

} // namespace

void UseHeadless()
{
    ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::Headless));
}

HWND MakeWindow(DWORD style, DWORD exStyle, RECT at, Handler handler, HWND parent)
{
    t_pending = std::make_shared<Handler>(std::move(handler));
    HWND hwnd =
        CreateWindowExW(exStyle, TestClass(), L"Skin test", style, at.left, at.top,
                        at.right - at.left, at.bottom - at.top, parent, nullptr, nullptr, nullptr);
    t_pending.reset();
    return hwnd;
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    UINT_PTR beat = SetTimer(nullptr, 0, 10, nullptr);
    bool ok = false;
    while (true)
    {
        if (done())
        {
            ok = true;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline)
            break;
        MSG msg;
        if (!GetMessageW(&msg, nullptr, 0, 0))
            break;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    KillTimer(nullptr, beat);
    return ok;
}

void PumpPending()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

COLORREF WindowPixel(HWND hwnd, int x, int y)
{
    HDC dc = GetWindowDC(hwnd);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(hwnd, dc);
    return c;
}

RECT ClientInWindow(HWND hwnd)
{
    RECT wr{}, cr{};
    GetWindowRect(hwnd, &wr);
    GetClientRect(hwnd, &cr);
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    return RECT{origin.x - wr.left, origin.y - wr.top, origin.x - wr.left + cr.right,
                origin.y - wr.top + cr.bottom};
}

POINT OnScreen(HWND hwnd, POINT inWindow)
{
    RECT wr{};
    GetWindowRect(hwnd, &wr);
    return POINT{wr.left + inWindow.x, wr.top + inWindow.y};
}

void Press(POINT screen)
{
    gui::InjectMouseMove(screen);
    gui::InjectMouseButton(screen, gui::MouseButton::Left, true);
}

void Release(POINT screen)
{
    gui::InjectMouseButton(screen, gui::MouseButton::Left, false);
}

void Key(UINT virtualKey, wchar_t character)
{
    gui::InjectKey(virtualKey, true, character);
    gui::InjectKey(virtualKey, false);
}

std::filesystem::path ShippedSkinFolder()
{
    return std::filesystem::path(ORV_RESOURCES_DIR) / "Skin" / "Silver";
}

std::wstring ShippedSkinFile()
{
    return (ShippedSkinFolder() / "Vista.cjstyles").wstring();
}

COLORREF SchemeColor(const wchar_t* key)
{
    std::wstring file = (ShippedSkinFolder() / "NormalBlue.ini").wstring();
    wchar_t text[64] = {};
    GetPrivateProfileStringW(L"Colors", key, L"", text, 64, file.c_str());
    int r = -1, g = -1, b = -1;
    EXPECT_EQ(swscanf(text, L"%d,%d,%d", &r, &g, &b), 3) << "scheme key " << key;
    return RGB(r, g, b);
}

Hsl ToHsl(COLORREF c)
{
    double r = GetRValue(c) / 255.0, g = GetGValue(c) / 255.0, b = GetBValue(c) / 255.0;
    double hi = std::max({r, g, b}), lo = std::min({r, g, b}), d = hi - lo;
    Hsl out{0, 0, (hi + lo) / 2};
    if (d == 0)
        return out;
    out.s = d / (1 - std::fabs(2 * out.l - 1));
    double h = hi == r ? std::fmod((g - b) / d, 6.0) : hi == g ? (b - r) / d + 2 : (r - g) / d + 4;
    out.h = h * 60 < 0 ? h * 60 + 360 : h * 60;
    return out;
}

} // namespace frametest

// Sanitizer builds: fontconfig, pango, cairo and glib keep process-wide caches that they free
// only at exit or never; those are not leaks of ours. (One definition for the whole test program.)
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\nleak:libpango\nleak:libcairo\nleak:libglib\nleak:libgobject\nleak:"
           "libharfbuzz\n"
           "leak:libpixman\nleak:libX11\n";
}
