// The road's edge cases, each on its own server and home: awkward names and paths, files
// that only look like videos, an output folder that is the source folder, quitting while two
// convert (Return changes nothing, No goes on, Yes ends everything cleanly), a killed program
// whose workers end and whose next start works, and a second start that brings the first
// window forward.
#include "road_fixture.h"

#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

namespace road {
namespace {

std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A path longer than the hand-over to a worker holds (255 characters) is queued under the
// whole path, and at Start its task fails whole (never converted from a cut path).
TEST_F(MainRoad, AwkwardNamesLongPathsFakeFilesAndTheSourceFolderAsOutput)
{
    // The sources lie in the output folder itself (the documents folder the program shows at
    // every start), with the profile's extension (MP4).
    const std::filesystem::path videos = m_home->OutputFolder();
    SaveSettings({{"Show Started Guide", "0"}});
    const Clip accented = WriteClip(videos / "\xC3\xA9t\xC3\xA9 01.mkv", 2.0);
    const Clip same = WriteClip(videos / "clip.mp4", 2.0);
    std::filesystem::path deep = videos;
    while (deep.string().size() < 280)
        deep /= "a-rather-long-folder-name";
    const Clip longPath = WriteClip(deep / "long.mp4", 2.0);
    ASSERT_GE(longPath.path.size(), 300u);
    const std::string truncated = (videos / "broken.mp4").string();
    ASSERT_TRUE(test_media::WriteTruncatedCopy(same.path, truncated, 2000));
    const std::string text = (videos / "text.mp4").string();
    ASSERT_TRUE(test_media::WriteTextFile(text));
    struct Source {
        std::string path;
        std::string bytes;
        std::filesystem::file_time_type written;
    };
    std::vector<Source> sources;
    for (const std::string& path : {accented.path, same.path, longPath.path, truncated, text})
        sources.push_back({path, Contents(path), std::filesystem::last_write_time(path)});

    StartProgram();
    const Rect list = ListRect();
    // The fakes first: one notice, nothing queued.
    DragFiles({truncated, text}, list.left + list.Width() / 2, list.top + list.Height() / 2);
    ExpectOnlyNotice(m_skin->Text("ListCtrl", "IDS_UNSUPPORT", "Some or all of the files are not supported and ignored!"),
                     "fakes-refused");
    ASSERT_TRUE(m_program->Running()) << "the fakes crashed the program";
    const std::string first = ReadCardLine(0, 0);
    EXPECT_FALSE(ContainsFuzzy(first, "broken.mp4", 1) || ContainsFuzzy(first, "text.mp4", 1)) << first;

    DragFiles({accented.path, same.path, longPath.path}, list.left + list.Width() / 2, list.top + list.Height() / 2);
    MovePointerAway();
    Shot("queued");
    EXPECT_TRUE(OtherWindows().empty()) << "a notice came for good files";
    for (const auto& [row, name] : {std::pair{1, "clip.mp4"}, std::pair{2, "long.mp4"}}) {
        // OCR reads the small card titles at one enlargement or the other.
        const std::string title = ReadCardLine(row, 0);
        const std::string again = ReadLine(ClientPart(CardLine(row, 0)), 3);
        EXPECT_TRUE(ContainsFuzzy(title, name, 2) || ContainsFuzzy(again, name, 2)) << title << " / " << again;
    }

    ClickClient("IDC_BTN_CONVERT_START");
    const std::string failed = m_skin->Text("ListCtrl", "IDS_FAILED", "File Convert Status: Failed!");
    std::string longState;
    const bool ended = WaitFor(
        [&] {
            if (RingFrame(0) != 12 || RingFrame(1) != 12)
                return false;
            longState = ReadCardLine(2, 3);
            return ContainsFuzzy(longState, failed, 3);
        },
        300s);
    Shot(ended ? "ended" : "not-ended");
    ASSERT_TRUE(ended) << "rings " << RingFrame(0) << " " << RingFrame(1) << "; the long path's card: " << longState;
    for (const std::filesystem::path& output : {videos / "\xC3\xA9t\xC3\xA9 01.mp4", videos / "clip(1).mp4"}) {
        ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(output); }, 30s)) << output;
        const test_media::ReadResult read = test_media::ReadMedia(output.string());
        EXPECT_TRUE(read) << output << ": " << read.error;
        EXPECT_NEAR(read.duration, 2.0, 0.25) << output;
    }
    EXPECT_FALSE(std::filesystem::exists(videos / "long.mp4")) << "the long path was converted from a cut path";
    EXPECT_FALSE(std::filesystem::exists(deep / "long(1).mp4"));
    for (const Source& source : sources) {
        EXPECT_EQ(Contents(source.path), source.bytes) << source.path << " changed";
        EXPECT_EQ(std::filesystem::last_write_time(source.path), source.written) << source.path << " was written";
    }
}

