// The file list's answers to the mouse, the keys, the scroll bar, the wheel and dropped files.
#include "file_list/qx_list_ctrl.h"

#include "file_list/card_texts.h"
#include "main_messages/main_messages.h"

#include "gui/input.h"
#include "gui/shellapi.h"

#include <algorithm>

// Turns mouse, key, wheel and scroll messages into selection, card reordering, scrolling and
// messages to the parent. A left press records either a card in m_pressed, a pressed button, or
// the start of a selection band; mouse moves then grow the band or carry the card's picture, and
// the release decides between click, drop and button action. Card rectangles are in client
// coordinates, while the band is kept in content coordinates, which add m_scrollOffset. Scrolling
// changes that offset first and then goes through AfterScroll, which lays out the cards again.
BEGIN_MESSAGE_MAP(CQXListCtrl, CWnd)
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
    ON_WM_SIZE()
    ON_WM_VSCROLL()
    ON_WM_HSCROLL()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_MOUSEWHEEL()
    ON_WM_MOUSEMOVE()
    ON_WM_MOUSELEAVE()
    ON_WM_MOUSEHOVER()
    ON_WM_RBUTTONDOWN()
    ON_WM_RBUTTONUP()
    ON_WM_GETDLGCODE()
    ON_WM_KEYDOWN()
    ON_WM_KEYUP()
    ON_WM_SETCURSOR()
    ON_WM_CAPTURECHANGED()
    ON_WM_DESTROY()
    ON_MESSAGE(WM_DROPFILES, OnDropFiles)
END_MESSAGE_MAP()

namespace {

bool Inside(const RECT& r, CPoint p) { return ::PtInRect(&r, p) != FALSE; }

} // namespace

BOOL CQXListCtrl::PreTranslateMessage(MSG* msg)
{
    // The tooltip control needs the mouse messages relayed to it to time its appearance.
    if (m_tooltip && m_tooltip->GetSafeHwnd())
        m_tooltip->RelayEvent(msg);
    return CWnd::PreTranslateMessage(msg);
}

// Returns the first card under the point, or -1. PtInRect leaves out the right and bottom edges,
// so a point on a shared border belongs to the lower card.
int CQXListCtrl::HitCard(CPoint point) const
{
    for (int p = 0; p < Count(); ++p)
        if (Inside(m_entries[static_cast<size_t>(p)].cell.rcItem, point))
            return p;
    return -1;
}

void CQXListCtrl::FreeCursor()
{
    // ClipCursor is global to the desktop, so the flag limits the release to a confinement set by
    // this list.
    if (m_cursorClipped) {
        ::ClipCursor(nullptr);
        m_cursorClipped = false;
    }
}

// Leaves m_pressed alone, because OnLButtonUp and CancelDrag clear it themselves afterwards.
// ReleaseCapture sends WM_CAPTURECHANGED at once, so OnCaptureChanged runs inside this call.
void CQXListCtrl::EndDrag()
{
    m_dragWindow.Hide();
    if (m_hWnd && ::GetCapture() == m_hWnd)
        ::ReleaseCapture();
    m_dragging = 0;
    m_dragClipped = 0;
}

void CQXListCtrl::CancelDrag()
{
    // The cursor is confined from the press on, before a drag exists, so it is freed even when
    // m_dragging is 0.
    FreeCursor();
    if (!m_dragging)
        return;
    EndDrag();
    m_pressed = -1;
}

void CQXListCtrl::OnCaptureChanged(CWnd*)
{
    // The confinement belongs to the press: it ends when the mouse goes to someone else.
    FreeCursor();
}

void CQXListCtrl::UnselectAll()
{
    for (Entry& e : m_entries)
        e.cell.bSelected = 0;
}

void CQXListCtrl::ToggleSelection(int position)
{
    if (CListItemCell* c = FindItem(position))
        c->bSelected = c->bSelected ? 0 : 1;
}

void CQXListCtrl::SelectRange(int end, int anchor)
{
    // Without an anchor the range runs from the first card to end and earlier selections stay.
    // With one, the old selection is dropped first and the direction does not matter: anchor 5 and
    // end 2 select 2, 3, 4 and 5.
    if (anchor == -1) {
        for (int p = 0; p <= end && p < Count(); ++p)
            m_entries[static_cast<size_t>(p)].cell.bSelected = 1;
        return;
    }
    UnselectAll();
    for (int p = std::min(end, anchor); p <= std::max(end, anchor); ++p)
        SetSelected(p, 1);
}

