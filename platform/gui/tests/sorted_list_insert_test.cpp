// Sorted lists: adding a string finds its place, inserting one keeps the position asked for.
#include "testing/gui_test_support.h"

#include "gui/standard_controls.h"
#include "gui/winuser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Reads all entries in index order. The messages are parameters because list boxes and combo boxes
// use different ones for the same job.
std::vector<std::wstring> Texts(HWND list, UINT countMessage, UINT textMessage)
{
    std::vector<std::wstring> out;
    const int count = static_cast<int>(SendMessageW(list, countMessage, 0, 0));
    for (int i = 0; i < count; ++i) {
        // The text messages take no buffer size, so test entries must stay below 64 characters.
        // Clearing the buffer makes a failed read come back as empty text.
        wchar_t text[64] = {};
        SendMessageW(list, textMessage, i, reinterpret_cast<LPARAM>(text));
        out.emplace_back(text);
    }
    return out;
}

TEST(GuiSortedLists, InsertingKeepsThePositionAddingSorts)
{
    guitest::UseHeadless();
    struct Kind {
        const wchar_t* className;
        DWORD style;
        UINT add, insert, count, text;
    };
    // Both controls have their sort style on, so an insert that sorted would be caught below.
    const Kind kinds[] = {
        {WC_LISTBOX, LBS_SORT | LBS_HASSTRINGS, LB_ADDSTRING, LB_INSERTSTRING, LB_GETCOUNT, LB_GETTEXT},
        {WC_COMBOBOX, CBS_DROPDOWNLIST | CBS_SORT | CBS_HASSTRINGS, CB_ADDSTRING, CB_INSERTSTRING, CB_GETCOUNT,
         CB_GETLBTEXT},
    };
    for (const Kind& k : kinds) {
        HWND list = CreateWindowExW(0, k.className, L"", WS_POPUP | k.style, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                                    nullptr);
        ASSERT_NE(list, nullptr);
        // The insert message returns the index used. "zebra" and then "apple" go in against
        // alphabetical order on purpose.
        EXPECT_EQ(SendMessageW(list, k.insert, 0, reinterpret_cast<LPARAM>(L"zebra")), 0);
        EXPECT_EQ(SendMessageW(list, k.insert, 1, reinterpret_cast<LPARAM>(L"apple")), 1);
        // Position -1 means the end, which is index 2 after two entries.
        EXPECT_EQ(SendMessageW(list, k.insert, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(L"mango")), 2);
        EXPECT_EQ(Texts(list, k.count, k.text), (std::vector<std::wstring>{L"zebra", L"apple", L"mango"}));
        // Adding ignores any position and looks for one itself, even though the inserts have left
        // the list out of order.
        SendMessageW(list, k.add, 0, reinterpret_cast<LPARAM>(L"banana"));
        EXPECT_EQ(Texts(list, k.count, k.text)[0], L"banana"); // before "zebra", the first greater entry
        DestroyWindow(list);
    }
}

} // namespace
