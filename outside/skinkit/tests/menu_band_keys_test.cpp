// The skinned frame's menu band as a menu bar: keyboard entry (Alt, F10, Alt+letter), moving
// between titles with the keys and the pointer, the menu-loop messages, dialog mnemonics first.
#include "frame_test_support.h"

#include "skinkit/caption_items.h"
#include "skinkit/skin_manager.h"

#include "gui/dialog.h"

#include <functional>
#include <vector>

using namespace frametest;

namespace
{

constexpr UINT kFileNew = 301, kFileExit = 302, kViewStatus = 501, kZoomIn = 511, kZoomOut = 512,
               kHelpAbout = 401, kApply = 1001;
// Left, top, right, bottom: the window is 460 wide and 300 high.
constexpr RECT kPlace{100, 100, 560, 400};

// File | Edit (grayed) | View (Status bar, Zoom >) | Help: titles 0..3, menu positions 0..3.
HMENU MakeBar()
{
    HMENU file = CreatePopupMenu();
    AppendMenuW(file, MF_STRING, kFileNew, L"&New");
    AppendMenuW(file, MF_STRING, kFileExit, L"E&xit");
    HMENU zoom = CreatePopupMenu();
    AppendMenuW(zoom, MF_STRING, kZoomIn, L"&In");
    AppendMenuW(zoom, MF_STRING, kZoomOut, L"&Out");
    HMENU view = CreatePopupMenu();
    AppendMenuW(view, MF_STRING, kViewStatus, L"&Status bar");
    AppendMenuW(view, MF_POPUP, reinterpret_cast<UINT_PTR>(zoom), L"&Zoom");
    HMENU help = CreatePopupMenu();
    AppendMenuW(help, MF_STRING, kHelpAbout, L"&About");
    HMENU bar = CreateMenu();
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"&File");
    // The grayed title has an empty popup but still takes menu position 1, so View is reported as
    // position 2 and Help as 3.
    AppendMenuW(bar, MF_POPUP | MF_GRAYED, reinterpret_cast<UINT_PTR>(CreatePopupMenu()), L"&Edit");
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(view), L"&View");
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(help), L"&Help");
    return bar;
}

// The menu-loop messages a window saw, in order.
struct Loop
{
    struct Entry
    {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    std::vector<Entry> log;
    // Low words of WM_COMMAND, kept apart from the log so that the log can be compared as a pure
    // sequence of loop messages.
    std::vector<UINT> commands;
    // The band as last offered by WM_CAPTION_LAYOUT, in window coordinates; empty until the window
    // has been laid out.
    RECT band{};
    // Optional; runs inside WM_INITMENUPOPUP, which lets a test look at the window while the menu
    // loop is active.
    std::function<void(HWND)> onInitPopup;

    int Count(UINT message) const
    {
        int n = 0;
        for (const Entry& e : log)
            n += e.message == message;
        return n;
    }
    // The positions WM_INITMENUPOPUP named, in order.
    std::vector<int> Popups() const
    {
        std::vector<int> out;
        // The low word is the item's position in its parent menu, so the Zoom submenu is recorded
        // as 1, its place in View, and not as a title position.
        for (const Entry& e : log)
            if (e.message == WM_INITMENUPOPUP)
                out.push_back(LOWORD(e.lParam));
        return out;
    }
    // Handles what a window or dialog procedure hands it; true when it was a loop message.
    bool See(HWND hwnd, UINT m, WPARAM wp, LPARAM lp)
    {
        switch (m)
        {
        case WM_ENTERMENULOOP:
        case WM_EXITMENULOOP:
        case WM_INITMENU:
        case WM_UNINITMENUPOPUP:
            log.push_back({m, wp, lp});
            return true;
        case WM_INITMENUPOPUP:
            // Logged before the callback runs, so a callback that asks for Popups() already finds
            // the current popup as the last entry.
            log.push_back({m, wp, lp});
            if (onInitPopup)
                onInitPopup(hwnd);
            return true;
        case WM_CAPTION_LAYOUT:
            // The rectangle is only copied, which accepts the proposed band unchanged.
            band = *reinterpret_cast<RECT*>(lp);
            return true;
        case WM_COMMAND:
            commands.push_back(LOWORD(wp));
            return true;
        default:
            return false;
        }
    }
};

void AltWith(UINT key)
{
    // Alt stays down around the key, which makes it a mnemonic. A plain Key(VK_MENU) is a tap on
    // Alt alone and selects the bar without opening a popup.
    gui::InjectKey(VK_MENU, true);
    Key(key);
    gui::InjectKey(VK_MENU, false);
}

class MenuBandKeysTest : public SkinnedWindowsTest
{
protected:

    HWND Make(Loop& loop)
    {
        HWND w = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, kPlace,
                            [&loop](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT
                            { return loop.See(h, m, wp, lp) ? 0 : kDefault; });
        EXPECT_TRUE(w);
        // The menu is attached after creation, so the painting and pumping below matter: tests
        // read loop.band as soon as this returns.
        SetMenu(w, MakeBar());
        m_windows.push_back(w);
        UpdateWindow(w);
        // Injected keys go to the window with the focus.
        SetFocus(w);
        PumpPending();
        return w;
    }

    // Middles of the enabled titles, found as the faces that light up under the mouse (a title
    // is told from its neighbour by where its face starts).
    static std::vector<POINT> EnabledTitles(HWND w, const RECT& band)
    {
        int y = band.top + 3; // above the letters
        COLORREF hotFace = SchemeColor(L"MenuFaceHot");
        std::vector<std::pair<int, int>> faces; // left edge, last x seen lit
        // The 3 pixel step is only for finding a lit face; the exact left edge is then measured
        // pixel by pixel.
        for (int x = band.left; x < band.left + 300; x += 3)
        {
            gui::InjectMouseMove(OnScreen(w, POINT{x, y}));
            PumpPending();
            if (WindowPixel(w, x, y) != hotFace)
                continue;
            int left = x;
            // Walks back to where the face starts. Hits in the same title give the same left edge
            // and only extend the last entry; a new left edge means another title. If a face is
            // lit from 110 to 139 and the samples hit 110, 113 up to 137, the entry becomes {110,
            // 137} and the middle 123.
            while (left > band.left && WindowPixel(w, left - 1, y) == hotFace)
                --left;
            if (faces.empty() || faces.back().first != left)
                faces.push_back({left, x});
            else
                faces.back().second = x;
        }
        // Takes the hot look off the last title, so the caller starts with the pointer away from
        // the band.
        gui::InjectMouseMove(OnScreen(w, POINT{band.left + 10, band.bottom + 60})); // off the band
        PumpPending();
        std::vector<POINT> out;
        for (auto [left, last] : faces)
            out.push_back(POINT{(left + last) / 2, y});
        return out;
    }

};

} // namespace

