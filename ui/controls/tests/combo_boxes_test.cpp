// Both skinned combo boxes: face pixels in every look, list item colours, the wrapped list
// placed under the face, clicks, the wheel and the disabled look.
#include "controls_fixture.h"

using namespace controlstest;

namespace {


constexpr int kFaceW = 120;

// Turns a COLORREF, which has red in its lowest byte, into the 0xAARRGGBB order of the pictures:
// RGB(0x12, 0x34, 0x56) is stored as 0x00563412 and becomes 0xFF123456.
uint32_t Opaque(COLORREF c)
{
    return 0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}
constexpr int kFaceH = 24; // the face is 22 high: the button's 20 rows fit 1:1

// Builds either kind of combo box with a face of known size and checks single face pixels. Each
// expected pixel is a piece of the sheet over the flat background colour of the look in question.
class ComboTest : public SkinnedTest {
protected:
    template <class Box>
    void Make(Box& box, int items, int x = 30, int y = 30)
    {
        // For a drop-down combo the height given to Create includes the list; the face gets its
        // own height from SetItemHeight(-1) below.
        ASSERT_TRUE(box.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST, CRect(x, y, x + kFaceW, y + 200),
                               &m_host, 301));
        box.SetFont(CFont::FromHandle(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT))));
        for (int i = 0; i < items; ++i) {
            box.AddString(CString(L"Choice ") + CString(std::to_wstring(i).c_str()));
            // The tests find items by this height: the middle of item n lies at n * 16 + 8 in an
            // unscrolled list.
            box.SetItemHeight(i, 16);
        }
        // The height set here is that of the selection field, 24 - 6 = 18. The box adds 6 around
        // it, and the check below makes sure the face really came out 24 high.
        box.SetItemHeight(-1, kFaceH - 6);
        CRect r;
        box.GetWindowRect(&r);
        ASSERT_EQ(r.Height(), kFaceH);
    }
    // The face pixel at (x, y) of a combo at host (bx, by): `piece` at (px, py) over `background`.
    ::testing::AssertionResult FaceAt(const Pixels& got, int bx, int by, int x, int y, const SkinRect& piece, int px,
                                      int py, COLORREF background)
    {
        // (px, py) counts from the piece's corner and (x, y) from the combo's, so a piece can be
        // checked wherever the face puts it.
        uint32_t expected = Over(m_sheetPixels.At(piece.left + px, piece.top + py), Opaque(background));
        uint32_t g = got.At(bx + x, by + y);
        if (Near(g, expected))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << std::hex << "got " << g << ", expected " << expected << " at " << std::dec
                                             << x << "," << y;
    }
    COLORREF Colour(LPCWSTR key) const { return SkinColour(L"COMBOBOX", key); }
    POINT FaceScreen(CWnd& box, int x, int y) const { return ScreenOf(box, x, y); }
};

} // namespace

// A box of the drop-down list type, as dialog templates make it (the upload dialog's
// category list): a press on its text opens the list and the list stays open after the
// release (the native box's own toggle must not close it again); the box has the focus.
TEST_F(ComboTest, CQXComboBoxPressOnTheTextOfADropDownListOpensIt)
{
    // Created as a plain Windows combo and taken over afterwards, which is how a control from a
    // dialog template gets its class. The owner-drawn style needs CBS_HASSTRINGS for the box to
    // keep the texts itself.
    HWND native = ::CreateWindowExW(0, L"ComboBox", L"",
                                    WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED |
                                        CBS_HASSTRINGS,
                                    30, 30, kFaceW, 200, m_host.m_hWnd, reinterpret_cast<HMENU>(301), nullptr, nullptr);
    ASSERT_TRUE(native);
    CQXComboBox box;
    ASSERT_TRUE(box.SubclassWindow(native));
    box.SetFont(CFont::FromHandle(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT))));
    for (int i = 0; i < 5; ++i)
        box.AddString(CString(L"Choice ") + CString(std::to_wstring(i).c_str()));
    ASSERT_TRUE(box.SetSkinImage(m_sheet->Dc()));
    box.SetCurSel(1);
    // x 40 is well inside the text part; the button takes up only the last 20 or so of the 120
    // columns.
    POINT text = FaceScreen(box, 40, 8);
    gui::InjectMouseMove(text);
    gui::InjectMouseButton(text, gui::MouseButton::Left, true);
    gui::InjectMouseButton(text, gui::MouseButton::Left, false);
    ASSERT_TRUE(guitest::PumpUntil([&] { return box.GetDroppedState() != FALSE; }, 5000));
    // Opening is not enough: a toggle on the release would close the list a moment later, so the
    // test goes on pumping before it looks again.
    guitest::PumpUntil([] { return false; }, 200);
    EXPECT_TRUE(box.GetDroppedState()) << "the list closed again";
    EXPECT_EQ(::GetFocus(), box.m_hWnd);
    EXPECT_FALSE(box.IsPressed());
    box.ShowDropDown(FALSE);
    guitest::PumpPending();
    // Opening and closing the list without choosing keeps the selection.
    EXPECT_EQ(box.GetCurSel(), 1);
    box.DestroyWindow();
}