// Clips long enough that neither conversion ends while the questions are answered (on one
// processor, see StartProgram).
TEST_F(MainRoad, QuittingWhileTwoConvertAsksAndYesEndsEverything)
{
    SaveSettings({{"Show Started Guide", "0"}});
    StartProgram(true);
    const std::vector<int> workers = StartTwoLongConversions({"q1.mp4", "q2.mp4"}, 60.0);
    ASSERT_EQ(workers.size(), 2u);

    // Return in the main window is no way out: no question, nothing ends.
    m_x->Tap("Return");
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(m_program->Running()) << "Return ended the program";
    EXPECT_TRUE(Main().id != 0) << "Return closed the main window";
    for (int pid : workers)
        EXPECT_TRUE(ProcessAlive(pid)) << "Return stopped a worker";

    // "Prompt Converting" is on: the question comes; No leaves everything running.
    CloseFromCaption();
    std::optional<TopWindow> box = WaitForDialog(60s);
    ASSERT_TRUE(box) << "closing while converting asked nothing";
    const std::string question = m_skin->Text("QuixaKVDialog", "IDS_MSG_ON_CLOSEMSG1", "");
    const std::string asking = ReadUntil([&] { return MessageBoxText(*box); }, question, 6);
    Shot("close-question");
    EXPECT_TRUE(ContainsFuzzy(asking, question, 6)) << asking;
    m_x->Tap("Escape");
    ASSERT_TRUE(WaitUntilOnlyMainWindow());
    std::this_thread::sleep_for(2s);
    Shot("no-goes-on");
    EXPECT_TRUE(m_program->Running());
    for (int pid : workers)
        EXPECT_TRUE(ProcessAlive(pid)) << "No stopped a worker";

    // Yes: within 15 s no worker, no named object, no partial output; history saved, logs gone.
    CloseFromCaption();
    box = WaitForDialog(60s);
    ASSERT_TRUE(box);
    m_x->Tap("Return");
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(WaitFor([&] { return m_program->Workers().empty() && !m_program->Running(); }, 15s));
    EXPECT_TRUE(m_program->Wait(30s).has_value()) << "the program did not end";
    EXPECT_LE(std::chrono::steady_clock::now() - asked, 20s);
    for (int pid : workers)
        EXPECT_FALSE(ProcessAlive(pid));
    EXPECT_TRUE(WaitFor([&] { return m_home->SharedMemoryNames().empty(); }, 15s));
    for (const char* name : {"q1.mp4", "q2.mp4"})
        EXPECT_FALSE(std::filesystem::exists(m_home->OutputFolder() / name)) << name << " partial output stayed";
    EXPECT_TRUE(std::filesystem::exists(m_home->ProgramData() / "History" / "histroy.dat"));
    EXPECT_TRUE(NoLogsLeft());
}

