// CQXListCtrl: the main window's file queue, one card per queued item (thumbnail or live
// preview, title, two or three lines, output-format button, progress ring, start/pause/stop
// button), with selection, reordering by dragging, tooltips, scrolling, dropped files and a
// right-click menu. It is a display model: the task records in the task table are the truth;
// the main window fills the entries and refreshes them on every queue tick. It reads task
// records only for the live preview (under the task lock) and for its menu commands, and
// tells its parent (the main window) what the user asked for with the messages of
// file_list_messages.h, which carry positions, never item ids.
//
// Entries are kept in a vector indexed by position; the list owns every thumbnail buffer.
// GUI thread only, except that nothing here is called from other threads at all.
#pragma once

#include "file_list/image_drag_wrapper.h"
#include "file_list/list_item_cell.h"
#include "file_list/card_layout.h"

#include "controls/skin_menu.h"
#include "controls/xe_scroll_bar.h"
#include "skin/ini_values.h"

#include "mfc/afxwin.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TaskTable;
class CConvertService;
class SkinLayout;

// What the list reads of the program: the task table (tasks, queue order and task lock), the
// conversion service's queue questions, the language file, the program folder (format
// pictures), the per-user data folder (conversion logs) and the "Aspect Ratio" setting.
struct FileListContext {
    TaskTable* tasks = nullptr;
    const CConvertService* service = nullptr;
    CString languageFile;
    CString programFolder;
    CString dataFolder;
    std::function<int()> aspectRatio;
};

// What the properties dialog of an item is given.
struct FilePropertiesRequest {
    CDC* background = nullptr; // child background and controls pictures, both or none
    CDC* controls = nullptr;
    CString sourceFile;
    int32_t taskCode = 0;
    CString destinationFile;
    bool split = false;
    CString convertTime; // "%02d:%02d:%02d", never "00:00:00"
};

// The dialogs the menu commands open. The main window sets them; unset ones do nothing.
struct FileListDialogs {
    // A message box of type 7 with the Play failure's text.
    std::function<void(const CString& text, CDC* background, CDC* controls)> showPlayFailure;
    // The log viewer on a log file path.
    std::function<void(const CString& logPath, CDC* background, CDC* controls)> showLog;
    // The item's properties dialog.
    std::function<void(const FilePropertiesRequest& request)> showProperties;
};

// Menu command ids.
enum FileListCommand : UINT {
    ID_LIST_PLAY = 4000,
    ID_LIST_OPEN_LOCATION = 4001,
    ID_LIST_ADD = 4002,
    ID_LIST_REMOVE = 4003,
    ID_LIST_REMOVE_ALL = 4004,
    ID_LIST_PROPERTIES = 4007,
    ID_LIST_CONVERT_SELECTED = 50000,
    ID_LIST_PAUSE_SELECTED = 50001,
    ID_LIST_STOP_SELECTED = 50002,
    ID_LIST_SHOW_LOG = 50003,
};

class CQXListCtrl : public CWnd {
public:
    CQXListCtrl();
    ~CQXListCtrl() override;

    static constexpr wchar_t kClassName[] = L"CQXListCtrl";
    // Registers the window class "CQXListCtrl" once per process (the constructor does it too;
    // a dialog whose template holds the control calls it before the dialog is created). A
    // failed registration raises the framework's resource exception.
    static void RegisterListClass();
    static constexpr UINT kVerticalBarId = 102;
    static constexpr UINT kHorizontalBarId = 103;
    static constexpr int kLineStep = 72;

    void SetContext(FileListContext context) { m_context = std::move(context); }
    const FileListContext& Context() const { return m_context; }
    void SetDialogs(FileListDialogs dialogs) { m_dialogs = std::move(dialogs); }

    // Skin inputs (not owned). SetBackgroundDC refuses a null background.
    bool SetBackgroundDC(CDC* background, CDC* childBackground);
    bool SetControlsDC(CDC* controls);
    bool SetFormatDC(CDC* format);
    // Stores the parsed skin layout and reads it (LoadSkinLayout); false for null.
    bool SetLayoutDocument(const SkinLayout* layout);
    void LoadSkinLayout();
    void LoadSkinColors();

