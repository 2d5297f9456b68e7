// The list's answers to the mouse, keys, wheel and drops, injected into a real list whose
// parent records what it is told.
#include "file_list_fixture.h"

#include "gui/commctrl.h"
#include "gui/input.h"

namespace filelisttest {
namespace {

// Injects input into the list of the base fixture and checks the outcome on the cards, in the
// queue and in the parent's record. Mouse input goes through Send and its helpers, keys through
// Key, and both are handled before the call returns. Messages the list posts arrive only once the
// queue is pumped, which Messages does. Points are worked out from the cards' current rectangles,
// so they follow scrolling and reordering.
class FileListInput : public ListTest {
protected:
    // Clears the record at the end, so that a test sees only what its own input causes.
    void AddConversions(int count)
    {
        for (int i = 0; i < count; ++i)
            Add(TASK_CONVERT, TC_NONE);
        ClearMessages();
    }
    // Goes straight to the list, past any dialog key handling. A modifier needs its WM_KEYUP as
    // well, or it would still count as held for the clicks that follow.
    void Key(UINT message, UINT key) { m_list.SendMessage(message, key, 0); }
    std::wstring TooltipText()
    {
        CToolTipCtrl* tip = m_list.Tooltip();
        // A marker of its own keeps a missing tooltip apart from one with an empty text.
        if (!tip)
            return L"<none>";
        wchar_t text[128] = {};
        // The tool is identified by the list's window and the id 1; the text is written to the
        // buffer given here, at most 128 characters.
        TOOLINFOW info{sizeof info, 0, m_list.m_hWnd, 1, {}, nullptr, text, 0, nullptr};
        tip->SendMessage(TTM_GETTEXTW, 128, reinterpret_cast<LPARAM>(&info));
        return text;
    }
};

TEST_F(FileListInput, PlainClicksSelectOneCardAndASecondClickUnselectsIt)
{
    AddConversions(3);
    Click(OnCard(1));
    EXPECT_EQ(Selected(), (std::vector<int>{1}));
    // Press and release together give exactly one message. Its lParam is 0 although card 1 was
    // clicked.
    EXPECT_EQ(Messages(WM_LIST_ACTION), (std::vector<Posted>{{WM_LIST_ACTION, 7, 0}}));
    Click(OnCard(1));
    EXPECT_TRUE(Selected().empty());
    m_list.SelectAll();
    Click(OnCard(2)); // a plain click on one of several selected cards leaves none selected
    EXPECT_TRUE(Selected().empty());
}

TEST_F(FileListInput, ControlClicksAddAndShiftClickSelectsFromTheAnchor)
{
    AddConversions(5);
    Click(OnCard(1)); // the anchor
    Key(WM_KEYDOWN, VK_CONTROL);
    Click(OnCard(3));
    Click(OnCard(4));
    Key(WM_KEYUP, VK_CONTROL);
    EXPECT_EQ(Selected(), (std::vector<int>{1, 3, 4}));
    Key(WM_KEYDOWN, VK_SHIFT);
    Click(OnCard(2));
    Key(WM_KEYUP, VK_SHIFT);
    // Control clicks leave the anchor on card 1, so the range is 1 to 2. Cards 3 and 4 drop out
    // because the shift click replaces the selection.
    EXPECT_EQ(Selected(), (std::vector<int>{1, 2}));
}

TEST_F(FileListInput, OnePixelOfMovementStartsADragThatMovesTheCard)
{
    AddConversions(5);
    const POINT from = OnCard(0);
    Press(from);
    Move(POINT{from.x, from.y + 1});
    EXPECT_TRUE(m_list.IsDragging());
    // Also passes when no drag window exists; if there is one, it has to be visible.
    EXPECT_TRUE(::IsWindowVisible(CImageDragWrapper::DragWindow()) || !CImageDragWrapper::DragWindow());
    Move(OnCard(3));
    Release(OnCard(3));
    EXPECT_FALSE(m_list.IsDragging());
    EXPECT_EQ(Card(3).strTitle, L"clip0.mp4");
    EXPECT_EQ(Card(0).strTitle, L"clip1.mp4");
    // Task 9001 moves from the first place to the fourth and the three it passed move up by one.
    // The queue has to change together with the cards.
    EXPECT_EQ(QueueIds(), (std::vector<uint32_t>{9002, 9003, 9004, 9001, 9005}));
}

TEST_F(FileListInput, ADragReleasedBelowTheCardsGoesToTheLastPlaceAboveThePointer)
{
    AddConversions(4);
    Press(OnCard(1));
    Move(POINT{OnCard(1).x, OnCard(1).y + 5});
    // Thirty pixels under the last card, where no card is hit.
    const POINT below{OnCard(1).x, Card(3).rcItem.bottom + 30};
    Move(below);
    Release(below);
    EXPECT_EQ(Card(3).strTitle, L"clip1.mp4");
    // Card 1 is task 9002. It ends up last and the other three keep their order.
    EXPECT_EQ(QueueIds(), (std::vector<uint32_t>{9001, 9003, 9004, 9002}));
}

TEST_F(FileListInput, BandSelectsTheCardsItCrossesAndAClickOnEmptySpaceClears)
{
    AddConversions(4);
    const int empty = Card(3).rcItem.bottom + 40;
    m_list.SelectAll();
    Click(POINT{300, empty}); // no movement: the selection goes
    EXPECT_TRUE(Selected().empty());
    Press(POINT{300, empty});
    // The band reaches up to just below card 1, so it crosses cards 2 and 3 only.
    Move(POINT{400, Card(1).rcItem.bottom + 5});
    Release(POINT{400, Card(1).rcItem.bottom + 5});
    EXPECT_EQ(Selected(), (std::vector<int>{2, 3}));
    Press(POINT{300, empty});
    // The band is high enough to cross all four cards, so only its width can be the reason that
    // none is selected. The earlier selection of 2 and 3 is dropped too.
    Move(POINT{301, Card(0).rcItem.top + 10}); // one pixel wide: selects nothing
    Release(POINT{301, Card(0).rcItem.top + 10});
    EXPECT_TRUE(Selected().empty());
}

TEST_F(FileListInput, CardButtonsPostTheirActions)
{
    Add(TASK_CONVERT, TC_RUNNING);
    Add(TASK_UPLOAD, TC_RUNNING);
    Add(TASK_BURN_DVD, TC_RUNNING, [](ListFile_Process&, CListItemCell& c) { c.nPhase = 2; });
    Add(TASK_CONVERT, TC_COMPLETED);
    ClearMessages();
    // Four clicks give three messages, each with the card's position in lParam: the running
    // conversion posts 5, the running upload 3 and the completed conversion 4. The burning card in
    // phase 2 posts nothing.
    for (int p = 0; p < 4; ++p)
        Click(Centre(Card(p).rcControlBtn));
    EXPECT_EQ(Messages(WM_LIST_ACTION), (std::vector<Posted>{{WM_LIST_ACTION, 5, 0}, {WM_LIST_ACTION, 3, 1},
                                                             {WM_LIST_ACTION, 4, 3}}));
    EXPECT_TRUE(Selected().empty()); // button clicks do not select
    Click(Centre(Card(2).rcFormatBtn));
    EXPECT_EQ(Messages(WM_SET_ITEM_FORMAT), (std::vector<Posted>{{WM_SET_ITEM_FORMAT, 0, 2}}));
}

TEST_F(FileListInput, WheelScrolls72PixelsPerMessage)
{
    // Nine cards make the content exceed the area by at least the 144 pixels scrolled below.
    AddConversions(9);
    // The distance sits in the high word of wParam, hence the cast of the negative value. Only its
    // sign counts: -240 and -1 both scroll down by 72, and 360 scrolls up by 72.
    m_list.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-240)), 0);
    EXPECT_EQ(m_list.ScrollOffset(), 72);
    m_list.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-1)), 0);
    EXPECT_EQ(m_list.ScrollOffset(), 144);
    EXPECT_TRUE(m_list.VerticalBarShown());
    // An unscrolled first card starts at 7; scrolling shifts the card rectangles themselves.
    EXPECT_EQ(Card(0).rcItem.top, 7 - 144);
    m_list.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, 360), 0);
    EXPECT_EQ(m_list.ScrollOffset(), 72);
    for (int i = 0; i < 10; ++i)
        m_list.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0);
    // Ten more steps from 72 would lead to 792, but the offset stops where the end of the content
    // meets the bottom of the area.
    EXPECT_EQ(m_list.ScrollOffset(), m_list.ContentHeight() - m_list.ContentArea().Height());
    m_list.SendMessage(WM_VSCROLL, SB_PAGEUP, 0); // a page is the area's height, never below 0
    EXPECT_EQ(m_list.ScrollOffset(), std::max(0, m_list.ContentHeight() - 2 * m_list.ContentArea().Height()));
    m_list.SendMessage(WM_VSCROLL, SB_PAGEDOWN, 0);
    // This holds if the page up before ended at 0, that is, while the content is at most two areas
    // high. Keep that in mind when changing the number of cards or the list's height.
    EXPECT_EQ(m_list.ScrollOffset(), std::min(m_list.ContentHeight() - m_list.ContentArea().Height(),
                                              m_list.ContentArea().Height()));
    // One line is 72 pixels, the same step as a wheel message.
    m_list.SendMessage(WM_VSCROLL, SB_LINEUP, 0);
    EXPECT_EQ(m_list.ScrollOffset(), std::min(m_list.ContentHeight() - m_list.ContentArea().Height(),
                                              m_list.ContentArea().Height()) - 72);
}

