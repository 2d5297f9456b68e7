// The back end that shows top-level windows: headless (memory only) or X11.
// Calls come with TreeLock() held and must not block on the GUI threads.
#pragma once

#include "window_object.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gui {

class Display {
public:
    virtual ~Display() = default;
    // A platform window for a new top-level window (null when the back end needs none).
    virtual std::unique_ptr<NativeWindow> CreateNative(Window& window) = 0;
    // Visibility, position, size, z-order, shape or layering of a top-level window changed.
    virtual void Update(Window& window) = 0;
    // The backing store of a top-level window changed inside `dirty` (window coordinates).
    virtual void Present(Window& window, const RECT& dirty) = 0;
    virtual void SetCursorShape(int cursorId) = 0;
    virtual void MoveCursor(POINT screen) = 0;
    virtual SIZE ScreenSize() = 0;
    // A top-level window became the active one: the keyboard should come to it.
    virtual void Activated(Window&) {}
    // SetForegroundWindow or a restore: the window is shown, raised and given the keyboard
    // even when it is the active one already (another program may hold the focus).
    virtual void BringForward(Window&) {}
    // The window's icon changed: rows of non-premultiplied 0xAARRGGBB pixels (empty: none).
    virtual void SetIcon(Window&, int /*width*/, int /*height*/, std::vector<uint32_t> /*argb*/) {}
    // The mouse capture was taken (true) or ended (false): presses outside every window of
    // the program must still reach the capturing window while it holds the mouse.
    virtual void CaptureHeld(bool) {}
    // The clipboard's text changed in this process: offer it to other programs.
    virtual void OfferClipboard(const std::wstring&) {}
    // Text that another program offers, when one does (never called with TreeLock() held).
    virtual std::optional<std::wstring> ClipboardOfOthers() { return std::nullopt; }
    // A native window of the back end over a child window's client area, kept in place
    // while the child moves, changes size or is shown and hidden, for another library to
    // draw into and take input from: its id, 0 when the back end has none. Never called
    // with TreeLock() held.
    virtual unsigned long EmbedChild(HWND) { return 0; }
    virtual unsigned long EmbeddedChildId(HWND) { return 0; }
    // The colour profile of the screen (the root window's _ICC_PROFILE): empty headless or
    // without one. Never called with TreeLock() held.
    virtual std::vector<uint8_t> RootIccProfile() { return {}; }
};

Display& TheDisplay();

} // namespace gui
