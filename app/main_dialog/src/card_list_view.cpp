// The card list behind the main dialog's list view.
#include "main_dialog/card_list_view.h"

#include "app_object/quixa_app.h"
#include "service/convert_service.h"
#include "service/data_folder.h"
#include "settings/skin_layout.h"

bool CardListView::SetBackgroundDC(CDC* background, CDC* childBackground)
{
    return m_list.SetBackgroundDC(background, childBackground);
}

// A new conversion task's card, shown at the end of the list; its picture moves to the list.
void CardListView::AddCard(main_queue::NewCard card)
{
    // The picture buffer changes hands without a size, so both constants must agree; a change to
    // only one of them stops the build here.
    static_assert(kCardPictureBytes == kPreviewFrameBytes, "a card keeps the probe's picture as it is");
    CListItemCell cell;
    cell.nTaskKind = card.taskKind;
    cell.bSelected = card.selected ? 1 : 0;
    cell.strTitle = card.displayName;
    cell.llFileSize = card.fileSize;
    cell.nSrcWidth = card.sourceWidth;
    cell.nSrcHeight = card.sourceHeight;
    cell.strSrcDuration = card.duration;
    cell.nDstWidth = card.target.width;
    cell.nDstHeight = card.target.height;
    cell.bHasVideo = card.video ? 1 : 0;
    cell.nHdOriginal = card.hd;
    cell.strOutputType = card.extension;
    // Read before the next statement moves the picture out: after the move the pointer is null and
    // this flag would come out as 0.
    cell.bHasThumbnail = card.picture ? 1 : 0;
    m_list.AddItem(cell, std::move(card.picture));
    m_list.LayoutItems();
    m_list.UpdateScrollBars();
    // The control may not have a window yet; the card is then stored and laid out without a
    // repaint request.
    if (m_list.GetSafeHwnd())
        m_list.Invalidate(FALSE);
}

bool CardListView::SetLayoutDocument(_xmlDoc* document)
{
    if (!document)
        return false;
    return m_list.SetLayoutDocument(m_layout);
}

// The control fills a vector of UINT while the interface speaks of int, so the rows pass through a
// local vector. They are appended: what the caller already had in rows stays. The bounds start at
// -1, the value NoFileList also uses for "nothing selected".
void CardListView::GetSelectedPositions(std::vector<int>& rows, int& first, int& last) const
{
    std::vector<UINT> selected;
    first = last = -1;
    m_list.GetSelectedPositions(selected, first, last);
    rows.insert(rows.end(), selected.begin(), selected.end());
}

void CardListView::GetSelectedItemIds(std::vector<int>& ids, int& first, int& last) const
{
    std::vector<UINT> selected;
    first = last = -1;
    m_list.GetSelectedItemIds(selected, first, last);
    ids.insert(ids.end(), selected.begin(), selected.end());
}

// A row for which FindItem gives no cell counts as not selected.
bool CardListView::IsSelected(int row) const
{
    const CListItemCell* cell = m_list.FindItem(row);
    return cell && cell->bSelected;
}

void CardListView::Relayout()
{
    m_list.LayoutItems();
    m_list.UpdateScrollBars();
    m_list.LayoutScrollBars();
    // The cards are laid out a second time because the scroll bars have been updated and placed
    // since the first pass; the final positions must come from that later state.
    m_list.LayoutItems();
    if (m_list.GetSafeHwnd())
        m_list.Invalidate(FALSE);
}

void CardListView::SetShiftHeld(bool held)
{
    m_list.SetShiftDown(held);
    if (m_list.GetSafeHwnd())
        m_list.Invalidate(FALSE);
}

void CardListView::SetCtrlHeld(bool held)
{
    m_list.SetControlDown(held);
    if (m_list.GetSafeHwnd())
        m_list.Invalidate(FALSE);
}

// The context menu counts as the hover window only while it is visible. CQuixaKVDlg::TrackHover
// gives the mouse capture to the window returned here, so a hidden menu must read as null.
HWND CardListView::HoverWindow() const
{
    HWND menu = m_list.ContextMenu().GetSafeHwnd();
    return menu && ::IsWindowVisible(menu) ? menu : nullptr;
}

// The context keeps plain pointers to the task table and the service, so both must outlive the
// list that receives it. Without an application object the language file, program folder and
// aspect ratio reader stay empty.
FileListContext ProgramFileListContext(TaskTable& tasks, const CConvertService& service)
{
    FileListContext context;
    context.tasks = &tasks;
    context.service = &service;
    context.dataFolder = UserDataFolder();
    if (CQuixaKVApp* app = QuixaApp()) {
        context.languageFile = app->GetLanguageFile();
        context.programFolder = app->m_paths.programFolder;
        // A function rather than a value: each call reads the setting as it is then, so a later
        // change of the aspect ratio is seen.
        context.aspectRatio = [app] { return app->m_settings.aspectRatio; };
    }
    return context;
}

std::unique_ptr<CardListView> BindCardList(CWnd& dialog, int controlId, FileListContext context,
                                           FileListDialogs dialogs, const SkinLayout* layout)
{
    HWND control = ::GetDlgItem(dialog.GetSafeHwnd(), controlId);
    if (!control)
        return nullptr;
    auto view = std::make_unique<CardListView>(layout);
    // Context and dialogs go in before the window is subclassed, since from then on the control
    // handles messages and may need them. If subclassing fails, the view is destroyed on return
    // and the caller gets null, as for a missing control.
    view->Control().SetContext(std::move(context));
    view->Control().SetDialogs(std::move(dialogs));
    if (!view->Control().SubclassWindow(control))
        return nullptr;
    return view;
}
