// What the scroll-bar control and a window's own bars share: the scroll state and the rules of
// SetScrollInfo, the parts along a bar (arrows, page areas, thumb), hit testing, thumb dragging
// and painting. The control lays a bar over its client rectangle, a window over its frame.
#pragma once

#include "gui/gdi.h"
#include "gui/standard_controls.h"

namespace gui {

enum class ScrollPart { None, LineUp, PageUp, Thumb, PageDown, LineDown };

struct ScrollModel {
    int min = 0, max = 100;
    UINT page = 0;
    int pos = 0;
    UINT disabledArrows = 0; // ESB_DISABLE_LTUP / ESB_DISABLE_RTDN
};

// The highest position: the last page ends at max.
int ScrollMaxPos(const ScrollModel& m);
// Applies the fields of `info` that its mask names; the position stays within the range.
void ApplyScrollInfo(ScrollModel& m, const SCROLLINFO& info);
// Fills the fields `info` asks for; `trackPos` is what SIF_TRACKPOS reports.
void ReadScrollInfo(const ScrollModel& m, int trackPos, SCROLLINFO* info);
// Whether the range is worth a bar: more than one page of it.
bool ScrollRangeNeedsBar(const ScrollModel& m);

// A bar as placed and shown: its rectangle (in the coordinates of the points and the DC used
// with it), its direction, and what the user is doing with it.
struct ScrollView {
    RECT rect{};
    bool vertical = true;
    bool enabled = true;
    ScrollPart pressed = ScrollPart::None;
    int shownPos = 0; // the position the thumb is drawn at (the tracked one while dragging)
};

// Offsets along the bar from its start.
struct ScrollGeometry {
    int length = 0, arrow = 0, thumbTop = 0, thumbBottom = 0;
};

ScrollGeometry MeasureScrollBar(const ScrollModel& m, const ScrollView& v);
ScrollPart HitScrollBar(const ScrollModel& m, const ScrollView& v, POINT p);
// Whether presses do anything: enabled, something to scroll, and not both arrows disabled.
bool ScrollBarActive(const ScrollModel& m, const ScrollView& v);
bool ScrollArrowDisabled(const ScrollModel& m, ScrollPart part);
// The position a thumb grabbed `grabOffset` from its start gets with the pointer at `p`.
int ScrollPosForDrag(const ScrollModel& m, const ScrollView& v, POINT p, int grabOffset);
// The offset along the bar of `p`.
int ScrollAlong(const ScrollView& v, POINT p);
// SB_LINEUP ... SB_PAGEDOWN for a part that repeats.
WORD ScrollCodeOf(ScrollPart part);

// SCROLLBARINFO's sizes and part states (rcScrollBar is the caller's); `barState` is rgstate[0].
void FillScrollBarParts(SCROLLBARINFO* info, const ScrollModel& m, const ScrollView& v, ScrollPart pressed,
                        DWORD barState);

// Arrows with their glyphs, the track in `track`, the thumb in proportion to the page; a bar
// that cannot scroll shows no thumb and grey glyphs.
void PaintScrollBar(HDC dc, const ScrollModel& m, const ScrollView& v, HBRUSH track);

} // namespace gui
