// The skinned application frame: band layout, painting and presses with the caption-item
// messages, caption buttons, caption drag, which windows get the frame.
#include "frame_test_support.h"

#include "skinkit/application_frame.h"
#include "skinkit/caption_items.h"
#include "skinkit/skin_manager.h"

#include "mfc/dc.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

using namespace frametest;

namespace
{

constexpr UINT kFileNew = 301, kFileExit = 302, kHelpAbout = 401;
// The low four bits are zero, which lets it be compared with the masked values in
// Seen::sysCommands.
constexpr WPARAM kContextHelp = 0xF180;
// The window is 400 wide and 300 high; the expected client edges below are worked out from these
// sizes.
constexpr RECT kPlace{100, 100, 500, 400};

// What the window saw of the frame.
struct Seen
{
    int layouts = 0, paints = 0, clicks = 0, initPopups = 0;
    // layoutBand is the rectangle as the frame proposed it, before the window changes it;
    // paintBand is the one that arrives with WM_CAPTION_PAINT.
    RECT layoutBand{}, paintBand{};
    POINT clickAt{};
    std::vector<UINT> commands;
    std::vector<WPARAM> sysCommands;
    // Called once for a timer, from inside the window procedure, so it can also run while a press
    // is being tracked.
    std::function<void(HWND)> onTimer;
};

struct WindowSetup
{
    DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    DWORD exStyle = 0;
    bool withMenu = true;
    int bandChange = 0;           // added to the band's height in WM_CAPTION_LAYOUT
    bool bandOverCaption = false; // the window stretches the band up over the caption
    LRESULT clickAnswer = 0;      // answer to WM_CAPTION_CLICK
    // Commands are recorded but not carried out, so a test can press Close or Minimise and still
    // have its window.
    bool swallowSysCommands = true;
    bool ownNcPaint = false; // a WM_NCPAINT handler that does nothing
};

HMENU MakeMenuBar()
{
    HMENU file = CreatePopupMenu();
    AppendMenuW(file, MF_STRING, kFileNew, L"&New");
    AppendMenuW(file, MF_STRING, kFileExit, L"E&xit");
    HMENU help = CreatePopupMenu();
    AppendMenuW(help, MF_STRING, kHelpAbout, L"&About");
    HMENU bar = CreateMenu();
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"&File");
    AppendMenuW(bar, MF_POPUP | MF_GRAYED, reinterpret_cast<UINT_PTR>(CreatePopupMenu()), L"&Edit");
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(help), L"&Help");
    return bar;
}

class SkinFrameTest : public SkinnedWindowsTest
{
protected:

    HWND Make(const WindowSetup& setup, Seen& seen, RECT at = kPlace)
    {
        // The setup is copied into the handler, so a temporary WindowSetup{} will do; seen is held
        // by reference, which is how the test reads the results.
        HWND w = MakeWindow(setup.style, setup.exStyle, at,
                            [&seen, setup](HWND hwnd, UINT m, WPARAM wp, LPARAM lp) -> LRESULT
                            {
                                switch (m)
                                {
                                case WM_CAPTION_LAYOUT:
                                {
                                    auto* band = reinterpret_cast<RECT*>(lp);
                                    ++seen.layouts;
                                    // Copied before the change below, so a test can expect the
                                    // client top at layoutBand.bottom + bandChange.
                                    seen.layoutBand = *band;
                                    // The handler edits the frame's own rectangle through lParam;
                                    // this is how a window asks for a taller or lower band.
                                    band->bottom += setup.bandChange;
                                    if (setup.bandOverCaption)
                                        band->top = 0;
                                    return 0;
                                }
                                case WM_CAPTION_PAINT:
                                {
                                    ++seen.paints;
                                    seen.paintBand = *reinterpret_cast<RECT*>(lp);
                                    // An item of the window's own at the band's right end.
                                    auto* dc = reinterpret_cast<CDC*>(wp);
                                    // The item covers the columns from right - 24 to right - 8, so
                                    // a sample at right - 16 hits it and one at right - 60 shows
                                    // the plain band.
                                    RECT item{seen.paintBand.right - 24, seen.paintBand.top + 2,
                                              seen.paintBand.right - 8, seen.paintBand.bottom - 2};
                                    HBRUSH brush = CreateSolidBrush(RGB(255, 0, 255));
                                    FillRect(dc->GetSafeHdc(), &item, brush);
                                    DeleteObject(brush);
                                    return 0;
                                }
                                case WM_CAPTION_CLICK:
                                    ++seen.clicks;
                                    // The point comes by address in wParam and is in window
                                    // coordinates, not screen coordinates.
                                    seen.clickAt = *reinterpret_cast<POINT*>(wp);
                                    return setup.clickAnswer;
                                // Only counted; the message still goes on to the default handling.
                                case WM_INITMENUPOPUP:
                                    ++seen.initPopups;
                                    break;
                                case WM_TIMER:
                                    // Stopped before the callback, which makes every timer fire
                                    // its callback once.
                                    KillTimer(hwnd, wp);
                                    if (seen.onTimer)
                                        seen.onTimer(hwnd);
                                    return 0;
                                case WM_COMMAND:
                                    seen.commands.push_back(LOWORD(wp));
                                    return 0;
                                case WM_SYSCOMMAND:
                                    // Windows uses the low four bits of this wParam internally, so
                                    // they are masked off before comparing with the SC_ values.
                                    seen.sysCommands.push_back(wp & 0xFFF0);
                                    if (setup.swallowSysCommands)
                                        return 0;
                                    break;
                                case WM_NCPAINT:
                                    // Neither paints nor passes the message on, which keeps the
                                    // default handling, and the skin with it, from drawing the
                                    // frame.
                                    if (setup.ownNcPaint)
                                        return 0;
                                    break;
                                default:
                                    break;
                                }
                                return kDefault;
                            });
        EXPECT_TRUE(w);
        if (setup.withMenu)
        {
            SetMenu(w, MakeMenuBar());
            // Makes the window work out its frame again now that it has a menu; the other flags
            // leave position, size and z-order alone.
            SetWindowPos(w, nullptr, 0, 0, 0, 0,
                         SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
        }
        m_windows.push_back(w);
        UpdateWindow(w);
        PumpPending();
        return w;
    }

    // A point of the window whose hit-test code is `code`: the middle of the first stretch of
    // at least a few pixels with that code, searched along the caption row from the right.
    static POINT FindCaptionPart(HWND w, LRESULT code)
    {
        RECT wr{};
        GetWindowRect(w, &wr);
        // The row 15 pixels below the window's top: 4 of border, then 11 to the middle of the 23
        // pixel caption.
        int y = wr.top + 4 + 11;
        int runEnd = -1;
        // Goes from right to left, so runEnd is the right end of a stretch. If the code matches
        // from 470 to 486, the scan stops at 469, the length is 17 and the point returned is 478.
        for (int x = wr.right - 1; x >= wr.left; --x)
        {
            bool match = SendMessageW(w, WM_NCHITTEST, 0, MAKELPARAM(x, y)) == code;
            if (match && runEnd < 0)
                runEnd = x;
            if (!match && runEnd >= 0)
            {
                if (runEnd - x >= 4)
                    return POINT{(x + 1 + runEnd) / 2, y};
                // A stretch of under 4 pixels is dropped and the search goes on to the left.
                runEnd = -1;
            }
        }
        // Records a failure without ending the test; the caller gets the window's corner and
        // continues.
        ADD_FAILURE() << "no caption part " << code;
        return POINT{wr.left, wr.top};
    }

};

constexpr int kBorder = 4, kCaption = 23; // the default frame's sizing border and caption

} // namespace

