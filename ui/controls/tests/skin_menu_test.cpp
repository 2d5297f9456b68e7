// The skinned popup menu: layout, keys, commands reaching the owner, closing, handing over
// to another menu, the submenu timer and the item pixels.
#include "controls_fixture.h"

using namespace controlstest;

namespace {


// An owner that counts the commands its routing sees.
class Owner : public CWnd {
public:
    BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) override
    {
        if (code == 0 && !info)
            commands.push_back(id);
        return CWnd::OnCmdMsg(id, code, extra, info);
    }
    std::vector<UINT> commands;
};

class CountingMenu : public CSkinMenu {
public:
    int beeps = 0;

protected:
    void KeyBeep() override { ++beeps; }
};

class CSkinMenuTest : public SkinnedTest {
protected:
    void SetUp() override
    {
        SkinnedTest::SetUp();
        ASSERT_TRUE(m_owner.CreateEx(0, AfxRegisterWndClass(0), L"Owner", WS_POPUP | WS_VISIBLE, 5, 5, 20, 20, nullptr,
                                     nullptr));
    }
    void TearDown() override
    {
        m_owner.DestroyWindow();
        SkinnedTest::TearDown();
    }
    // Ten items (100 to 109, 105 opens `sub`) and three separators.
    void Fill(CSkinMenu& menu, CSkinMenu* sub)
    {
        for (int i = 0; i < 10; ++i) {
            if (i == 3 || i == 6 || i == 8)
                menu.AppendItem(L"", 0, 0, nullptr, SKINMENU_SEPARATOR);
            UINT flags = i == 5 ? SKINMENU_SUBMENU : SKINMENU_NOFLAGS;
            menu.AppendItem(CString(L"Item &") + CString(std::to_wstring(i).c_str()), 100 + i, 0, i == 5 ? sub : nullptr,
                            flags);
        }
    }
    void Key(CWnd& menu, UINT vk)
    {
        MSG msg{menu.m_hWnd, WM_KEYDOWN, vk, 0, 0, {}};
        if (!AfxPreTranslateTree(&msg))
            menu.SendMessage(WM_KEYDOWN, vk, 0);
    }
    Owner m_owner;
};

} // namespace

TEST_F(CSkinMenuTest, LayoutAndPlacement)
{
    CSkinMenu sub;
    sub.AppendItem(L"Inner", 200, 0, nullptr, SKINMENU_NOFLAGS);
    CSkinMenu menu;
    Fill(menu, &sub);
    ASSERT_TRUE(menu.CreateMenuWindow(&m_owner, 0, 0, 160, 10));
    EXPECT_EQ(menu.GetMenuHeight(), 241);
    EXPECT_FALSE(menu.IsWindowVisible());
    menu.ShowAt(300, 400, 1);
    CRect r;
    menu.GetWindowRect(&r);
    EXPECT_EQ(r.left, 300);
    EXPECT_EQ(r.top, 400 - 241);
    EXPECT_EQ(r.Height(), 235);
    EXPECT_TRUE(menu.IsWindowVisible());
    EXPECT_TRUE(menu.IsCapturing());
    EXPECT_EQ(::GetCapture(), menu.m_hWnd);
    WCHAR name[32] = {};
    ::GetClassNameW(menu.m_hWnd, name, 32);
    EXPECT_STREQ(name, L"SkinMenuCtrl");
    // Items 20 high, separators 10, from y 2.
    CRect item;
    menu.FindItem(104)->button.GetWindowRect(&item);
    menu.ScreenToClient(&item);
    EXPECT_EQ(item, CRect(2, 2 + 4 * 20 + 10, 158, 2 + 5 * 20 + 10));
    menu.CloseMenu();
    EXPECT_FALSE(menu.IsWindowVisible());
}