TEST_F(FileListInput, DoubleClickSelectsAndAsksToOpenTheFile)
{
    AddConversions(3);
    Send(WM_LBUTTONDBLCLK, MK_LBUTTON, OnCard(2));
    EXPECT_EQ(Selected(), (std::vector<int>{2}));
    // Here lParam is the position of the card, unlike the 0 after a plain click.
    EXPECT_EQ(Messages(WM_LIST_ACTION), (std::vector<Posted>{{WM_LIST_ACTION, 7, 2}}));
    EXPECT_EQ(Messages(WM_OPEN_ITEM_FILE), (std::vector<Posted>{{WM_OPEN_ITEM_FILE, 0, 2}}));
    Send(WM_LBUTTONDBLCLK, MK_LBUTTON, POINT{300, Card(2).rcItem.bottom + 30});
    // The record still holds the first message, so a count of one means that the double click on
    // empty space added none.
    EXPECT_EQ(Messages(WM_OPEN_ITEM_FILE).size(), 1u);
}

TEST_F(FileListInput, ArrowKeysMoveTheSelectionWithoutTellingTheParent)
{
    AddConversions(3);
    Key(WM_KEYDOWN, VK_DOWN); // nothing selected: from 0 to 1
    EXPECT_EQ(Selected(), (std::vector<int>{1}));
    Key(WM_KEYDOWN, VK_DOWN);
    Key(WM_KEYDOWN, VK_DOWN); // stays on the last
    EXPECT_EQ(Selected(), (std::vector<int>{2}));
    Key(WM_KEYDOWN, VK_UP);
    Key(WM_KEYDOWN, VK_UP);
    Key(WM_KEYDOWN, VK_UP);
    // Three steps up from card 2 go to 1, to 0, and then stay on 0.
    EXPECT_EQ(Selected(), (std::vector<int>{0}));
    EXPECT_TRUE(Messages(WM_LIST_ACTION).empty());
}