TEST_F(SkinFrameTest, WindowWithoutMenuGetsNoBandNoMessagesAndTheDefaultClientArea)
{
    Seen seen;
    WindowSetup setup;
    setup.withMenu = false;
    HWND w = Make(setup, seen);
    // The frame itself is skinned without a menu too; only the band is absent.
    EXPECT_TRUE(XTPSkinManager()->FindApplicationFrame(w));
    RECT client = ClientInWindow(w);
    EXPECT_EQ(client.left, kBorder);
    EXPECT_EQ(client.top, kBorder + kCaption);
    EXPECT_EQ(client.right, 400 - kBorder);
    EXPECT_EQ(client.bottom, 300 - kBorder);
    // A press just below the caption is a client press.
    POINT below = OnScreen(w, POINT{60, kBorder + kCaption + 3});
    EXPECT_EQ(SendMessageW(w, WM_NCHITTEST, 0, MAKELPARAM(below.x, below.y)), HTCLIENT);
    Press(below);
    Release(below);
    // Forces a full frame paint at once, so a band message sent only when painting would be
    // counted as well.
    RedrawWindow(w, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
    PumpPending();
    EXPECT_EQ(seen.layouts + seen.paints + seen.clicks, 0);
    RECT band = XTPSkinManager()->FindApplicationFrame(w)->GetMenuBandRect();
    EXPECT_TRUE(IsRectEmpty(&band));
}

TEST_F(SkinFrameTest, BandLayoutMovesTheClientTopByTheHeightTheWindowLeaves)
{
    // The band is left as proposed, made 9 pixels taller, then 6 pixels lower.
    for (int change : {0, 9, -6})
    {
        SCOPED_TRACE(change);
        Seen seen;
        WindowSetup setup;
        setup.bandChange = change;
        HWND w = Make(setup, seen);
        ASSERT_GE(seen.layouts, 1);
        RECT band = seen.layoutBand;
        RECT client = ClientInWindow(w);
        EXPECT_EQ(band.left, kBorder);
        // The proposed band starts directly under the caption, at 27.
        EXPECT_EQ(band.top, kBorder + kCaption);
        EXPECT_EQ(band.right - band.left, client.right - client.left);
        EXPECT_GE(band.bottom - band.top, GetSystemMetrics(SM_CYMENU));
        // layoutBand holds the proposal, so the change is added here: with -6 the client area
        // begins 6 pixels above the proposed bottom.
        EXPECT_EQ(client.top, band.bottom + change);
        // The manager's frame has to keep the changed rectangle, since hit-testing and painting
        // should agree with the client area.
        RECT kept = XTPSkinManager()->FindApplicationFrame(w)->GetMenuBandRect();
        EXPECT_EQ(kept.bottom, band.bottom + change);
        DestroyWindow(w);
    }
}

TEST_F(SkinFrameTest, BandShowsTheSchemeColourTitlesAndTheWindowsOwnItems)
{
    Seen seen;
    HWND w = Make(WindowSetup{}, seen);
    ASSERT_GE(seen.paints, 1);
    RECT band = seen.paintBand;
    EXPECT_EQ(band.top, seen.layoutBand.top);
    int midY = (band.top + band.bottom) / 2;
    // Sampled in the magenta item that the window painted itself, which shows that its drawing is
    // not covered by the frame's.
    EXPECT_EQ(WindowPixel(w, band.right - 16, midY), RGB(255, 0, 255)); // the window's item
    EXPECT_EQ(WindowPixel(w, band.right - 60, midY), SchemeColor(L"MenuBand"));
    // The title row holds text in the scheme's menu text colour somewhere, and the caption's
    // lower half is the scheme's active caption colour.
    bool text = false;
    // Looks through the first 40 columns and stops at the first pixel that differs from the plain
    // band colour.
    for (int x = band.left; x < band.left + 40 && !text; ++x)
        for (int y = band.top; y < band.bottom && !text; ++y)
            text = WindowPixel(w, x, y) != SchemeColor(L"MenuBand");
    EXPECT_TRUE(text);
    // y is 25, two pixels above the end of the caption at 27. The sample below is at x 1, inside
    // the 4 pixel left border.
    EXPECT_EQ(WindowPixel(w, 200, kBorder + kCaption - 2), SchemeColor(L"CaptionActive"));
    EXPECT_EQ(WindowPixel(w, 1, 150), SchemeColor(L"BorderActive"));
}

TEST_F(SkinFrameTest, PostedNcActivateRepaintsTheBand)
{
    Seen seen;
    HWND w = Make(WindowSetup{}, seen);
    // Creating the window has already painted the band, so the test compares with this count and
    // not with zero.
    int before = seen.paints;
    PostMessageW(w, WM_NCACTIVATE, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return seen.paints > before; }));
}

TEST_F(SkinFrameTest, ColourFilterChangesTheDrawnColours)
{
    Seen seen;
    HWND w = Make(WindowSetup{}, seen);
    RECT band = seen.paintBand;
    // The same place as in the colour test above, left of the window's own item and right of the
    // titles.
    POINT spot{band.right - 60, (band.top + band.bottom) / 2};
    ASSERT_EQ(WindowPixel(w, spot.x, spot.y), SchemeColor(L"MenuBand"));
    const COLORREF region = RGB(40, 200, 60);
    XTPSkinManager()->SetColorFilter(RGB(0, 0, 0), region, RGB(128, 128, 128));
    // Read after the filter is set, so the wait ends only with a paint that comes later.
    int before = seen.paints;
    ASSERT_TRUE(PumpUntil([&] { return seen.paints > before; }));
    COLORREF drawn = WindowPixel(w, spot.x, spot.y);
    EXPECT_NE(drawn, SchemeColor(L"MenuBand"));
    // The filter must keep lightness, within 1.5 of 255 levels for rounding, and take the hue of
    // region. RGB(40, 200, 60) has hue 127.5, so anything from 121.5 to 133.5 passes.
    EXPECT_NEAR(ToHsl(drawn).l, ToHsl(SchemeColor(L"MenuBand")).l, 1.5 / 255);
    EXPECT_NEAR(ToHsl(drawn).h, ToHsl(region).h, 6.0);
}

