// The test's side of the X server: finds the program's windows by their process id, reads
// the screen and gives input through XTest (pointer moves in small steps, as a hand moves,
// so that drag thresholds and XDND see every position).
#pragma once

#include "e2e/picture.h"

#include <cstdint>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace road {

struct TopWindow {
    unsigned long id = 0;
    std::string title;      // _NET_WM_NAME, else WM_NAME
    std::string wmInstance; // WM_CLASS instance part
    std::string wmClass;    // WM_CLASS class part
    int pid = 0;            // _NET_WM_PID, 0 when absent
    bool overrideRedirect = false;
    Rect rect;              // on the screen
};

class XSession {
public:
    explicit XSession(const std::string& display);
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    bool Open() const { return m_display != nullptr; }
    int ScreenWidth() const;
    int ScreenHeight() const;

    // Mapped top-level windows (children of the root, or of a window manager's frames), in
    // stacking order, bottom first.
    std::vector<TopWindow> Windows();
    std::vector<TopWindow> WindowsOf(int pid);
    // The window that has the input focus (its top-level ancestor), 0 when none.
    unsigned long FocusedTopWindow();
    // _NET_ACTIVE_WINDOW of the root, 0 when not set.
    unsigned long ActiveWindow();
    // True once an EWMH window manager has announced itself (_NET_SUPPORTING_WM_CHECK).
    bool WindowManagerRunning();
    // A CARDINAL array property of a window (e.g. _NET_WM_ICON), empty when absent.
    std::vector<unsigned long> CardinalProperty(unsigned long window, const char* name);
    std::string StringProperty(unsigned long window, const char* name);
    // WM_STATE's state: 1 normal, 3 iconic, 0 withdrawn or absent.
    int WmState(unsigned long window);

    Picture Capture(const Rect& r);
    Picture CaptureScreen();

    void MoveTo(int x, int y);
    // Moves in steps of at most `step` pixels, with a short pause between them.
    void GlideTo(int x, int y, int step = 8, int pauseMs = 4);
    void Press(int button = 1);
    void Release(int button = 1);
    void Click(int x, int y, int button = 1);
    void DoubleClick(int x, int y);
    void Key(const std::string& keysym, bool down);
    // Presses and releases a key, with modifiers held ("Control_L+a").
    void Tap(const std::string& chord);
    // Types ASCII text key by key (Shift where the character needs it).
    void Type(const std::string& text);
    void Flush();

private:
    ::Display* m_display = nullptr;
    int m_x = 0;
    int m_y = 0;
};

} // namespace road
