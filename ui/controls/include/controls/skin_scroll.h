// The skinned scroll-bar frame: gives an existing list box or edit skinned scroll bars without
// changing its class. WrapWithSkinScrollBars puts a frame window in the target's place, moves
// the target into an inner clip window "LIMIT" that cuts the target's own bars away, and sets
// two CSkinScrollBar windows where those bars were. The target's scroll state stays the truth:
// a hook on its window procedure and a 500 ms timer copy it into the bars, and the bars'
// actions reach the target as its own scroll messages. Destroying the target unwraps it.
// GUI thread only.
#pragma once

#include "controls/skinned_paint.h"

// Posted by the target's hook to its frame after each non-client size calculation:
// wParam = the target has WS_VSCROLL, lParam = it has WS_EX_LEFTSCROLLBAR.
#define WM_SKINSCROLL_RELAYOUT (WM_USER + 100)

namespace skinscroll {

// Side of every cell of the strip and thickness of both bars.
constexpr int kCell = 17;
constexpr int kClipId = 50006;
constexpr int kHorizontalId = 50007;
constexpr int kVerticalId = 50008;

// Part codes: the scroll request each part sends.
enum Part { kNone = -1, kLineUp = 0, kLineDown = 1, kPageUp = 2, kPageDown = 3, kThumb = 5 };

struct Range {
    int minimum = 0;
    int maximum = 0;
    UINT page = 0;
};

// Along the bar: arrow length A, track length K, thumb length H, thumb offset F in the track.
struct Geometry {
    int length = 0;
    int arrow = 0;
    int track = 0;
    int thumb = 0;
    int offset = 0;
};

// `position` is the track position during a drag, else the position.
Geometry Compute(int length, int thickness, const Range& range, int position);
// [start, end) of a part along the bar.
void PartSpan(const Geometry& g, int part, int* start, int* end);
int HitTest(const Geometry& g, int along);
// The greatest position: maximum - page + 1, never below the minimum.
int LastPosition(const Range& range);
// The position a drag reaches `offsetPixels` along the bar from where it began.
int DragPosition(const Geometry& g, const Range& range, int startPosition, int offsetPixels);
// The cell of `part` in state row 0 (normal), 1 (hover) or 2 (pressed), in strip coordinates.
CRect Cell(int part, bool vertical, int row);
// The strip block is 153 x 50: the pressed row's last line lies outside it.
constexpr int kStripWidth = 153;
constexpr int kStripHeight = 50;

} // namespace skinscroll

class CSkinScrollBar : public CScrollBar {
public:
    // Thickness 17; resizes the bar in place; with a picture, stores it and the strip.
    void AttachSkin(CDC* imageSource, const CRect& strip);
    bool IsVertical() const { return (GetStyle() & SBS_VERT) != 0; }
    bool IsDragging() const { return m_dragging; }
    int PressedPart() const { return m_pressed; }
    int HoverPart() const { return m_hover; }
    const SCROLLINFO& State() const { return m_info; }
    skinscroll::Geometry CurrentGeometry() const;
    // Paints the bar as it looks now into `dc` at (0, 0).
    void PaintBar(CDC* dc);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    static constexpr UINT kFirstDelayTimer = 200;
    static constexpr UINT kRepeatTimer = 100;

private:
    skinscroll::Range CurrentRange() const { return {m_info.nMin, m_info.nMax, m_info.nPage}; }
    int Along(CPoint p) const { return IsVertical() ? p.y : p.x; }
    void Send(WPARAM code);
    void OnLButtonDown(CPoint p);
    void OnMouseMove(CPoint p);
    void OnLButtonUp(CPoint p);
    void OnRepeat(UINT_PTR id);
    void DrawCell(CDC* dst, CDC* strip, const CRect& part, int partCode, int row);
    void DrawThumb(CDC* dst, CDC* strip, const CRect& part, int row);
    void TileTrack(CDC* dst, CDC* strip, const CRect& part);

    bool m_dragging = false;
    SCROLLINFO m_info{sizeof(SCROLLINFO), 0, 0, 0, 0, 0, -1};
    CDC* m_source = nullptr;
    int m_thickness = skinscroll::kCell;
    int m_dragStartPosition = 0;
    CPoint m_dragStartPoint;
    int m_pressed = skinscroll::kNone;
    int m_hover = skinscroll::kNone;
    bool m_repeating = false;
    bool m_pressedLeft = false;
    bool m_tracking = false;
    CPoint m_stripOrigin;
};

class CSkinScrollWnd : public CWnd {
public:
    CSkinScrollWnd();
    // FALSE, with nothing wrapped, for a null picture or a frame that cannot be made.
    BOOL AttachTo(HWND target, CDC* imageSource);
    // Rereads the border colour ("Log"/"EditBorder"); owners call it when they reload the skin.
    void LoadSkinColors();
    HWND Target() const { return m_target; }
    CSkinScrollBar& VerticalBar() { return m_vertical; }
    CSkinScrollBar& HorizontalBar() { return m_horizontal; }
    CWnd& ClipWindow() { return m_clip; }
    // The one-time fill of the frame; the combo boxes clear it when their list closes.
    void ClearBackgroundPainted() { m_backgroundPainted = false; }
    bool BackgroundPainted() const { return m_backgroundPainted; }

    int m_barWidth = 16;
    COLORREF m_background = 0;
    bool m_drawBorder = false;

    static constexpr UINT kSyncTimer = 100;

protected:
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg LRESULT OnRelayout(WPARAM vertical, LPARAM left);
    afx_msg void OnVScroll(UINT code, UINT position, CScrollBar* bar);
    afx_msg void OnHScroll(UINT code, UINT position, CScrollBar* bar);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnPaint();
    afx_msg void OnDestroy();
    void PostNcDestroy() override;
    DECLARE_MESSAGE_MAP()

private:
    friend void UnwrapSkinScrollBars(HWND target);
    friend CSkinScrollWnd* WrapWithSkinScrollBars(HWND target, CDC* imageSource, COLORREF background, bool drawBorder);
    static LRESULT CALLBACK HookProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Hook(UINT message, WPARAM wParam, LPARAM lParam);
    void Forward(UINT message, UINT code, UINT position);
    void SyncBar(int bar, bool onlyWhenChanged);
    void DrawBorder();
    void PlaceBars(const RECT& client);
    // Unhooks the target and, with `giveBack`, returns it to its former parent and place; the
    // frame window stays.
    void Release(bool giveBack);

    CSkinScrollBar m_horizontal;
    CSkinScrollBar m_vertical;
    CWnd m_clip;
    CDC* m_source = nullptr;
    bool m_forwarding = false;
    WNDPROC m_previous = nullptr;
    bool m_backgroundPainted = false;
    COLORREF m_border = 0;
    HWND m_target = nullptr;
    HWND m_formerParent = nullptr;
    CRect m_formerRect;
    bool m_popupTarget = false;
    bool m_autoDelete = false;
};

// The frame, or null when nothing was wrapped (no picture, or the frame could not be made).
CSkinScrollWnd* WrapWithSkinScrollBars(HWND target, CDC* imageSource, COLORREF background, bool drawBorder);
// Undoes the wrapping: the target gets its former parent and place back, the frame goes.
void UnwrapSkinScrollBars(HWND target);
// The frame that wraps `target`, or null.
CSkinScrollWnd* SkinScrollFrameOf(HWND target);
