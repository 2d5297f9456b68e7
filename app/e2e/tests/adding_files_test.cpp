// Files reach the queue the three ways a user has: dragged from a file manager (a GTK
// window's XDND source, with a folder among them), the Add button's file dialog with names
// typed, and "Add Folder..." from the Add arrow with the folder browser; a second drop of a
// queued file is refused with the language file's message.
#include "road_fixture.h"

#include <fstream>
#include <thread>

namespace road {
namespace {

TEST_F(MainRoad, FilesArriveByDragAddButtonAndAddFolder)
{
    const std::filesystem::path videos = m_home->Videos();
    const Clip a = WriteClip(videos / "a.mp4", 1.0);
    const Clip b = WriteClip(videos / "b.mp4", 1.0);
    const Clip c = WriteClip(videos / "batch/c.mp4", 1.0);
    WriteClip(videos / "batch/inner/d.mp4", 1.0);
    std::ofstream(videos / "batch/notes.txt") << "not a video\n";
    const Clip e = WriteClip(videos / "more/e.mp4", 1.0);
    const Clip f = WriteClip(videos / "more/f.mp4", 1.0);
    WriteClip(videos / "folder/g.mp4", 1.0);
    StartProgram();
    Shot("guide");

    // Two clips and a folder from the file manager: the folder's own clip joins them, its
    // sub-folder is not entered and its text file is reported.
    const Rect list = ListRect();
    DragFiles({a.path, b.path, (videos / "batch").string()}, list.left + list.Width() / 2, list.top + list.Height() / 2);
    ExpectMessage(m_skin->Text("ListCtrl", "IDS_UNSUPPORT", "Some or all of the files are not supported and ignored!"),
                  "drop-not-supported");
    MovePointerAway();
    Shot("dropped");
    ExpectTitle(0, "a.mp4");
    ExpectTitle(1, "b.mp4");
    ExpectTitle(2, "c.mp4");
    const std::string format = ReadCardLine(0, 2);
    EXPECT_TRUE(ContainsFuzzy(format, m_skin->Text("QuixaOutPutProfile", "IDS_BRAND_MODEL", "Output Format:"), 1)) << format;

    // Add: the file dialog with two names typed.
    const Rect add = m_skin->MainRect("IDC_BTN_ADD");
    m_x->Click(X(add.left + add.Width() / 2), Y(add.top + add.Height() / 2));
    std::optional<TopWindow> dialog = WaitForDialog(60s);
    ASSERT_TRUE(dialog) << "the file dialog did not open";
    EXPECT_EQ(dialog->title, m_skin->Text("ADDDIALOG", "ADDTITLE", "Add Video Files"));
    m_x->Type("\"" + e.path + "\" \"" + f.path + "\"");
    Shot("file-dialog");
    m_x->Tap("Return");
    ASSERT_TRUE(WaitUntilOnlyMainWindow(120s)) << "the file dialog or the Loading dialog stayed";
    MovePointerAway();
    Shot("added");
    ExpectTitle(3, "e.mp4");

    // The Add arrow's "Add Folder..." and the folder browser, the folder's path typed.
    const Rect arrow = m_skin->MainRect("IDC_BTN_ADD_MENU");
    m_x->Click(X(arrow.left + arrow.Width() / 2), Y(arrow.top + arrow.Height() / 2));
    std::optional<TopWindow> menu = WaitForMenu();
    ASSERT_TRUE(menu) << "the Add arrow opened no menu";
    const std::string addFolder = m_skin->Text("QXKVMenuBar", "IDS_FILE_ADD_FOLDER", "Add Folder...");
    const std::string items = ReadUntil([&] { return ReadBlock(m_x->Capture(menu->rect), 3); }, addFolder, 2);
    Shot("add-menu");
    EXPECT_TRUE(ContainsFuzzy(items, addFolder, 2)) << items;
    m_x->Click(menu->rect.left + menu->rect.Width() / 2, menu->rect.top + menu->rect.Height() * 3 / 4);
    std::optional<TopWindow> browser = WaitForDialog(60s);
    ASSERT_TRUE(browser) << "the folder browser did not open";
    m_x->Tap("Control_L+a");
    m_x->Type((videos / "folder").string());
    Shot("folder-browser");
    m_x->Tap("Return");
    ASSERT_TRUE(WaitUntilOnlyMainWindow(120s)) << "the folder browser or the Loading dialog stayed";

    // The same clip once more: refused, nothing queued twice.
    DragFiles({a.path}, list.left + list.Width() / 2, list.top + 30);
    ExpectMessage(m_skin->Text("ListCtrl", "IDS_EXIST", "Some or all of the files are already existed!"), "duplicate");
    MovePointerAway();
    Shot("six-items");
    // Row 5 lies below the fold. A click on the first card's title gives the list the keys;
    // each Down arrow moves the selection on and scrolls a line, so the last card comes into
    // view and the first goes out of it.
    const Rect titles{CardLine(0, 0).left, list.top, CardLine(0, 0).right, list.bottom};
    auto shownTitles = [&] { return ReadBlock(ClientPart(titles), 3); };
    EXPECT_FALSE(ContainsFuzzy(shownTitles(), "g.mp4", 0)) << shownTitles();
    const Rect first = CardLine(0, 0);
    m_x->Click(X(first.left + 20), Y(first.top + 8));
    std::this_thread::sleep_for(300ms);
    for (int i = 0; i < 6; ++i)
        m_x->Tap("Down");
    std::string shown;
    EXPECT_TRUE(WaitFor(
        [&] {
            shown = shownTitles();
            return ContainsFuzzy(shown, "g.mp4", 0) && !ContainsFuzzy(shown, "a.mp4", 0);
        },
        20s))
        << shown;
    MovePointerAway();
    Shot("scrolled");
}

} // namespace
} // namespace road