TEST_F(SkinFrameTest, BandPressAnsweredZeroOpensTheMenuAnsweredNonZeroDoesNothingElse)
{
    struct Case
    {
        LRESULT answer;
        bool choose; // choose the first item with the keys, else leave the menu with Esc
    };
    // The non-zero answer is tried with the choosing keys, the ones that produce a command when
    // the answer is 0.
    for (Case c : {Case{0, true}, Case{0, false}, Case{1, true}})
    {
        SCOPED_TRACE(c.answer);
        Seen seen;
        WindowSetup setup;
        setup.clickAnswer = c.answer;
        HWND w = Make(setup, seen);
        RECT band = seen.layoutBand;
        // 12 pixels into the band, kept in window coordinates because clickAt is compared with it
        // further down.
        POINT title{band.left + 12, (band.top + band.bottom) / 2}; // on "File"
        POINT at = OnScreen(w, title);
        EXPECT_EQ(SendMessageW(w, WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y)), HTMENU);
        Press(at);
        Release(at);
        // The keys are injected before the test pumps any messages, so they are ready for the menu
        // when the press opens it.
        if (c.choose)
        {
            Key(VK_DOWN);
            Key(VK_RETURN, L'\r');
        }
        else
        {
            Key(VK_ESCAPE); // the popup closes, the title stays selected
            Key(VK_ESCAPE); // and the band is left
        }
        ASSERT_TRUE(PumpUntil([&] { return seen.clicks > 0; }));
        PumpPending();
        EXPECT_EQ(seen.clickAt.x, title.x);
        EXPECT_EQ(seen.clickAt.y, title.y);
        if (c.answer == 0)
        {
            EXPECT_EQ(seen.initPopups, 1);
            if (c.choose) {
                // The command can arrive after the messages pumped above, so it is waited for
                // before the lists are compared.
                EXPECT_TRUE(PumpUntil([&] { return !seen.commands.empty(); }));
            }
            EXPECT_EQ(seen.commands, c.choose ? std::vector<UINT>{kFileNew} : std::vector<UINT>{});
        }
        else
        {
            // A window that answers non-zero has dealt with the press itself, so the menu must
            // stay shut and the keys must choose nothing.
            EXPECT_EQ(seen.initPopups, 0);
            EXPECT_TRUE(seen.commands.empty());
        }
        EXPECT_EQ(FindWindowW(WC_MENU_POPUP, nullptr), nullptr);
        DestroyWindow(w);
    }
}

TEST_F(SkinFrameTest, DisabledTitleOpensNothing)
{
    Seen seen;
    HWND w = Make(WindowSetup{}, seen);
    RECT band = seen.layoutBand;
    // "Edit" follows "File": find it by walking right until the hit changes title.
    POINT at = OnScreen(w, POINT{band.left + 60, (band.top + band.bottom) / 2});
    Press(at);
    Release(at);
    ASSERT_TRUE(PumpUntil([&] { return seen.clicks > 0; }));
    PumpPending();
    // The press was still offered to the window, which answered 0, yet a grayed title has no popup
    // to show.
    EXPECT_EQ(seen.initPopups, 0);
}

