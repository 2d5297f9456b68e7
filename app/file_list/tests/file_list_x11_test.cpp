// The file list as a real window of an X server: five cards (one per mode, the conversion
// selected and running at 40 % with a live preview) and the open menu show on the server as
// the headless back end renders them, and an xdotool drag reorders two cards. The server's
// pictures are kept as artifacts/file-list-x11.png and artifacts/file-list-menu-x11.png.
#include "file_list_fixture.h"

#include "testing/picture_compare.h"
#include "testing/x11_test_support.h"
#include "testing/x_programs.h"

#include "gui/display.h"
#include "gui/image.h"

namespace filelisttest {
namespace {

using guitest::Picture;

Picture Read(const std::string& path) { return guitest::ReadPicturePng(path); }

int Differing(const Picture& a, const Picture& b) { return guitest::DifferingPixels(a, b); }

// Both tests fill a card list with the same five tasks and cards, first on the headless back end
// and then on an X server. The first test compares the two sets of pictures pixel by pixel, so
// anything that changes how a card looks has to go through Fill, which both lists share.
class FileListX11 : public ListTest {
protected:
    int ListHeight() const override { return 450; }

    void SetUp() override
    {
        ListTest::SetUp();
        // The first task gets a raw pointer into this buffer, so it is sized and painted before
        // the tasks are added and is not resized afterwards.
        m_frame.assign(kCardPictureBytes, 0);
        for (size_t i = 0; i < m_frame.size(); i += 4) {
            // Four bytes make one pixel and 240 pixels make one row. Byte 964 starts pixel 241,
            // which is column 1 of row 1, so its blue and green are both 1.
            const size_t pixel = i / 4;
            m_frame[i] = static_cast<uint8_t>(pixel % 240);       // blue across
            m_frame[i + 1] = static_cast<uint8_t>(pixel / 240);   // green down
            m_frame[i + 2] = 160;
            m_frame[i + 3] = 255;
        }
        // The order matches the kinds in Fill, so the task and the card at one position describe
        // the same job.
        const int kinds[] = {TASK_CONVERT, TASK_UPLOAD, TASK_BURN_DVD, TASK_ISO, TASK_RIP_DVD};
        for (int p = 0; p < 5; ++p) {
            ListFile_Process task;
            task.kind = kinds[p];
            task.code = p == 0 ? TC_RUNNING : TC_NONE;
            task.state = p == 0 ? TS_RUNNING : TS_READY;
            task.input.Format(L"/videos/clip%d.mp4", p);
            if (p == 0)
                task.previewFrame = m_frame.data();
            // The ids run from 9001 to 9005 by position, and the tests rely on this when they look
            // up 9003 or check the queue's order. A refused task ends SetUp before the list is
            // filled.
            ASSERT_TRUE(m_tasks.AddTask(static_cast<uint32_t>(9001 + p), task));
        }
        Fill(m_list);
    }
    void Fill(CQXListCtrl& list)
    {
        const wchar_t* titles[] = {L"holiday in the mountains.mp4", L"birthday.mov", L"wedding.avi", L"archive.iso",
                                   L"concert.vob"};
        const int kinds[] = {TASK_CONVERT, TASK_UPLOAD, TASK_BURN_DVD, TASK_ISO, TASK_RIP_DVD};
        for (int p = 0; p < 5; ++p) {
            CListItemCell cell;
            cell.nTaskKind = kinds[p];
            cell.nTaskCode = p == 0 ? TC_RUNNING : TC_NONE;
            // The three values agree with each other: 75 of 75 + 110 = 185 is about 40 percent.
            cell.nPercent = p == 0 ? 40 : 0;
            cell.nElapsed = p == 0 ? 75 : 0;
            cell.nRemaining = p == 0 ? 110 : 0;
            cell.bSelected = p == 0;
            cell.strTitle = titles[p];
            cell.strSrcDuration = L"00:03:05";
            cell.strDstDuration = L"00:03:05";
            cell.nSrcWidth = 1920;
            cell.nSrcHeight = 1080;
            cell.nDstWidth = 1280;
            cell.nDstHeight = 720;
            // This is 700 * 1024 * 1024.
            cell.llFileSize = 734003200;
            cell.strProfile = L"MP4 [MPEG4,H264,2500 kbps,1280x720,30 fps,AAC]";
            cell.strOutCodec = L"H264";
            cell.strFormatImage = p == 0 ? L"Profiles\\Buttons\\GeneralMP4.png" : L"";
            cell.strDiscName = p == 2 ? L"WEDDING" : L"concert.mp4";
            cell.strOutputType = L"ISO9660";
            cell.nFileCount = p == 2 ? 1 : 3;
            list.AddItem(cell);
        }
        // The cards are laid out on both sides of the scroll bar update, because the bars depend
        // on the extent of the content and a bar that appears or goes can change the room left for
        // the cards.
        list.LayoutItems();
        list.UpdateScrollBars();
        list.LayoutItems();
        // This only marks the list for painting. The painting itself is forced later, by
        // RedrawWindow in Headless or by UpdateWindow in the tests.
        list.Invalidate(FALSE);
    }
    // Paints the window and its children at once, writes them to a file and reads that back. Each
    // call overwrites the same file, so the picture is loaded before returning.
    Picture Headless(HWND window) const
    {
        const std::string path = (TempPath() / "headless.png").string();
        ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        EXPECT_TRUE(gui::WriteWindowPng(window, path));
        return Read(path);
    }
    // Takes the server's picture again and again until it equals the expected one, since painting
    // reaches the server with a delay. It gives up after 100 rounds of 100 ms, about ten seconds,
    // and returns the last count of differing pixels. The artifact then holds the last picture
    // taken.
    int ServerDiffers(const std::string& display, HWND window, const Picture& expected, const std::string& artifact)
    {
        const std::string path = (guitest::ArtifactFolder() / artifact).string();
        // If no picture could ever be taken, -1 is returned, which the callers' comparison with 0
        // reports as a failure.
        int differing = -1;
        for (int i = 0; i < 100 && differing != 0; ++i) {
            // The condition is never true, so this is a plain wait that keeps handling messages; a
            // sleep would stop the window from painting.
            guitest::PumpUntil([] { return false; }, 100);
            RECT r{};
            ::GetWindowRect(window, &r);
            if (gui::WriteX11ScreenPng(display, r, path))
                differing = Differing(Read(path), expected);
        }
        return differing;
    }
    // Opens the menu through the list's own handler by sending it a right button release 20 pixels
    // inside the second card's thumbnail. The position is in client coordinates, so it works alike
    // on either back end.
    HWND OpenMenu(CQXListCtrl& list)
    {
        const RECT& r = list.FindItem(1)->rcThumbnail;
        list.SendMessage(WM_RBUTTONUP, 0, MAKELPARAM(r.left + 20, r.top + 20));
        list.SetSelected(0, 1); // keep the running card selected in both pictures
        guitest::PumpPending();
        return list.ContextMenu().GetSafeHwnd();
    }
    void CloseMenu(CQXListCtrl& list)
    {
        // The capture is released as well, or the mouse presses that follow, such as the drag in
        // the first test, could go to the closed menu instead of the list.
        list.ContextMenu().CloseMenu();
        ::ReleaseCapture();
        guitest::PumpPending();
    }

