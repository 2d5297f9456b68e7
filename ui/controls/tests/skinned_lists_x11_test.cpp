// A window with a CTTComboBox, a list box in the skinned scroll-bar frame and a CXeScrollBar
// under a real X server: the server shows what the headless back end renders, real clicks
// through xdotool open the combo's list and choose an item, and a press on the empty desktop
// closes an open skinned menu. The server's picture is kept as artifacts/skinned-lists-x11.png.
#include "controls_fixture.h"

#include "testing/x_programs.h"
#include "testing/x_server.h"

#include <filesystem>
#include <memory>

using namespace controlstest;

namespace {

// Each test builds real controls in a host window and drives them with xdotool, a separate
// process, so every click is followed by pumping messages until the expected state appears or time
// runs out. The first test builds the same Lists on the headless back end and then on the X
// server, and uses the headless capture as the expected picture. The display choice is shared by
// the process: windows are destroyed and their messages pumped before a switch, and both tests end
// by selecting headless again.
std::string ArtifactPath(const char* name)
{
    std::filesystem::path dir = std::filesystem::path(ORV_TEST_ARTIFACT_DIR);
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

constexpr COLORREF kCalm = RGB(244, 246, 250);
// The host's size and its place on the screen. Captures and clicks use screen coordinates, so they
// add kLeft and kTop.
constexpr int kW = 300, kH = 240, kLeft = 60, kTop = 50;

// The window's controls, made the same way on either back end.
struct Lists {
    CTTComboBox combo;
    CListBox list;
    CXeScrollBar bar;

    // Uses fixed ids, texts and positions so that two builds can be compared pixel by pixel. The
    // assertions leave only this function when they fail.
    void Build(CWnd& host, CDC* sheet)
    {
        ASSERT_TRUE(combo.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL, CRect(20, 20, 170, 220), &host, 401));
        combo.SetFont(CFont::FromHandle(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT))));
        for (int i = 0; i < 12; ++i) {
            combo.AddString(CString(L"Preset ") + CString(std::to_wstring(i).c_str()));
            // The height is set per item, so the item must already have been added at index i.
            combo.SetItemHeight(i, 16);
        }
        // Index -1 addresses the selection field instead of a list item.
        combo.SetItemHeight(-1, 18);
        combo.SetCurSel(0);
        ASSERT_EQ(combo.SetSkinImage(sheet), 1);

        ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_BORDER | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT,
                                CRect(20, 60, 200, 220), &host, 402));
        list.SetFont(CFont::FromHandle(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT))));
        // Far more lines than the box can show, so its scroll bar has a range to draw.
        for (int i = 0; i < 100; ++i)
            list.AddString(CString(L"Line ") + CString(std::to_wstring(i).c_str()));
        ASSERT_NE(WrapWithSkinScrollBars(list.m_hWnd, sheet, RGB(255, 255, 255), false), nullptr);

        ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE | SBS_VERT, CRect(240, 60, 257, 220), &host, 403));
        bar.SetSkinSource(sheet);
        // Range 0 to 99 with a page of 10 at position 30; the page leaves 99 - 10 + 1 = 90 as the
        // furthest scroll position.
        SCROLLINFO info{sizeof info, SIF_ALL, 0, 99, 10, 30, 0};
        bar.SendMessage(SBM_SETSCROLLINFO, TRUE, reinterpret_cast<LPARAM>(&info));
    }
};

class SkinnedListsX11 : public SkinnedTest {
protected:
    void SetUp() override
    {
        // The fixture's host is headless; this test makes its own windows on each back end.
        SkinnedTest::SetUp();
        m_host.DestroyWindow();
    }
    // The class brush has the calm colour, so the host erases to the same background on both back
    // ends.
    LPCWSTR HostClass() { return AfxRegisterWndClass(CS_DBLCLKS, LoadCursorW(nullptr, IDC_ARROW), CreateSolidBrush(kCalm)); }
};

} // namespace

