// The file list's entries and the operations the main window calls.
#include "file_list/qx_list_ctrl.h"

#include "main_messages/main_messages.h"
#include "engine/task_table.h"

#include "gui/shellapi.h"
#include "mfc/wnd_class.h"

#include <algorithm>

namespace {

// With no separator the cut is -1, so Mid starts at 0 and returns the entire text.
CString FileNameOf(const CString& path)
{
    const int cut = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
    return path.Mid(cut + 1);
}

bool IsEmptyRect(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

} // namespace

// Makes the window class known before a list window is created. A class that is found is left
// alone, and a failed registration throws, which also ends the constructor.
void CQXListCtrl::RegisterListClass()
{
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    if (::GetClassInfoExW(nullptr, kClassName, &existing))
        return;
    WNDCLASSW wc{};
    // Without this style Windows sends no double-click messages to the list.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    // Windows expects a system colour used as a class brush to be given as its index plus one.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = kClassName;
    if (!AfxRegisterClass(&wc))
        AfxThrowResourceException();
}

CQXListCtrl::CQXListCtrl()
{
    RegisterListClass();
    // Reserves space only; the list starts empty and may grow past ten.
    m_entries.reserve(10);
}

// The cursor and the tooltip are also released in OnDestroy, so both calls must tolerate being
// repeated.
CQXListCtrl::~CQXListCtrl()
{
    FreeCursor();
    DestroyTooltip();
    m_dragWindow.Hide();
    if (m_menu.GetSafeHwnd())
        m_menu.DestroyWindow();
}

// MFC calls this when the object is attached to its window, so the set-up runs both for a created
// list and for one that takes over an existing control.
void CQXListCtrl::PreSubclassWindow()
{
    ::DragAcceptFiles(m_hWnd, TRUE);
    // The bars are created with no size; LayoutScrollBars places them, and UpdateScrollBars then
    // hides the ones that are not needed.
    m_vBar.Create(WS_CHILD | WS_VISIBLE | SBS_VERT, CRect(0, 0, 0, 0), this, kVerticalBarId);
    m_hBar.Create(WS_CHILD | WS_VISIBLE | SBS_HORZ, CRect(0, 0, 0, 0), this, kHorizontalBarId);
    LayoutScrollBars();
    UpdateScrollBars();
    BuildMenu();
    m_previewHeader.biSize = sizeof(BITMAPINFOHEADER);
    m_previewHeader.biWidth = kCardPictureWidth;
    // Negative for rows from top to bottom, as PaintThumbnail also sets it.
    m_previewHeader.biHeight = -kCardPictureHeight;
    m_previewHeader.biPlanes = 1;
    m_previewHeader.biBitCount = 32;
    m_previewHeader.biCompression = BI_RGB;
    m_previewHeader.biSizeImage = kCardPictureBytes;
}

void CQXListCtrl::OnDestroy()
{
    FreeCursor();
    DestroyTooltip();
    // A drag still under way is ended while the window exists.
    if (m_dragging)
        EndDrag();
    // Passes the message on to the window's previous procedure.
    Default();
}

// The list borrows these DCs and does not free them, so their owner must keep them alive while the
// list paints. A null background changes nothing; a null child background is accepted, and the
// dialogs then open without skin pictures.
bool CQXListCtrl::SetBackgroundDC(CDC* background, CDC* childBackground)
{
    if (!background)
        return false;
    m_background = background;
    m_childBackground = childBackground;
    return true;
}

// The menu draws from the same picture and is updated along with it. The scroll bars receive it in
// LoadSkinColors.
bool CQXListCtrl::SetControlsDC(CDC* controls)
{
    if (!controls)
        return false;
    m_controls = controls;
    m_menu.SetImageSource(controls);
    return true;
}

bool CQXListCtrl::SetFormatDC(CDC* format)
{
    if (!format)
        return false;
    m_format = format;
    return true;
}

// The message is queued, so callers carry on before the parent has handled it, and the parent sees
// the list as it is by then. Without a window nothing is sent.
void CQXListCtrl::PostToParent(UINT message, WPARAM wParam, LPARAM lParam) const
{
    if (m_hWnd)
        ::PostMessageW(::GetParent(m_hWnd), message, wParam, lParam);
}

// A card that has not been laid out has no area to invalidate; PaintAll places it at the next
// painting.
void CQXListCtrl::RepaintCard(const CListItemCell& cell)
{
    if (m_hWnd && !IsEmptyRect(cell.rcItem))
        ::InvalidateRect(m_hWnd, &cell.rcItem, FALSE);
}

// Keeps the rule that a card's nIndex equals its position in m_entries. The selection, the first
// card's top line and the live preview depend on it, so it must follow each removal or reordering.
void CQXListCtrl::Renumber()
{
    for (size_t i = 0; i < m_entries.size(); ++i)
        m_entries[i].cell.nIndex = static_cast<int32_t>(i);
}

// Gives null for a position outside the list. The pointer refers into the vector, so it must not
// be kept across adding, removing or moving entries.
CListItemCell* CQXListCtrl::FindItem(int position)
{
    if (position < 0 || position >= Count())
        return nullptr;
    return &m_entries[static_cast<size_t>(position)].cell;
}

const CListItemCell* CQXListCtrl::FindItem(int position) const
{
    // Both versions share one range check; the const version hands the result out as const again.
    return const_cast<CQXListCtrl*>(this)->FindItem(position);
}

bool CQXListCtrl::GetItem(int position, CListItemCell& out) const
{
    const CListItemCell* cell = FindItem(position);
    if (!cell)
        return false;
    // The copy carries the thumbnail's address but not its ownership, so that pointer is good only
    // while the entry keeps its buffer.
    out = *cell;
    return true;
}

// Appends a card and takes over its thumbnail. The new card is not laid out or repainted here.
int CQXListCtrl::AddItem(const CListItemCell& entry, std::unique_ptr<uint8_t[]> thumbnail)
{
    Entry e;
    e.cell = entry;
    e.cell.nIndex = Count();
    // Flag and buffer must both be present; otherwise both are cleared, so the caller's own
    // pThumbnail is never stored.
    if (entry.bHasThumbnail && thumbnail) {
        e.thumbnail = std::move(thumbnail);
        // This address stays right when the vector grows, because moving an entry moves the
        // ownership and not the pixels.
        e.cell.pThumbnail = e.thumbnail.get();
        e.cell.bHasThumbnail = 1;
    } else {
        e.cell.pThumbnail = nullptr;
        e.cell.bHasThumbnail = 0;
    }
    {
        // Growing the vector can move the entries, so it happens under the lock that guards the
        // thumbnails.
        std::lock_guard guard(m_thumbnailLock);
        m_entries.push_back(std::move(e));
    }
    return 1;
}

void CQXListCtrl::ApplyProfileToNewItems(int width, int height, const CString& profile, const CString& formatWord,
                                         const CString& formatPicture)
{
    // Starts at the first position marked as new, or at 0 if that mark is negative; earlier cards
    // keep their profile. The mark itself is not changed here.
    for (int p = std::max(0, m_firstNewPosition); p < Count(); ++p) {
        CListItemCell& c = m_entries[static_cast<size_t>(p)].cell;
        c.nDstWidth = width;
        c.nDstHeight = height;
        c.strProfile = profile;
        c.strOutCodec = formatWord;
        c.strFormatImage = formatPicture;
    }
    if (m_hWnd)
        Invalidate(FALSE);
}

// For an unknown position nothing is erased and false is returned, but the scrolling, layout and
// notification steps still run.
bool CQXListCtrl::RemoveItem(int position)
{
    const bool found = position >= 0 && position < Count();
    if (found) {
        std::lock_guard guard(m_thumbnailLock);
        m_entries.erase(m_entries.begin() + position);
    }
    // The cards behind the gap have moved up by one, so their numbers must be set before they are
    // laid out.
    Renumber();
    // Scrolls back by one card's height, stopping at the top.
    m_scrollOffset = std::max(0, m_scrollOffset - cardlayout::kCardStep);
    LayoutItems();
    UpdateScrollBars();
    PostToParent(WM_LIST_ACTION, 7, 0);
    if (m_hWnd)
        Invalidate(FALSE);
    return found;
}

int CQXListCtrl::RemoveAllItems()
{
    {
        // Clearing frees the thumbnails, so it waits for a reader that holds the lock.
        std::lock_guard guard(m_thumbnailLock);
        m_entries.clear();
    }
    LayoutItems();
    UpdateScrollBars();
    PostToParent(WM_LIST_ACTION, 7, 0);
    if (m_hWnd)
        Invalidate(TRUE);
    return 1;
}

// Returns -1 when a does not exist. The result is 0 both after a swap and when b does not exist,
// so it does not tell these two apart. The thumbnails travel with their entries.
int CQXListCtrl::SwapItems(int a, int b)
{
    if (!FindItem(a))
        return -1;
    if (!FindItem(b))
        return 0;
    std::swap(m_entries[static_cast<size_t>(a)], m_entries[static_cast<size_t>(b)]);
    Renumber();
    return 0;
}

// Moves a card by swapping neighbours, so the cards in between shift by one and keep their order:
// moving 0 to 2 in A, B, C, D gives B, A, C, D and then B, C, A, D. The task queue follows step by
// step.
int CQXListCtrl::MoveItem(int from, int to)
{
    if (!FindItem(from) || !FindItem(to))
        return -1;
    auto swapOrder = [this](int a, int b) {
        if (!m_context.tasks)
            return;
        // The lock is taken for each swap, and not for the whole move.
        TaskTable::Guard guard(m_context.tasks->TaskLock());
        QueueOrder& order = m_context.tasks->Order();
        // Positions the queue does not have are left out, which keeps the swap inside its filled
        // part.
        if (a < order.count && b < order.count)
            std::swap(order.ids[a], order.ids[b]);
    };
    if (to < from)
        for (int k = from; k > to; --k) {
            SwapItems(k, k - 1);
            swapOrder(k, k - 1);
        }
    else
        for (int k = from; k < to; ++k) {
            SwapItems(k + 1, k);
            swapOrder(k + 1, k);
        }
    PostToParent(WM_LIST_ACTION, 7, 0);
    // The order matters: EnsureVisible reads the cards' new rectangles and may change the scroll
    // offset, the bars then take that offset, and the second layout applies it to the cards.
    LayoutItems();
    EnsureVisible(to, to < from ? -1 : 1);
    UpdateScrollBars();
    LayoutScrollBars();
    LayoutItems();
    if (m_hWnd)
        Invalidate(FALSE);
    return 1;
}

// Appends to the list in ascending order. With nothing selected, first and last are not written,
// which is why callers set them to -1 beforehand.
void CQXListCtrl::GetSelectedPositions(std::vector<UINT>& list, int& first, int& last) const
{
    bool any = false;
    for (const Entry& e : m_entries) {
        if (!e.cell.bSelected)
            continue;
        list.push_back(static_cast<UINT>(e.cell.nIndex));
        if (!any)
            first = e.cell.nIndex;
        last = e.cell.nIndex;
        any = true;
    }
}

// The list receives task ids, but first and last are still positions in the list.
void CQXListCtrl::GetSelectedItemIds(std::vector<UINT>& list, int& first, int& last) const
{
    std::vector<UINT> positions;
    GetSelectedPositions(positions, first, last);
    if (!m_context.tasks)
        return;
    // One lock covers the whole loop, so the ids all come from the same state of the queue.
    TaskTable::Guard guard(m_context.tasks->TaskLock());
    for (UINT p : positions)
        list.push_back(m_context.tasks->IdAt(static_cast<int32_t>(p)));
}

// Appends one id, or nothing if the position is outside the list or there is no task table.
void CQXListCtrl::GetItemIdAt(std::vector<UINT>& list, int position) const
{
    if (!FindItem(position) || !m_context.tasks)
        return;
    TaskTable::Guard guard(m_context.tasks->TaskLock());
    list.push_back(m_context.tasks->IdAt(position));
}

void CQXListCtrl::SelectAll()
{
    for (Entry& e : m_entries)
        if (!e.cell.bSelected) {
            e.cell.bSelected = 1;
            RepaintCard(e.cell);
        }
    PostToParent(WM_LIST_ACTION, 7, 0);
}

// The old card is cleared first, so a card given as both old and new ends up selected. An invalid
// position is skipped, and repainting is left to others.
void CQXListCtrl::MoveSelection(int newPosition, int oldPosition)
{
    if (CListItemCell* old = FindItem(oldPosition))
        old->bSelected = 0;
    if (CListItemCell* now = FindItem(newPosition))
        now->bSelected = 1;
    PostToParent(WM_LIST_ACTION, 7, 1);
}

// Changes the flag alone: no repaint and no message to the parent.
void CQXListCtrl::SetSelected(int position, int flag)
{
    if (CListItemCell* c = FindItem(position))
        c->bSelected = flag;
}

// The client area without the vertical bar while that is shown, or an empty rectangle without a
// window.
CRect CQXListCtrl::ContentArea() const
{
    CRect client;
    if (m_hWnd)
        ::GetClientRect(m_hWnd, &client);
    if (m_vBarShown)
        client.right -= m_vBarWidth;
    return client;
}

// The furthest scroll offset, and 0 when all cards fit.
int CQXListCtrl::MaxOffset() const { return std::max(0, ContentHeight() - ContentArea().Height()); }

// Changes only the scroll offset, so the cards must be laid out before the call, for valid
// rectangles, and again after it. Both accepted directions act alike; another value does nothing.
void CQXListCtrl::EnsureVisible(int position, int direction)
{
    if (direction != -1 && direction != 1)
        return;
    const CListItemCell* c = FindItem(position);
    if (!c)
        return;
    const CRect area = ContentArea();
    const int most = ContentHeight() - area.Height();
    // When less than one card step remains, the list goes right to its end. Otherwise it moves by
    // the hidden part: a card bottom of 460 in an area ending at 400 turns an offset of 100 into
    // 160.
    if (c->rcItem.bottom > area.bottom && m_scrollOffset < most) {
        if (most - m_scrollOffset < cardlayout::kCardStep)
            m_scrollOffset = most;
        else
            m_scrollOffset += c->rcItem.bottom - area.bottom;
    } else if (c->rcItem.top < area.top) {
        // A card cut off at the top is brought down by the hidden part, stopping at offset 0.
        m_scrollOffset = std::max(0, m_scrollOffset - (area.top - c->rcItem.top));
    }
}

// Recomputes each card's rectangles from its position, the free width and the scroll offset, so it
// must run after a change to one of these.
void CQXListCtrl::LayoutItems()
{
    CRect client;
    if (m_hWnd)
        ::GetClientRect(m_hWnd, &client);
    const int width = client.Width() - (m_vBarShown ? m_vBarWidth : 0);
    for (int p = 0; p < Count(); ++p)
        cardlayout::LayOutCard(m_entries[static_cast<size_t>(p)].cell, p, client, width, m_scrollOffset, m_sprites);
}

void CQXListCtrl::LayoutScrollBars()
{
    // Layout can be asked for before the window or its bars exist; there is nothing to place then.
    if (!m_hWnd || !m_vBar.GetSafeHwnd())
        return;
    CRect client;
    ::GetClientRect(m_hWnd, &client);
    // ContentArea and LayoutItems subtract this stored width, so it is set here before they need
    // it.
    m_vBarWidth = ::GetSystemMetrics(SM_CXVSCROLL);
    const int barHeight = ::GetSystemMetrics(SM_CYHSCROLL);
    m_vBar.MoveWindow(client.right - m_vBarWidth, client.top, m_vBarWidth, client.Height());
    m_hBar.MoveWindow(client.left, client.bottom - barHeight, client.Width() - (m_vBarShown ? m_vBarWidth : 0),
                      barHeight);
    SCROLLINFO info{sizeof info, SIF_ALL, 0, 100, 10, 0, 0};
    m_hBar.SendMessage(SBM_SETSCROLLINFO, FALSE, reinterpret_cast<LPARAM>(&info));
}

// Shows the vertical bar when the cards are higher than the content area, and hides it otherwise.
void CQXListCtrl::UpdateScrollBars()
{
    if (!m_hWnd || !m_vBar.GetSafeHwnd())
        return;
    const CRect area = ContentArea();
    const int content = ContentHeight();
    if (area.Height() < content) {
        if (!m_vBarShown) {
            m_vBar.EnableWindow(TRUE);
            m_vBar.ShowWindow(SW_SHOW);
            m_vBarShown = 1;
        }
        SCROLLINFO now{sizeof now, SIF_ALL, 0, 0, 0, 0, 0};
        m_vBar.SendMessage(SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(&now));
        // The bar is updated only if a value differs. The area is asked for again because showing
        // the bar has just changed its width.
        if (now.nMin != 0 || now.nMax != content || now.nPage != static_cast<UINT>(ContentArea().Height()) ||
            now.nPos != m_scrollOffset) {
            SCROLLINFO info{sizeof info, SIF_ALL, 0, content, static_cast<UINT>(ContentArea().Height()),
                            m_scrollOffset, 0};
            m_vBar.SendMessage(SBM_SETSCROLLINFO, TRUE, reinterpret_cast<LPARAM>(&info));
        }
    } else if (m_vBarShown || (m_vBar.GetStyle() & WS_VISIBLE)) {
        // The style, not IsWindowVisible: in a window not yet shown the bar reads as hidden.
        m_scrollOffset = 0;
        m_vBar.EnableWindow(FALSE);
        m_vBar.ShowWindow(SW_HIDE);
        m_vBarShown = 0;
    }
    // The horizontal bar is kept hidden whatever the content.
    m_hBar.EnableWindow(FALSE);
    m_hBar.ShowWindow(SW_HIDE);
}

// A repeated report of the same state is dropped unless the task is running, since a running
// task's times and percentage change while its code stays the same.
void CQXListCtrl::UpdateItemStatus(int position, int code, int elapsed, int remaining, int percent, int phase)
{
    CListItemCell* c = FindItem(position);
    if (c && c->nTaskCode != TC_RUNNING && c->nTaskCode == code)
        return;
    if (c) {
        c->nElapsed = elapsed;
        c->nRemaining = remaining;
        c->nPercent = percent;
        c->nPhase = phase;
        c->nTaskCode = code;
    }
    if (m_hWnd)
        Invalidate(FALSE);
}

void CQXListCtrl::SetUploadResult(int position, int error, const CString& detail)
{
    if (CListItemCell* c = FindItem(position)) {
        c->nUploadError = error;
        c->strUploadDetail = detail;
        RepaintCard(*c);
    }
}

void CQXListCtrl::SetConversionFailure(int position, int failure)
{
    CListItemCell* c = FindItem(position);
    // Repaints only on a change, so repeated reports of the same failure cost nothing.
    if (c && c->nFailure != failure) {
        c->nFailure = failure;
        RepaintCard(*c);
    }
}

void CQXListCtrl::SetItemOutputType(int position, const CString& type, int hd, int hasVideo)
{
    if (CListItemCell* c = FindItem(position)) {
        c->strOutputType = type;
        c->nHdOriginal = hd;
        c->bHasVideo = hasVideo;
        RepaintCard(*c);
    }
}

// Sets the same five fields as ApplyProfileToNewItems, but for a single card.
void CQXListCtrl::SetItemProfile(int position, int width, int height, const CString& profile,
                                 const CString& formatWord, const CString& formatPicture)
{
    if (CListItemCell* c = FindItem(position)) {
        c->nDstWidth = width;
        c->nDstHeight = height;
        c->strProfile = profile;
        c->strOutCodec = formatWord;
        c->strFormatImage = formatPicture;
        RepaintCard(*c);
    }
}

void CQXListCtrl::SetItemTexts(int position, const CString& name, const CString& profile)
{
    if (CListItemCell* c = FindItem(position)) {
        c->strDiscName = name;
        c->strProfile = profile;
        RepaintCard(*c);
    }
}

// The title is only the file name; the folder part of the path is not stored.
void CQXListCtrl::SetUploadItemInfo(int position, const CString& path, int64_t size)
{
    if (CListItemCell* c = FindItem(position)) {
        c->strTitle = FileNameOf(path);
        c->llFileSize = size;
        RepaintCard(*c);
    }
}

void CQXListCtrl::SetIsoItemInfo(int position, const CString& path, int imageType, int fileCount, int64_t size)
{
    if (CListItemCell* c = FindItem(position)) {
        c->strTitle = FileNameOf(path);
        c->llFileSize = size;
        // PaintThumbnail chooses the frame of a disc card by this count: exactly 1 gives the
        // single-file frame.
        c->nFileCount = fileCount;
        // Image type 4 is shown as UDF, and any other value as ISO9660.
        c->strOutputType = imageType == 4 ? L"UDF" : L"ISO9660";
        RepaintCard(*c);
    }
}

void CQXListCtrl::SetDiscItemInfo(int position, const CString& path, const CString& title, int fileCount,
                                  int64_t size)
{
    if (CListItemCell* c = FindItem(position)) {
        // The card keeps two names: the title from the path's file name, and the disc name as
        // given.
        c->strTitle = FileNameOf(path);
        c->strDiscName = title;
        c->nFileCount = fileCount;
        c->llFileSize = size;
        RepaintCard(*c);
    }
}

// Replaces the picture of a card that already has one. The buffer is taken over only on success;
// on false the caller still owns it. It must hold a full card picture, because painting reads the
// fixed width and height.
bool CQXListCtrl::SetItemThumbnail(int position, std::unique_ptr<uint8_t[]>& buffer)
{
    CListItemCell* c = FindItem(position);
    if (!c || !c->bHasThumbnail || !buffer)
        return false;
    {
        std::lock_guard guard(m_thumbnailLock);
        Entry& e = m_entries[static_cast<size_t>(position)];
        // The assignment frees the old picture, so it and the new address are set under the lock
        // that PaintThumbnail holds while drawing.
        e.thumbnail = std::move(buffer);
        e.cell.pThumbnail = e.thumbnail.get();
    }
    RepaintCard(*c);
    return true;
}

// Takes screen coordinates. A missing or hidden window gives false, so that is not reported as
// outside. The right and bottom edges themselves count as outside.
bool CQXListCtrl::IsPointOutside(POINT screenPoint) const
{
    if (!m_hWnd || !::IsWindowVisible(m_hWnd))
        return false;
    RECT r{};
    ::GetWindowRect(m_hWnd, &r);
    return !::PtInRect(&r, screenPoint);
}