TEST_F(ComboTest, CQXComboBoxFaceInEveryLook)
{
    CQXComboBox box;
    Make(box, 5);
    // Without a picture nothing is painted and nothing wrapped.
    box.ShowDropDown(TRUE);
    box.ShowDropDown(FALSE);
    EXPECT_EQ(box.WrappedList(), nullptr);
    ASSERT_TRUE(box.SetSkinImage(m_sheet->Dc()));
    // A null DC is refused, and the list wrapped by the call before stays wrapped.
    EXPECT_FALSE(box.SetSkinImage(nullptr));
    EXPECT_NE(box.WrappedList(), nullptr);
    // With nothing selected no text can lie on the points that are sampled.
    box.SetCurSel(-1);

    // The sheet pieces and the colour key that belong together in one look of the face.
    struct Look {
        const char* left;
        const char* top;
        const char* button;
        LPCWSTR background;
    };
    // Samples a few points where the parts must lie on a face of 120 x 22. The middle, (60, 11),
    // shows only the background. The button starts at column 100 and one row down, so face row 11
    // is row 10 of its picture.
    auto check = [&](const Look& look, const char* what) {
        Pixels got = Render();
        int w = kFaceW, h = kFaceH - 2;
        COLORREF bg = Colour(look.background);
        EXPECT_TRUE(Near(got.At(30 + w / 2, 30 + h / 2), Opaque(bg))) << what << " background";
        EXPECT_TRUE(FaceAt(got, 30, 30, 0, 5, Rect("ComboBox", look.left), 0, 5, bg)) << what << " left line";
        EXPECT_TRUE(FaceAt(got, 30, 30, 1, 7, Rect("ComboBox", look.left), 1, 7, bg)) << what << " left line";
        EXPECT_TRUE(FaceAt(got, 30, 30, w / 2, 0, Rect("ComboBox", look.top), 10, 0, bg)) << what << " top line";
        EXPECT_TRUE(FaceAt(got, 30, 30, w - 20, 11, Rect("ComboBox", look.button), 0, 10, bg)) << what << " button";
    };
    check({"LeftLine_Normal", "TopLine_Normal", "Btn_Normal", L"StaCtrlEnaBackground"}, "normal");
    gui::InjectMouseMove(FaceScreen(box, 40, 10));
    ASSERT_TRUE(guitest::PumpUntil([&] { return box.IsHovered(); }, 5000));
    check({"LeftLine_Movein", "TopLine_Movein", "Btn_Movin", L"StaMouseMoveBackGround"}, "hover");
    // The hover has to be over before the disabled look is checked, so the test waits for the box
    // to notice that the mouse has left.
    gui::InjectMouseMove(POINT{2, 2});
    ASSERT_TRUE(guitest::PumpUntil([&] { return !box.IsHovered(); }, 5000));
    box.SetDisabledLook(true);
    check({"LeftLine_Disable", "TopLine_Disable", "Btn_Disable", L"StaCtrlDisBackground"}, "disabled");
    // With the disabled look a click closes the list and nothing else happens.
    POINT button = FaceScreen(box, kFaceW - 10, 10);
    gui::InjectMouseMove(button);
    gui::InjectMouseButton(button, gui::MouseButton::Left, true);
    gui::InjectMouseButton(button, gui::MouseButton::Left, false);
    // Nothing is expected to happen, so the full 200 ms are given for a wrong press or list to
    // appear.
    guitest::PumpUntil([] { return false; }, 200);
    EXPECT_FALSE(box.IsPressed());
    EXPECT_FALSE(box.GetDroppedState());
    box.SetDisabledLook(false);
    // A press elsewhere first, so that the next one is no double click.
    POINT elsewhere{kHostX + 400, kHostY + 300};
    gui::InjectMouseMove(elsewhere);
    gui::InjectMouseButton(elsewhere, gui::MouseButton::Left, true);
    gui::InjectMouseButton(elsewhere, gui::MouseButton::Left, false);
    gui::InjectMouseMove(button);

    // Pressed: "Btn_Pressed" 20 wide from w - 21.
    gui::InjectMouseButton(button, gui::MouseButton::Left, true);
    ASSERT_TRUE(guitest::PumpUntil([&] { return box.IsPressed(); }, 5000));
    {
        Pixels got = Render();
        // The open list holds the mouse, so the hover may or may not have lasted. The background
        // is therefore chosen by the box's own state after the picture was taken.
        EXPECT_TRUE(FaceAt(got, 30, 30, kFaceW - 21, 11, Rect("ComboBox", "Btn_Pressed"), 0, 10,
                           Colour(box.IsHovered() ? L"StaMouseMoveBackGround" : L"StaCtrlEnaBackground")));
    }
    // The press opened the list, which holds the mouse: closing it ends the pressed look.
    gui::InjectMouseButton(button, gui::MouseButton::Left, false);
    guitest::PumpPending();
    box.ShowDropDown(FALSE);
    EXPECT_TRUE(guitest::PumpUntil([&] { return !box.IsPressed(); }, 5000));
}

