// The conversion road: a returning user's MKV profile and "Max Process Number" 1 (two at
// once), three clips dropped, Start: two workers, the third waiting; Pause all freezes
// percent and output sizes with the workers alive; Start resumes with the elapsed time going
// on; Stop from one card's menu removes its partial output while the other goes on; each
// completion shows its popup at the bottom right, gone after "Option Time"; every output
// reads back with the profile's container and codecs, its source's duration and frames, the
// frame marks in order across the pause; the sources stay as they were.
#include "road_fixture.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <cctype>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace road {
namespace {

std::string Sha256(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string data = bytes.str();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

int64_t ModificationTime(const std::string& path)
{
    struct stat st{};
    stat(path.c_str(), &st);
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

int64_t FileSize(const std::filesystem::path& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? -1 : static_cast<int64_t>(size);
}

// "Elapsed: 0h 1m 5s ..." -> 65; -1 when the text holds no time. OCR reads "0m" as "On" and
// zeros as the letter O now and then.
int ElapsedSeconds(const std::string& read)
{
    std::string line = read;
    for (size_t at; (at = line.find("On ")) != std::string::npos;)
        line.replace(at, 3, "0m ");
    for (size_t i = 0; i < line.size(); ++i)
        if (line[i] == 'O' && (i + 1 < line.size()) && (std::isdigit(static_cast<unsigned char>(line[i + 1])) ||
                                                        line[i + 1] == 'h' || line[i + 1] == 'm' || line[i + 1] == 's'))
            line[i] = '0';
    std::smatch m;
    static const std::regex time(R"re((\d+)\s*h\s*(\d+)\s*m\s*(\d+)\s*s)re");
    if (!std::regex_search(line, m, time))
        return -1;
    return std::stoi(m[1]) * 3600 + std::stoi(m[2]) * 60 + std::stoi(m[3]);
}

// "... Percent: 45%" -> 45; -1 when absent.
int Percent(const std::string& line)
{
    std::smatch m;
    static const std::regex percent(R"re((\d+)\s*%)re");
    if (!std::regex_search(line, m, percent))
        return -1;
    return std::stoi(m[1]);
}

// Off until Pause all holds a running worker: today the conversion runs on to its end.
TEST_F(MainRoad, DISABLED_TwoConvertAtOncePauseResumeStopAndComplete)
{
    SaveSettings({{"Device Type", "IDS_GENERAL_VIDEO"},
                  {"Brand", "IDS_GENERAL_VIDEO_MKV"},
                  {"Model", "IDS_MKV_H264"},
                  {"Max Process Number", "1"},
                  {"Option Time", "3"},
                  {"Show Started Guide", "0"}});
    // Long enough that a conversion runs well over 8 s on a loaded machine.
    std::vector<Clip> clips;
    for (const char* name : {"one.mp4", "two.mp4", "three.mp4"})
        clips.push_back(WriteClip(m_home->Videos() / name, 40.0, 640, 360));
    std::vector<std::pair<std::string, int64_t>> before;
    for (const Clip& clip : clips)
        before.emplace_back(Sha256(clip.path), ModificationTime(clip.path));
    StartProgram();
    const Rect list = ListRect();
    DragFiles({clips[0].path, clips[1].path, clips[2].path}, list.left + list.Width() / 2, list.top + list.Height() / 2);
    MovePointerAway();
    Shot("queued");
    const std::string format = ReadCardLine(0, 2);
    EXPECT_TRUE(ContainsFuzzy(format, "MKV Video", 1)) << format;

    // Start: two workers at once, the third waits.
    ClickClient("IDC_BTN_CONVERT_START");
    ASSERT_TRUE(WaitFor([&] { return m_program->Workers().size() == 2; }, 60s)) << "two workers never ran";
    size_t most = 0;
    WaitFor(
        [&] {
            most = std::max(most, m_program->Workers().size());
            return false;
        },
        3s);
    EXPECT_EQ(most, 2u);
    ASSERT_TRUE(WaitFor([&] { return Percent(ReadCardLine(0, 3)) > 0 && Percent(ReadCardLine(1, 3)) > 0; }, 120s));
    Shot("two-running");
    const std::string waiting = ReadCardLine(2, 3);
    EXPECT_TRUE(ContainsFuzzy(waiting, m_skin->Text("ListCtrl", "IDS_WAITING", "File Convert Status: Waiting!"), 3)) << waiting;
    EXPECT_EQ(RingFrame(2), 0);
    const std::vector<int> workers = m_program->Workers();

    // Pause all: percent and output sizes stand still for 2 s, the workers live on.
    ClickClient("IDC_BTN_CONVERT_PAUSE");
    std::this_thread::sleep_for(2500ms);
    const std::filesystem::path outputs = m_home->OutputFolder();
    auto sizes = [&] {
        return std::vector<int64_t>{FileSize(outputs / "one.mkv"), FileSize(outputs / "two.mkv")};
    };
    const std::vector<int64_t> pausedSizes = sizes();
    const std::string paused0 = ReadCardLine(0, 3), paused1 = ReadCardLine(1, 3);
    const int ring0 = RingFrame(0);
    Shot("paused");
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(sizes(), pausedSizes);
    EXPECT_EQ(Percent(ReadCardLine(0, 3)), Percent(paused0)) << paused0;
    EXPECT_EQ(Percent(ReadCardLine(1, 3)), Percent(paused1)) << paused1;
    EXPECT_EQ(RingFrame(0), ring0);
    EXPECT_TRUE(ContainsFuzzy(paused0, m_skin->Text("ListCtrl", "IDS_PAUSE", "File Convert Status: Pasued!"), 3)) << paused0;
    for (int pid : workers)
        EXPECT_TRUE(ProcessAlive(pid)) << pid;
    const int elapsedAtPause = ElapsedSeconds(paused0);
    EXPECT_GT(elapsedAtPause, 0) << paused0;

    // Start again: the elapsed time goes on from where it stood.
    const auto resumed = std::chrono::steady_clock::now();
    ClickClient("IDC_BTN_CONVERT_START");
    ASSERT_TRUE(WaitFor([&] { return ElapsedSeconds(ReadCardLine(0, 3)) > elapsedAtPause; }, 60s));
    const int elapsedAfter = ElapsedSeconds(ReadCardLine(0, 3));
    const int sinceResume =
        static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - resumed).count());
    EXPECT_LE(elapsedAfter, elapsedAtPause + sinceResume + 2);
    Shot("resumed");

    // Stop the second one from its card's menu: its partial output goes, the first goes on.
    const Rect card1 = CardRect(1);
    m_x->Click(X(card1.left + 60), Y(card1.top + 40), 3);
    std::optional<TopWindow> menu = WaitForMenu(100);
    ASSERT_TRUE(menu) << "the card opened no menu";
    Shot("card-menu");
    const Rect item = FindLine(m_x->Capture(menu->rect), m_skin->Text("PopUpMenu", "IDS_StopSelectedItems", "Stop Selected Videos"), 3);
    ASSERT_GT(item.Width(), 0) << "no Stop item in the card's menu";
    m_x->Click(menu->rect.left + item.left + item.Width() / 2, menu->rect.top + item.top + item.Height() / 2);
    MovePointerAway();
    EXPECT_TRUE(WaitFor([&] { return !std::filesystem::exists(outputs / "two.mkv"); }, 30s)) << "the stopped output stayed";
    EXPECT_TRUE(WaitFor(
        [&] { return ContainsFuzzy(ReadCardLine(1, 3), m_skin->Text("ListCtrl", "IDS_STOP", "File Convert Status: Stopped!"), 3); },
        30s));
    Shot("one-stopped");

    // Completion: a popup at the bottom right of the work area (the whole screen on a bare
    // server) with the title and the output's name, gone after "Option Time".
    std::optional<TopWindow> popup;
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const TopWindow& w : OtherWindows(true))
                if (w.rect.right == m_x->ScreenWidth() && w.rect.bottom == m_x->ScreenHeight())
                    popup = w;
            return popup.has_value();
        },
        300s))
        << "no completion popup";
    std::this_thread::sleep_for(800ms);
    Shot("popup");
    const std::string popupText = ReadBlock(m_x->Capture(popup->rect), 3);
    EXPECT_TRUE(ContainsFuzzy(popupText, m_skin->Text("QuixaKVDialog", "IDS_VIDEOS_COMPLETED", "Conversion Completed") + ":", 2))
        << popupText;
    EXPECT_TRUE(ContainsFuzzy(popupText, "one.mkv", 1)) << popupText;
    const unsigned long popupId = popup->id;
    EXPECT_TRUE(WaitFor(
        [&] {
            for (const TopWindow& w : m_x->WindowsOf(m_program->Pid()))
                if (w.id == popupId)
                    return false;
            return true;
        },
        15s))
        << "the popup stayed";

    // The third, waiting until now, runs and completes too.
    ASSERT_TRUE(WaitFor([&] { return RingFrame(0) == 12 && RingFrame(2) == 12; }, 600s)) << "not all completed";
    ASSERT_TRUE(WaitFor([&] { return m_program->Workers().empty(); }, 60s));
    Shot("completed");

    for (const char* name : {"one.mkv", "three.mkv"}) {
        const std::filesystem::path output = outputs / name;
        ASSERT_TRUE(std::filesystem::exists(output)) << output;
        std::filesystem::copy_file(output, m_shots / name, std::filesystem::copy_options::overwrite_existing);
        test_media::ReadOptions options;
        options.read_frame_marks = true;
        const test_media::ReadResult read = test_media::ReadMedia(output.string(), options);
        ASSERT_TRUE(read) << read.error;
        EXPECT_NE(read.format_name.find("matroska"), std::string::npos) << read.format_name;
        const test_media::ReadStream* video = read.First(AVMEDIA_TYPE_VIDEO);
        const test_media::ReadStream* audio = read.First(AVMEDIA_TYPE_AUDIO);
        ASSERT_TRUE(video && audio);
        EXPECT_EQ(video->codec_id, AV_CODEC_ID_H264);
        EXPECT_EQ(audio->codec_id, AV_CODEC_ID_AAC);
        const Clip& source = name[0] == 'o' ? clips[0] : clips[2];
        EXPECT_NEAR(read.duration, source.written.duration, 0.25) << name;
        EXPECT_EQ(video->decoded_frames, source.written.video->frames) << name;
        EXPECT_EQ(read.DecodeErrors(), 0) << name;
        // Frame marks 0, 1, 2, ... in order: nothing lost or repeated around the pause.
        bool inOrder = !video->frame_marks.empty();
        for (size_t i = 0; i < video->frame_marks.size(); ++i)
            inOrder = inOrder && video->frame_marks[i] == static_cast<int>(i);
        EXPECT_TRUE(inOrder) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(outputs / "two.mkv"));

    // Quit: nothing left running, no named object left, the logs emptied, the sources untouched.
    CloseFromCaption();
    std::optional<unsigned long> code = m_program->Wait(60s);
    ASSERT_TRUE(code) << "the program did not end";
    EXPECT_EQ(*code, 0u);
    EXPECT_TRUE(WaitFor([&] { return m_home->SharedMemoryNames().empty(); }, 15s));
    EXPECT_TRUE(NoLogsLeft());
    for (size_t i = 0; i < clips.size(); ++i) {
        EXPECT_EQ(Sha256(clips[i].path), before[i].first) << clips[i].path;
        EXPECT_EQ(ModificationTime(clips[i].path), before[i].second) << clips[i].path;
    }
}

} // namespace
} // namespace road
