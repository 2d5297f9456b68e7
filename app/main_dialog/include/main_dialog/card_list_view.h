// The program's card list (CQXListCtrl) behind the main dialog's FileListView. The dialog's
// CreateFileList binds it: BindCardList(*this, main_ids::kFileList, ProgramFileListContext(
// Tasks(), Service()), MakeFileListDialogs(...), &QuixaApp()->m_skinLayout). GUI thread only.
#pragma once

#include "main_dialog/file_list_view.h"

#include "file_list/qx_list_ctrl.h"

#include <memory>

class CConvertService;
class SkinLayout;

class CardListView : public FileListView {
public:
    CardListView(const SkinLayout* layout) : m_layout(layout) {}
    CQXListCtrl& Control() { return m_list; }

    HWND Window() const override { return m_list.GetSafeHwnd(); }
    bool SetBackgroundDC(CDC* background, CDC* childBackground) override;
    bool SetControlsDC(CDC* controls) override { return m_list.SetControlsDC(controls); }
    bool SetFormatDC(CDC* format) override { return m_list.SetFormatDC(format); }
    // The list reads the application's parsed layout given at binding; `document` is that one.
    bool SetLayoutDocument(_xmlDoc* document) override;
    int GetItemCount() const override { return m_list.Count(); }
    void GetSelectedPositions(std::vector<int>& rows, int& first, int& last) const override;
    void GetSelectedItemIds(std::vector<int>& ids, int& first, int& last) const override;
    bool IsSelected(int row) const override;
    void SetSelected(int row, bool selected) override { m_list.SetSelected(row, selected ? 1 : 0); }
    void SelectAll() override { m_list.SelectAll(); }
    void SwapItems(int a, int b) override { m_list.SwapItems(a, b); }
    void EnsureVisible(int row, int direction) override { m_list.EnsureVisible(row, direction); }
    void Relayout() override;
    void SetShiftHeld(bool held) override;
    void SetCtrlHeld(bool held) override;
    bool IsDragging() const override { return m_list.IsDragging(); }
    void CancelDrag() override { m_list.CancelDrag(); }
    // The card drag is the list's hover state that the main window's timer ends outside it.
    bool HasHover() const override { return m_list.IsDragging(); }
    void ClearHover() override { m_list.CancelDrag(); }
    bool IsPointOutside(POINT screenPoint) override { return m_list.IsPointOutside(screenPoint); }
    // -- upload (i29)
    void SetUploadItemInfo(int row, const CString& path, int64_t size) override;
    // The context menu while it is open (a hidden menu holding the mouse would take every
    // press of the main window), else none.
    HWND HoverWindow() const override;

    void SetItemOutputType(int row, const CString& type, int hd, int hasVideo) override
    {
        m_list.SetItemOutputType(row, type, hd, hasVideo);
    }
    void SetItemProfile(int row, int width, int height, const CString& profile, const CString& formatWord,
                        const CString& formatPicture) override
    {
        m_list.SetItemProfile(row, width, height, profile, formatWord, formatPicture);
    }
    void SetItemTexts(int row, const CString& name, const CString& profile) override
    {
        m_list.SetItemTexts(row, name, profile);
    }

    void MarkNewItems() override { m_list.MarkNewItems(); }
    void AddCard(main_queue::NewCard card) override;
    void ApplyProfileToNewItems(int width, int height, const CString& profile, const CString& codec,
                                const CString& image) override
    {
        m_list.ApplyProfileToNewItems(width, height, profile, codec, image);
    }
    void RemoveItem(int row) override { m_list.RemoveItem(row); }
    void RemoveAllItems() override { m_list.RemoveAllItems(); }
    void UpdateItemStatus(int row, int code, int elapsed, int remaining, int percent, int phase) override
    {
        m_list.UpdateItemStatus(row, code, elapsed, remaining, percent, phase);
    }
    void SetUploadResult(int row, int error, const CString& detail) override
    {
        m_list.SetUploadResult(row, error, detail);
    }
    void SetConversionFailure(int row, int failure) override { m_list.SetConversionFailure(row, failure); }
    void LoadSkinColors() override { m_list.LoadSkinColors(); }
    bool SetItemThumbnail(int row, std::unique_ptr<uint8_t[]>& buffer) override
    {
        return m_list.SetItemThumbnail(row, buffer);
    }
    void SetDiscItemInfo(int row, const CString& path, const CString& title, int fileCount, int64_t size) override
    {
        m_list.SetDiscItemInfo(row, path, title, fileCount, size);
    }
    void SetIsoItemInfo(int row, const CString& path, int imageType, int fileCount, int64_t size) override
    {
        m_list.SetIsoItemInfo(row, path, imageType, fileCount, size);
    }

private:
    mutable CQXListCtrl m_list;
    const SkinLayout* m_layout;
};

// The context of the program's list: the task table and service, the application's language
// file, program folder and "Aspect Ratio" setting, and the per-user data folder.
FileListContext ProgramFileListContext(TaskTable& tasks, const CConvertService& service);

// Subclasses the dialog's control `controlId` (a window of class "CQXListCtrl") as the card
// list; null when the dialog has no such control.
std::unique_ptr<CardListView> BindCardList(CWnd& dialog, int controlId, FileListContext context,
                                           FileListDialogs dialogs, const SkinLayout* layout);