TEST_F(SkinnedListsX11, ServerShowsTheHeadlessPictureAndTakesRealClicks)
{
    ORV_START_X_SERVER(server);
    // Running a harmless command first reports a missing tool here, not as a click that never
    // arrives.
    ASSERT_EQ(guitest::RunXProgram({"xdotool", "version"}, server.Name()), 0) << "xdotool is needed with Xvfb";
    LPCWSTR hostClass = HostClass();
    // Shared by both back ends so that the windows differ only in the display they were created
    // on.
    auto show = [&](Host& host, Lists& lists) {
        ASSERT_TRUE(host.CreateEx(0, hostClass, L"Skinned lists", WS_POPUP | WS_VISIBLE, kLeft, kTop, kW, kH, nullptr,
                                  nullptr));
        lists.Build(host, m_sheet->Dc());
        // The condition is never true, so messages are pumped for the whole interval and delayed
        // work can settle before the final repaint.
        guitest::PumpUntil([] { return false; }, 600);
        host.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    };

    // Captured in its own scope, so that the headless host and controls are gone before the
    // display is switched.
    Pixels expected;
    {
        Host host;
        auto lists = std::make_unique<Lists>();
        show(host, *lists);
        guitest::PumpPending();
        expected = Capture(host.m_hWnd);
        host.DestroyWindow();
        guitest::PumpPending();
    }
    ASSERT_EQ(expected.width, kW);

    ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::X11, server.Name()));
    {
        Host host;
        // Declared after the host, so the controls are destroyed before it if an assertion leaves
        // the scope early.
        auto lists = std::make_unique<Lists>();
        show(host, *lists);

        // The host's rectangle on the screen, with the same 300 by 240 size as the headless
        // capture.
        RECT area{kLeft, kTop, kLeft + kW, kTop + kH};
        int differing = 0;
        bool same = ServerShows(server.Name(), area, expected, ArtifactPath("skinned-lists-x11.png"), &differing);
        EXPECT_TRUE(same) << differing << " pixels of the server differ from the headless rendering";

        // A real click on the drop button opens the wrapped list under the face.
        CTTComboBox& combo = lists->combo;
        // The combo's face is 150 wide, from 20 to 170, so this point lies 10 pixels inside its
        // right edge, on the drop button.
        POINT button = ScreenOf(combo, 150 - 10, 10);
        // With --sync the click is sent only once the pointer has arrived.
        ASSERT_EQ(guitest::RunXProgram({"xdotool", "mousemove", "--sync", std::to_string(button.x),
                                        std::to_string(button.y), "click", "1"},
                                       server.Name()),
                  0);
        ASSERT_TRUE(guitest::PumpUntil([&] { return combo.GetDroppedState() != FALSE; }, 10000));
        // The list sits inside a clipping window, which sits inside the frame, so the frame is two
        // parents up.
        HWND frame = ::GetParent(::GetParent(combo.WrappedList()));
        EXPECT_TRUE(::IsWindowVisible(frame));
        guitest::PumpUntil([] { return false; }, 300);
        RECT dropped;
        ::GetWindowRect(frame, &dropped);
        // The picture reaches 4 pixels below the open list, which can extend past the host's
        // bottom edge.
        gui::WriteX11ScreenPng(server.Name(), RECT{kLeft, kTop, kLeft + kW, dropped.bottom + 4},
                               ArtifactPath("skinned-lists-x11-dropped.png"));
        // A second click chooses an item.
        POINT item{20, 3 * 16 + 8};
        ::ClientToScreen(combo.WrappedList(), &item);
        // Forgets the notifications from opening the list, so the check below sees only what the
        // choice sends.
        host.received.clear();
        ASSERT_EQ(guitest::RunXProgram({"xdotool", "mousemove", "--sync", std::to_string(item.x), std::to_string(item.y),
                                        "click", "1"},
                                       server.Name()),
                  0);
        // Rows are 16 high, so y = 3 * 16 + 8 = 56 is the middle of index 3. Both the selection
        // and the closing are awaited, since the checks below depend on them.
        ASSERT_TRUE(guitest::PumpUntil([&] { return combo.GetCurSel() == 3 && !combo.GetDroppedState(); }, 10000));
        bool told = false;
        // The low word is the control's id and the high word the notification code. The combo may
        // send other notifications too, so any match will do.
        for (const Received& r : host.Of(WM_COMMAND))
            told = told || (LOWORD(r.wParam) == 401 && HIWORD(r.wParam) == CBN_SELCHANGE);
        EXPECT_TRUE(told);
        EXPECT_FALSE(::IsWindowVisible(frame));

        // A press on the empty desktop closes an open skinned menu.
        CSkinMenu menu;
        menu.AppendItem(L"First", 700, 0, nullptr, SKINMENU_NOFLAGS);
        menu.AppendItem(L"Second", 701, 0, nullptr, SKINMENU_NOFLAGS);
        ASSERT_TRUE(menu.CreateMenuWindow(&host, 0, 0, 140, 10));
        // Opens at x = 60 + 300 + 20 = 380, to the right of the host, so the two do not overlap.
        menu.ShowAt(kLeft + kW + 20, kTop + 20, 0);
        guitest::PumpUntil([] { return false; }, 300);
        ASSERT_TRUE(menu.IsWindowVisible());
        ASSERT_EQ(guitest::RunXProgram({"xdotool", "mousemove", "--sync", "780", "580", "click", "1"}, server.Name()), 0);
        EXPECT_TRUE(guitest::PumpUntil([&] { return !menu.IsWindowVisible(); }, 10000));
        // A menu that kept the mouse capture after closing would go on taking the clicks meant for
        // other windows.
        EXPECT_EQ(::GetCapture(), nullptr);
        menu.DestroyWindow();
        // The controls go before their parent window, and the remaining messages are pumped before
        // the display changes.
        lists.reset();
        host.DestroyWindow();
        guitest::PumpPending();
    }
    EXPECT_TRUE(gui::SelectDisplay(gui::DisplayKind::Headless));
}