TEST_F(CSkinMenuTest, KeysMoveEnterReachesTheOwnerOnceDisabledIsBlocked)
{
    CountingMenu sub;
    sub.AppendItem(L"Inner", 200, 0, nullptr, SKINMENU_NOFLAGS);
    CountingMenu menu;
    Fill(menu, &sub);
    ASSERT_TRUE(menu.CreateMenuWindow(&m_owner, 0, 0, 160, 10));
    ASSERT_TRUE(sub.CreateMenuWindow(&m_owner, 0, 0, 120, 10));
    menu.ShowAt(200, 200, 0);
    const std::vector<STRU_BUTTONINFO*>& items = menu.Items();
    // Up from none: the last; Down from the last: the first; separators skipped.
    Key(menu, VK_UP);
    EXPECT_EQ(menu.KeyboardIndex(), 12);
    EXPECT_EQ(::GetFocus(), items[12]->button.m_hWnd);
    Key(menu, VK_DOWN);
    EXPECT_EQ(menu.KeyboardIndex(), 0);
    Key(menu, VK_DOWN);
    Key(menu, VK_DOWN);
    Key(menu, VK_DOWN);
    EXPECT_EQ(menu.KeyboardIndex(), 4); // 3 is a separator
    EXPECT_EQ(::GetFocus(), items[4]->button.m_hWnd);
    Key(menu, VK_UP);
    EXPECT_EQ(menu.KeyboardIndex(), 2);
    EXPECT_EQ(menu.beeps, 6);
    Key(menu, VK_SPACE);
    EXPECT_EQ(menu.beeps, 7);

    // Enter: the owner's routing sees the command once; the menu closes.
    Key(menu, VK_RETURN);
    ASSERT_TRUE(PumpTranslated([&] { return !m_owner.commands.empty(); }, 5000));
    PumpTranslated([] { return false; }, 200);
    EXPECT_EQ(m_owner.commands, (std::vector<UINT>{102}));
    EXPECT_FALSE(menu.IsWindowVisible());

    // A disabled item's command is blocked and its press keeps the menu open.
    menu.ModifyItem(101, 0, L"", SKINMENU_DISABLED);
    menu.ShowAt(200, 200, 0);
    Key(menu, VK_DOWN); // from 2 to 4
    Key(menu, VK_UP);   // 2
    Key(menu, VK_UP);   // 1, the disabled one
    EXPECT_EQ(menu.KeyboardIndex(), 1);
    Key(menu, VK_RETURN);
    PumpTranslated([] { return false; }, 300);
    EXPECT_EQ(m_owner.commands.size(), 1u);
    EXPECT_TRUE(menu.IsWindowVisible());
    // Even a command sent for it stops at the menu.
    menu.SendMessage(WM_COMMAND, MAKEWPARAM(101, BN_CLICKED), reinterpret_cast<LPARAM>(items[1]->button.m_hWnd));
    EXPECT_EQ(m_owner.commands.size(), 1u);

    // Right on the submenu item opens the submenu beside it; Left there comes back.
    for (int i = 0; i < 4; ++i)
        Key(menu, VK_DOWN); // 2, 4, 5, 6
    ASSERT_EQ(menu.KeyboardIndex(), 6);
    ASSERT_EQ(items[6]->id, 105u);
    Key(menu, VK_RIGHT);
    ASSERT_TRUE(PumpTranslated([&] { return sub.IsWindowVisible() != FALSE; }, 5000));
    EXPECT_EQ(sub.ParentMenu(), &menu);
    CRect itemRect, subRect, subClient;
    items[6]->button.GetWindowRect(&itemRect);
    sub.GetWindowRect(&subRect);
    sub.GetClientRect(&subClient);
    EXPECT_EQ(subRect.TopLeft(), skinmenu::SubmenuOrigin(itemRect, subClient.Width(), subClient.Height(),
                                                         GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)));
    sub.SetFocus();
    Key(sub, VK_DOWN);
    Key(sub, VK_LEFT);
    EXPECT_FALSE(sub.IsWindowVisible());
    EXPECT_EQ(sub.KeyboardIndex(), -1);
    EXPECT_EQ(::GetFocus(), menu.m_hWnd);
    Key(menu, VK_ESCAPE);
    EXPECT_FALSE(menu.IsWindowVisible());
    EXPECT_NE(::GetCapture(), menu.m_hWnd);
}

