// Scroll state rules, part geometry and painting shared by the scroll-bar control and a
// window's own bars.
#include "scroll_bar_parts.h"

#include "gui/input.h"

#include <algorithm>

namespace gui {

int ScrollMaxPos(const ScrollModel& m)
{
    return std::max(m.min, m.max - std::max(0, static_cast<int>(m.page) - 1));
}

// The order matters: the page is limited by the range just stored, and the position by both.
// Fields whose mask bit is missing keep their old value.
void ApplyScrollInfo(ScrollModel& m, const SCROLLINFO& info)
{
    if (info.fMask & SIF_RANGE) {
        m.min = info.nMin;
        // A reversed range collapses to the single position nMin, so max is not below min
        // afterwards.
        m.max = std::max(info.nMin, info.nMax);
    }
    // The page can be at most the number of positions: for 0..100 a request of 200 is stored as
    // 101.
    if (info.fMask & SIF_PAGE)
        m.page = std::min<UINT>(info.nPage, static_cast<UINT>(m.max - m.min + 1));
    if (info.fMask & SIF_POS)
        m.pos = info.nPos;
    // Runs whatever the mask says, since a new range or page alone can strand the old position: at
    // 100 in 0..100, setting a page of 10 moves it to 91.
    m.pos = std::clamp(m.pos, m.min, ScrollMaxPos(m));
}

void ReadScrollInfo(const ScrollModel& m, int trackPos, SCROLLINFO* info)
{
    if (info->fMask & SIF_RANGE) {
        info->nMin = m.min;
        info->nMax = m.max;
    }
    if (info->fMask & SIF_PAGE)
        info->nPage = m.page;
    if (info->fMask & SIF_POS)
        info->nPos = m.pos;
    if (info->fMask & SIF_TRACKPOS)
        info->nTrackPos = trackPos;
}

// For 0..100 a page of 100 still leaves one step to scroll, while 101 shows everything. The
// comparison is made in 64 bits because page is unsigned and the difference of two ints may not
// fit an int.
bool ScrollRangeNeedsBar(const ScrollModel& m)
{
    return m.max > m.min && static_cast<long long>(m.page) <= static_cast<long long>(m.max) - m.min;
}

// Worked example: a vertical bar 17 wide and 200 long, range 0..100, page 10, shown at 50. The
// arrows take 17 each and leave a track of 166; the thumb is 166 * 10 / 101 = 16; the offset is
// 150 * 50 / 91 = 82, so the thumb covers 99 to 115.
ScrollGeometry MeasureScrollBar(const ScrollModel& m, const ScrollView& v)
{
    int width = v.rect.right - v.rect.left, height = v.rect.bottom - v.rect.top;
    int length = std::max(0, v.vertical ? height : width);
    int across = std::max(0, v.vertical ? width : height);
    // On a bar shorter than two square arrows they share the length, so the track cannot become
    // negative.
    int arrow = std::min(across, length / 2);
    int track = length - 2 * arrow;
    int range = m.max - m.min + 1;
    // Without a page there is no proportion to show, and the thumb is as long as an arrow.
    int thumb = m.page ? static_cast<int>(static_cast<long long>(track) * m.page / std::max(1, range)) : arrow;
    // The thumb keeps at least 8 pixels to grab; on a shorter track the lower limit drops to the
    // track itself, because clamp needs its bounds in order.
    thumb = std::clamp(thumb, std::min(8, track), track);
    int span = ScrollMaxPos(m) - m.min;
    int position = std::clamp(v.shownPos, m.min, ScrollMaxPos(m));
    int offset = span > 0 ? static_cast<int>(static_cast<long long>(track - thumb) * (position - m.min) / span) : 0;
    return {length, arrow, arrow + offset, arrow + offset + thumb};
}

int ScrollAlong(const ScrollView& v, POINT p)
{
    return v.vertical ? p.y - v.rect.top : p.x - v.rect.left;
}

// Uses the same geometry as painting, so a hit matches what is drawn. Enabled and disabled states
// are not considered here; ScrollBarActive and ScrollArrowDisabled answer that.
ScrollPart HitScrollBar(const ScrollModel& m, const ScrollView& v, POINT p)
{
    if (p.x < v.rect.left || p.y < v.rect.top || p.x >= v.rect.right || p.y >= v.rect.bottom)
        return ScrollPart::None;
    ScrollGeometry g = MeasureScrollBar(m, v);
    int at = ScrollAlong(v, p);
    if (at < g.arrow)
        return ScrollPart::LineUp;
    if (at >= g.length - g.arrow)
        return ScrollPart::LineDown;
    if (at < g.thumbTop)
        return ScrollPart::PageUp;
    if (at >= g.thumbBottom)
        return ScrollPart::PageDown;
    return ScrollPart::Thumb;
}

bool ScrollBarActive(const ScrollModel& m, const ScrollView& v)
{
    // Both bits must be set to switch the bar off; with one arrow disabled the thumb and page
    // areas still work.
    return v.enabled && m.min < m.max && (m.disabledArrows & ESB_DISABLE_BOTH) != ESB_DISABLE_BOTH;
}

bool ScrollArrowDisabled(const ScrollModel& m, ScrollPart part)
{
    return (part == ScrollPart::LineUp && (m.disabledArrows & ESB_DISABLE_LTUP)) ||
           (part == ScrollPart::LineDown && (m.disabledArrows & ESB_DISABLE_RTDN));
}

// Inverts the offset formula of MeasureScrollBar. The thumb's length does not depend on shownPos,
// so the result does not feed back on itself while dragging.
int ScrollPosForDrag(const ScrollModel& m, const ScrollView& v, POINT p, int grabOffset)
{
    ScrollGeometry g = MeasureScrollBar(m, v);
    int thumb = g.thumbBottom - g.thumbTop;
    int track = g.length - 2 * g.arrow - thumb;
    int at = ScrollAlong(v, p) - grabOffset - g.arrow;
    int span = ScrollMaxPos(m) - m.min;
    // Adding half the track rounds to the nearest position, making up for the truncation when the
    // thumb was placed: in the 200-pixel example, offset 82 gives (82 * 91 + 75) / 150 = 50 again.
    // Pointers beyond the track give values outside the range, which the clamp below catches.
    int pos = track > 0 ? m.min + static_cast<int>((static_cast<long long>(at) * span + track / 2) / track) : m.min;
    return std::clamp(pos, m.min, ScrollMaxPos(m));
}

WORD ScrollCodeOf(ScrollPart part)
{
    switch (part) {
    case ScrollPart::LineUp: return SB_LINEUP;
    case ScrollPart::LineDown: return SB_LINEDOWN;
    case ScrollPart::PageUp: return SB_PAGEUP;
    // Also reached by None and Thumb, so callers must pass a part that repeats.
    default: return SB_PAGEDOWN;
    }
}

namespace {

void Fill(HDC dc, RECT r, COLORREF color)
{
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

// A solid triangle of one-pixel rows (exact, no smoothing) pointing away from the bar's middle.
void Glyph(HDC dc, const RECT& box, bool vertical, bool towardsStart, int shift, COLORREF color)
{
    int w = box.right - box.left, h = box.bottom - box.top;
    // A 17 by 17 box gives (17 - 4) / 3 = 4 rows, 1, 3, 5 and 7 pixels wide from tip to base.
    int rows = std::max(1, (std::min(w, h) - 4) / 3);
    if (std::min(w, h) < 5)
        return;
    int cx = box.left + w / 2 + shift, cy = box.top + h / 2 + shift;
    HBRUSH brush = CreateSolidBrush(color);
    for (int i = 0; i < rows; ++i) {
        int line = towardsStart ? i : rows - 1 - i; // row 0 is the tip
        int at = (vertical ? cy : cx) - rows / 2 + line;
        RECT r = vertical ? RECT{cx - i, at, cx + i + 1, at + 1} : RECT{at, cy - i, at + 1, cy + i + 1};
        FillRect(dc, &r, brush);
    }
    DeleteObject(brush);
}

void Arrow(HDC dc, RECT box, bool vertical, bool towardsStart, bool pressed, bool grey)
{
    Fill(dc, box, GetSysColor(COLOR_BTNFACE));
    if (pressed) {
        FrameRect(dc, &box, GetSysColorBrush(COLOR_BTNSHADOW));
    } else {
        RECT edge = box;
        DrawEdge(dc, &edge, EDGE_RAISED, BF_RECT);
    }
    int shift = pressed ? 1 : 0;
    // The highlight copy goes first, one pixel down and right, so that the shadow copy on top
    // leaves just its rim visible and the glyph looks engraved.
    if (grey) {
        Glyph(dc, box, vertical, towardsStart, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
        Glyph(dc, box, vertical, towardsStart, 0, GetSysColor(COLOR_BTNSHADOW));
    } else {
        Glyph(dc, box, vertical, towardsStart, shift, GetSysColor(COLOR_BTNTEXT));
    }
}

} // namespace

void PaintScrollBar(HDC dc, const ScrollModel& m, const ScrollView& v, HBRUSH track)
{
    if (v.rect.right <= v.rect.left || v.rect.bottom <= v.rect.top)
        return;
    FillRect(dc, &v.rect, track);
    ScrollGeometry g = MeasureScrollBar(m, v);
    // Turns a pair of offsets along the bar into a rectangle across its full width, so the code
    // below needs no case for the direction.
    auto span = [&](int a, int b) {
        return v.vertical ? RECT{v.rect.left, v.rect.top + a, v.rect.right, v.rect.top + b}
                          : RECT{v.rect.left + a, v.rect.top, v.rect.left + b, v.rect.bottom};
    };
    bool active = ScrollBarActive(m, v);
    if (active && v.pressed == ScrollPart::PageUp)
        Fill(dc, span(g.arrow, g.thumbTop), GetSysColor(COLOR_3DDKSHADOW));
    if (active && v.pressed == ScrollPart::PageDown)
        Fill(dc, span(g.thumbBottom, g.length - g.arrow), GetSysColor(COLOR_3DDKSHADOW));
    Arrow(dc, span(0, g.arrow), v.vertical, true, active && v.pressed == ScrollPart::LineUp,
          !active || ScrollArrowDisabled(m, ScrollPart::LineUp));
    Arrow(dc, span(g.length - g.arrow, g.length), v.vertical, false, active && v.pressed == ScrollPart::LineDown,
          !active || ScrollArrowDisabled(m, ScrollPart::LineDown));
    // A track of no length leaves an empty thumb, which must not get an edge drawn around it.
    if (active && g.thumbBottom > g.thumbTop) {
        RECT thumb = span(g.thumbTop, g.thumbBottom);
        Fill(dc, thumb, GetSysColor(COLOR_BTNFACE));
        DrawEdge(dc, &thumb, EDGE_RAISED, BF_RECT);
    }
}

// The pressed part comes from the argument, not from v.pressed. The states after the first follow
// the bar from start to end, and only the two arrows can be reported unavailable.
void FillScrollBarParts(SCROLLBARINFO* info, const ScrollModel& m, const ScrollView& v, ScrollPart pressed,
                        DWORD barState)
{
    ScrollGeometry g = MeasureScrollBar(m, v);
    info->dxyLineButton = g.arrow;
    info->xyThumbTop = g.thumbTop;
    info->xyThumbBottom = g.thumbBottom;
    info->reserved = 0;
    info->rgstate[0] = barState;
    auto part = [&](ScrollPart p) {
        return (ScrollArrowDisabled(m, p) ? STATE_SYSTEM_UNAVAILABLE : 0u) | (pressed == p ? STATE_SYSTEM_PRESSED : 0u);
    };
    info->rgstate[1] = part(ScrollPart::LineUp);
    info->rgstate[2] = part(ScrollPart::PageUp);
    info->rgstate[3] = part(ScrollPart::Thumb);
    info->rgstate[4] = part(ScrollPart::PageDown);
    info->rgstate[5] = part(ScrollPart::LineDown);
}

} // namespace gui