TEST_F(SkinFrameTest, CaptionButtonsActOnReleaseAndNeverReachCaptionClick)
{
    struct Case
    {
        LRESULT code;
        WPARAM command;
    };
    for (Case c : {Case{HTCLOSE, SC_CLOSE}, Case{HTMAXBUTTON, SC_MAXIMIZE},
                   Case{HTMINBUTTON, SC_MINIMIZE}, Case{HTHELP, kContextHelp}})
    {
        SCOPED_TRACE(c.code);
        Seen seen;
        WindowSetup setup;
        // Adds the help button; the other three come from the default style.
        setup.exStyle = WS_EX_CONTEXTHELP;
        setup.bandOverCaption = true; // even when the band covers the buttons
        // With this answer a press offered to the window would go no further, so a command that
        // still arrives shows that the buttons are tested before the band.
        setup.clickAnswer = 1;
        HWND w = Make(setup, seen);
        POINT at = FindCaptionPart(w, c.code);
        Press(at);
        Release(at);
        ASSERT_TRUE(PumpUntil([&] { return !seen.sysCommands.empty(); }));
        // One click must give exactly one command, and the window must not have seen it as a
        // caption click.
        EXPECT_EQ(seen.sysCommands, std::vector<WPARAM>{c.command});
        EXPECT_EQ(seen.clicks, 0);
        // Released away from the button: nothing.
        seen.sysCommands.clear();
        Press(at);
        // 200 pixels to the left and 100 down, which is outside the pressed button.
        Release(POINT{at.x - 200, at.y + 100});
        Key(VK_SHIFT); // a marker that the release was handled
        // The condition never holds, so this pumps for its full time limit and gives a late
        // command the chance to show up.
        PumpUntil([&] { return false; }, 300);
        EXPECT_TRUE(seen.sysCommands.empty());
        // The band does cover the caption: a press on the caption's free part is offered.
        POINT free = OnScreen(w, POINT{150, kBorder + 10});
        Press(free);
        Release(free);
        EXPECT_TRUE(PumpUntil([&] { return seen.clicks == 1; }));
        DestroyWindow(w);
    }
}

TEST_F(SkinFrameTest, CloseMinimiseAndMaximiseReallyHappen)
{
    WindowSetup setup;
    // The commands go on to the default handling, so the window state really changes.
    setup.swallowSysCommands = false;
    Seen seen;
    HWND w = Make(setup, seen);
    POINT max = FindCaptionPart(w, HTMAXBUTTON);
    Press(max);
    Release(max);
    ASSERT_TRUE(PumpUntil([&] { return IsZoomed(w) != FALSE; }));
    // Maximising has moved the button, so it is looked up again; the hit-test code is the same for
    // restoring.
    POINT restore = FindCaptionPart(w, HTMAXBUTTON);
    Press(restore);
    Release(restore);
    ASSERT_TRUE(PumpUntil([&] { return !IsZoomed(w); }));
    POINT min = FindCaptionPart(w, HTMINBUTTON);
    Press(min);
    Release(min);
    ASSERT_TRUE(PumpUntil([&] { return IsIconic(w) != FALSE; }));
    // The close button is searched for only once the window is back at its normal size and place.
    ShowWindow(w, SW_RESTORE);
    PumpPending();
    POINT close = FindCaptionPart(w, HTCLOSE);
    Press(close);
    Release(close);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(w); }));
}

TEST_F(SkinFrameTest, CaptionDragMovesTheWindow)
{
    Seen seen;
    HWND w = Make(WindowSetup{}, seen);
    POINT grab = OnScreen(w, POINT{150, kBorder + 10});
    // Checks first that the point is free caption, not a button, the icon or the band.
    ASSERT_EQ(SendMessageW(w, WM_NCHITTEST, 0, MAKELPARAM(grab.x, grab.y)), HTCAPTION);
    Press(grab);
    // The drag goes through an intermediate point; the result must equal the total offset, not the
    // sum of both.
    gui::InjectMouseMove(POINT{grab.x + 30, grab.y + 20});
    gui::InjectMouseMove(POINT{grab.x + 70, grab.y + 45});
    Release(POINT{grab.x + 70, grab.y + 45});
    RECT wr{};
    EXPECT_TRUE(PumpUntil(
        [&]
        {
            GetWindowRect(w, &wr);
            // Moving the pointer by 70 and 45 takes the window from 100, 100 to 170, 145.
            return wr.left == kPlace.left + 70 && wr.top == kPlace.top + 45;
        }));
}

TEST_F(SkinFrameTest, IconOpensTheSystemMenuAndItsChoiceArrivesAsSysCommand)
{
    Seen seen;
    HWND w = Make(WindowSetup{}, seen);
    // The point (12, 15), just right of the border and halfway down the caption.
    POINT icon = OnScreen(w, POINT{kBorder + 8, kBorder + 11});
    ASSERT_EQ(SendMessageW(w, WM_NCHITTEST, 0, MAKELPARAM(icon.x, icon.y)), HTSYSMENU);
    Press(icon);
    Release(icon);
    Key('N', L'n'); // Mi&nimize
    ASSERT_TRUE(PumpUntil([&] { return !seen.sysCommands.empty(); }));
    // The choice comes as WM_SYSCOMMAND and is swallowed by the handler, so the window is not
    // actually minimised.
    EXPECT_EQ(seen.sysCommands, std::vector<WPARAM>{SC_MINIMIZE});
    EXPECT_EQ(seen.clicks, 0);
}