TEST_F(MenuBandKeysTest, KeysOpenMoveBetweenAndChooseFromTheTitles)
{
    struct Case
    {
        // Shown by SCOPED_TRACE, which tells the failing row of the table apart from the others.
        const char* name;
        std::function<void()> keys;
        std::vector<UINT> commands;
        std::vector<int> popups; // WM_INITMENUPOPUP positions, in order
    };
    const std::vector<Case> cases = {
        {"Alt+F then a mnemonic",
         []
         {
             AltWith('F');
             Key('N');
         },
         {kFileNew},
         {0}},
        {"Alt+F starts on the first item",
         []
         {
             // Opening by letter has already selected New, so a single Down reaches Exit.
             AltWith('F');
             Key(VK_DOWN);
             Key(VK_RETURN);
         },
         {kFileExit},
         {0}},
        {"Alt alone, Right skips the grayed title, Down opens",
         []
         {
             // Alt selects File without opening it, Right passes the grayed Edit and stops on
             // View, and Down opens View with its first item selected for Enter.
             Key(VK_MENU);
             Key(VK_RIGHT);
             Key(VK_DOWN);
             Key(VK_RETURN);
         },
         {kViewStatus},
         {2}},
        {"F10, Left wraps to the last title",
         []
         {
             // F10 selects File and Left wraps round to Help. The first Enter opens the popup, the
             // second chooses About.
             Key(VK_F10);
             Key(VK_LEFT);
             Key(VK_RETURN);
             Key(VK_RETURN);
         },
         {kHelpAbout},
         {3}},
        {"Alt then a title's letter",
         []
         {
             // With the bar already active the letter needs no Alt; H opens Help and A is the
             // mnemonic of About inside it.
             Key(VK_MENU);
             Key('H');
             Key('A');
         },
         {kHelpAbout},
         {3}},
        {"Right in a popup moves on and wraps",
         []
         {
             // The three Rights open View, Help and File again, giving positions 0, 2, 3, 0. View
             // starts on Status bar, which has no submenu, so Right moves to the next title there.
             AltWith('F');
             Key(VK_RIGHT);
             Key(VK_RIGHT);
             Key(VK_RIGHT);
             Key(VK_RETURN);
         },
         {kFileNew},
         {0, 2, 3, 0}},
        {"Left in a popup moves back and wraps",
         []
         {
             // Left from File wraps to Help and opens it at once, because a popup was open; Enter
             // takes About.
             AltWith('F');
             Key(VK_LEFT);
             Key(VK_RETURN);
         },
         {kHelpAbout},
         {0, 3}},
        {"Right on a submenu item opens the submenu",
         []
         {
             // Down moves from Status bar to Zoom. Right then opens the submenu instead of going
             // on to Help, and the submenu reports position 1 within View.
             AltWith('V');
             Key(VK_DOWN);
             Key(VK_RIGHT);
             Key(VK_RETURN);
         },
         {kZoomIn},
         {2, 1}},
        {"Left in a submenu closes only the submenu",
         []
         {
             // Left closes Zoom's submenu and leaves View open, so Up and Enter still act in View.
             // The popup list ends at {2, 1} because View is not opened a second time.
             AltWith('V');
             Key(VK_DOWN);
             Key(VK_RIGHT);
             Key(VK_LEFT);
             Key(VK_UP);
             Key(VK_RETURN);
         },
         {kViewStatus},
         {2, 1}},
        {"Esc in a popup goes back to the titles",
         []
         {
             // Esc closes the popup but keeps File selected. Right therefore only moves the
             // selection to View, and it takes one Enter to open it and another to choose.
             AltWith('F');
             Key(VK_ESCAPE);
             Key(VK_RIGHT);
             Key(VK_RETURN);
             Key(VK_RETURN);
         },
         {kViewStatus},
         {0, 2}},
        {"Esc, Esc leaves",
         []
         {
             // The first Esc closes the popup, the second leaves the titles.
             AltWith('F');
             Key(VK_ESCAPE);
             Key(VK_ESCAPE);
         },
         {},
         {0}},
        {"Alt, Esc leaves",
         []
         {
             // No popup was open, so one Esc is enough and no WM_INITMENUPOPUP is seen.
             Key(VK_MENU);
             Key(VK_ESCAPE);
         },
         {},
         {}},
        {"Alt again leaves",
         []
         {
             // Moving between titles with no popup open opens none, hence the empty popup list;
             // the loop is still entered and left once.
             Key(VK_MENU);
             Key(VK_RIGHT);
             Key(VK_MENU);
         },
         {},
         {}},
        {"Alt in a popup leaves",
         []
         {
             // Alt leaves popup and bar in one step, where Esc needs two.
             AltWith('H');
             Key(VK_MENU);
         },
         {},
         {3}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Loop loop;
        HWND w = Make(loop);
        // The whole sequence is injected before any pumping by the test, so later keys do not wait
        // for it to react to earlier ones.
        c.keys();
        // The end of the loop is the one event all the cases share, including those that choose no
        // command.
        ASSERT_TRUE(PumpUntil([&] { return loop.Count(WM_EXITMENULOOP) > 0; }));
        // Delivers what is still queued after the loop, so that the command list is complete when
        // it is compared.
        PumpPending();
        EXPECT_EQ(loop.commands, c.commands);
        EXPECT_EQ(loop.Popups(), c.popups);
        // Switching titles must stay within one session: even the case that opens four popups
        // enters and leaves the loop once.
        EXPECT_EQ(loop.Count(WM_ENTERMENULOOP), 1);
        EXPECT_EQ(loop.Count(WM_EXITMENULOOP), 1);
        EXPECT_EQ(FindWindowW(WC_MENU_POPUP, nullptr), nullptr);
        DestroyWindow(w);
    }
}

TEST_F(MenuBandKeysTest, UnmatchedLetterStartsNoMenuLoop)
{
    Loop loop;
    HWND w = Make(loop);
    AltWith('Q');
    Key('N'); // a plain key afterwards is the window's again
    bool typed = false;
    ASSERT_TRUE(PumpUntil(
        [&]
        {
            MSG msg;
            // The test runs its own message loop to see WM_CHAR before dispatch. TranslateMessage
            // makes it from the key press and a later PeekMessageW returns it, in lower case
            // because Shift is not down.
            while (PeekMessageW(&msg, w, 0, 0, PM_REMOVE))
            {
                typed = typed || (msg.message == WM_CHAR && msg.wParam == L'n');
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            return typed;
        }));
    // Not even WM_ENTERMENULOOP may appear. The empty command list below shows that N was not
    // taken as the mnemonic of New.
    EXPECT_TRUE(loop.log.empty());
    EXPECT_TRUE(loop.commands.empty());
}

TEST_F(MenuBandKeysTest, AltSpaceOpensTheSystemMenu)
{
    Loop loop;
    HWND w = Make(loop);
    AltWith(VK_SPACE);
    // One Esc ends this loop, as there is no title behind the system menu to go back to.
    Key(VK_ESCAPE);
    ASSERT_TRUE(PumpUntil([&] { return loop.Count(WM_EXITMENULOOP) > 0; }));
    ASSERT_FALSE(loop.log.empty());
    EXPECT_EQ(loop.log[0].message, static_cast<UINT>(WM_ENTERMENULOOP));
    EXPECT_EQ(loop.log[0].wParam, static_cast<WPARAM>(TRUE)); // a popup of its own, not the band
    EXPECT_EQ(loop.Popups().size(), 1u);
    EXPECT_TRUE(IsWindow(w));
}

TEST_F(MenuBandKeysTest, LoopMessagesComeOnceAroundTheWholeSessionWithTitlePositions)
{
    Loop loop;
    HWND w = Make(loop);
    AltWith('F');
    // Right closes File's popup before it opens View's, and the two Escs then close View and leave
    // the bar.
    Key(VK_RIGHT);
    Key(VK_ESCAPE);
    Key(VK_ESCAPE);
    ASSERT_TRUE(PumpUntil([&] { return loop.Count(WM_EXITMENULOOP) > 0; }));
    HMENU bar = GetMenu(w);
    std::vector<UINT> order;
    for (const Loop::Entry& e : loop.log)
        order.push_back(e.message);
    // WM_INITMENU comes once for the whole bar, while each popup has its own pair of init and
    // uninit messages, the first pair finished before the second starts.
    EXPECT_EQ(order, (std::vector<UINT>{WM_ENTERMENULOOP, WM_INITMENU, WM_INITMENUPOPUP,
                                        WM_UNINITMENUPOPUP, WM_INITMENUPOPUP, WM_UNINITMENUPOPUP,
                                        WM_EXITMENULOOP}));
    ASSERT_EQ(loop.log.size(), 7u);
    EXPECT_EQ(loop.log[0].wParam, static_cast<WPARAM>(FALSE)); // a menu bar, not TrackPopupMenu
    EXPECT_EQ(loop.log[1].wParam, reinterpret_cast<WPARAM>(bar));
    EXPECT_EQ(loop.log[2].wParam, reinterpret_cast<WPARAM>(GetSubMenu(bar, 0)));
    EXPECT_EQ(LOWORD(loop.log[2].lParam), 0);
    // Index 4 is the second popup. It names View at position 2, since the grayed title at position
    // 1 was passed over.
    EXPECT_EQ(loop.log[4].wParam, reinterpret_cast<WPARAM>(GetSubMenu(bar, 2)));
    EXPECT_EQ(LOWORD(loop.log[4].lParam), 2);
    EXPECT_EQ(loop.log[6].wParam, static_cast<WPARAM>(FALSE));
}

TEST_F(MenuBandKeysTest, PointerMovingOntoAnotherTitleSwitchesPopupsAndAPressOnTheOpenOneCloses)
{
    Loop loop;
    HWND w = Make(loop);
    std::vector<POINT> titles = EnabledTitles(w, loop.band);
    // Indexes into titles differ from menu positions because Edit never lights up: titles[1] is
    // View at position 2 and titles[2] is Help at position 3.
    ASSERT_EQ(titles.size(), 3u); // File, View, Help
    // While a popup is open its title shows in the open look.
    std::vector<bool> openLook;
    loop.onInitPopup = [&](HWND h)
    {
        // The popup being opened is already in the log, so a size of 1 means File and a size of 2
        // means Help.
        POINT t = titles[loop.Popups().size() == 1 ? 0 : 2];
        openLook.push_back(WindowPixel(h, t.x, t.y) == SchemeColor(L"MenuFaceHighlight"));
    };
    POINT file = OnScreen(w, titles[0]);
    POINT help = OnScreen(w, titles[2]);
    // Edit lies between File and View, so the midpoint of their middles is used as a point on it.
    POINT grayed = OnScreen(w, POINT{(titles[0].x + titles[1].x) / 2, titles[0].y});
    Press(file);
    Release(file);
    gui::InjectMouseMove(grayed); // a grayed title keeps the popup that is open
    gui::InjectMouseMove(help);
    Press(help); // on the open title: closes it and ends the loop
    Release(help);
    ASSERT_TRUE(PumpUntil([&] { return loop.Count(WM_EXITMENULOOP) > 0; }));
    PumpPending();
    // No entry for Edit or View: the move goes from File's popup directly to Help's.
    EXPECT_EQ(loop.Popups(), (std::vector<int>{0, 3}));
    EXPECT_EQ(openLook, (std::vector<bool>{true, true}));
    EXPECT_EQ(loop.Count(WM_ENTERMENULOOP), 1);
    EXPECT_TRUE(loop.commands.empty());
    EXPECT_EQ(FindWindowW(WC_MENU_POPUP, nullptr), nullptr);
    // Once the loop is over, Help has to lose the open look it had in the callback.
    EXPECT_NE(WindowPixel(w, titles[2].x, titles[2].y), SchemeColor(L"MenuFaceHighlight"));
}

TEST_F(MenuBandKeysTest, InADialogAControlsMnemonicWinsAndOtherLettersGoToTheMenu)
{
    gui::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
    t.cx = 200;
    t.cy = 100;
    t.title = L"Main";
    gui::DialogItem apply;
    apply.className = L"Button";
    apply.id = kApply;
    apply.text = L"&Apply";
    apply.style = BS_PUSHBUTTON | WS_TABSTOP;
    apply.x = 10;
    apply.y = 10;
    apply.cx = 50;
    apply.cy = 14;
    t.items.push_back(apply);
    // The dialog procedure must be a lambda without captures to convert to a function pointer, so
    // it reaches the test's Loop through this static.
    static Loop* s_loop = nullptr;
    Loop loop;
    s_loop = &loop;
    // TRUE tells the dialog that a message was handled. WM_CAPTION_LAYOUT is excluded and answered
    // FALSE, so the proposed band stands.
    HWND dialog = CreateDialogIndirectParamW(
        nullptr, &t, nullptr,
        [](HWND h, UINT m, WPARAM wp, LPARAM lp) -> INT_PTR
        { return s_loop && m != WM_CAPTION_LAYOUT && s_loop->See(h, m, wp, lp) ? TRUE : FALSE; },
        0);
    ASSERT_TRUE(dialog);
    m_windows.push_back(dialog);
    SetMenu(dialog, MakeBar());
    UpdateWindow(dialog);
    // The keys go to the button, and IsDialogMessageW gets them as messages of a child of the
    // dialog.
    SetFocus(GetDlgItem(dialog, kApply));
    PumpPending();
    // IsDialogMessageW is what matches control mnemonics, so PumpUntil alone would not do here;
    // messages it has consumed must not be dispatched again. The condition is tested before each
    // PeekMessageW, so pumping stops as soon as it holds.
    auto pump = [&](const std::function<bool()>& done)
    {
        return PumpUntil(
            [&]
            {
                MSG msg;
                while (!done() && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                    if (!IsDialogMessageW(dialog, &msg))
                    {
                        TranslateMessage(&msg);
                        DispatchMessageW(&msg);
                    }
                return done();
            });
    };

    // A belongs to the Apply button and to no title of the bar, and must press the button without
    // starting a menu loop.
    AltWith('A');
    ASSERT_TRUE(pump([&] { return !loop.commands.empty(); }));
    EXPECT_EQ(loop.commands, std::vector<UINT>{kApply});
    EXPECT_EQ(loop.Count(WM_ENTERMENULOOP), 0);

    // Emptied so that the next wait ends on the new command and not on the old one.
    loop.commands.clear();
    // No control has the letter F, so the key falls through to the File title, and X then chooses
    // Exit.
    AltWith('F');
    Key('X');
    ASSERT_TRUE(pump([&] { return !loop.commands.empty(); }));
    EXPECT_EQ(loop.commands, std::vector<UINT>{kFileExit});
    EXPECT_EQ(loop.Popups(), std::vector<int>{0});
    EXPECT_EQ(loop.Count(WM_EXITMENULOOP), 1);
    // Cleared before the dialog is destroyed, so the messages of its destruction no longer reach
    // the Loop.
    s_loop = nullptr;
    DestroyWindow(dialog);
}
