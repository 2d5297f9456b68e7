// Menus: building and querying, TrackPopupMenu driven by keys and by the mouse, owner drawing.
#include "testing/gui_test_support.h"

#include "gui/menu.h"
#include "gui/standard_controls.h"

using namespace guitest;

namespace {

// Builds a popup menu with a submenu, runs it with TrackPopupMenu and checks the returned choice,
// the messages the owner window gets and the state of the items. Fixture makes the menus and an
// owner whose handler logs what arrives. TrackPopupMenu returns only when the menu has closed, so
// the input must be arranged before the call: keys are queued in advance, and mouse clicks come
// from a timer that fires while the menu is open. The last test needs no open menu and works on
// the items directly.
constexpr UINT kOpen = 101, kCheck = 103, kGray = 104, kDrawn = 105, kFirst = 201, kSecond = 202;

// One logged message in a form that can be compared with an expected list. Fields that a message
// does not use are 0.
struct OwnerEvent {
    UINT message;
    UINT item;  // LOWORD(wParam) of WM_MENUSELECT/WM_COMMAND, position of WM_INITMENUPOPUP
    UINT flags; // HIWORD(wParam) of WM_MENUSELECT
    bool operator==(const OwnerEvent& o) const { return message == o.message && item == o.item && flags == o.flags; }
};

// Lets a failed comparison print its events readably; the stream is set back to decimal at the
// end.
std::ostream& operator<<(std::ostream& out, const OwnerEvent& e)
{
    return out << "{0x" << std::hex << e.message << " " << std::dec << e.item << " 0x" << std::hex << e.flags << std::dec << "}";
}

// The menu's positions are 0 Open, 1 separator, 2 Recent, 3 Check, 4 Gray and 5 the owner-drawn
// item. The window's handler holds a pointer to the Fixture, so a Fixture must not be copied or
// moved.
struct Fixture {
    HMENU menu = CreatePopupMenu();
    HMENU recent = CreatePopupMenu();
    std::vector<OwnerEvent> events;
    std::vector<MEASUREITEMSTRUCT> measures;
    std::vector<DRAWITEMSTRUCT> draws;
    std::function<void(HWND)> onTimer;
    HWND owner = nullptr;

    Fixture()
    {
        AppendMenuW(recent, MF_STRING, kFirst, L"a.txt");
        AppendMenuW(recent, MF_STRING, kSecond, L"b.txt");
        AppendMenuW(menu, MF_STRING, kOpen, L"&Open\tCtrl+O");
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(recent), L"&Recent");
        AppendMenuW(menu, MF_STRING | MF_CHECKED, kCheck, L"&Check");
        AppendMenuW(menu, MF_STRING | MF_GRAYED, kGray, L"&Gray");
        // For an owner-drawn item the last argument is not text but a value handed back as
        // itemData, here 55.
        AppendMenuW(menu, MF_OWNERDRAW, kDrawn, reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(55)));
        owner = MakeWindow(WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr, [this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            switch (m) {
            case WM_ENTERMENULOOP:
            case WM_EXITMENULOOP:
            case WM_INITMENU:
            case WM_UNINITMENUPOPUP: events.push_back({m, 0, 0}); break;
            // The low word of lParam is the position in the parent menu of the submenu that opens,
            // so Recent gives 2.
            case WM_INITMENUPOPUP: events.push_back({m, LOWORD(l), 0}); break;
            case WM_MENUSELECT:
            case WM_COMMAND: events.push_back({m, LOWORD(w), HIWORD(w)}); break;
            case WM_MEASUREITEM: {
                auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(l);
                // The owner answers by writing the size into the structure. The copy is taken
                // after that and so includes it.
                mis->itemWidth = 90;
                mis->itemHeight = 30;
                measures.push_back(*mis);
                return TRUE;
            }
            // Copied because the structure is only good during the message. Of the copy, the tests
            // use the plain values and not the DC.
            case WM_DRAWITEM: draws.push_back(*reinterpret_cast<DRAWITEMSTRUCT*>(l)); return TRUE;
            case WM_TIMER:
                // Stopped first, so the timer fires once and its action is not repeated while the
                // menu is still running.
                KillTimer(h, w);
                if (onTimer)
                    onTimer(h);
                return 0;
            default: break;
            }
            return kDefault;
        });
        SetFocus(owner);
        PumpPending();
    }
    ~Fixture()
    {
        // Takes the submenu along, since it is attached to this menu; destroying it separately
        // would be a second time.
        DestroyMenu(menu);
        DestroyWindow(owner);
    }
    // Used to leave out drawing messages, whose number depends on repainting, from an exact
    // comparison.
    std::vector<OwnerEvent> Without(UINT message) const
    {
        std::vector<OwnerEvent> out;
        for (auto& e : events)
            if (e.message != message)
                out.push_back(e);
        return out;
    }
    // Queues a press and a release for each pair. The second value is the character the key types,
    // or 0 for keys that type none.
    void Keys(std::initializer_list<std::pair<UINT, wchar_t>> keys)
    {
        for (auto [vk, ch] : keys) {
            gui::InjectKey(vk, true, ch);
            gui::InjectKey(vk, false);
        }
    }
};

} // namespace

