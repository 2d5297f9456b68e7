// What the main dialog asks of its file list. The program's list control is bound behind
// this view (file_list_binding.cpp); tests hand the dialog a recording view instead. Rows
// are positions in the queue order; item ids come from the task table's order.
#pragma once

#include "main_dialog/queue_probe.h"

#include "gui/types.h"
#include "mfc/cstring.h"

#include <cstdint>
#include <memory>
#include <vector>

class CDC;
struct _xmlDoc;

class FileListView {
public:
    virtual ~FileListView() = default;

    // The list's window (null until it exists).
    virtual HWND Window() const = 0;

    // Skin pictures and layout, handed over once after the dialog loaded them.
    virtual bool SetBackgroundDC(CDC* background, CDC* childBackground) = 0;
    virtual bool SetControlsDC(CDC* controls) = 0;
    virtual bool SetFormatDC(CDC* format) = 0;
    virtual bool SetLayoutDocument(_xmlDoc* document) = 0;

    virtual int GetItemCount() const = 0;
    // Selected rows in ascending order; first and last are -1 when none is selected.
    virtual void GetSelectedPositions(std::vector<int>& rows, int& first, int& last) const = 0;
    // The same rows' item ids.
    virtual void GetSelectedItemIds(std::vector<int>& ids, int& first, int& last) const = 0;
    virtual bool IsSelected(int row) const = 0;
    // Sets the mark without repainting or posting.
    virtual void SetSelected(int row, bool selected) = 0;
    // Marks every card selected, repaints those that changed, posts WM_LIST_ACTION (7, 0).
    virtual void SelectAll() = 0;
    // Exchanges the cards at two rows (the caller swaps the ids of the queue order).
    virtual void SwapItems(int a, int b) = 0;
    // Scrolls so that the row shows (direction -1 up, +1 down).
    virtual void EnsureVisible(int row, int direction) = 0;
    // Re-layout of the cards and scroll bars after adding, moving or removing, and repaint.
    virtual void Relayout() = 0;

    // Keyboard modifiers the main window tracks for range and toggle selection.
    virtual void SetShiftHeld(bool held) = 0;
    virtual void SetCtrlHeld(bool held) = 0;

    // Card drag and hover.
    virtual bool IsDragging() const = 0;
    virtual void CancelDrag() = 0;
    virtual bool HasHover() const = 0;
    virtual void ClearHover() = 0;
    // TRUE when the screen point starts a hover; the hover window then takes the mouse.
    virtual bool IsPointOutside(POINT screenPoint) = 0;
    virtual HWND HoverWindow() const = 0;

    // -- queue: task/list messages, add/remove, drops, start/pause/stop/close (i20b)
    // The row count before files are added: the new cards start there.
    virtual void MarkNewItems() {}
    // Appends the card of a new task at the end (its row is the count then); the card's
    // picture belongs to the list from then on.
    virtual void AddCard(main_queue::NewCard card) { (void)card; }
    // Stores in every card from the marked row on the output size, the profile caption, the
    // output format word and the profile's button picture; repaints.
    virtual void ApplyProfileToNewItems(int width, int height, const CString& profile, const CString& codec,
                                        const CString& image)
    {
        (void)width, (void)height, (void)profile, (void)codec, (void)image;
    }
    // Removes the card at a row (later rows move up); removes every card.
    virtual void RemoveItem(int row) { (void)row; }
    virtual void RemoveAllItems() {}
    // A row's state and progress (seconds; percent 0..100; the DVD step), and an upload's result.
    virtual void UpdateItemStatus(int row, int code, int elapsed, int remaining, int percent, int phase)
    {
        (void)row, (void)code, (void)elapsed, (void)remaining, (void)percent, (void)phase;
    }
    virtual void SetUploadResult(int row, int error, const CString& detail) { (void)row, (void)error, (void)detail; }
    // Why a conversion failed (ConversionFailure), as its worker named it.
    virtual void SetConversionFailure(int row, int failure) { (void)row, (void)failure; }


    // -- item format editors: OnSetItemFormat, OnProfileSelected (i19)
    // A card's output after its item took a profile (names as CQXListCtrl's); do nothing here.
    virtual void SetItemOutputType(int row, const CString& type, int hd, int hasVideo) { (void)row, (void)type, (void)hd, (void)hasVideo; }
    virtual void SetItemProfile(int row, int width, int height, const CString& profile, const CString& formatWord,
                                const CString& formatPicture)
    {
        (void)row, (void)width, (void)height, (void)profile, (void)formatWord, (void)formatPicture;
    }
    virtual void SetItemTexts(int row, const CString& name, const CString& profile) { (void)row, (void)name, (void)profile; }

    // -- upload (i29)
    // An upload card's new file and size.
    virtual void SetUploadItemInfo(int row, const CString& path, int64_t size) { (void)row, (void)path, (void)size; }
    // -- disc editors (i26b)
    // Takes the 240 x 160 x 4 picture (true, `buffer` emptied) when the row has a card.
    virtual bool SetItemThumbnail(int row, std::unique_ptr<uint8_t[]>& buffer) { (void)row, (void)buffer; return false; }
    // A burn card's input, disc title, source count and size; an image card's image path,
    // type, file count and size.
    virtual void SetDiscItemInfo(int row, const CString& path, const CString& title, int fileCount, int64_t size)
    {
        (void)row, (void)path, (void)title, (void)fileCount, (void)size;
    }
    virtual void SetIsoItemInfo(int row, const CString& path, int imageType, int fileCount, int64_t size)
    {
        (void)row, (void)path, (void)imageType, (void)fileCount, (void)size;
    }

    // -- small windows (i17)
    // Rereads the list's skin colours (the toolbar skin step).
    virtual void LoadSkinColors() {}

};