TEST_F(ComboTest, CQXComboBoxSelectionTextLeftOfTheButton)
{
    CQXComboBox box;
    Make(box, 5);
    ASSERT_TRUE(box.SetSkinImage(m_sheet->Dc()));
    // The text of the selection is painted on the face only after this call.
    box.ShowSelectionText();
    // The face text takes the highlight text colour, which this skin has white like the face;
    // the disabled look's grey shows.
    box.SetDisabledLook(true);
    box.SetCurSel(-1);
    // The same face without a selection. Whatever differs in the second picture is the text, so
    // neither its font nor its shape needs to be known.
    Pixels empty = Render();
    box.SetCurSel(1);
    Pixels shown = Render();
    // Text appears from x 6 and never over the button.
    int changedLeft = 0, changedButton = 0;
    // Counts changes where none may be: left of column 6 and from column 100 on, where the button
    // lies.
    for (int y = 0; y < kFaceH - 2; ++y)
        for (int x = 0; x < kFaceW; ++x) {
            bool changed = !Near(empty.At(30 + x, 30 + y), shown.At(30 + x, 30 + y));
            if (changed && x >= kFaceW - 20)
                ++changedButton;
            if (changed && x < 6)
                ++changedLeft;
        }
    EXPECT_EQ(changedButton, 0);
    EXPECT_EQ(changedLeft, 0);
    int changedText = 0;
    for (int y = 3; y < kFaceH - 2; ++y)
        for (int x = 6; x < kFaceW - 20; ++x)
            changedText += !Near(empty.At(30 + x, 30 + y), shown.At(30 + x, 30 + y));
    // More than a handful of pixels must change, so that a few stray differences do not pass for
    // text.
    EXPECT_GT(changedText, 20);
    // Icons are the box's: replacing one destroys the old.
    HICON first = CopyIcon(LoadIconW(nullptr, IDI_APPLICATION));
    HICON second = CopyIcon(LoadIconW(nullptr, IDI_APPLICATION));
    box.SetItemIcon(1, first);
    box.SetItemIcon(1, second);
    ICONINFO info{};
    // GetIconInfo fails for a handle that is gone, which shows that the first icon was destroyed
    // when the second took its place. ClearItemIcons must do the same to the second.
    EXPECT_FALSE(GetIconInfo(first, &info));
    box.ClearItemIcons();
    EXPECT_FALSE(GetIconInfo(second, &info));
}

