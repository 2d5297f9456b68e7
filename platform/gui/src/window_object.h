// The window object behind an HWND, its class, and the process-wide window tree.
// Every field is guarded by TreeLock(); procedures are never called with it held.
#pragma once

#include "gui/types.h"
#include "region.h"
#include "surface.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace gui {

class ThreadQueue;
struct DialogState;

struct WindowClass {
    std::wstring name;
    UINT style = 0;
    WNDPROC proc = nullptr;
    int clsExtra = 0;
    int wndExtra = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HICON iconSmall = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    std::vector<uint8_t> extra;
};
using WindowClassPtr = std::shared_ptr<WindowClass>;

// Platform side of a top-level window (an X window, or nothing when headless).
class NativeWindow {
public:
    virtual ~NativeWindow() = default;
};

struct Window {
    HWND handle = nullptr;
    WindowClassPtr cls;
    std::shared_ptr<ThreadQueue> queue;
    DWORD threadId = 0;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    std::wstring text;
    LONG_PTR id = 0;       // child id, or the menu of a top-level window
    LONG_PTR userData = 0;
    HINSTANCE instance = nullptr;
    std::vector<uint8_t> extra;
    HWND parent = nullptr; // null for top-level and message-only windows
    HWND owner = nullptr;
    bool messageOnly = false;
    std::vector<HWND> children; // z-order, topmost first
    RECT rect{};                // in the parent's client coordinates (screen for top-level)
    RECT client{};              // client area relative to the window's top-left corner
    std::map<std::wstring, HANDLE> props;
    std::optional<Region> shape; // SetWindowRgn, window coordinates
    BYTE layeredAlpha = 255;
    COLORREF layeredKey = 0;
    DWORD layeredFlags = 0;

    // Painting state, client coordinates.
    Region update;
    bool erasePending = false;
    bool frameInvalid = false;
    bool internalPaint = false;

    bool destroying = false;
    bool created = false;
    std::shared_ptr<DialogState> dialog;
    HWND lastActivePopup = nullptr;

    // Top-level windows keep the backing store into which they and their children draw.
    SurfacePtr backing;
    std::unique_ptr<NativeWindow> native;
};
using WindowPtr = std::shared_ptr<Window>;

std::recursive_mutex& TreeLock();
WindowPtr FindWindowObject(HWND hwnd);
// Same, and sets ERROR_INVALID_WINDOW_HANDLE when there is none.
WindowPtr GetWindowObject(HWND hwnd);
HWND InsertWindowObject(WindowPtr window);
void RemoveWindowObject(HWND hwnd);
std::vector<HWND> AllWindows();
// The top-level windows in z-order, topmost first (message-only windows excluded).
std::vector<HWND>& TopLevelOrder();

// Tree helpers, TreeLock() held by the caller.
HWND TopLevelOf(HWND hwnd);
bool IsVisibleChain(const Window& window);
// Offset of the window's top-left corner in its top-level window's coordinates.
POINT OffsetInTopLevel(const Window& window);
// Offset of the window's top-left corner in screen coordinates.
POINT OffsetOnScreen(const Window& window);
RECT ClientRectOf(const Window& window); // 0,0 based
void UnlinkFromParent(Window& window);

WindowClassPtr FindWindowClass(LPCWSTR name);

} // namespace gui
