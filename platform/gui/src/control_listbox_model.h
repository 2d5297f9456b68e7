// The items and selection of a list box (also the list of a combo box).
#pragma once

#include "gui/types.h"

#include <string>
#include <vector>

namespace gui {

struct ListItem {
    std::wstring text;
    ULONG_PTR data = 0;
    bool selected = false;
    int height = 0; // owner-drawn variable items only
};

struct ListBoxModel {
    std::vector<ListItem> items;
    int caret = -1;  // the focus item
    int anchor = -1; // start of a Shift range
    int top = 0;
    int itemHeight = 0;
    HFONT font = nullptr;
    HWND combo = nullptr; // set when this list belongs to a combo box
    bool hasVScroll = false; // created with WS_VSCROLL: only then does it keep the window's bar
    bool tracking = false;
    int selectionAtDown = -1;
    bool changedSinceDown = false;

    int Count() const { return static_cast<int>(items.size()); }
    bool Valid(int index) const { return index >= 0 && index < Count(); }
    int Current() const
    {
        for (int i = 0; i < Count(); ++i)
            if (items[static_cast<size_t>(i)].selected)
                return i;
        return -1;
    }
    void SelectOnly(int index)
    {
        for (int i = 0; i < Count(); ++i)
            items[static_cast<size_t>(i)].selected = i == index;
        caret = index;
    }
};

// Private message: makes a list box the list of the combo box in wParam.
#define LB_SETCOMBOOWNER_PRIVATE 0x01F0

} // namespace gui