TEST(GuiMenu, KeyboardChoiceInASubmenuIsReturnedAfterTheMessagesInOrder)
{
    UseHeadless();
    Fixture f;
    // Down highlights Open, the next Down skips the separator to Recent, Right opens the submenu
    // on a.txt, Down goes to b.txt and Return chooses it.
    f.Keys({{VK_DOWN, 0}, {VK_DOWN, 0}, {VK_RIGHT, 0}, {VK_DOWN, 0}, {VK_RETURN, L'\r'}});
    BOOL chosen = TrackPopupMenu(f.menu, TPM_RETURNCMD, 120, 120, 0, f.owner, nullptr);
    EXPECT_EQ(chosen, static_cast<BOOL>(kSecond));
    const UINT hilite = MF_HILITE;
    // An item that opens a submenu is reported by its position, 2, with MF_POPUP, the others by
    // their command id. The select with flags 0xFFFF tells that the menu closed, and the two
    // uninit messages belong to the submenu and the main menu.
    EXPECT_EQ(f.Without(WM_DRAWITEM), (std::vector<OwnerEvent>{
                                          {WM_ENTERMENULOOP, 0, 0},
                                          {WM_INITMENU, 0, 0},
                                          {WM_INITMENUPOPUP, 0, 0},
                                          {WM_MENUSELECT, kOpen, hilite},
                                          {WM_MENUSELECT, 2, hilite | MF_POPUP},
                                          {WM_INITMENUPOPUP, 2, 0},
                                          {WM_MENUSELECT, kFirst, hilite},
                                          {WM_MENUSELECT, kSecond, hilite},
                                          {WM_MENUSELECT, 0, 0xFFFF},
                                          {WM_UNINITMENUPOPUP, 0, 0},
                                          {WM_UNINITMENUPOPUP, 0, 0},
                                          {WM_EXITMENULOOP, 0, 0},
                                      }));
    // A command that had been posted by mistake would arrive here, before the count.
    PumpPending();
    EXPECT_EQ(std::count(f.events.begin(), f.events.end(), OwnerEvent{WM_COMMAND, kSecond, 0}), 0); // returned, not posted
    EXPECT_EQ(FindWindowW(WC_MENU_POPUP, nullptr), nullptr);
}

TEST(GuiMenu, MnemonicPostsTheCommandAndEscapeOrAGrayedItemChoosesNothing)
{
    UseHeadless();
    Fixture f;
    f.Keys({{'C', L'c'}});
    EXPECT_TRUE(TrackPopupMenu(f.menu, TPM_LEFTALIGN, 120, 120, 0, f.owner, nullptr));
    // Without TPM_RETURNCMD the result only says that the call succeeded. The command is posted,
    // so it has to be pumped out of the queue.
    ASSERT_TRUE(PumpUntil([&] { return !f.events.empty() && f.events.back().message == WM_COMMAND; }));
    EXPECT_EQ(f.events.back(), (OwnerEvent{WM_COMMAND, kCheck, 0}));

    // Neither the mnemonic nor Return may choose the grayed item, so the menu stays open until
    // Escape closes it with 0.
    f.Keys({{'G', L'g'}, {VK_RETURN, L'\r'}, {VK_ESCAPE, 0}});
    EXPECT_EQ(TrackPopupMenu(f.menu, TPM_RETURNCMD | TPM_NONOTIFY, 120, 120, 0, f.owner, nullptr), 0);
    f.Keys({{VK_DOWN, 0}, {VK_DOWN, 0}, {VK_RIGHT, 0}, {VK_ESCAPE, 0}, {VK_ESCAPE, 0}}); // Esc closes one level at a time
    f.events.clear();
    EXPECT_EQ(TrackPopupMenu(f.menu, TPM_RETURNCMD | TPM_NONOTIFY, 120, 120, 0, f.owner, nullptr), 0);
    EXPECT_TRUE(f.events.empty()); // TPM_NONOTIFY: no menu messages at all
}