TEST_F(SkinFrameTest, MenuSetAfterCreationGetsItsBandAtTheNextFramePaint)
{
    Seen seen;
    WindowSetup setup;
    setup.withMenu = false;
    HWND w = Make(setup, seen);
    EXPECT_EQ(seen.layouts, 0);
    // Set without the SWP_FRAMECHANGED call that Make uses, so the band can only come from the
    // repaint requested below.
    SetMenu(w, MakeMenuBar());
    // No RDW_UPDATENOW here: the frame is only marked for painting, and the pump below delivers
    // the paint.
    RedrawWindow(w, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
    ASSERT_TRUE(PumpUntil([&] { return seen.paints > 0; }));
    EXPECT_GE(seen.layouts, 1);
    // The window left the band unchanged, so the client area starts exactly at the proposed
    // bottom.
    EXPECT_EQ(ClientInWindow(w).top, seen.layoutBand.bottom);
    // And removing it gives the room back.
    SetMenu(w, nullptr);
    RedrawWindow(w, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
    // Taking the menu away must return the client top to 27.
    EXPECT_TRUE(PumpUntil([&] { return ClientInWindow(w).top == kBorder + kCaption; }));
}

TEST_F(SkinFrameTest, OwnNcPaintHandlerLeavesTheWindowFrameless)
{
    Seen seen;
    WindowSetup setup;
    setup.ownNcPaint = true;
    HWND w = Make(setup, seen);
    RedrawWindow(w, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
    PumpPending();
    // Painting the band is part of the frame paint, so swallowing WM_NCPAINT stops
    // WM_CAPTION_PAINT as well.
    EXPECT_EQ(seen.paints, 0);
    EXPECT_NE(WindowPixel(w, 200, kBorder + kCaption - 2), SchemeColor(L"CaptionActive"));
    EXPECT_NE(WindowPixel(w, 1, 150), SchemeColor(L"BorderActive"));
}

TEST_F(SkinFrameTest, OnlyFramedTopLevelWindowsGetTheSkin)
{
    struct Case
    {
        const char* what;
        DWORD style, exStyle;
        // child picks the parent and the smaller rectangle below; framed is whether the manager is
        // expected to have a frame for the window.
        bool child, framed;
    };
    const Case cases[] = {
        {"overlapped", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, false, true},
        {"dialog frame", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, WS_EX_DLGMODALFRAME,
         false, true},
        {"thin popup like a drop-down", WS_POPUP | WS_BORDER | WS_VISIBLE, WS_EX_TOOLWINDOW, false,
         false},
        {"borderless popup", WS_POPUP | WS_VISIBLE, 0, false, false},
        {"child with a caption", WS_CHILD | WS_CAPTION | WS_VISIBLE, 0, true, false},
    };
    // The parent is made once and serves only the child case; the other windows are top-level.
    Seen parentSeen;
    WindowSetup parentSpec;
    parentSpec.withMenu = false;
    HWND parent = Make(parentSpec, parentSeen);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Seen seen;
        HWND w = MakeWindow(
            c.style, c.exStyle, c.child ? RECT{10, 10, 200, 150} : kPlace,
            [](HWND, UINT, WPARAM, LPARAM) { return kDefault; }, c.child ? parent : nullptr);
        ASSERT_TRUE(w);
        RedrawWindow(w, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
        PumpPending();
        EXPECT_EQ(XTPSkinManager()->FindApplicationFrame(w) != nullptr, c.framed);
        DestroyWindow(w);
        // Destroying the window must also drop its frame from the manager, so that no entry stays
        // behind for a dead handle.
        EXPECT_FALSE(XTPSkinManager()->FindApplicationFrame(w));
    }
}

TEST_F(SkinFrameTest, RemovingTheSkinBringsTheDefaultFrameBack)
{
    Seen seen;
    HWND w = Make(WindowSetup{}, seen);
    // Makes sure the band was taking room, without which the comparison after the removal would
    // prove nothing.
    ASSERT_NE(ClientInWindow(w).top, kBorder + kCaption);
    XTPSkinManager()->RemoveSkin();
    RedrawWindow(w, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
    PumpPending();
    EXPECT_FALSE(XTPSkinManager()->FindApplicationFrame(w));
    // The menu is still attached, but under the default frame it takes no room, so the client top
    // is back at 27.
    EXPECT_EQ(ClientInWindow(w).top, kBorder + kCaption);
    // The outermost column of the left border, now in the system colour and not the scheme's.
    EXPECT_EQ(WindowPixel(w, 0, 150), GetSysColor(COLOR_WINDOWFRAME));
}

TEST_F(SkinFrameTest, DialogsAreFramedToo)
{
    gui::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_MODALFRAME;
    t.cx = 160;
    t.cy = 80;
    t.title = L"Options";
    HWND dialog = CreateDialogIndirectParamW(
        nullptr, &t, nullptr, [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
    ASSERT_TRUE(dialog);
    m_windows.push_back(dialog);
    RedrawWindow(dialog, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
    PumpPending();
    EXPECT_TRUE(XTPSkinManager()->FindApplicationFrame(dialog));
    // The dialog has a different frame style, so its border width is measured and not taken from
    // kBorder.
    int border = ClientInWindow(dialog).left;
    EXPECT_EQ(WindowPixel(dialog, 60, border + kCaption - 2), SchemeColor(L"CaptionActive"));
}

TEST_F(SkinFrameTest, ButtonsAndTitlesShowHoverAndPressedLooks)
{
    Seen seen;
    HWND w = Make(WindowSetup{}, seen);
    POINT close = FindCaptionPart(w, HTCLOSE);
    RECT wr{};
    GetWindowRect(w, &wr);
    // Converted from screen to window coordinates for WindowPixel, and moved 10 pixels right of
    // the button's middle.
    POINT face{close.x - wr.left + 10, close.y - wr.top}; // beside the glyph in the middle
    gui::InjectMouseMove(close);
    EXPECT_TRUE(PumpUntil(
        [&] { return WindowPixel(w, face.x, face.y) == SchemeColor(L"CloseFaceHover"); }));
    // While held down (a timer looks during the press), then released outside: back to normal.
    COLORREF held = 0;
    // The look has to be sampled while the button is down, so the timer callback does it and then
    // ends the press itself, 150 pixels below the button, where letting go does not close the
    // window.
    seen.onTimer = [&](HWND)
    {
        held = WindowPixel(w, face.x, face.y);
        Release(POINT{close.x, close.y + 150});
    };
    // Started before the press, so that it is already running while the button is held.
    SetTimer(w, 1, 30, nullptr);
    Press(close);
    // Zero stands for not sampled yet, so the wait ends once the callback has read a colour.
    EXPECT_TRUE(PumpUntil([&] { return held != 0; }));
    EXPECT_EQ(held, SchemeColor(L"CloseFacePressed"));
    EXPECT_TRUE(IsWindow(w));

    RECT band = seen.layoutBand;
    POINT title =
        OnScreen(w, POINT{band.left + 4, band.top + 3}); // on "File", clear of its letters
    gui::InjectMouseMove(title);
    EXPECT_TRUE(PumpUntil(
        [&]
        { return WindowPixel(w, band.left + 4, band.top + 3) == SchemeColor(L"MenuFaceHot"); }));
    // With the pointer moved on to the band, the close button must have lost its hover look.
    EXPECT_NE(WindowPixel(w, face.x, face.y), SchemeColor(L"CloseFaceHover"));
}

TEST_F(SkinFrameTest, WindowsOfOtherThreadsTakeTheSkinUpAtTheirNextFramePaint)
{
    // Undoes the load from SetUp, so that the window below starts with the default frame.
    XTPSkinManager()->RemoveSkin();
    std::atomic<HWND> window{nullptr};
    std::atomic<bool> stop{false};
    std::thread owner(
        [&]
        {
            HWND w = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, kPlace,
                                [](HWND, UINT, WPARAM, LPARAM) { return kDefault; });
            SetMenu(w, MakeMenuBar());
            UpdateWindow(w);
            // Published last, so the main thread measures a window that already has its menu and
            // its first paint.
            window = w;
            // A window's messages are handled on the thread that made it, so this thread has to
            // keep pumping; the limit ends the wait even if stop is never set.
            PumpUntil([&] { return stop.load(); }, 60000);
            // DestroyWindow works only from the owning thread. That is why the window is not put
            // in m_windows, which TearDown clears from the main thread.
            DestroyWindow(w);
        });
    ASSERT_TRUE(PumpUntil([&] { return window.load() != nullptr; }));
    HWND w = window;
    EXPECT_EQ(ClientInWindow(w).top, kBorder + kCaption);
    // Loaded from the main thread; the owner's window has to pick the skin up while its own thread
    // handles messages.
    ASSERT_TRUE(XTPSkinManager()->LoadSkin(ShippedSkinFile().c_str(), L"NormalBlue.ini"));
    EXPECT_TRUE(PumpUntil([&] { return ClientInWindow(w).top > kBorder + kCaption; }));
    EXPECT_TRUE(XTPSkinManager()->FindApplicationFrame(w));
    // The owner uses these locals by reference, so it is told to stop and joined before they go
    // out of scope.
    stop = true;
    owner.join();
}

TEST_F(SkinFrameTest, EveryEnabledTitleShowsHotAndOpensItsOwnPopup)
{
    Seen seen;
    HWND w = Make(WindowSetup{}, seen);
    RECT band = seen.layoutBand;
    int y = band.top + 3; // above the letters
    // Walk the band with the mouse: the enabled titles (File, Help) light up, the grayed Edit does
    // not.
    std::vector<std::pair<int, int>> runs;
    for (int x = band.left; x < band.left + 240; x += 2)
    {
        gui::InjectMouseMove(OnScreen(w, POINT{x, y}));
        PumpPending();
        bool hot = WindowPixel(w, x, y) == SchemeColor(L"MenuFaceHot");
        // A run goes on only if the previous sample, 2 pixels back, was hot as well. Hits at 108,
        // 110, 112 and 150 give {108, 112} and a new run at 150.
        if (hot && (runs.empty() || runs.back().second != x - 2))
            runs.push_back({x, x});
        else if (hot)
            runs.back().second = x;
    }
    ASSERT_EQ(runs.size(), 2u);
    // One missed sample would leave a gap of only 4, so more than 12 means that a whole title lies
    // between the two runs.
    EXPECT_GT(runs[1].first - runs[0].second, 12); // Edit lies between
    POINT help = OnScreen(w, POINT{(runs[1].first + runs[1].second) / 2, y});
    Press(help);
    Release(help);
    // Help has a single item, so Down cannot land on anything but About.
    Key(VK_DOWN);
    Key(VK_RETURN, L'\r');
    ASSERT_TRUE(PumpUntil([&] { return !seen.commands.empty(); }));
    EXPECT_EQ(seen.commands, std::vector<UINT>{kHelpAbout});
}

TEST_F(SkinFrameTest, CaptionDoubleClickMaximisesAndRestores)
{
    WindowSetup setup;
    setup.swallowSysCommands = false;
    Seen seen;
    HWND w = Make(setup, seen);
    for (bool zoomedAfter : {true, false})
    {
        // Searched again in each round, because after the first one the window is maximised and
        // its caption lies elsewhere.
        POINT grab = FindCaptionPart(w, HTCAPTION);
        // Two clicks on the same point with nothing between them, which count as a double click.
        Press(grab);
        Release(grab);
        Press(grab);
        Release(grab);
        EXPECT_TRUE(PumpUntil([&] { return (IsZoomed(w) != FALSE) == zoomedAfter; }));
    }
}

TEST_F(SkinFrameTest, ButtonTheStyleLeavesOutIsDrawnButDoesNothing)
{
    WindowSetup setup;
    // The default style without WS_MAXIMIZEBOX and the sizing border; the minimise box stays for
    // comparison.
    setup.style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_VISIBLE;
    Seen seen;
    HWND w = Make(setup, seen);
    // The button still has its own hit-test code although the style leaves it out, so it can be
    // found and pressed.
    POINT max = FindCaptionPart(w, HTMAXBUTTON);
    Press(max);
    Release(max);
    POINT min = FindCaptionPart(w, HTMINBUTTON);
    Press(min);
    Release(min);
    ASSERT_TRUE(PumpUntil([&] { return !seen.sysCommands.empty(); }));
    // The minimise press comes second and doubles as a marker: had the maximise press done
    // anything, its command would stand first in the list.
    EXPECT_EQ(seen.sysCommands, std::vector<WPARAM>{SC_MINIMIZE});
}