// Relies on nIndex matching the card's position. The clicked card is toggled, not set, so a click
// on an already selected card unselects it.
void CQXListCtrl::SelectOnly(int position)
{
    for (Entry& e : m_entries)
        if (e.cell.nIndex != position)
            e.cell.bSelected = 0;
    ToggleSelection(position);
}

void CQXListCtrl::OnLButtonDown(UINT, CPoint point)
{
    RECT window{};
    ::GetWindowRect(m_hWnd, &window);
    ::InflateRect(&window, -1, -1);
    m_cursorClipped = ::ClipCursor(&window) != FALSE;
    m_pressPoint = point;
    m_pressed = -1;
    SetFocus();
    const int hit = HitCard(point);
    if (hit < 0) {
        m_bandActive = 1;
        m_bandStarted = 1;
        // Adding the scroll offset ties the start to the content, so it stays put while the list
        // scrolls: y 30 at offset 100 is stored as 130.
        m_band = CRect(point.x, point.y + m_scrollOffset, point.x, point.y + m_scrollOffset);
        return;
    }
    CListItemCell& c = m_entries[static_cast<size_t>(hit)].cell;
    // A press on a button leaves m_pressed at -1, which keeps later mouse moves from starting a
    // card drag.
    if (Inside(c.rcControlBtn, point))
        c.bCtrlPressed = 1;
    else if (Inside(c.rcFormatBtn, point))
        c.bFormatPressed = 1;
    else
        m_pressed = hit;
}

void CQXListCtrl::OnMouseMove(UINT, CPoint point)
{
    if (m_bandActive) {
        m_band.right = point.x;
        m_band.bottom = point.y + m_scrollOffset;
        const int top = m_band.top;
        const int bottom = m_band.bottom;
        // A band at most one pixel wide selects nothing, and clears what was selected.
        const bool thin = std::abs(m_band.right - m_band.left) <= 1;
        for (Entry& e : m_entries) {
            const int t = e.cell.rcItem.top + m_scrollOffset;
            const int b = e.cell.rcItem.bottom + m_scrollOffset;
            // The band's bottom is the current mouse end and may lie above its top. For a card
            // from 100 to 150, a band from 80 down to 120 meets the first test and one from 170 up
            // to 130 the second; the third covers a band that starts below the card's top and ends
            // above its bottom. Horizontal position plays no part.
            const bool crossed = (top < t && t < bottom) || (bottom < b && b < top) || (t < top && bottom < b);
            e.cell.bSelected = crossed && !thin ? 1 : 0;
        }
        Invalidate(FALSE);
        UpdateWindow();
        PostToParent(WM_LIST_ACTION, 7, 0);
    } else {
        m_lastMouse = point;
        // There is no drag threshold: the first move away from the press point starts the drag.
        // The FindItem test also guards the dereference below.
        if (m_pressed >= 0 && point != m_pressPoint && FindItem(m_pressed)) {
            if (::GetCapture() != m_hWnd)
                SetCapture();
            const RECT card = FindItem(m_pressed)->rcItem;
            const int height = card.bottom - card.top;
            CRect client;
            GetClientRect(&client);
            // The picture keeps the card's left edge, so it slides only up and down.
            const CPoint at(card.left, point.y);
            if (m_dragging) {
                const int room = client.bottom - point.y;
                // Cuts the picture off at the list's lower edge. With a card 80 high, client
                // bottom 400 and the mouse at 350, room is 50 and the picture is shown 50 high;
                // back at 310, room is 90 and the full height returns. Each size change goes
                // through Show, which also repaints, while plain moves use MoveTo.
                if (height > room && room > 0) {
                    m_dragWindow.Show(m_hWnd, card.right - card.left, room, at,
                                      static_cast<HBITMAP>(m_dragBitmap.GetSafeHandle()));
                    m_dragClipped = 1;
                } else if (m_dragClipped && height <= room) {
                    m_dragWindow.Show(m_hWnd, card.right - card.left, height, at,
                                      static_cast<HBITMAP>(m_dragBitmap.GetSafeHandle()));
                    m_dragClipped = 0;
                } else {
                    m_dragWindow.MoveTo(at);
                }
            } else {
                m_dragging = 1;
                BeginDragImage(at, card);
            }
        }
    }
    bool leftButton = false;
    for (Entry& e : m_entries) {
        CListItemCell& c = e.cell;
        const bool onCtrl = Inside(c.rcControlBtn, point);
        const bool onFormat = !onCtrl && Inside(c.rcFormatBtn, point);
        // Cards are repainted only when a hover flag changes, not on each mouse move. The control
        // button wins where both rectangles hold the point.
        if (onCtrl && !c.bCtrlHover) {
            c.bCtrlHover = 1;
            c.bFormatHover = 0;
            RepaintCard(c);
        } else if (onFormat && !c.bFormatHover) {
            c.bFormatHover = 1;
            c.bCtrlHover = 0;
            RepaintCard(c);
        } else if (!onCtrl && !onFormat && (c.bCtrlHover || c.bFormatHover)) {
            c.bCtrlHover = 0;
            c.bFormatHover = 0;
            leftButton = true;
            RepaintCard(c);
        }
    }
    if (leftButton) {
        m_tooltipDismiss = 1;
        DestroyTooltip();
    }
    // TrackMouseEvent reports once per request, so OnMouseHover and OnMouseLeave clear the flag
    // and the next move arms it again. The hover time of 1 ms makes the report nearly immediate;
    // the visible delay is the tooltip's own.
    if (!m_hoverArmed) {
        TRACKMOUSEEVENT track{sizeof track, TME_HOVER | TME_LEAVE, m_hWnd, 1};
        m_hoverArmed = ::TrackMouseEvent(&track) ? 1 : 0;
    }
}