TEST_F(CSkinMenuTest, SubmenuOpensOnTheThirdTick)
{
    CSkinMenu sub;
    sub.AppendItem(L"Inner", 200, 0, nullptr, SKINMENU_NOFLAGS);
    CSkinMenu menu;
    Fill(menu, &sub);
    ASSERT_TRUE(menu.CreateMenuWindow(&m_owner, 0, 0, 160, 10));
    ASSERT_TRUE(sub.CreateMenuWindow(&m_owner, 0, 0, 120, 10));
    menu.ShowAt(200, 200, 0);
    CSkinMenuButton& b = menu.FindItem(105)->button;
    b.m_hover = true;
    b.SendMessage(WM_TIMER, CSkinMenuButton::kSubmenuTimer);
    b.SendMessage(WM_TIMER, CSkinMenuButton::kSubmenuTimer);
    EXPECT_FALSE(sub.IsWindowVisible());
    b.SendMessage(WM_TIMER, CSkinMenuButton::kSubmenuTimer);
    EXPECT_TRUE(sub.IsWindowVisible());
    b.m_hover = false;
    b.SendMessage(WM_TIMER, CSkinMenuButton::kSubmenuTimer);
    EXPECT_FALSE(sub.IsWindowVisible());
    EXPECT_EQ(b.m_ticks, 0);
    menu.CloseMenu();
}

TEST_F(CSkinMenuTest, PressOutsideClosesWithoutCommandAndAnotherMenuTakesOver)
{
    CSkinMenu first;
    Fill(first, nullptr);
    CSkinMenu second;
    second.AppendItem(L"Other", 300, 0, nullptr, SKINMENU_NOFLAGS);
    ASSERT_TRUE(first.CreateMenuWindow(&m_owner, 0, 0, 160, 10));
    ASSERT_TRUE(second.CreateMenuWindow(&m_owner, 0, 0, 160, 10));

    first.ShowAt(200, 200, 0);
    POINT outside{900, 700};
    gui::InjectMouseMove(outside);
    gui::InjectMouseButton(outside, gui::MouseButton::Left, true);
    gui::InjectMouseButton(outside, gui::MouseButton::Left, false);
    ASSERT_TRUE(PumpTranslated([&] { return !first.IsWindowVisible(); }, 5000));
    EXPECT_FALSE(first.IsCapturing());
    EXPECT_TRUE(m_owner.commands.empty());

    // Over the menu the items get the mouse; a click on one is its command.
    first.ShowAt(200, 200, 0);
    CRect item;
    first.FindItem(101)->button.GetWindowRect(&item);
    POINT on = item.CenterPoint();
    gui::InjectMouseMove(on);
    ASSERT_TRUE(PumpTranslated([&] { return !first.IsCapturing(); }, 5000));
    gui::InjectMouseButton(on, gui::MouseButton::Left, true);
    gui::InjectMouseButton(on, gui::MouseButton::Left, false);
    ASSERT_TRUE(PumpTranslated([&] { return !m_owner.commands.empty(); }, 5000));
    EXPECT_EQ(m_owner.commands, (std::vector<UINT>{101}));
    EXPECT_FALSE(first.IsWindowVisible());

    // Two open menus: moving onto the other hands over to it.
    first.ShowAt(200, 200, 0);
    second.ShowAt(600, 200, 0);
    ASSERT_EQ(::GetCapture(), second.m_hWnd);
    gui::InjectMouseMove(POINT{250, 230});
    ASSERT_TRUE(PumpTranslated([&] { return !second.IsWindowVisible(); }, 5000));
    EXPECT_TRUE(first.IsWindowVisible());
    EXPECT_FALSE(first.IsCapturing());
    EXPECT_NE(::GetCapture(), second.m_hWnd);
    first.CloseMenu();
}

TEST_F(CSkinMenuTest, DestroyingTheOwnerWithTheMenuOpen)
{
    auto* menu = new CSkinMenu;
    Fill(*menu, nullptr);
    ASSERT_TRUE(menu->CreateMenuWindow(&m_owner, 0, 0, 160, 10));
    menu->ShowAt(200, 200, 0);
    HWND window = menu->m_hWnd;
    m_owner.DestroyWindow();
    EXPECT_FALSE(::IsWindow(window));
    EXPECT_EQ(::GetCapture(), nullptr);
    delete menu;
}

