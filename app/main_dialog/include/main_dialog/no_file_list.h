#pragma once

#include "main_dialog/file_list_view.h"

#include <vector>

// A list view that holds nothing and answers "empty": the main dialog's stand-in while it
// has no list control, and the base of views that record only some of the calls.
class NoFileList : public FileListView {
public:
    HWND Window() const override { return nullptr; }
    bool SetBackgroundDC(CDC*, CDC*) override { return false; }
    bool SetControlsDC(CDC*) override { return false; }
    bool SetFormatDC(CDC*) override { return false; }
    bool SetLayoutDocument(_xmlDoc*) override { return false; }
    int GetItemCount() const override { return 0; }
    void GetSelectedPositions(std::vector<int>&, int& first, int& last) const override { first = last = -1; }
    void GetSelectedItemIds(std::vector<int>&, int& first, int& last) const override { first = last = -1; }
    bool IsSelected(int) const override { return false; }
    void SetSelected(int, bool) override {}
    void SelectAll() override {}
    void SwapItems(int, int) override {}
    void EnsureVisible(int, int) override {}
    void Relayout() override {}
    void SetShiftHeld(bool) override {}
    void SetCtrlHeld(bool) override {}
    bool IsDragging() const override { return false; }
    void CancelDrag() override {}
    bool HasHover() const override { return false; }
    void ClearHover() override {}
    bool IsPointOutside(POINT) override { return false; }
    HWND HoverWindow() const override { return nullptr; }
};