    // Items. Positions are 0-based and dense.
    // Appends a copy at the end; the list takes `thumbnail` (kCardPictureBytes) when the
    // entry's bHasThumbnail is set and a buffer is given. Returns 1.
    int AddItem(const CListItemCell& entry, std::unique_ptr<uint8_t[]> thumbnail = nullptr);
    void MarkNewItems() { m_firstNewPosition = Count(); }
    void ApplyProfileToNewItems(int width, int height, const CString& profile, const CString& formatWord,
                                const CString& formatPicture);
    bool RemoveItem(int position);
    int RemoveAllItems();
    int SwapItems(int a, int b);
    int MoveItem(int from, int to);
    // The entry at a position, or null (valid until the entries change).
    CListItemCell* FindItem(int position);
    const CListItemCell* FindItem(int position) const;
    // Copies the entry out; false when no entry has the position.
    bool GetItem(int position, CListItemCell& out) const;
    int Count() const { return static_cast<int>(m_entries.size()); }

    void GetSelectedPositions(std::vector<UINT>& list, int& first, int& last) const;
    void GetSelectedItemIds(std::vector<UINT>& list, int& first, int& last) const;
    void GetItemIdAt(std::vector<UINT>& list, int position) const;
    void SelectAll();
    void MoveSelection(int newPosition, int oldPosition);
    void SetSelected(int position, int flag);
    void EnsureVisible(int position, int direction);

    void LayoutItems();
    void UpdateScrollBars();
    void LayoutScrollBars();
    void CancelDrag();
    bool IsPointOutside(POINT screenPoint) const;

    // Refreshes from the main window.
    void UpdateItemStatus(int position, int code, int elapsed, int remaining, int percent, int phase);
    void SetUploadResult(int position, int error, const CString& detail);
    void SetConversionFailure(int position, int failure);
    void SetItemOutputType(int position, const CString& type, int hd, int hasVideo);
    void SetItemProfile(int position, int width, int height, const CString& profile, const CString& formatWord,
                        const CString& formatPicture);
    void SetItemTexts(int position, const CString& name, const CString& profile);
    void SetUploadItemInfo(int position, const CString& path, int64_t size);
    void SetIsoItemInfo(int position, const CString& path, int imageType, int fileCount, int64_t size);
    void SetDiscItemInfo(int position, const CString& path, const CString& title, int fileCount, int64_t size);
    // Takes the buffer (true, `buffer` emptied) when the entry has a thumbnail; otherwise the
    // buffer stays with the caller (false).
    bool SetItemThumbnail(int position, std::unique_ptr<uint8_t[]>& buffer);

    // Modifier state (the main window's key filter sets it too).
    void SetControlDown(bool down) { m_controlDown = down ? 1 : 0; }
    void SetShiftDown(bool down) { m_shiftDown = down ? 1 : 0; }

    // Paints one card alone into `target` at (0, 0) (the drag image).
    void RenderItemImage(CDC* target, int position);
    // One painting pass into `target` (the window's DC or a test's memory DC).
    void PaintAll(CDC* target);

    // Inspection for the main window and tests.
    int ScrollOffset() const { return m_scrollOffset; }
    int ContentHeight() const { return cardlayout::ContentHeight(Count()); }
    bool IsDragging() const { return m_dragging != 0; }
    bool VerticalBarShown() const { return m_vBarShown != 0; }
    CSkinMenu& ContextMenu() { return m_menu; }
    int MenuTargetPosition() const { return m_menuTarget; }
    const cardlayout::SpriteSizes& Sprites() const { return m_sprites; }
    CToolTipCtrl* Tooltip() const { return m_tooltip.get(); }
    CRect ContentArea() const;
    // Sets the items' states for a context kind (-1 none) as the menu opens.
    void UpdateMenuStates(int contextKind);
    // Carries out a menu command (as WM_COMMAND from the menu does).
    void RunCommand(UINT id);

    BOOL PreTranslateMessage(MSG* msg) override;
    // The menu's commands arrive here.
    BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) override;