void CQXListCtrl::BeginDragImage(CPoint point, const RECT& card)
{
    // The previous drag's bitmap must go before the member can take a new one. It is a member
    // because OnMouseMove shows it again during the drag.
    m_dragBitmap.DeleteObject();
    const int w = card.right - card.left;
    const int h = card.bottom - card.top;
    CClientDC window(this);
    // Made from the window's DC: a fresh memory DC holds a monochrome bitmap and would give a
    // monochrome result.
    m_dragBitmap.CreateCompatibleBitmap(&window, w, h);
    CDC memory;
    memory.CreateCompatibleDC(&window);
    CBitmap* old = memory.SelectObject(&m_dragBitmap);
    memory.FillSolidRect(0, 0, w, h, RGB(0, 0, 255));
    RenderItemImage(&memory, m_pressed);
    // A bitmap can be selected into only one DC at a time, and Show selects it into its own.
    memory.SelectObject(old);
    m_dragWindow.Show(m_hWnd, w, h, point, static_cast<HBITMAP>(m_dragBitmap.GetSafeHandle()));
}

void CQXListCtrl::OnLButtonUp(UINT, CPoint point)
{
    FreeCursor();
    if (m_bandActive) {
        m_bandActive = 0;
        Invalidate(FALSE);
        // A release exactly on the starting point was a click on empty space, not a band; the
        // cleared flag lets the code below unselect everything.
        if (point.x == m_band.left && point.y + m_scrollOffset == m_band.top)
            m_bandStarted = 0;
    }
    m_released = -1;
    int dropTarget = -1;
    for (int p = 0; p < Count(); ++p) {
        CListItemCell& c = m_entries[static_cast<size_t>(p)].cell;
        // Remembers the last card lying wholly above the mouse, the target for a drop between or
        // below cards. With card bottoms at 100 and 200, a release at 205 outside any card gives
        // position 1.
        if (c.rcItem.bottom < point.y)
            dropTarget = p;
        if (!Inside(c.rcItem, point)) {
            c.bFormatPressed = 0;
            continue;
        }
        // During a drag, a release over a button counts as a drop on its card, so both button
        // tests are skipped.
        if (!m_dragging && Inside(c.rcControlBtn, point)) {
            c.bCtrlPressed = 0;
            const int action = cardtext::ControlButtonAction(c);
            if (action >= 0)
                PostToParent(WM_LIST_ACTION, static_cast<WPARAM>(action), p);
            return;
        }
        if (!m_dragging && Inside(c.rcFormatBtn, point)) {
            PostToParent(WM_SET_ITEM_FORMAT, 0, p);
            return;
        }
        m_released = p;
        if (m_released == m_pressed) {
            if (m_controlDown) {
                ToggleSelection(p);
            } else if (m_shiftDown) {
                SelectRange(p, m_anchor);
            } else {
                SelectOnly(p);
                // Only a plain click moves the anchor, so successive Shift clicks all extend from
                // the same card.
                m_anchor = p;
            }
            PostToParent(WM_LIST_ACTION, 7, 0);
        } else if (m_pressed >= 0) {
            MoveItem(m_pressed, p);
            LayoutItems();
        }
        EndDrag();
        Invalidate(FALSE);
        m_pressed = -1;
        return;
    }
    if (m_pressed < 0) {
        if (!m_bandStarted) {
            UnselectAll();
            Invalidate(FALSE);
            PostToParent(WM_LIST_ACTION, 7, 0);
        }
        return;
    }
    // A drop above the first card leaves dropTarget at -1 and the order unchanged.
    if (dropTarget >= 0 && dropTarget != m_pressed)
        MoveItem(m_pressed, dropTarget);
    EndDrag();
    LayoutItems();
    Invalidate(FALSE);
    m_pressed = -1;
}

