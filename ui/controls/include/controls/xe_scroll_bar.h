// The custom-drawn scroll bar: CXeScrollBarBase is a whole scroll-bar control in a window
// class of its own ("XeScrollBarWndClass") that keeps its own state, answers the SBM_*
// messages, lays out its five parts, tracks the mouse, repeats presses on timers, blinks a
// focus grip, and reports to its notify window exactly as a system bar does. It paints
// nothing; CXeScrollBar draws the parts from eight pictures cut out of the skin.
// GUI thread only.
#pragma once

#include "controls/skinned_paint.h"

#include <vector>

namespace xescroll {

// Part codes and visual states.
enum Part { kNone = 0, kFirstArrow = 1, kSecondArrow = 2, kFirstTrack = 3, kSecondTrack = 4, kThumb = 5 };
enum State { kDisabled = 1, kNormal = 2, kPressed = 3, kHot = 4 };

// The integer part, one more when the dropped fraction is above one half.
int Round(double value);

struct Thumb {
    bool exists = false;
    int start = 0;  // from the end of the first arrow
    int length = 0;
    double pixelsPerUnit = 0;
};
Thumb ComputeThumb(int trackLength, int minimum, int maximum, UINT page, int position, bool enabled,
                   int minimumThumb = 8);
// maximum - (page - 1) for a page, else the maximum.
int LastPosition(int maximum, UINT page);

// The five part rectangles of a client area.
struct Layout {
    CRect firstArrow, secondArrow, firstTrack, secondTrack, thumb;
    Thumb thumbInfo;
};
Layout LayOut(const CRect& client, bool horizontal, int arrowSize, int minimum, int maximum, UINT page, int position,
              bool enabled, int minimumThumb = 8);
int PartAt(const Layout& layout, CPoint p);

// The requests a wheel turn of `delta` sends to a vertical bar, SB_ENDSCROLL last; none
// for less than a whole notch.
std::vector<WPARAM> WheelRequests(int delta);

// Ids of the bar's own context menu.
enum MenuId {
    kScrollUp = 4096, kScrollDown = 4097, kPageUp = 4098, kPageDown = 4099, kScrollHere = 4100, kTop = 4102,
    kBottom = 4103
};
struct MenuItem {
    UINT id;       // 0 for a separator
    LPCWSTR text;
};
std::vector<MenuItem> ContextMenuItems(bool horizontal);

} // namespace xescroll

class CXeScrollBarBase : public CScrollBar {
public:
    CXeScrollBarBase() = default;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) override;
    // Draws the five parts; the base draws nothing.
    virtual void PaintParts(CDC* dc) { (void)dc; }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    bool IsHorizontal() const { return m_horizontal; }
    bool IsBarEnabled() const { return m_enabled; }
    bool GripVisible() const { return m_gripVisible; }
    bool HasFocusGrip() const { return m_hasFocus; }
    int HotPart() const { return m_hot; }
    int PressedPart() const { return m_pressed; }
    int Position() const { return m_position; }
    int TrackPosition() const { return m_trackPosition; }
    const xescroll::Layout& Parts() const { return m_layout; }
    // The visual state of a part now.
    int StateOf(int part) const;

    static constexpr UINT kFirstDelayTimer = 1001;
    static constexpr UINT kRepeatTimer = 1002;
    static constexpr UINT kGripTimer = 1003;

protected:
    void LayoutParts();
    void Notify(WPARAM code);
    void Notify(UINT code, int position) { Notify(MAKEWPARAM(code, static_cast<WORD>(position))); }
    int Along(CPoint p) const { return m_horizontal ? p.x : p.y; }
    int FirstArrowEnd() const { return m_horizontal ? m_layout.firstArrow.right : m_layout.firstArrow.bottom; }

    CWnd* m_notify = nullptr;
    bool m_enabled = true;
    bool m_hasFocus = false;
    bool m_gripVisible = true;
    bool m_horizontal = true;
    int m_position = 0;
    int m_trackPosition = 0;
    UINT m_page = 1;
    int m_minimum = 0;
    int m_maximum = 0;
    bool m_disabledForNoScroll = false;
    int m_lastPosition = 0;
    bool m_dragging = false;
    bool m_tracking = false;
    bool m_endPending = false;
    int m_hot = xescroll::kNone;
    int m_pressed = xescroll::kNone;
    CPoint m_contextPoint;
    xescroll::Layout m_layout;
    int m_arrowSize = 0;
    int m_minimumThumb = 8;
    int m_dragOffset = 0;

private:
    LRESULT OnStandard(UINT message, WPARAM wParam, LPARAM lParam, bool* handled);
    void OnButtonDown(CPoint p);
    void OnMove(CPoint p);
    void EndPress();
    void OnKey(UINT key);
    void OnContextMenu(HWND owner, CPoint screen);
    void OnMenuCommand(UINT id);
    void Clamp();
    void ReEnable();
    LRESULT DialogCode(const MSG* msg);
};

class CXeScrollBar : public CXeScrollBarBase {
public:
    ~CXeScrollBar() override { FreeSkinImages(); }
    void SetSkinSource(CDC* source);
    void LoadSkinImages();
    void FreeSkinImages();
    void PaintParts(CDC* dc) override;
    // Index 0-3 horizontal, 4-7 vertical: pressed, hot, normal, disabled parts.
    static int PictureIndex(bool horizontal, int state);

private:
    struct Picture {
        CDC dc;
        CBitmap bitmap;
        CBitmap* old = nullptr;
        int width = 0;
        int height = 0;
    };
    Picture* CutSkinImage(const CRect& rect);
    Picture* m_pictures[8] = {};
    CDC* m_source = nullptr;
};
