// The list's entries: defaults, removal, moves with the queue order, refreshes, thumbnails
// and the selection readers.
#include "file_list_fixture.h"

namespace filelisttest {
namespace {

using FileListModel = ListTest;

TEST(FileListModelEntry, NewEntryHasItsDefaults)
{
    const CListItemCell cell;
    EXPECT_EQ(cell.nIndex, -1);
    EXPECT_EQ(cell.nTaskKind, -1);
    EXPECT_EQ(cell.nTaskCode, 0);
    EXPECT_EQ(cell.nPercent, 0);
    EXPECT_EQ(cell.strElapsed, L"0h 0m 0s");
    EXPECT_EQ(cell.strRemaining, L"0h 0m 0s");
    EXPECT_EQ(cell.pThumbnail, nullptr);
    EXPECT_EQ(cell.bHasThumbnail, 0);
    EXPECT_EQ(cell.bHasVideo, 1);
    EXPECT_EQ(cell.nDstWidth, -1);
    // Both cells have nIndex -1, so operator== must report them equal although their titles
    // differ. A comparison of two entries therefore says nothing about their contents.
    CListItemCell other;
    other.nIndex = -1;
    other.strTitle = L"different";
    EXPECT_TRUE(cell == other); // equal by position
}

// The main window makes its list while it is still hidden: an empty list must not show its
// vertical bar once the window appears.
TEST_F(FileListModel, AnEmptyListMadeInAHiddenWindowShowsNoScrollBar)
{
    CQXListCtrl list;
    HWND parent = nullptr;
    // WS_POPUP comes without WS_VISIBLE, so the parent is still hidden while the list and its bar
    // are made.
    CreateList(list, parent, WS_POPUP);
    ::ShowWindow(parent, SW_SHOW);
    // The parent has to be shown before the check below: IsWindowVisible also reports false for a
    // child of a hidden parent, and the test would then pass whatever the bar's own state is.
    HWND bar = ::GetDlgItem(list.m_hWnd, CQXListCtrl::kVerticalBarId);
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(::IsWindowVisible(bar));
    list.DestroyWindow();
    ::DestroyWindow(parent);
}

// Follows one removal through titles, positions, scroll offset and posted messages. The messages
// pile up in the fixture until ClearMessages, so the later counts include the earlier ones.
TEST_F(FileListModel, RemovingTheMiddleEntryRenumbersAndScrollsBack)
{
    for (int i = 0; i < 6; ++i)
        Add(TASK_CONVERT, TC_NONE);
    // The wheel distance travels in the high word of wParam. The cast to WORD keeps the bits of
    // -120, one notch towards the end of the list, which moves the offset to 72.
    m_list.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0);
    ASSERT_EQ(m_list.ScrollOffset(), 72);
    ClearMessages();
    EXPECT_TRUE(m_list.RemoveItem(2));
    ASSERT_EQ(m_list.Count(), 5);
    const wchar_t* titles[] = {L"clip0.mp4", L"clip1.mp4", L"clip3.mp4", L"clip4.mp4", L"clip5.mp4"};
    // The entries behind the gap move up by one and get new indexes: clip3.mp4 was at position 3
    // and now has nIndex 2.
    for (int p = 0; p < 5; ++p) {
        EXPECT_EQ(Card(p).nIndex, p);
        EXPECT_EQ(Card(p).strTitle, titles[p]);
    }
    EXPECT_EQ(m_list.ScrollOffset(), 0); // 72 - 86, not below 0
    EXPECT_EQ(Messages(WM_LIST_ACTION), (std::vector<Posted>{{WM_LIST_ACTION, 7, 0}}));
    EXPECT_FALSE(m_list.RemoveItem(9)); // nothing there, still tells the selection
    EXPECT_EQ(Messages(WM_LIST_ACTION).size(), 2u);
    // The result is 1 although five entries were there, so it is not a count of what was removed.
    EXPECT_EQ(m_list.RemoveAllItems(), 1);
    EXPECT_EQ(m_list.Count(), 0);
}

// A move takes one entry out and puts it in at the target, and the entries between shift by one.
// The task queue must follow in the same step, or list positions and queue ids would no longer
// belong together. Ids start at 9001 for the first added entry.
TEST_F(FileListModel, MoveRotatesTheEntriesAndTheQueueOrder)
{
    for (int i = 0; i < 5; ++i)
        Add(TASK_CONVERT, TC_NONE);
    EXPECT_EQ(m_list.MoveItem(4, 1), 1);
    const wchar_t* titles[] = {L"clip0.mp4", L"clip4.mp4", L"clip1.mp4", L"clip2.mp4", L"clip3.mp4"};
    for (int p = 0; p < 5; ++p)
        EXPECT_EQ(Card(p).strTitle, titles[p]) << p;
    EXPECT_EQ(QueueIds(), (std::vector<uint32_t>{9001, 9005, 9002, 9003, 9004}));
    // Moving down shifts the other way: 9005 goes from position 1 to 3, while 9002 and 9003 each
    // come one place up.
    EXPECT_EQ(m_list.MoveItem(1, 3), 1);
    EXPECT_EQ(QueueIds(), (std::vector<uint32_t>{9001, 9002, 9003, 9005, 9004}));
    // A position outside the five entries, as source or as target, gives -1, and the queue order
    // stays as it was.
    EXPECT_EQ(m_list.MoveItem(7, 1), -1);
    EXPECT_EQ(m_list.MoveItem(1, 7), -1);
    EXPECT_EQ(QueueIds(), (std::vector<uint32_t>{9001, 9002, 9003, 9005, 9004}));
}

TEST_F(FileListModel, SwapReportsOnlyAMissingFirstPosition)
{
    Add(TASK_CONVERT, TC_NONE);
    Add(TASK_CONVERT, TC_NONE);
    EXPECT_EQ(m_list.SwapItems(0, 1), 0);
    EXPECT_EQ(Card(0).strTitle, L"clip1.mp4");
    // A missing second position still returns 0 but changes nothing, so a caller can't tell from
    // the result whether a swap took place.
    EXPECT_EQ(m_list.SwapItems(0, 5), 0);
    EXPECT_EQ(Card(0).strTitle, L"clip1.mp4");
    EXPECT_EQ(m_list.SwapItems(5, 0), -1);
}

// A repeated code is ignored unless it is the running one, whose progress has to keep moving. A
// finished card thus keeps its 100 percent when a late update with the same code arrives.
TEST_F(FileListModel, StatusTakesEveryUpdateWhileRunningAndOnlyChangesOtherwise)
{
    Add(TASK_CONVERT, TC_COMPLETED, [](ListFile_Process&, CListItemCell& c) { c.nPercent = 100; });
    Add(TASK_CONVERT, TC_RUNNING);
    m_list.UpdateItemStatus(0, TC_COMPLETED, 50, 10, 40, 0);
    EXPECT_EQ(Card(0).nPercent, 100);
    EXPECT_EQ(Card(0).nElapsed, 0);
    // The two updates carry the same code and differ in their numbers alone. The second one wins,
    // with 13 seconds elapsed and 41 percent.
    m_list.UpdateItemStatus(1, TC_RUNNING, 12, 30, 40, 0);
    m_list.UpdateItemStatus(1, TC_RUNNING, 13, 29, 41, 0);
    EXPECT_EQ(Card(1).nPercent, 41);
    EXPECT_EQ(Card(1).nElapsed, 13);
    m_list.UpdateItemStatus(0, TC_NONE, 0, 0, 0, 0); // a changed code is taken
    EXPECT_EQ(Card(0).nTaskCode, TC_NONE);
    EXPECT_EQ(Card(0).nPercent, 0);
    m_list.UpdateItemStatus(8, TC_NONE, 0, 0, 0, 0); // no entry: nothing to change
}

// Ownership of the picture buffer passes to the list only on success. SetItemThumbnail takes the
// unique_ptr by reference, so a refusal leaves the buffer with the caller and a success empties
// it.
TEST_F(FileListModel, ThumbnailIsTakenOnlyByAnEntryThatHasOne)
{
    Add(TASK_UPLOAD, TC_NONE);
    auto first = std::make_unique<uint8_t[]>(kCardPictureBytes);
    CListItemCell withPicture;
    withPicture.nTaskKind = TASK_UPLOAD;
    withPicture.bHasThumbnail = 1;
    m_list.AddItem(withPicture, std::move(first));
    ASSERT_NE(Card(1).pThumbnail, nullptr);

    auto buffer = std::make_unique<uint8_t[]>(kCardPictureBytes);
    // The raw address is kept to tell afterwards who holds the buffer, since the unique_ptr is
    // null once the entry has taken it.
    uint8_t* raw = buffer.get();
    EXPECT_FALSE(m_list.SetItemThumbnail(0, buffer));
    EXPECT_EQ(buffer.get(), raw); // still the caller's, freed by it (no leak under ASan)
    EXPECT_EQ(Card(0).pThumbnail, nullptr);
    EXPECT_EQ(Card(0).bHasThumbnail, 0);
    // Entry 1 was added with a picture, so it accepts the new one and points at the very same
    // memory: the buffer is handed over, not copied.
    EXPECT_TRUE(m_list.SetItemThumbnail(1, buffer));
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(Card(1).pThumbnail, raw);
    EXPECT_FALSE(m_list.SetItemThumbnail(5, buffer));
    // A flag without a buffer is no thumbnail.
    CListItemCell flagOnly;
    flagOnly.bHasThumbnail = 1;
    m_list.AddItem(flagOnly);
    EXPECT_EQ(Card(2).bHasThumbnail, 0);
}

TEST_F(FileListModel, SelectionReadersLeaveTheBoundsWithoutSelection)
{
    for (int i = 0; i < 4; ++i)
        Add(TASK_CONVERT, TC_NONE);
    std::vector<UINT> list;
    // 77 and 88 are values that no four-entry list can produce, so finding them unchanged shows
    // that the bounds were not written.
    int first = 77, last = 88;
    m_list.GetSelectedPositions(list, first, last);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(first, 77);
    EXPECT_EQ(last, 88);
    m_list.SetSelected(1, 1);
    m_list.SetSelected(3, 1);
    // With a selection the bounds become its first and last position, here 1 and 3, even though
    // position 2 between them is not selected.
    m_list.GetSelectedPositions(list, first, last);
    EXPECT_EQ(list, (std::vector<UINT>{1, 3}));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 3);
    std::vector<UINT> ids;
    m_list.GetSelectedItemIds(ids, first, last);
    EXPECT_EQ(ids, (std::vector<UINT>{9002, 9004}));
    std::vector<UINT> one;
    // GetItemIdAt adds to the vector. Position 2 adds 9003, and position 9 has no entry and adds
    // nothing.
    m_list.GetItemIdAt(one, 2);
    m_list.GetItemIdAt(one, 9);
    EXPECT_EQ(one, (std::vector<UINT>{9003}));
    ClearMessages();
    m_list.SelectAll();
    EXPECT_EQ(Selected(), (std::vector<int>{0, 1, 2, 3}));
    // Starting from all four selected, this leaves position 3 unselected. Each of the two calls
    // posts one message, and they differ in the last value.
    m_list.MoveSelection(0, 3);
    EXPECT_EQ(Selected(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(Messages(WM_LIST_ACTION), (std::vector<Posted>{{WM_LIST_ACTION, 7, 0}, {WM_LIST_ACTION, 7, 1}}));
}

TEST_F(FileListModel, RefreshesSetTheirFields)
{
    Add(TASK_ISO, TC_NONE);
    Add(TASK_BURN_DVD, TC_NONE);
    Add(TASK_UPLOAD, TC_FAILED);
    Add(TASK_CONVERT, TC_NONE);
    // The title is the part of the path after its last separator, which may be a backslash or, as
    // in the next call, a slash. The number 4 becomes the text UDF, and 3 becomes ISO9660.
    m_list.SetIsoItemInfo(0, L"C:\\images\\disc.iso", 4, 3, 5000);
    EXPECT_EQ(Card(0).strTitle, L"disc.iso");
    EXPECT_EQ(Card(0).strOutputType, L"UDF");
    EXPECT_EQ(Card(0).nFileCount, 3);
    m_list.SetIsoItemInfo(0, L"/images/other.iso", 3, 1, 10);
    EXPECT_EQ(Card(0).strOutputType, L"ISO9660");
    EXPECT_EQ(Card(0).strTitle, L"other.iso");
    m_list.SetDiscItemInfo(1, L"/v/holiday.mpg", L"HOLIDAY", 2, 123);
    EXPECT_EQ(Card(1).strTitle, L"holiday.mpg");
    EXPECT_EQ(Card(1).strDiscName, L"HOLIDAY");
    EXPECT_EQ(Card(1).llFileSize, 123);
    m_list.SetUploadItemInfo(2, L"/v/up.mp4", int64_t{1} << 33);
    EXPECT_EQ(Card(2).strTitle, L"up.mp4");
    m_list.SetUploadResult(2, 2, L"Token invalid");
    EXPECT_EQ(Card(2).nUploadError, 2);
    // The last two arguments land in nHdOriginal and bHasVideo, in that order. A new entry has
    // bHasVideo 1, so the 0 found below comes from this call.
    m_list.SetItemOutputType(3, L"mp4", 1, 0);
    EXPECT_EQ(Card(3).bHasVideo, 0);
    EXPECT_EQ(Card(3).nHdOriginal, 1);
    m_list.SetItemProfile(3, 640, 480, L"MP4 [..]", L"H264", L"Profiles\\Buttons\\GeneralMP4.png");
    EXPECT_EQ(Card(3).nDstWidth, 640);
    EXPECT_EQ(Card(3).strFormatImage, L"Profiles\\Buttons\\GeneralMP4.png");
    m_list.SetItemTexts(3, L"name", L"profile");
    EXPECT_EQ(Card(3).strDiscName, L"name");
    // The mark divides the four present entries from those added later. ApplyProfileToNewItems
    // then reaches positions 4 and 5, and entry 3 keeps its width of 640.
    m_list.MarkNewItems();
    Add(TASK_CONVERT, TC_NONE);
    Add(TASK_CONVERT, TC_NONE);
    m_list.ApplyProfileToNewItems(320, 240, L"P", L"MPEG2", L"pic.png");
    EXPECT_EQ(Card(3).nDstWidth, 640);
    EXPECT_EQ(Card(4).nDstWidth, 320);
    EXPECT_EQ(Card(5).strOutCodec, L"MPEG2");
}

TEST_F(FileListModel, EnsureVisibleScrollsToACardBelowOrAbove)
{
    for (int i = 0; i < 8; ++i)
        Add(TASK_CONVERT, TC_NONE);
    // The largest offset: what the content has in height beyond the visible area.
    const int most = m_list.ContentHeight() - m_list.ContentArea().Height();
    m_list.EnsureVisible(7, 0); // no direction: nothing
    EXPECT_EQ(m_list.ScrollOffset(), 0);
    // The offset grows by just the amount that the card's bottom lies below the area, so the card
    // ends flush with the lower edge.
    m_list.EnsureVisible(5, 1);
    EXPECT_EQ(m_list.ScrollOffset(), Card(5).rcItem.bottom - m_list.ContentArea().bottom);
    // The card rectangles are relative to the scrolled view, so they are laid out again before the
    // next distance is measured. The 81 below is the offset already reached for card 5.
    m_list.LayoutItems();
    m_list.EnsureVisible(7, 1);
    EXPECT_EQ(m_list.ScrollOffset(), 81 + (Card(7).rcItem.bottom - m_list.ContentArea().bottom));
    // Less than one card step from the end: straight to the end.
    m_list.SendMessage(WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, most - 75), 0);
    ASSERT_EQ(m_list.ScrollOffset(), most - 75);
    m_list.EnsureVisible(7, 1);
    EXPECT_EQ(m_list.ScrollOffset(), most);
    m_list.LayoutItems();
    m_list.EnsureVisible(0, -1); // shrinks by what sticks out above: back to the first card's top
    // The offset ends at 7, not 0, because the gap above the first card stays scrolled out of
    // view.
    EXPECT_EQ(m_list.ScrollOffset(), 7);
}

} // namespace
} // namespace filelisttest