// In the main dialog the arrows pass the dialog's own key handling first.
TEST_F(FileListInput, ArrowKeysReachTheFocusedListThroughItsDialog)
{
    AddConversions(3);
    ::SetFocus(m_list.m_hWnd);
    MSG down{m_list.m_hWnd, WM_KEYDOWN, VK_DOWN, 0, 0, {}};
    // Dialog handling normally uses the arrows to move the focus between controls. The list has to
    // claim them, or the focus could move on and the selection stay unchanged.
    ASSERT_TRUE(::IsDialogMessageW(m_parent, &down));
    EXPECT_EQ(Selected(), (std::vector<int>{1}));
    EXPECT_EQ(::GetFocus(), m_list.m_hWnd);
}

TEST_F(FileListInput, HoveredButtonsShowTheirTooltips)
{
    Add(TASK_CONVERT, TC_RUNNING);
    Add(TASK_ISO, TC_NONE);
    Send(WM_MOUSEMOVE, 0, Centre(Card(0).rcControlBtn));
    EXPECT_TRUE(Card(0).bCtrlHover);
    // Sent directly instead of waiting for the system to report that the pointer has rested.
    Send(WM_MOUSEHOVER, 0, Centre(Card(0).rcControlBtn));
    EXPECT_EQ(TooltipText(), L"Pause");
    Send(WM_MOUSEMOVE, 0, Centre(Card(1).rcFormatBtn));
    EXPECT_FALSE(Card(0).bCtrlHover);
    EXPECT_TRUE(Card(1).bFormatHover);
    // The tooltip goes with the move itself; the next one needs another WM_MOUSEHOVER.
    EXPECT_EQ(m_list.Tooltip(), nullptr); // leaving a hovered button takes the tooltip away
    Send(WM_MOUSEHOVER, 0, Centre(Card(1).rcFormatBtn));
    EXPECT_EQ(TooltipText(), L"Change burning iso");
    m_list.SendMessage(WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(m_list.Tooltip(), nullptr);
}

TEST_F(FileListInput, DroppedFilesGoToTheParentThenTheSelectionIsTold)
{
    AddConversions(1);
    ASSERT_TRUE(gui::PostDroppedFiles(m_list.m_hWnd, {L"/videos/a.mp4"}, POINT{20, 20}));
    // The list action comes after the drop, so once it is recorded the drop message is there as
    // well.
    guitest::PumpUntil([&] { return !Messages(WM_LIST_ACTION).empty(); }, 20000);
    const std::vector<Posted> drops = Messages(WM_FILES_DROPPED);
    ASSERT_EQ(drops.size(), 1u);
    // Only wParam is compared, as lParam was the drop handle, which the parent has already
    // released.
    EXPECT_EQ(drops[0].wParam, 6u);
    EXPECT_EQ(Messages(WM_LIST_ACTION), (std::vector<Posted>{{WM_LIST_ACTION, 7, 0}}));
}

TEST_F(FileListInput, ConfinementEndsWithTheDragCancelAndWithCaptureLoss)
{
    AddConversions(2);
    // The clip rectangle before the drag is the reference; the checks below compare widths with
    // it.
    RECT whole{};
    ::GetClipCursor(&whole);
    Press(OnCard(0));
    Move(POINT{OnCard(0).x, OnCard(0).y + 3});
    ASSERT_TRUE(m_list.IsDragging());
    RECT clipped{};
    ::GetClipCursor(&clipped);
    EXPECT_NE(clipped.right - clipped.left, whole.right - whole.left);
    m_list.CancelDrag();
    EXPECT_FALSE(m_list.IsDragging());
    RECT after{};
    ::GetClipCursor(&after);
    EXPECT_EQ(after.right - after.left, whole.right - whole.left);
    // Cancelling has to give back the mouse capture as well as the cursor's freedom.
    EXPECT_NE(::GetCapture(), m_list.m_hWnd);

    Press(OnCard(1));
    Move(POINT{OnCard(1).x, OnCard(1).y + 3});
    // The list must hold the capture at this point, or taking it away next would prove nothing.
    ASSERT_EQ(::GetCapture(), m_list.m_hWnd);
    ::SetCapture(m_parent); // someone else takes the mouse
    ::GetClipCursor(&after);
    EXPECT_EQ(after.right - after.left, whole.right - whole.left);
    ::ReleaseCapture();
}

TEST_F(FileListInput, PointOutsideTheListIsOutside)
{
    // The rectangle is in screen coordinates, and so are the points passed to IsPointOutside.
    RECT r{};
    ::GetWindowRect(m_list.m_hWnd, &r);
    EXPECT_FALSE(m_list.IsPointOutside(POINT{r.left + 5, r.top + 5}));
    EXPECT_TRUE(m_list.IsPointOutside(POINT{r.right + 5, r.top + 5}));
}

} // namespace
} // namespace filelisttest