TEST_F(CSkinMenuTest, ItemPixels)
{
    // Pictures from a sheet area with content; a disabled item draws from 32 px to the left.
    const int px = 96, py = 0;
    CSkinMenu menu;
    menu.SetImageSource(m_sheet->Dc());
    menu.AppendItem(L"Open", 100, 1, nullptr, SKINMENU_NOFLAGS, L"", px, py);
    menu.AppendItem(L"", 0, 0, nullptr, SKINMENU_SEPARATOR);
    menu.AppendItem(L"Gone", 101, 1, nullptr, SKINMENU_DISABLED, L"", px, py);
    menu.AppendItem(L"Hover", 102, 0, nullptr, SKINMENU_NOFLAGS);
    ASSERT_TRUE(menu.CreateMenuWindow(&m_owner, 0, 0, 160, 10));
    menu.ShowAt(100, 100, 0);
    menu.FindItem(102)->button.m_hover = true;
    menu.FindItem(102)->button.Invalidate(FALSE);
    ReleaseCapture();
    guitest::PumpPending();
    Pixels got = Capture(menu.m_hWnd);
    auto colour = [](LPCWSTR section, LPCWSTR key) {
        COLORREF c = SkinColour(section, key);
        return 0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
    };
    uint32_t left = colour(L"SKINMENU", L"LeftBack"), right = colour(L"SKINMENU", L"RightBack");
    uint32_t lineTop = colour(L"SKINMENU", L"LineTop"), lineBottom = colour(L"SKINMENU", L"LineBotm");
    // The frame in "Widget", the band and its line at 24 (item x, so menu x + 2).
    EXPECT_TRUE(Near(got.At(0, 50), colour(L"SKINMENU", L"Widget")));
    EXPECT_TRUE(Near(got.At(2 + 24, 22 + 1), lineTop));
    EXPECT_TRUE(Near(got.At(2 + 25, 22 + 1), right));
    EXPECT_TRUE(Near(got.At(2 + 23, 22 + 1), left));
    // Separator (item 2, y 22 to 32): lines from x 30 at 4 and 5.
    EXPECT_TRUE(Near(got.At(2 + 30, 22 + 4), lineTop));
    EXPECT_TRUE(Near(got.At(2 + 30, 22 + 5), lineBottom));
    EXPECT_TRUE(Near(got.At(2 + 29, 22 + 4), right));
    EXPECT_TRUE(Near(got.At(2 + 10, 22 + 4), left));
    // Hovered item (y 52 to 72): all "OverBg".
    EXPECT_TRUE(Near(got.At(2 + 5, 52 + 2), colour(L"SKINMENU", L"OverBg")));
    EXPECT_TRUE(Near(got.At(2 + 100, 52 + 2), colour(L"SKINMENU", L"OverBg")));
    // Pictures 32 x 32 at (-5, -5): the normal item from (px, py), the disabled one from px - 32.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 24; ++x) {
            uint32_t normal = Over(m_sheetPixels.At(px + x + 5, py + y + 5), left);
            uint32_t disabled = Over(m_sheetPixels.At(px - 32 + x + 5, py + y + 5), left);
            ASSERT_TRUE(Near(got.At(2 + x, 2 + y), normal)) << x << "," << y;
            ASSERT_TRUE(Near(got.At(2 + x, 32 + y), disabled)) << x << "," << y;
        }
    // Texts from x 28: the disabled one no darker than "DisTextColor ".
    auto darkest = [&](int top) {
        int d = 255;
        for (int y = top; y < top + 20; ++y)
            for (int x = 2 + 28; x < 2 + 80; ++x)
                d = std::min<int>(d, (got.At(x, y) >> 8) & 0xFF);
        return d;
    };
    EXPECT_LT(darkest(2), 100);
    EXPECT_GE(darkest(32), 148);
    EXPECT_LE(darkest(32), 160);
    menu.CloseMenu();
}