void CQXListCtrl::OnLButtonDblClk(UINT, CPoint point)
{
    // The button release that follows a double click would otherwise count as another click and
    // toggle the selection.
    m_pressed = -1;
    const int hit = HitCard(point);
    if (hit < 0)
        return;
    CListItemCell& c = m_entries[static_cast<size_t>(hit)].cell;
    // Set outright, because the first click of the pair may have toggled the card off.
    c.bSelected = 1;
    PostToParent(WM_LIST_ACTION, 7, hit);
    PostToParent(WM_OPEN_ITEM_FILE, 0, hit);
    RepaintCard(c);
}

void CQXListCtrl::OnKeyDown(UINT key, UINT, UINT)
{
    if (key == VK_CONTROL)
        m_controlDown = 1;
    else if (key == VK_SHIFT)
        m_shiftDown = 1;
    if ((key == VK_DOWN || key == VK_UP) && Count() > 0) {
        std::vector<UINT> selected;
        int first = 0, last = 0;
        // Read before UnselectAll wipes them. With cards 2 and 4 of six selected, Down selects 5
        // and Up selects 1; at either end the position is held inside the list.
        GetSelectedPositions(selected, first, last);
        UnselectAll();
        if (key == VK_DOWN) {
            SetSelected(std::min(last + 1, Count() - 1), 1);
            ScrollBy(SB_LINEDOWN);
        } else {
            SetSelected(std::max(first - 1, 0), 1);
            ScrollBy(SB_LINEUP);
        }
        AfterScroll();
    }
    Invalidate(FALSE);
}

// The list sits in the main dialog, whose key handling would take the arrows for moving
// between controls: the list asks for them.
UINT CQXListCtrl::OnGetDlgCode() { return DLGC_WANTARROWS; }

void CQXListCtrl::OnKeyUp(UINT key, UINT, UINT)
{
    if (key == VK_CONTROL)
        m_controlDown = 0;
    else if (key == VK_SHIFT)
        m_shiftDown = 0;
    Invalidate(FALSE);
}

void CQXListCtrl::DestroyTooltip()
{
    if (m_tooltip) {
        // The window goes before its object; ShowTooltip builds both anew when next needed.
        if (m_tooltip->GetSafeHwnd())
            m_tooltip->DestroyWindow();
        m_tooltip.reset();
    }
}

void CQXListCtrl::ShowTooltip(const RECT& tool, const CString& text)
{
    if (!m_tooltip) {
        m_tooltip = std::make_unique<CToolTipCtrl>();
        if (!m_tooltip->Create(this)) {
            m_tooltip.reset();
            return;
        }
        m_tooltip->SetTipBkColor(RGB(255, 255, 255));
    }
    // One tool with id 1 serves all buttons; its rectangle and text are replaced on each call.
    if (m_tooltip->GetToolCount() == 0)
        m_tooltip->AddTool(this, text, &tool, 1);
    m_tooltip->SetToolRect(this, 1, &tool);
    m_tooltip->UpdateTipText(text, this, 1);
    m_tooltip->SetDelayTime(500);
    m_tooltip->Activate(TRUE);
}