protected:
    void PreSubclassWindow() override;

    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    afx_msg void OnPaint();
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnVScroll(UINT code, UINT position, CScrollBar* bar);
    afx_msg void OnHScroll(UINT code, UINT position, CScrollBar* bar);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
    afx_msg BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnMouseLeave();
    afx_msg void OnMouseHover(UINT flags, CPoint point);
    afx_msg void OnRButtonDown(UINT, CPoint) {}
    afx_msg void OnRButtonUp(UINT flags, CPoint point);
    afx_msg UINT OnGetDlgCode();
    afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
    afx_msg void OnKeyUp(UINT key, UINT repeat, UINT flags);
    afx_msg BOOL OnSetCursor(CWnd*, UINT, UINT);
    afx_msg void OnCaptureChanged(CWnd* next);
    afx_msg void OnDestroy();
    afx_msg LRESULT OnDropFiles(WPARAM drop, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    struct Entry {
        CListItemCell cell;
        std::unique_ptr<uint8_t[]> thumbnail;
    };

    void PostToParent(UINT message, WPARAM wParam, LPARAM lParam) const;
    void RepaintCard(const CListItemCell& cell);
    void Renumber();
    int HitCard(CPoint point) const;
    int ContentBottom() const;
    int MaxOffset() const;
    void ScrollBy(int code);
    void AfterScroll();
    void FreeCursor();
    void EndDrag();
    void BeginDragImage(CPoint point, const RECT& card);
    void ToggleSelection(int position);
    void SelectRange(int end, int anchor);
    void SelectOnly(int position);
    void UnselectAll();
    void BuildMenu();
    void RefreshMenuIcons();
    void ShowTooltip(const RECT& tool, const CString& text);
    void DestroyTooltip();

    // Painting (list_paint.cpp).
    void PaintCard(CDC* dc, CListItemCell& cell, bool forDrag, POINT backgroundAt);
    void PaintRing(CDC* dc, const CListItemCell& cell);
    void PaintControlButton(CDC* dc, const CListItemCell& cell);
    void PaintTexts(CDC* dc, const CListItemCell& cell);
    void PaintFormatButton(CDC* dc, const CListItemCell& cell);
    void PaintThumbnail(CDC* dc, const CListItemCell& cell);
    bool CopyLivePreview(int position, std::vector<uint8_t>& pixels) const;
    SkinRect SkinRectOf(const char* control, const char* position) const;
    int AspectRatio() const { return m_context.aspectRatio ? m_context.aspectRatio() : 0; }

    // Commands (list_menu.cpp).
    void PlayItem();
    void OpenItemLocation();
    void ShowItemLog();
    void ShowItemProperties();

    FileListContext m_context;
    FileListDialogs m_dialogs;

    int m_bandActive = 0;
    CSkinMenu m_menu;
    std::vector<Entry> m_entries;
    CXeScrollBar m_hBar;
    CXeScrollBar m_vBar;
    int m_controlDown = 0;
    int m_shiftDown = 0;
    int m_hoverArmed = 0;
    int m_dragging = 0;
    int m_menuBuilt = 0;
    int m_vBarShown = 0;
    int m_scrollOffset = 0;
    int m_vBarWidth = 0;
    int m_pressed = -1;
    int m_released = -1;
    int m_anchor = -1;
    int m_contextPosition = -1;
    int m_menuTarget = -1;
    CBitmap m_dragBitmap;
    CImageDragWrapper m_dragWindow;
    BITMAPINFOHEADER m_previewHeader{};
    int m_bandStarted = 0;
    CRect m_band;
    COLORREF m_topLineColour = 0;
    COLORREF m_titleColour = 0;
    COLORREF m_textColour = 0;
    CDC* m_background = nullptr;
    CDC* m_childBackground = nullptr;
    CDC* m_controls = nullptr;
    CDC* m_format = nullptr;
    const SkinLayout* m_layout = nullptr;
    SkinRect m_midArea, m_selectedBg, m_unselectedBg, m_ringBg, m_buttonBg, m_formatHoverBg;
    POINT m_menuIcons[13] = {};
    int m_menuIconCount = 0;
    cardlayout::SpriteSizes m_sprites;
    mutable std::mutex m_thumbnailLock;
    int m_firstNewPosition = 0;
    std::unique_ptr<CToolTipCtrl> m_tooltip;
    int m_tooltipDismiss = 0;
    int m_dragClipped = 0;
    CPoint m_pressPoint;
    CPoint m_lastMouse;
    bool m_cursorClipped = false;
    bool m_formatSizeFromBk = false;
};