    // The back end changes only when no window is left on the other one: the fixture's
    // headless list goes, and the server becomes the display, with the drag image's window.
    bool ToServer(const guitest::XServer& server)
    {
        // The menu has a window only if it was opened, which the second test has not done when it
        // gets here.
        if (m_list.ContextMenu().GetSafeHwnd())
            m_list.ContextMenu().DestroyWindow();
        m_list.DestroyWindow();
        ::DestroyWindow(m_parent);
        m_parent = nullptr;
        // Messages left over from the destroyed windows are handled while their own back end is
        // still selected.
        guitest::PumpPending();
        // The order matters: the drag image's window is created only after the server has been
        // selected, so it belongs to the server. Either failure returns false, and the callers
        // stop there.
        return gui::SelectDisplay(gui::DisplayKind::X11, server.Name()) && CImageDragWrapper::CreateDragWindow();
    }
    // Once the server's windows are gone: the headless back end is the display again.
    static void BackToHeadless()
    {
        // The drag image's window belongs to the server, so it has to go before the display is
        // switched.
        CImageDragWrapper::DestroyDragWindow();
        guitest::PumpPending();
        gui::SelectDisplay(gui::DisplayKind::Headless);
    }

    // A member rather than a local of SetUp, so that the pointer held by the first task stays
    // valid while the test runs.
    std::vector<uint8_t> m_frame;
};

TEST_F(FileListX11, CardsAndMenuShowOnTheServerAsHeadlessAndADragSwapsTwoCards)
{
    // A machine without Xvfb skips the test, but an installed Xvfb that does not start is a
    // failure.
    if (!guitest::XvfbInstalled())
        GTEST_SKIP() << "Xvfb is not installed";
    guitest::XServer server;
    ASSERT_TRUE(server.Ready()) << "Xvfb is installed but would not start";

    // Both headless pictures have to be taken before ToServer, which destroys the list they show.
    const Picture cards = Headless(m_parent);
    HWND menu = OpenMenu(m_list);
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(::IsWindowVisible(menu));
    const Picture menuPicture = Headless(menu);
    CloseMenu(m_list);
    // An empty reference picture would make the comparisons below meaningless.
    ASSERT_GT(cards.width, 0);
    ASSERT_GT(menuPicture.width, 0);
    // Headless pictures for people to look at beside the server's.
    gui::WriteWindowPng(m_parent, (guitest::ArtifactFolder() / "file-list-headless.png").string());
    ASSERT_TRUE(ToServer(server));
    {
        // The list lives in an inner block so that it is gone before BackToHeadless, while the
        // server outlives both.
        CQXListCtrl list;
        HWND parent = nullptr;
        CreateList(list, parent);
        Fill(list);
        ::UpdateWindow(parent);
        EXPECT_EQ(ServerDiffers(server.Name(), parent, cards, "file-list-x11.png"), 0)
            << "the server's cards differ from the headless ones";
        HWND serverMenu = OpenMenu(list);
        ASSERT_NE(serverMenu, nullptr);
        EXPECT_EQ(ServerDiffers(server.Name(), serverMenu, menuPicture, "file-list-menu-x11.png"), 0)
            << "the server's menu differs from the headless one";
        CloseMenu(list);

        // Drag the first card onto the second with the server's own pointer.
        POINT from = Centre(list.FindItem(0)->rcThumbnail);
        // Both points are read before the drag starts, because the drag changes which card is at
        // which position.
        POINT to = Centre(list.FindItem(1)->rcThumbnail);
        ::ClientToScreen(list.m_hWnd, &from);
        ::ClientToScreen(list.m_hWnd, &to);
        auto text = [](long v) { return std::to_string(v); };
        // With the button down, the pointer first moves 6 pixels and then jumps to the target, so
        // the list sees a short move near the start before the long one. The exit code only tells
        // that the input was sent; its effect is awaited below.
        EXPECT_EQ(guitest::RunXProgram({"xdotool", "mousemove", text(from.x), text(from.y), "mousedown", "1",
                                        "mousemove", text(from.x), text(from.y + 6), "mousemove", text(to.x),
                                        text(to.y), "mouseup", "1"},
                                       server.Name()),
                  0);
        EXPECT_TRUE(guitest::PumpUntil([&] { return QueueIds()[0] == 9002; }, 30000));
        // Only the first two ids have changed places. The next check makes sure that the card
        // moved along with its task.
        EXPECT_EQ(QueueIds(), (std::vector<uint32_t>{9002, 9001, 9003, 9004, 9005}));
        EXPECT_EQ(list.FindItem(1)->strTitle, L"holiday in the mountains.mp4");
        list.DestroyWindow();
        ::DestroyWindow(parent);
        guitest::PumpPending();
    }
    BackToHeadless();
}

// The server's pointer: a left click selects a card, which still looks selected once the
// pointer has left it; a right click on an unselected finished conversion selects it before
// the menu opens, so Play, Open File Location and Properties are there to choose.
TEST_F(FileListX11, ClickedAndRightClickedCardsLookSelectedAndTheMenuFollowsThem)
{
    if (!guitest::XvfbInstalled())
        GTEST_SKIP() << "Xvfb is not installed";
    guitest::XServer server;
    ASSERT_TRUE(server.Ready()) << "Xvfb is installed but would not start";
    {
        // The lock is held only for this block and is released before a list is created on the
        // server.
        TaskTable::Guard guard(m_tasks.TaskLock());
        ListFile_Process& finished = m_tasks.LookupTask(9003)->value;
        finished.kind = TASK_CONVERT;
        finished.code = TC_COMPLETED;
        finished.state = TS_COMPLETED;
    }
    ASSERT_TRUE(ToServer(server));
    {
        CQXListCtrl list;
        HWND parent = nullptr;
        CreateList(list, parent);
        Fill(list);
        // Fill made this card a disc task, so it is changed to match task 9003, which is at
        // position 2. The fields are written directly, hence the repaint requested by hand.
        list.FindItem(2)->nTaskKind = TASK_CONVERT;
        list.FindItem(2)->nTaskCode = TC_COMPLETED;
        list.Invalidate(FALSE);
        ::UpdateWindow(parent);
        auto text = [](long v) { return std::to_string(v); };
        auto screenOf = [&](int position) {
            POINT p = Centre(list.FindItem(position)->rcThumbnail);
            ::ClientToScreen(list.m_hWnd, &p);
            return p;
        };
        // Mean blue over red of a card on the server: the selected face is blue-tinted.
        auto tint = [&](int position, const std::string& artifact) {
            RECT card = list.FindItem(position)->rcItem;
            ::MapWindowPoints(list.m_hWnd, nullptr, reinterpret_cast<POINT*>(&card), 2);
            const std::string path = (guitest::ArtifactFolder() / artifact).string();
            double sum = 0;
            if (!gui::WriteX11ScreenPng(server.Name(), card, path))
                return -1000.0;
            const Picture shot = Read(path);
            for (int y = 0; y < shot.height; ++y)
                for (int x = 0; x < shot.width; ++x) {
                    // Pixels are stored row by row as ARGB, with blue in the lowest byte and red
                    // in bits 16 to 23.
                    const uint32_t p = shot.argb[static_cast<size_t>(y) * shot.width + x];
                    sum += static_cast<int>(p & 0xFF) - static_cast<int>((p >> 16) & 0xFF);
                }
            // The lower bound of 1 avoids a division by zero for an empty picture.
            return sum / std::max(1, shot.width * shot.height);
        };
        // Gives the first painting 300 ms to reach the server before the unselected tint is
        // measured.
        guitest::PumpUntil([] { return false; }, 300);
        const double before = tint(1, "file-list-card-unselected-x11.png");
        const POINT first = screenOf(1);
        EXPECT_EQ(guitest::RunXProgram({"xdotool", "mousemove", text(first.x), text(first.y), "click", "1",
                                        "mousemove", "5", "5"},
                                       server.Name()),
                  0);
        EXPECT_TRUE(guitest::PumpUntil([&] { return list.FindItem(1)->bSelected != 0; }, 30000));
        double after = before;
        // The wait's own result is ignored, because the check after it judges the last tint
        // measured. With a tint of 3 before the click, it has to rise above 11.
        guitest::PumpUntil([&] {
            after = tint(1, "file-list-card-selected-x11.png");
            return after > before + 8;
        }, 20000);
        EXPECT_GT(after, before + 8) << "the clicked card does not look selected once the pointer left it";

        const POINT second = screenOf(2);
        EXPECT_EQ(guitest::RunXProgram({"xdotool", "mousemove", text(second.x), text(second.y), "click", "3"},
                                       server.Name()),
                  0);
        // The handle is null until the menu has been created, so it is tested before its
        // visibility.
        EXPECT_TRUE(guitest::PumpUntil([&] {
            HWND menu = list.ContextMenu().GetSafeHwnd();
            return menu && ::IsWindowVisible(menu);
        }, 30000));
        EXPECT_TRUE(list.FindItem(2)->bSelected);
        // The right click moves the selection to the third card instead of adding to it.
        EXPECT_FALSE(list.FindItem(1)->bSelected);
        for (UINT id : {ID_LIST_PLAY, ID_LIST_OPEN_LOCATION, ID_LIST_PROPERTIES})
            EXPECT_FALSE(list.ContextMenu().FindItem(id)->disabled) << id;
        double rightTint = 0;
        // The third card is measured against the tint of the second card from before it was
        // clicked, which serves as the unselected level for both.
        guitest::PumpUntil([&] {
            rightTint = tint(2, "file-list-card-right-clicked-x11.png");
            return rightTint > before + 8;
        }, 20000);
        EXPECT_GT(rightTint, before + 8) << "the right-clicked card does not look selected";
        list.ContextMenu().CloseMenu();
        ::ReleaseCapture();
        list.DestroyWindow();
        ::DestroyWindow(parent);
        guitest::PumpPending();
    }
    BackToHeadless();
}

} // namespace
} // namespace filelisttest