// The options page's task-count box: three items in a drop list made with room for many. It
// opens as tall as its items with no bar, showing all three from the first although the
// selection is the last, and a click on the middle item chooses it.
TEST_F(SkinnedListsX11, ThreeItemDropListOpensAsTallAsItsItems)
{
    ORV_START_X_SERVER(server);
    ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::X11, server.Name()));
    {
        Host host;
        ASSERT_TRUE(host.CreateEx(0, HostClass(), L"Tasks", WS_POPUP | WS_VISIBLE, kLeft, kTop, kW, kH, nullptr,
                                  nullptr));
        // The height of 160 includes the room for the open list, much more than three items need.
        // For a child window the menu argument carries the control id.
        HWND native = ::CreateWindowExW(0, L"ComboBox", L"",
                                        WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWN |
                                            CBS_OWNERDRAWVARIABLE | CBS_HASSTRINGS,
                                        20, 20, 80, 160, host.m_hWnd, reinterpret_cast<HMENU>(401), nullptr, nullptr);
        ASSERT_TRUE(native);
        CQXComboBox combo;
        // Attaches the class to the existing native window, so its messages reach CQXComboBox from
        // here on.
        ASSERT_TRUE(combo.SubclassWindow(native));
        combo.SetFont(CFont::FromHandle(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT))));
        // Skinned before it has items, as the options page does.
        ASSERT_TRUE(combo.SetSkinImage(m_sheet->Dc()));
        combo.ShowSelectionText();
        for (const wchar_t* item : {L"1", L"2", L"3"})
            combo.AddString(item);
        // Selects the last item, so a list that scrolled to its selection would show in the
        // top-index check.
        combo.SetCurSel(2);
        guitest::PumpUntil([] { return false; }, 300);

        CRect face;
        combo.GetWindowRect(&face);
        POINT button = ScreenOf(combo, face.Width() - 8, face.Height() / 2);
        ASSERT_EQ(guitest::RunXProgram({"xdotool", "mousemove", "--sync", std::to_string(button.x),
                                        std::to_string(button.y), "click", "1"},
                                       server.Name()),
                  0);
        ASSERT_TRUE(guitest::PumpUntil([&] { return combo.GetDroppedState() != FALSE; }, 10000));
        guitest::PumpUntil([] { return false; }, 300);
        HWND list = combo.WrappedList();
        ASSERT_NE(list, nullptr);
        HWND frame = ::GetParent(::GetParent(list));
        ASSERT_TRUE(::IsWindowVisible(frame));
        // placed and clip are in screen coordinates, the other two in client coordinates, so only
        // their sizes are comparable.
        CRect placed, inside, clip, listClient;
        ::GetWindowRect(frame, &placed);
        ::GetClientRect(frame, &inside);
        ::GetWindowRect(::GetParent(list), &clip);
        ::GetClientRect(list, &listClient);
        gui::WriteX11ScreenPng(server.Name(), RECT{kLeft, kTop, kLeft + kW, placed.bottom + 4},
                               ArtifactPath("skinned-drop-list-three-x11.png"));
        // Asked of the control, so the expected heights follow whatever item height it uses.
        const int itemHeight = combo.GetItemHeight(0);
        EXPECT_EQ(placed.Height(), 3 * itemHeight) << "the open list is not as tall as its three items";
        EXPECT_GE(listClient.Height(), 3 * itemHeight) << "the list has no room for its three items";
        // Equal widths mean the clipping window fills the frame from side to side.
        EXPECT_EQ(clip.Width(), inside.Width()) << "room was kept for a scroll bar";
        EXPECT_FALSE(::GetWindowLongPtrW(list, GWL_STYLE) & WS_VSCROLL) << "the list shows a scroll bar";
        EXPECT_EQ(::SendMessageW(list, LB_GETTOPINDEX, 0, 0), 0) << "the list opened scrolled away from the first";

        // The middle of the open list is "2".
        POINT middle{placed.left + placed.Width() / 3, placed.top + placed.Height() / 2};
        ASSERT_EQ(guitest::RunXProgram({"xdotool", "mousemove", "--sync", std::to_string(middle.x),
                                        std::to_string(middle.y), "click", "1"},
                                       server.Name()),
                  0);
        EXPECT_TRUE(guitest::PumpUntil([&] { return combo.GetCurSel() == 1 && !combo.GetDroppedState(); }, 10000));
        // Reports the index actually selected when the wait above runs out.
        EXPECT_EQ(combo.GetCurSel(), 1);
        combo.DestroyWindow();
        host.DestroyWindow();
        guitest::PumpPending();
    }
    EXPECT_TRUE(gui::SelectDisplay(gui::DisplayKind::Headless));
}