void CQXListCtrl::OnMouseHover(UINT, CPoint)
{
    m_hoverArmed = 0;
    const CString& language = m_context.languageFile;
    for (const Entry& e : m_entries) {
        const CListItemCell& c = e.cell;
        // Uses the hover flags left by OnMouseMove instead of testing the point again.
        if (c.bFormatHover)
            ShowTooltip(c.rcFormatBtn, cardtext::FormatButtonTooltip(c.nTaskKind, language));
        else if (c.bCtrlHover)
            ShowTooltip(c.rcControlBtn, cardtext::ControlButtonTooltip(c, language));
    }
    if (m_tooltip)
        m_tooltip->Update();
}

void CQXListCtrl::OnMouseLeave()
{
    m_hoverArmed = 0;
    DestroyTooltip();
}

BOOL CQXListCtrl::OnSetCursor(CWnd*, UINT, UINT)
{
    ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
    return TRUE;
}

void CQXListCtrl::OnSize(UINT, int, int)
{
    LayoutScrollBars();
    UpdateScrollBars();
    LayoutItems();
}

// Changes only m_scrollOffset, so AfterScroll has to follow. With a limit of 100, a page of 300
// and offset 50, page down stops at 100 and page up gives -250, which the last line raises to 0.
// Other codes leave the offset as it is.
void CQXListCtrl::ScrollBy(int code)
{
    const int most = MaxOffset();
    const int page = ContentArea().Height();
    switch (code) {
    case SB_LINEUP: m_scrollOffset -= kLineStep; break;
    case SB_LINEDOWN:
        if (m_scrollOffset < most)
            m_scrollOffset = std::min(most, m_scrollOffset + kLineStep);
        break;
    case SB_PAGEUP: m_scrollOffset -= page; break;
    case SB_PAGEDOWN: m_scrollOffset = std::min(most, m_scrollOffset + page); break;
    default: break;
    }
    m_scrollOffset = std::max(0, m_scrollOffset);
}

void CQXListCtrl::AfterScroll()
{
    LayoutItems();
    UpdateScrollBars();
    const CRect area = ContentArea();
    InvalidateRect(&area, FALSE);
}

void CQXListCtrl::OnVScroll(UINT code, UINT position, CScrollBar* bar)
{
    if (code == SB_THUMBTRACK || code == SB_THUMBPOSITION) {
        // The bar's own 32-bit track position, when the bar sent it.
        SCROLLINFO info{sizeof info, SIF_TRACKPOS, 0, 0, 0, 0, 0};
        // The position in the message has only 16 bits, so it serves just when the bar gives no
        // answer.
        if (bar && bar->GetSafeHwnd() == m_vBar.GetSafeHwnd() && m_vBar.GetSafeHwnd() &&
            m_vBar.SendMessage(SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(&info)))
            position = static_cast<UINT>(info.nTrackPos);
        m_scrollOffset = std::max(0, static_cast<int>(position));
    } else {
        ScrollBy(static_cast<int>(code));
    }
    AfterScroll();
}

void CQXListCtrl::OnHScroll(UINT, UINT, CScrollBar*) { UpdateScrollBars(); }

BOOL CQXListCtrl::OnMouseWheel(UINT, short delta, CPoint)
{
    // Only the sign of delta counts: each wheel message scrolls one line step, however large the
    // turn.
    if (delta < 0)
        ScrollBy(SB_LINEDOWN);
    else if (delta > 0)
        ScrollBy(SB_LINEUP);
    AfterScroll();
    POINT cursor{};
    ::GetCursorPos(&cursor);
    ::ScreenToClient(m_hWnd, &cursor);
    // The cards have moved under a resting mouse, so a move is posted at its current position to
    // refresh the button hover.
    PostMessage(WM_MOUSEMOVE, 0, MAKELPARAM(cursor.x, cursor.y));
    return TRUE;
}

LRESULT CQXListCtrl::OnDropFiles(WPARAM drop, LPARAM)
{
    // The main window takes the files and frees the drop.
    ::SendMessageW(::GetParent(m_hWnd), WM_FILES_DROPPED, 6, static_cast<LPARAM>(drop));
    PostToParent(WM_LIST_ACTION, 7, 0);
    return 0;
}
