// The layout of the controls from the control file, the selection-driven command states, the
// keyboard and the list's move and select-all commands.
#include "main_dialog/main_dialog.h"

#include "dialog_support.h"
#include "service/convert_service.h"

#include "gui/input.h"
#include "gui/menu.h"
#include "win/shell_path.h"

using namespace main_dialog;

namespace {

// Places the main window's controls from the control file and handles its selection, keyboard and
// mouse input. LayoutControls reads rectangles, creates the buttons on first use and gives them
// their pictures. The Update methods read the list's selection and enable the move and remove
// commands to match. MoveSelectedRows changes the list and the task queue together, so that a row
// number and a queue position keep meaning the same item. PreTranslateMessage sees keys before the
// controls do and passes Shift and Ctrl on to the list.
RECT ToRect(const SkinRect& r)
{
    return RECT{r.left, r.top, r.right, r.bottom};
}

void MoveTo(CWnd& window, const RECT& r)
{
    // A control that has no window yet is left alone.
    if (window.m_hWnd)
        window.MoveWindow(&r, TRUE);
}

} // namespace

void CQuixaKVDlg::LayoutControls()
{
    CQuixaKVApp& app = App();
    const CString file = app.GetControlConfigPath(L"QXKVDlg");

    // The window keeps the control file's size, centred on the work area.
    const SkinRect frame = ReadIniRect(L"MAINFRAME", L"IDD_QUIXAKV_DIALOG ", file);
    // A missing or empty frame entry leaves the window as it is.
    if (frame.Width() > 0 && frame.Height() > 0) {
        // Starts as the whole screen, which remains in use if the work area can't be read.
        RECT work{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        // In a 1920 by 1040 work area at 0,0 a 1000 by 700 window lands at 460,170. The max keeps
        // the top left corner inside the work area when the window is larger.
        const int x = work.left + std::max(0, (work.right - work.left - frame.Width()) / 2);
        const int y = work.top + std::max(0, (work.bottom - work.top - frame.Height()) / 2);
        MoveWindow(x, y, frame.Width(), frame.Height(), TRUE);
    }
    // Read after the move, so it holds the new client size.
    GetClientRect(&m_clientRect);

    m_logoRect = ToRect(ReadIniRect(L"MAINFRAME", L"IDC_STATIC_LOGO ", file));
    m_logoSource = ToRect(app.GetSkinRect("Logo", "MainInterface_logo"));
    m_messageNormalSource = ToRect(app.GetSkinRect("Logo", "Message_Normal"));
    m_messageUnreadSource = ToRect(app.GetSkinRect("Logo", "Message_Unread"));

    m_listRect = ToRect(ReadIniRect(L"LISTVIEW", L"IDC_STATIC_LISTVIEW ", file));
    if (HWND frameStatic = ::GetDlgItem(m_hWnd, main_ids::kListFrame))
        ::MoveWindow(frameStatic, m_listRect.left, m_listRect.top, m_listRect.right - m_listRect.left,
                     m_listRect.bottom - m_listRect.top, TRUE);
    if (HWND list = List().Window()) {
        ::MoveWindow(list, m_listRect.left, m_listRect.top, m_listRect.right - m_listRect.left,
                     m_listRect.bottom - m_listRect.top, TRUE);
        ::SetWindowPos(list, nullptr, m_listRect.left, m_listRect.top, m_listRect.right - m_listRect.left,
                       m_listRect.bottom - m_listRect.top, SWP_NOZORDER | SWP_SHOWWINDOW);
    }
    m_performanceRect = ToRect(ReadIniRect(L"PERFORMANCE", L"IDC_RECT_PERFORMANCE ", file));
    LayoutGuide();

    // Created and started once; later layouts find the window and only refresh the GPU switch and
    // repaint.
    if (!m_performance.m_hWnd && m_performance.Create(this, m_performanceRect, main_ids::kPerformance)) {
        if (m_backgroundDC && m_controlsDC)
            m_performance.SetPictures(m_backgroundDC, m_controlsDC);
        m_performance.StartSampling();
    }
    if (m_performance.m_hWnd) {
        m_performance.SetGpuOn(app.m_settings.checkGpu != 0);
        m_performance.Invalidate(FALSE);
    }

    struct Place {
        CQKVButton* button;
        LPCWSTR key;
        int id;
        const char* picture;
    };
    // The order matters: the index is also the index into m_buttonRects, and the separator code
    // below uses entries 2 to 5 by number.
    const Place places[9] = {
        {&m_addButton, L"IDC_BTN_ADD ", main_ids::kAdd, "BTN_ADD"},
        {&m_addMenuButton, L"IDC_BTN_ADD_MENU ", main_ids::kAddMenu, "BTN_ADDMenu"},
        {&m_uploadButton, L"IDC_BTN_UPLOAD_YTB", main_ids::kUpload, "BTN_UpLoadYTB"},
        {&m_removeButton, L"IDC_BTN_REMOVE ", main_ids::kRemove, "BTN_REMOVE"},
        {&m_upButton, L"IDC_BTN_UP", main_ids::kMoveUp, "BTN_UP"},
        {&m_downButton, L"IDC_BTN_DOWN", main_ids::kMoveDown, "BTN_DOWN"},
        {&m_startButton, L"IDC_BTN_CONVERT_START ", main_ids::kStart, "BTN_Start"},
        {&m_pauseButton, L"IDC_BTN_CONVERT_PAUSE ", main_ids::kPause, "BTN_Pause"},
        {&m_stopButton, L"IDC_BTN_CONVERT_STOP ", main_ids::kStop, "BTN_Stop"},
    };
    for (int i = 0; i < 9; ++i) {
        const Place& place = places[i];
        m_buttonRects[i] = ToRect(ReadIniRect(L"MAINFRAME", place.key, file));
        const RECT& r = m_buttonRects[i];
        // Create runs only for a button without a window, so a repeated layout renews the pictures
        // of the existing ones.
        if (!place.button->m_hWnd)
            place.button->Create(L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, r, this, place.id);
        const SkinRect strip = app.GetSkinRect("Button", place.picture);
        place.button->SetStateRows(true, true, true);
        if (m_controlsDC)
            place.button->SetSkinImage(m_controlsDC, strip.left, strip.top, strip.right, strip.bottom, 1);
        // The button gets the part of the window background that lies under it, so its own drawing
        // blends in.
        if (m_backgroundDC)
            place.button->SetBackgroundImage(m_backgroundDC, r.left, r.top, r.right - r.left, r.bottom - r.top);
        place.button->ShowWindow(SW_SHOW);
    }
    // Loaded once. The two entries keep their command ids and only take their text from the
    // language file.
    if (!m_addMenu.GetSafeHmenu() && m_addMenu.LoadMenu(kAddDropDownMenuId)) {
        if (HMENU popup = ::GetSubMenu(m_addMenu, 0)) {
            ::ModifyMenuW(popup, main_cmds::kAddVideo, MF_BYCOMMAND | MF_STRING, main_cmds::kAddVideo,
                          MenuText(L"IDS_FILE_ADD_VIDEO", L"Add Video Files..."));
            ::ModifyMenuW(popup, main_cmds::kAddFolder, MF_BYCOMMAND | MF_STRING, main_cmds::kAddFolder,
                          MenuText(L"IDS_FILE_ADD_FOLDER", L"Add Folder..."));
        }
    }
    m_addMenuButton.SetMenu(&m_addMenu, m_hWnd);
    m_addMenuButton.SetMenuMode(true);
    m_addMenuButton.Invalidate(TRUE);
    // Every layout starts with Pause and Stop disabled, and the two flags record that same state.
    m_pauseButton.EnableButton(FALSE);
    m_stopButton.EnableButton(FALSE);
    m_pauseDisabled = 1;
    m_stopDisabled = 1;

    // Separator lines between the button groups.
    m_splitSource = ToRect(app.GetSkinRect("Line", "Split_line"));
    const int h = m_splitSource.bottom - m_splitSource.top;
    const RECT& upload = m_buttonRects[2];
    const RECT& remove = m_buttonRects[3];
    const RECT& up = m_buttonRects[4];
    const RECT& down = m_buttonRects[5];
    // Remove stands left of Upload here. With remove.right = 200 and upload.left = 220 the line
    // starts at 199 + 24 / 2 = 211, near the middle of the gap.
    m_splitLine1.left = remove.right - 1 + (upload.left - remove.right + 4) / 2;
    m_splitLine1.top = remove.top + ((remove.bottom - remove.top) - h) / 2;
    m_splitLine2.left = upload.right - 2 + (up.left - upload.right) / 2;
    m_splitLine2.top = down.top + ((down.bottom - down.top) - h) / 2;
    for (RECT* line : {&m_splitLine1, &m_splitLine2}) {
        line->right = line->left + 2;
        line->bottom = line->top + h;
    }

    m_outputLabelRect = ToRect(ReadIniRect(L"MAINFRAME", L"IDC_STATIC_OUTPUT_DIRECTORY", file));
    m_outputBoxRect = ToRect(ReadIniRect(L"MAINFRAME", L"IDC_EDIT_OUTPUT_DIRECTORY", file));
    m_browseRect = ToRect(ReadIniRect(L"MAINFRAME", L"IDC_BUTTON_BROWSE", file));
    MoveTo(m_outputLabel, m_outputLabelRect);
    MoveTo(m_outputBox, m_outputBoxRect);
    MoveTo(m_browseButton, m_browseRect);
    const SkinRect folderStrip = app.GetSkinRect("Button", "BTN_STD_FOLDER");
    m_browseButton.SetStateRows(true, true, true);
    if (m_controlsDC)
        m_browseButton.SetSkinImage(m_controlsDC, folderStrip.left, folderStrip.top, folderStrip.right, folderStrip.bottom, 1);
    if (m_backgroundDC)
        m_browseButton.SetBackgroundImage(m_backgroundDC, m_browseRect.left, m_browseRect.top,
                                          m_browseRect.right - m_browseRect.left, m_browseRect.bottom - m_browseRect.top);
    if (m_outputLabel.m_hWnd)
        m_outputLabel.SetText(DialogText(L"IDS_STATIC_OUTPUT_DIRECTORY", L"Output Directory: "));
    if (m_outputLabel.m_hWnd && m_backgroundDC)
        m_outputLabel.SetBackgroundImage(m_backgroundDC, m_outputLabelRect.left, m_outputLabelRect.top,
                                         m_outputLabelRect.right - m_outputLabelRect.left,
                                         m_outputLabelRect.bottom - m_outputLabelRect.top);
    // Last, once the list window has its final size.
    List().Relayout();
}


// Resets the outputs first, so an empty selection can be told by first being -1.
void CQuixaKVDlg::SelectionRows(std::vector<int>& rows, int& first, int& last)
{
    rows.clear();
    first = last = -1;
    List().GetSelectedPositions(rows, first, last);
}

void CQuixaKVDlg::UpdateMoveButtons()
{
    const int n = List().GetItemCount();
    std::vector<int> rows;
    int first = -1;
    int last = -1;
    SelectionRows(rows, first, last);
    bool upEnabled = false;
    bool downEnabled = false;
    // A single row can't move. With 5 rows and rows 0 and 2 selected, first is 0 and last is 2, so
    // Up is disabled and Down enabled.
    if (n != 1 && first >= 0) {
        upEnabled = first != 0;
        downEnabled = last != n - 1;
    }
    m_upButton.EnableButton(upEnabled);
    m_downButton.EnableButton(downEnabled);
    if (m_upButton.m_hWnd)
        m_upButton.Invalidate(FALSE);
    if (m_downButton.m_hWnd)
        m_downButton.Invalidate(FALSE);
}

void CQuixaKVDlg::UpdateRemoveButton()
{
    const int n = List().GetItemCount();
    std::vector<int> rows;
    int first = -1;
    int last = -1;
    SelectionRows(rows, first, last);
    // Remove needs a selection in which the service finds no active item; UpdateEditMenu uses the
    // same test, so button and menu agree.
    const bool enable = n != 0 && !rows.empty() && Service().SelectionAllInactive(std::vector<int32_t>(rows.begin(), rows.end()));
    m_removeButton.EnableButton(enable);
    if (m_removeButton.m_hWnd)
        m_removeButton.Invalidate(FALSE);
}

void CQuixaKVDlg::UpdateEditMenu()
{
    HMENU bar = m_menuBar.GetSafeHmenu();
    // Without a menu bar there is nothing to update.
    if (!bar)
        return;
    const int n = List().GetItemCount();
    std::vector<int> rows;
    int first = -1;
    int last = -1;
    SelectionRows(rows, first, last);
    const std::vector<int32_t> selection(rows.begin(), rows.end());
    CConvertService& service = Service();
    // Entries are addressed by position, so inserting or moving items in the menu resource means
    // changing these numbers too.
    if (HMENU file = ::GetSubMenu(bar, 0)) {
        const bool removeSelected = n != 0 && !rows.empty() && service.SelectionAllInactive(selection);
        ::EnableMenuItem(file, 3, MF_BYPOSITION | (removeSelected ? MF_ENABLED : MF_GRAYED));
        // Removing all depends on the whole queue being inactive, not on the selection.
        const bool removeAll = n != 0 && service.AllItemsInactive();
        ::EnableMenuItem(file, 4, MF_BYPOSITION | (removeAll ? MF_ENABLED : MF_GRAYED));
    }
    if (HMENU tools = ::GetSubMenu(bar, 1))
        ::EnableMenuItem(tools, 0, MF_BYPOSITION | (service.SelectionHasConversion(selection) ? MF_ENABLED : MF_DISABLED));
}

BOOL CQuixaKVDlg::PreTranslateMessage(MSG* msg)
{
    // Tooltips need the mouse messages before they are dispatched, so they are served first.
    if (m_tooltip.m_hWnd)
        m_tooltip.RelayEvent(msg);
    if (m_profileTooltip.m_hWnd)
        m_profileTooltip.RelayEvent(msg);
    // Copied before the switch below can clear wParam, so the original key is kept.
    m_lastMessage = *msg;
    if (msg->message == WM_KEYDOWN) {
        switch (msg->wParam) {
        case VK_CANCEL:
        case VK_ESCAPE:
            // The base class would turn Escape into a Cancel command; with key code 0 it no longer
            // recognises it.
            msg->wParam = 0; // neither closes the window
            break;
        case VK_SHIFT:
            // The list is told about the modifier and repainted, since key messages go to
            // whichever control has the focus.
            List().SetShiftHeld(true);
            if (HWND list = List().Window())
                ::InvalidateRect(list, nullptr, FALSE);
            break;
        case VK_CONTROL:
            List().SetCtrlHeld(true);
            if (HWND list = List().Window())
                ::InvalidateRect(list, nullptr, FALSE);
            break;
        case VK_DELETE:
            // The button's look decides whether Delete acts, so the key follows the rule in
            // UpdateRemoveButton. The key is consumed either way.
            if (!m_removeButton.IsDisabledLook())
                OnDeleteKey();
            return TRUE;
        default:
            break;
        }
    } else if (msg->message == WM_KEYUP && (msg->wParam == VK_SHIFT || msg->wParam == VK_CONTROL)) {
        // Clears the flag set on key down; without it the list would go on treating the modifier
        // as held.
        if (msg->wParam == VK_SHIFT)
            List().SetShiftHeld(false);
        else
            List().SetCtrlHeld(false);
        if (HWND list = List().Window())
            ::InvalidateRect(list, nullptr, FALSE);
    }
    // Comes after the key handling above, so a consumed Delete never reaches the accelerator
    // table.
    if (m_accelerators && ::TranslateAcceleratorW(m_hWnd, m_accelerators, msg))
        return TRUE;
    return CDialog::PreTranslateMessage(msg);
}

void CQuixaKVDlg::OnDeleteKey()
{
    // Sent as the menu command, so the key and the menu share one handler.
    SendMessage(WM_COMMAND, MAKEWPARAM(main_cmds::kRemoveSelected, 0), 0);
}

// Moves the selected rows by neighbour swaps and packs them into one block one row beyond the
// leading edge of the selection. Up with rows 2 and 4 ends at 1 and 2; down ends at 4 and 5. The
// unselected rows keep their relative order.
void CQuixaKVDlg::MoveSelectedRows(int direction)
{
    FileListView& list = List();
    TaskTable& tasks = Tasks();
    const int n = list.GetItemCount();
    std::vector<int> rows;
    int first = -1;
    int last = -1;
    SelectionRows(rows, first, last);
    if (rows.empty())
        return;
    // The anchor must be able to move too: with 5 rows it has to be 1 to 4 for up and 0 to 3 for
    // down.
    if (direction < 0 ? (m_anchorRow < 1 || m_anchorRow > n - 1) : (m_anchorRow < 0 || m_anchorRow > n - 2))
        return;
    // Refuses the whole move when the first or last selected row is already at the edge.
    if (direction < 0 ? first < 1 : last > n - 2)
        return;
    // Swaps the cards and then the queue ids at the same positions. Doing only one of them would
    // make a row refer to another item's task.
    auto swapRows = [&](int a, int b) {
        list.SwapItems(a, b);
        TaskTable::Guard guard(tasks.TaskLock());
        QueueOrder& order = tasks.Order();
        // The bounds are checked against the queue's count under the lock, as it may differ from
        // the list's.
        if (a >= 0 && b >= 0 && a < order.count && b < order.count)
            std::swap(order.ids[a], order.ids[b]);
    };
    // Deselected before the swaps and selected again at the final rows, so no highlight stays at
    // an old position.
    for (int row : rows)
        list.SetSelected(row, false);
    const int oldAnchor = m_anchorRow;
    const int count = static_cast<int>(rows.size());
    if (direction < 0) {
        // Runs from the top down. For rows 2 and 4, row 2 goes to 1, then row 4 passes 3 and stops
        // at 2, behind the first one.
        for (int i = 0; i < count; ++i)
            for (int r = rows[i]; r > first - 1 + i; --r)
                swapRows(r, r - 1);
        for (int i = 0; i < count; ++i)
            list.SetSelected(first - 1 + i, true);
        m_anchorRow = first - 1;
        list.EnsureVisible(oldAnchor - 1, -1);
    } else {
        // Runs from the bottom up, so that a row never swaps past another selected one: 4 goes to
        // 5, then 2 goes to 4.
        for (int i = count - 1; i >= 0; --i)
            for (int r = rows[i]; r < last + 1 - (count - 1 - i); ++r)
                swapRows(r, r + 1);
        for (int i = 0; i < count; ++i)
            list.SetSelected(last + 1 - (count - 1 - i), true);
        m_anchorRow = last + 1;
        list.EnsureVisible(oldAnchor + 1, 1);
    }
    list.Relayout();
}

void CQuixaKVDlg::OnMoveUp()
{
    MoveSelectedRows(-1);
}

void CQuixaKVDlg::OnMoveDown()
{
    MoveSelectedRows(1);
}

void CQuixaKVDlg::OnSelectAll()
{
    List().SelectAll();
}

void CQuixaKVDlg::OnMouseMove(UINT, CPoint point)
{
    // Over the logo the pointer becomes a hand.
    if (::PtInRect(&m_logoRect, point))
        ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
    if (m_profileTooltip.m_hWnd && m_clipText.m_hWnd) {
        // One tool for control 1270, its text kept current.
        if (m_profileTooltip.GetToolCount() == 0)
            m_profileTooltip.AddTool(&m_clipText, m_profileTooltipText);
        else
            m_profileTooltip.UpdateTipText(m_profileTooltipText, &m_clipText);
    }
    Default();
}

void CQuixaKVDlg::OnLButtonUp(UINT, CPoint)
{
    // A button released over the dialog instead of the list ends the drag without a drop.
    if (List().IsDragging()) {
        List().CancelDrag();
        PostMessage(WM_SETCURSOR, 0, 0);
    }
    Default();
}

BOOL CQuixaKVDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // Blocks resizing of the list's first two columns.
    const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header) {
        const int code = static_cast<int>(header->code);
        // Both the ANSI and the Unicode code are tested, as the header may send either.
        if (code == main_notify::kHeaderBeginTrackA || code == main_notify::kHeaderBeginTrackW) {
            // NMHEADER: the header, then the column.
            const int column = *reinterpret_cast<const int*>(reinterpret_cast<const uint8_t*>(lParam) + sizeof(NMHDR));
            if (column == 0 || column == 1) {
                // A result of 1 together with TRUE tells the header to refuse the tracking; other
                // columns go on to the base class.
                if (result)
                    *result = 1;
                return TRUE;
            }
        }
    }
    return CDialog::OnNotify(wParam, lParam, result);
}