TEST_F(ComboTest, CTTComboBoxOpensItsWrappedListUnderTheFaceAndSelects)
{
    CTTComboBox box;
    Make(box, 30);
    // Without a picture the call returns 0 and the list is left unwrapped.
    EXPECT_EQ(box.SetSkinImage(nullptr), 0);
    EXPECT_EQ(box.WrappedList(), nullptr);
    ASSERT_EQ(box.SetSkinImage(m_sheet->Dc()), 1);
    ASSERT_NE(box.WrappedList(), nullptr);
    // The wrapped list sits two levels below its frame. The frame is the window that is placed,
    // shown and hidden, so the checks on place and visibility use it.
    HWND frame = ::GetParent(::GetParent(box.WrappedList()));
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(::IsWindowVisible(frame));
    box.SetCurSel(2);

    POINT button = FaceScreen(box, kFaceW - 10, 10);
    gui::InjectMouseMove(button);
    gui::InjectMouseButton(button, gui::MouseButton::Left, true);
    gui::InjectMouseButton(button, gui::MouseButton::Left, false);
    ASSERT_TRUE(guitest::PumpUntil([&] { return box.GetDroppedState() != FALSE; }, 5000));
    guitest::PumpPending();
    EXPECT_TRUE(::IsWindowVisible(frame));
    CRect face, dropped, placed;
    box.GetWindowRect(&face);
    box.GetDroppedControlRect(&dropped);
    ::GetWindowRect(frame, &placed);
    EXPECT_EQ(placed.left, face.left);
    EXPECT_EQ(placed.top, face.bottom);
    EXPECT_EQ(placed.Width(), dropped.Width());
    // DropHeight gets the item height, the number of items and the height the native list would
    // have. The result has to be whole rows, so that no item is cut at the bottom.
    EXPECT_EQ(placed.Height(), combo_geometry::DropHeight(16, 30, dropped.Height()));
    EXPECT_EQ(placed.Height() % 16, 0);

    // The list's items in their colours: the selected one highlighted.
    {
        Pixels list = Capture(frame);
        // The middle of item 2, at 2 * 16 + 8 = 40 in the list. The picture is of the frame, so
        // the point has to be converted first.
        POINT inList{10, 2 * 16 + 8};
        ::MapWindowPoints(box.WrappedList(), frame, &inList, 1);
        COLORREF hi = Colour(L"BackgroundHightlight");
        EXPECT_TRUE(Near(list.At(inList.x + 60, inList.y), Opaque(hi)));
        // One row higher is item 1, which is not selected and stays white.
        EXPECT_TRUE(Near(list.At(inList.x + 60, inList.y - 16), 0xFFFFFFFFu));
        EXPECT_EQ(box.LastDrawnSelection(), 2);
    }

    // A click on an item selects it and tells the parent.
    m_host.received.clear();
    // Item 4 of the unscrolled list, at 4 * 16 + 8 = 72.
    POINT item{10, 4 * 16 + 8};
    ::ClientToScreen(box.WrappedList(), &item);
    gui::InjectMouseMove(item);
    gui::InjectMouseButton(item, gui::MouseButton::Left, true);
    gui::InjectMouseButton(item, gui::MouseButton::Left, false);
    ASSERT_TRUE(guitest::PumpUntil([&] { return !box.GetDroppedState(); }, 5000));
    guitest::PumpPending();
    EXPECT_EQ(box.GetCurSel(), 4);
    bool told = false;
    // The parent may get other combo notices for the same click, so the selection change is
    // searched for and not expected at a fixed place.
    for (const Received& r : m_host.Of(WM_COMMAND))
        told = told || (LOWORD(r.wParam) == 301 && HIWORD(r.wParam) == CBN_SELCHANGE);
    EXPECT_TRUE(told);
    EXPECT_FALSE(::IsWindowVisible(frame));
    // Besides the usual notices the parent gets the box's own message when the list closes.
    EXPECT_FALSE(m_host.Of(WM_TTCOMBO_CLOSEUP).empty());
}

TEST_F(ComboTest, CTTComboBoxWheelStepsAndNotifies)
{
    CTTComboBox box;
    Make(box, 5);
    ASSERT_EQ(box.SetSkinImage(m_sheet->Dc()), 1);
    box.SetCurSel(1);
    // Counts all selection notices since the record was cleared. It is not cleared again, so the
    // expected numbers below are running totals.
    auto selChanges = [&] {
        int n = 0;
        for (const Received& r : m_host.Of(WM_COMMAND))
            n += HIWORD(r.wParam) == CBN_SELCHANGE;
        return n;
    };
    POINT over = FaceScreen(box, kFaceW - 10, 10);
    // The mouse is put over the box first, so that the wheel is turned above it.
    gui::InjectMouseMove(over);
    m_host.received.clear();
    gui::InjectMouseWheel(over, -WHEEL_DELTA);
    // PumpTranslated lets the windows look at each message in PreTranslateMessage before it is
    // dispatched, which the plain pump does not do.
    ASSERT_TRUE(PumpTranslated([&] { return box.GetCurSel() == 2; }));
    EXPECT_EQ(selChanges(), 1);
    gui::InjectMouseWheel(over, WHEEL_DELTA);
    ASSERT_TRUE(PumpTranslated([&] { return box.GetCurSel() == 1; }));
    EXPECT_EQ(selChanges(), 2);
    // Fine steps add up to a notch.
    for (int i = 0; i < 3; ++i)
        gui::InjectMouseWheel(over, -40);
    // Three steps of 40 make 120, one WHEEL_DELTA: the selection moves once and the parent is told
    // once, not three times.
    ASSERT_TRUE(PumpTranslated([&] { return box.GetCurSel() == 2; }));
    EXPECT_EQ(selChanges(), 3);
    // Down on the last item keeps it.
    box.SetCurSel(4);
    // The selection was set to the last item by the program, which sends no notice, and the wheel
    // cannot go further. The total therefore stays at 3.
    gui::InjectMouseWheel(over, -WHEEL_DELTA);
    PumpTranslated([] { return false; }, 300);
    EXPECT_EQ(box.GetCurSel(), 4);
    EXPECT_EQ(selChanges(), 3);
}