TEST(GuiMenu, OwnerDrawnItemIsMeasuredThenDrawnWithItsData)
{
    UseHeadless();
    Fixture f;
    f.Keys({{VK_UP, 0}, {VK_RETURN, L'\r'}}); // Up from nothing: the last item
    EXPECT_EQ(TrackPopupMenu(f.menu, TPM_RETURNCMD, 120, 120, 0, f.owner, nullptr), static_cast<BOOL>(kDrawn));
    // Measured once, although the item is drawn at least twice: plain at first, then highlighted.
    ASSERT_EQ(f.measures.size(), 1u);
    EXPECT_EQ(f.measures[0].CtlType, static_cast<UINT>(ODT_MENU));
    EXPECT_EQ(f.measures[0].itemID, kDrawn);
    EXPECT_EQ(f.measures[0].itemData, 55u);
    ASSERT_GE(f.draws.size(), 2u);
    const DRAWITEMSTRUCT& first = f.draws.front();
    EXPECT_EQ(first.CtlType, static_cast<UINT>(ODT_MENU));
    EXPECT_EQ(first.itemID, kDrawn);
    EXPECT_EQ(first.itemData, 55u);
    // For menus this field carries the menu handle instead of a window.
    EXPECT_EQ(first.hwndItem, reinterpret_cast<HWND>(f.menu));
    // The height the owner gave when it was asked to measure.
    EXPECT_EQ(first.rcItem.bottom - first.rcItem.top, 30);
    EXPECT_FALSE(first.itemState & ODS_SELECTED);
    EXPECT_TRUE(f.draws.back().itemState & ODS_SELECTED); // drawn again once highlighted
}

TEST(GuiMenu, MouseClickOnAnItemChoosesItAndAPressOutsideCancels)
{
    UseHeadless();
    Fixture f;
    auto clickAt = [](POINT p) {
        gui::InjectMouseMove(p, 0);
        gui::InjectMouseButton(p, gui::MouseButton::Left, true, 0);
        gui::InjectMouseButton(p, gui::MouseButton::Left, false, 0);
    };
    f.onTimer = [&](HWND) {
        HWND popup = FindWindowW(WC_MENU_POPUP, nullptr);
        ASSERT_NE(popup, nullptr);
        RECT r;
        GetWindowRect(popup, &r);
        clickAt(POINT{r.left + 30, r.top + 8}); // the first item
    };
    // Started before TrackPopupMenu, which blocks; the timer message is then handled by the menu's
    // own loop, when the popup window can be found.
    SetTimer(f.owner, 1, 10, nullptr);
    EXPECT_EQ(TrackPopupMenu(f.menu, TPM_RETURNCMD, 120, 120, 0, f.owner, nullptr), static_cast<BOOL>(kOpen));
    // The point (5, 5) is outside both the menu and the owner window at (100, 100).
    f.onTimer = [&](HWND) { clickAt(POINT{5, 5}); };
    SetTimer(f.owner, 1, 10, nullptr);
    EXPECT_EQ(TrackPopupMenu(f.menu, TPM_RETURNCMD, 120, 120, 0, f.owner, nullptr), 0);
}