void CQuixaKVDlg::OnListItemChanged(NMHDR*, LRESULT* result)
{
    *result = 0;
}

void CQuixaKVDlg::OnMarqueeBegin(NMHDR*, LRESULT* result)
{
    *result = 1;
    m_marquee = 1;
}

// The framework's brush and colours, except the output-folder label's text: the skin's
// "Output" colour.
HBRUSH CQuixaKVDlg::OnCtlColor(CDC* dc, CWnd* window, UINT type)
{
    HBRUSH brush = CDialog::OnCtlColor(dc, window, type);
    // The base class has already chosen the brush, so only the text colour is replaced.
    if (dc && window && window->GetDlgCtrlID() == main_ids::kOutputLabel)
        dc->SetTextColor(m_outputColour);
    return brush;
}

LRESULT CQuixaKVDlg::OnComboCloseUp(WPARAM, LPARAM)
{
    return 0;
}

// Shortens a file name to the width of the rectangle, keeping the extension and the last two
// characters of the stem: holiday.mp4 may become ho...ay.mp4. Text that fits stays unchanged.
// Returns 0 only when there is no window or drawing context to measure with.
int CQuixaKVDlg::FitTextToWidth(CWnd* window, CString& text, const RECT& rect)
{
    if (!window || !window->m_hWnd)
        return 0;
    HDC dc = ::GetDC(window->m_hWnd);
    if (!dc)
        return 0;
    auto width = [dc](const CString& s) {
        SIZE size{};
        ::GetTextExtentPoint32W(dc, s, s.GetLength(), &size);
        return static_cast<int>(size.cx);
    };
    const int available = rect.right - rect.left;
    if (width(text) > available) {
        const CString extension = ::PathFindExtensionW(text);
        const CString stem = text.Left(text.GetLength() - extension.GetLength());
        // A stem of fewer than two characters has no tail to keep.
        const int tailLength = std::min(2, stem.GetLength());
        const CString tail = stem.Right(tailLength);
        const CString head = stem.Left(stem.GetLength() - tailLength);
        // The pixels left for the start of the name once the dots, tail and extension are counted.
        // It can be negative, and then no leading characters are kept.
        const int room = available - width(tail) - width(extension) - width(L"...");
        int n = 0;
        for (int d = 1; d <= std::min(127, head.GetLength()); ++d) {
            // The first prefix that reaches the room is one too long, so the one before it is
            // used: if 5 characters reach it, 4 are kept.
            if (width(head.Left(d)) >= room) {
                n = d - 1;
                break;
            }
        }
        text = head.Left(n) + L"..." + tail + extension;
    }
    ::ReleaseDC(window->m_hWnd, dc);
    return 1;
}