TEST_F(ComboTest, CTTComboBoxDisabledLookIgnoresClicksAndKeys)
{
    CTTComboBox box;
    Make(box, 5);
    ASSERT_EQ(box.SetSkinImage(m_sheet->Dc()), 1);
    box.SetCurSel(1);
    box.SetDisabledLook(true);
    // The edit inside the box follows the disabled look.
    EXPECT_FALSE(box.InnerEdit().IsEnabledLook());
    POINT button = FaceScreen(box, kFaceW - 10, 10);
    gui::InjectMouseMove(button);
    gui::InjectMouseButton(button, gui::MouseButton::Left, true);
    gui::InjectMouseButton(button, gui::MouseButton::Left, false);
    PumpTranslated([] { return false; }, 300);
    EXPECT_FALSE(box.IsPressed());
    EXPECT_FALSE(box.GetDroppedState());
    // The key is posted and not sent, so that it passes through the message loop and
    // PreTranslateMessage as a real one would.
    box.PostMessage(WM_KEYDOWN, VK_DOWN, 0);
    PumpTranslated([] { return false; }, 300);
    EXPECT_EQ(box.GetCurSel(), 1);
    {
        Pixels got = Render();
        EXPECT_TRUE(FaceAt(got, 30, 30, kFaceW - 20, 11, Rect("ComboBox", "Btn_Disable"), 0, 10,
                           Colour(L"StaCtrlDisBackground")));
    }
    box.SetDisabledLook(false);
    // The same key now works. That shows it does reach the box, and that the look alone held it
    // back before.
    box.PostMessage(WM_KEYDOWN, VK_DOWN, 0);
    PumpTranslated([&] { return box.GetCurSel() == 2; }, 3000);
    EXPECT_EQ(box.GetCurSel(), 2);
    // Pressed look of this box: 19 wide from w - 20.
    gui::InjectMouseButton(button, gui::MouseButton::Left, true);
    ASSERT_TRUE(PumpTranslated([&] { return box.IsPressed(); }, 5000));
    {
        Pixels got = Render();
        // As the open list may end the hover, the background again follows the box's state.
        EXPECT_TRUE(FaceAt(got, 30, 30, kFaceW - 20, 11, Rect("ComboBox", "Btn_Pressed"), 0, 10,
                           Colour(box.IsHovered() ? L"StaMouseMoveBackGround" : L"StaCtrlEnaBackground")));
    }
    gui::InjectMouseButton(button, gui::MouseButton::Left, false);
    guitest::PumpPending();
    // Closing the list has to end the pressed look, as the list was opened by this press.
    box.ShowDropDown(FALSE);
    EXPECT_TRUE(PumpTranslated([&] { return !box.IsPressed(); }, 5000));
}

TEST_F(ComboTest, DestroyingABoxWithItsListDroppedLeavesNothing)
{
    // Made with new so that the test decides when the window goes and when the object goes; here
    // the window goes first, with its list still open.
    auto* box = new CTTComboBox;
    Make(*box, 8);
    ASSERT_EQ(box->SetSkinImage(m_sheet->Dc()), 1);
    // The handles are kept aside now, because the box cannot be asked for them once it is gone.
    HWND list = box->WrappedList();
    HWND frame = ::GetParent(::GetParent(list));
    box->ShowDropDown(TRUE);
    guitest::PumpPending();
    ASSERT_TRUE(box->GetDroppedState());
    box->DestroyWindow();
    delete box;
    EXPECT_FALSE(::IsWindow(list));
    EXPECT_FALSE(::IsWindow(frame));
    // An open list holds the mouse capture; if it stayed behind, later clicks would go to the
    // wrong window.
    EXPECT_EQ(::GetCapture(), nullptr);

    auto* qx = new CQXComboBox;
    Make(*qx, 8);
    ASSERT_TRUE(qx->SetSkinImage(m_sheet->Dc()));
    list = qx->WrappedList();
    frame = ::GetParent(::GetParent(list));
    qx->ShowDropDown(TRUE);
    guitest::PumpPending();
    // The other way for a box to go: the parent is destroyed and takes the box's window with it,
    // and the object is deleted only afterwards. TearDown copes with a host that is already gone.
    m_host.DestroyWindow();
    delete qx;
    EXPECT_FALSE(::IsWindow(list));
    EXPECT_FALSE(::IsWindow(frame));
}
