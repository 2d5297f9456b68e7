// CImageDragWrapper: the translucent picture of a card that follows the pointer while the file
// list reorders cards. The window is one per process, made at program start
// (CreateDragWindow); it never takes the focus or the activation (WS_EX_NOACTIVATE) and is
// parked hidden whenever no drag is shown (X cannot place a window far off the screen).
// GUI thread only.
#pragma once

#include "gui/types.h"

class CImageDragWrapper {
public:
    CImageDragWrapper() = default;
    virtual ~CImageDragWrapper() = default;

    // Once per process: registers the class and makes the layered window, parked. True when
    // the window exists.
    static bool CreateDragWindow();
    static void DestroyDragWindow();
    static HWND DragWindow();
    // Constant alpha 100 of 255; false when the window is missing.
    static bool MakeLayered();

    // Shows the window at `clientPoint` of `owner` (minus the hot spot) with the given size and
    // copies `bitmap` into it when given. True when the window exists.
    bool Show(HWND owner, int width, int height, POINT clientPoint, HBITMAP bitmap);
    // Moves the shown window to a point of the owner, keeping its size; nothing while hidden.
    void MoveTo(POINT clientPoint);
    // Forgets the owner and parks the window.
    void Hide();
    HWND Owner() const { return m_owner; }

private:
    HWND m_owner = nullptr;
    POINT m_hotSpot{0, 0};
};