TEST_F(MainRoad, KilledWhileConvertingItsWorkersEndAndTheNextStartWorks)
{
    SaveSettings({{"Show Started Guide", "0"}});
    StartProgram(true);
    const std::vector<int> workers = StartTwoLongConversions({"k1.mp4", "k2.mp4"}, 60.0);
    ASSERT_EQ(workers.size(), 2u);
    m_program->KillHard();
    ASSERT_TRUE(m_program->Wait(10s).has_value());
    EXPECT_TRUE(WaitFor(
        [&] {
            for (int pid : workers)
                if (ProcessAlive(pid))
                    return false;
            return true;
        },
        10s))
        << "a worker outlived its killed program by 10 s";

    // The next start sweeps what the killed one left and converts.
    const Clip shortClip = WriteClip(m_home->Videos() / "after.mp4", 1.0);
    StartProgram();
    const Rect list = ListRect();
    Shot("restarted");
    DragFiles({shortClip.path}, list.left + list.Width() / 2, list.top + list.Height() / 2);
    ClickClient("IDC_BTN_CONVERT_START");
    EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(m_home->OutputFolder() / "after.mp4") && RingFrame(0) == 12; },
                        180s))
        << "the next start did not convert";
    Shot("converted-after-kill");
    // Quitting then leaves nothing behind: no worker and no name of either run.
    CloseFromCaption();
    EXPECT_TRUE(m_program->Wait(30s).has_value()) << "the program did not end";
    EXPECT_TRUE(WaitFor([&] { return m_home->SharedMemoryNames().empty(); }, 15s))
        << ::testing::PrintToString(m_home->SharedMemoryNames());
}

TEST_F(MainRoad, SecondStartBringsTheMinimisedFirstForward)
{
    for (bool manager : {false, true}) {
        SCOPED_TRACE(manager ? "under openbox" : "bare server");
        std::optional<guitest::BackgroundXProgram> openbox;
        if (manager) {
            openbox.emplace(std::vector<std::string>{"openbox", "--sm-disable"}, m_server->Name());
            ASSERT_TRUE(openbox->Started());
            ASSERT_TRUE(WaitFor([&] { return m_x->WindowManagerRunning(); }, 30s)) << "openbox did not start";
        }
        StartProgram();
        // Under a manager the caption is clicked once the manager has taken the window.
        if (manager) {
            ASSERT_TRUE(WaitFor([&] { return m_x->WmState(MainWindow()) == 1; }, 30s)) << "openbox did not manage the window";
        }
        // Minimise from the caption's button, left of the other two. On a loaded machine the
        // window can show before it takes input: a click that did nothing is given again.
        const TopWindow w = Main();
        int polls = 0;
        EXPECT_TRUE(WaitFor(
            [&] {
                if (Main().id == 0 || m_x->WmState(MainWindow()) == 3)
                    return true;
                if (polls++ % 50 == 0) {
                    m_x->Click(w.rect.right - 74, w.rect.top + 12);
                    MovePointerAway();
                }
                return false;
            },
            30s))
            << "the window did not iconify";
        Shot(manager ? "minimised-openbox" : "minimised");

        Program second(*m_home, m_server->Name());
        ASSERT_TRUE(second.Started());
        const auto started = std::chrono::steady_clock::now();
        std::optional<unsigned long> code = second.Wait(30s);
        ASSERT_TRUE(code) << "the second start kept running";
        EXPECT_EQ(*code, 0u);
        EXPECT_LE(std::chrono::steady_clock::now() - started, 2s + 1s) << "the second start took longer than 2 s";
        EXPECT_TRUE(WaitFor([&] { return Main().id != 0 && m_x->WmState(MainWindow()) != 3; }, 20s))
            << "the first window was not restored";
        EXPECT_TRUE(WaitFor([&] { return m_x->FocusedTopWindow() == MainWindow(); }, 20s)) << "not focused";
        if (manager) {
            EXPECT_TRUE(WaitFor([&] { return m_x->ActiveWindow() == MainWindow(); }, 20s)) << "not the active window";
        }
        int mainWindows = 0;
        for (const TopWindow& t : m_x->Windows())
            mainWindows += t.title == kTitle && !t.overrideRedirect && t.rect.Width() >= 900;
        EXPECT_EQ(mainWindows, 1);
        Shot(manager ? "restored-openbox" : "restored");
        m_program->KillHard();
        m_program->Wait(10s);
        openbox.reset();
    }
}

} // namespace
} // namespace road