TEST(GuiMenu, ItemsByCommandOrPositionChecksStatesAndTemplates)
{
    UseHeadless();
    Fixture f;
    EXPECT_EQ(GetMenuItemCount(f.menu), 6);
    EXPECT_EQ(GetMenuItemID(f.menu, 0), kOpen);
    // An item that opens a submenu has no command id to give, so the answer is -1.
    EXPECT_EQ(GetMenuItemID(f.menu, 2), static_cast<UINT>(-1));
    EXPECT_EQ(GetSubMenu(f.menu, 2), f.recent);
    // The return value is the state before the call: checked, as the Fixture made it.
    EXPECT_EQ(CheckMenuItem(f.menu, kCheck, MF_UNCHECKED), static_cast<DWORD>(MF_CHECKED));
    EXPECT_EQ(GetMenuState(f.menu, kCheck, MF_BYCOMMAND) & MF_CHECKED, 0u);
    EXPECT_EQ(CheckMenuItem(f.menu, 999, MF_CHECKED), static_cast<DWORD>(-1));
    EXPECT_EQ(CheckMenuItem(f.menu, kSecond, MF_CHECKED), 0u); // found in the submenu
    EXPECT_TRUE(GetMenuState(f.recent, 1, MF_BYPOSITION) & MF_CHECKED);
    EnableMenuItem(f.menu, kGray, MF_ENABLED);
    EXPECT_EQ(GetMenuState(f.menu, kGray, MF_BYCOMMAND) & MF_GRAYED, 0u);
    wchar_t text[32];
    // The length counts the ampersand and the tab: 5 for &Open, 1 for the tab and 6 for Ctrl+O.
    EXPECT_EQ(GetMenuStringW(f.menu, 0, text, 32, MF_BYPOSITION), 12);
    EXPECT_STREQ(text, L"&Open\tCtrl+O");
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_ID | MIIM_STRING | MIIM_STATE;
    info.wID = 150;
    info.fState = MFS_CHECKED;
    info.dwTypeData = const_cast<LPWSTR>(L"Inserted");
    // TRUE makes the 1 a position, so the new item goes in front of the separator and later items
    // move down by one. In the lookup below, FALSE makes 150 a command id.
    ASSERT_TRUE(InsertMenuItemW(f.menu, 1, TRUE, &info));
    MENUITEMINFOW got{};
    got.cbSize = sizeof got;
    got.fMask = MIIM_ID | MIIM_STRING | MIIM_STATE;
    got.dwTypeData = text;
    // Goes in as the size of the buffer and comes back as the length of the text, 8 for Inserted.
    // It must be set again before another query.
    got.cch = 32;
    ASSERT_TRUE(GetMenuItemInfoW(f.menu, 150, FALSE, &got));
    EXPECT_STREQ(text, L"Inserted");
    EXPECT_EQ(got.cch, 8u);
    EXPECT_EQ(got.fState & MFS_CHECKED, static_cast<UINT>(MFS_CHECKED));
    // Checks the first item and clears the rest of the range, including the second item, which was
    // checked through the parent menu above.
    ASSERT_TRUE(CheckMenuRadioItem(f.recent, kFirst, kSecond, kFirst, MF_BYCOMMAND));
    EXPECT_TRUE(GetMenuState(f.recent, kFirst, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_FALSE(GetMenuState(f.recent, kSecond, MF_BYCOMMAND) & MF_CHECKED);

    // Each entry gives text, id, flags and children. The entry with empty text becomes a
    // separator, as the check at position 1 shows.
    gui::RegisterMenuResource(700, {{L"&File", 0, 0, {{L"E&xit", 9, 0, {}}, {L"", 0, 0, {}}, {L"&About", 10, MF_GRAYED, {}}}}});
    HMENU bar = LoadMenuW(nullptr, MAKEINTRESOURCEW(700));
    ASSERT_NE(bar, nullptr);
    HMENU file = GetSubMenu(bar, 0);
    EXPECT_EQ(GetMenuItemCount(file), 3);
    EXPECT_TRUE(GetMenuState(file, 1, MF_BYPOSITION) & MF_SEPARATOR);
    EXPECT_TRUE(GetMenuState(file, 10, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_EQ(LoadMenuW(nullptr, MAKEINTRESOURCEW(701)), nullptr);
    EXPECT_TRUE(DestroyMenu(bar));
    EXPECT_FALSE(IsMenu(file)); // submenus go with their menu
    HMENU system = GetSystemMenu(f.owner, FALSE);
    EXPECT_EQ(GetMenuState(system, SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED, 0u);
    // Asking again gives the same handle, not a new copy.
    EXPECT_EQ(GetSystemMenu(f.owner, FALSE), system);
}
