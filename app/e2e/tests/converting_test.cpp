// The conversion road: "Max Process Number" set to two at once in Tools > Options, three clips
// dropped, the MKV profile picked with a card's format button in the chooser and applied to
// all, Start: two workers, the third waiting; Pause all freezes
// percent and output sizes with the workers alive; Start resumes with the elapsed time going
// on; Stop from one card's menu removes its partial output while the other goes on; each
// completion shows its popup at the bottom right, gone after "Option Time"; every output
// reads back with the profile's container and codecs, its source's duration and frames, the
// frame marks in order across the pause; the sources stay as they were.
#include "road_fixture.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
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

// "Elapsed: 0h 1m 5s ..." -> 65; -1 when the text holds no time. OCR reads "0m" as "On",
// and digits as look-alike letters now and then (0 as O, 5 as S, 6 as G, 8 as B, 1 as l).
int ElapsedSeconds(const std::string& read)
{
    // Only the first field: a misread elapsed time must not pass the remaining one off as it.
    std::string line = read.substr(0, std::min({read.find('|'), read.find("Rem"), read.find("File")}));
    for (size_t at; (at = line.find("On ")) != std::string::npos;)
        line.replace(at, 3, "0m ");
    std::smatch m;
    static const std::regex time(R"re(([0-9OoSGBlI]+)\s*h\s*([0-9OoSGBlI]+)\s*m\s*([0-9OoSGBlI]+)\s*s)re");
    if (!std::regex_search(line, m, time))
        return -1;
    auto number = [](std::string digits) {
        for (char& c : digits) {
            static const std::string letters = "OoSGBlI", like = "0056811";
            if (const size_t at = letters.find(c); at != std::string::npos)
                c = like[at];
        }
        return std::stoi(digits);
    };
    return number(m[1]) * 3600 + number(m[2]) * 60 + number(m[3]);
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

// Watches the screen's bottom right for the program's completion popups from an X connection
// of its own, for as long as it lives: a popup that comes and goes while the test is busy
// with another step is seen all the same, with its picture and how long it stayed.
class PopupWatch {
public:
    struct Capture {
        Picture picture; // the popup alone
        Picture screen;  // the whole screen at that moment
    };
    struct Seen {
        TopWindow window;
        // Taken again and again while it shows: on a loaded machine the program may paint
        // it well after it was mapped, so no single moment is sure to show its text.
        std::vector<Capture> captures;
        std::chrono::steady_clock::time_point shown;
        std::chrono::steady_clock::time_point lastCapture;
        std::optional<std::chrono::steady_clock::time_point> gone;
    };

    PopupWatch(const std::string& display, int pid) : m_x(display), m_pid(pid)
    {
        m_thread = std::thread([this] { Run(); });
    }
    ~PopupWatch()
    {
        m_stop = true;
        m_thread.join();
    }
    std::vector<Seen> Popups()
    {
        std::lock_guard guard(m_lock);
        return m_seen;
    }
    // Every window of the program that came and where, for a failure's report.
    std::string Appearances()
    {
        std::lock_guard guard(m_lock);
        return m_appearances;
    }

private:
    void Run()
    {
        while (!m_stop && m_x.Open()) {
            const auto now = std::chrono::steady_clock::now();
            const std::vector<TopWindow> windows = m_x.WindowsOf(m_pid);
            {
                std::lock_guard guard(m_lock);
                for (const TopWindow& w : windows) {
                    if (m_windows.insert(w.id).second) {
                        char line[160];
                        std::snprintf(line, sizeof line, "%.1f s: window %lx at %d,%d-%d,%d\n",
                                      std::chrono::duration<double>(now - m_started).count(), w.id, w.rect.left,
                                      w.rect.top, w.rect.right, w.rect.bottom);
                        m_appearances += line;
                    }
                    // The work area's bottom right: a bare server has no task bar, but the
                    // platform's work area keeps 40 pixels free for one.
                    const bool bottomRight = w.rect.right == m_x.ScreenWidth() &&
                                             (w.rect.bottom == m_x.ScreenHeight() || w.rect.bottom == m_x.ScreenHeight() - 40);
                    const bool known = std::any_of(m_seen.begin(), m_seen.end(), [&](const Seen& s) { return s.window.id == w.id; });
                    if (bottomRight && w.rect.Width() > 8 && !known)
                        m_seen.push_back({.window = w, .captures = {}, .shown = now, .lastCapture = now, .gone = std::nullopt});
                }
                for (Seen& seen : m_seen) {
                    if (seen.gone)
                        continue;
                    const bool present = std::any_of(windows.begin(), windows.end(), [&](const TopWindow& w) { return w.id == seen.window.id; });
                    if (!present)
                        seen.gone = now;
                    else if (seen.captures.size() < kMostCaptures && now - seen.shown >= 500ms &&
                             (seen.captures.empty() || now - seen.lastCapture >= 400ms)) {
                        Capture capture{m_x.Capture(seen.window.rect), m_x.CaptureScreen()};
                        if (capture.picture.width > 0)
                            seen.captures.push_back(std::move(capture));
                        seen.lastCapture = now;
                    }
                }
            }
            std::this_thread::sleep_for(50ms);
        }
    }

    static constexpr size_t kMostCaptures = 12;

    XSession m_x;
    int m_pid;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::vector<Seen> m_seen;
    std::set<unsigned long> m_windows;
    std::string m_appearances;
    const std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
    std::thread m_thread;
};

TEST_F(MainRoad, TwoConvertAtOncePauseResumeStopAndComplete)
{
    SaveSettings({{"Option Time", "3"},
                  {"Show Started Guide", "0"}});
    // The first two still convert when the second's Stop comes, well after the pause and the
    // resume (on one processor, see StartProgram); the third only waits its turn and completes.
    std::vector<Clip> clips;
    for (const auto& [name, seconds] : {std::pair{"one.mp4", 60.0}, {"two.mp4", 60.0}, {"three.mp4", 4.0}})
        clips.push_back(WriteClip(m_home->Videos() / name, seconds, 640, 360));
    std::vector<std::pair<std::string, int64_t>> before;
    for (const Clip& clip : clips)
        before.emplace_back(Sha256(clip.path), ModificationTime(clip.path));
    StartProgram(true);
    PopupWatch popups(m_server->Name(), m_program->Pid());

    // The first card's format button, the chooser's three lists as a user picks from them
    // ("General Video", "MKV Video", its H.264 model), "Apply to all" and OK.
    auto pickMkvWithTheFormatButton = [&] {
        const Rect button = CardFormatButton(0);
        m_x->Click(X((button.left + button.right) / 2), Y((button.top + button.bottom) / 2));
        const std::string title = m_skin->Text("QuixaOutPutProfile", "IDD_TITLE", "Choose Format");
        std::optional<TopWindow> chooser = WaitForDialog(30s, title);
        ASSERT_TRUE(chooser) << "the format button opened no chooser";
        Shot("chooser");
        // The client area inside the platform's dialog frame (a border of 3, a caption of 23).
        const int left = chooser->rect.left + 3, top = chooser->rect.top + 26;
        const IniFile& dialog = m_skin->Control("OutputProfileDlg");
        auto pick = [&](const std::string& key, const std::string& entry, const std::string& step) {
            const Rect box = IniRect(dialog, "MAINFRAME", key);
            m_x->Click(left + (box.left + box.right) / 2, top + (box.top + box.bottom) / 2);
            // A list of one entry is one line high.
            std::optional<TopWindow> list = WaitForMenu(10);
            ASSERT_TRUE(list) << key << " dropped no list";
            // With the plain dialog below it: a list of one line is too thin for OCR alone.
            const Rect below{list->rect.left, list->rect.top, list->rect.right, list->rect.bottom + 12};
            Rect item;
            const bool found = WaitFor(
                [&] {
                    item = FindLine(m_x->Capture(below), entry, 2, 4);
                    return item.Width() > 0;
                },
                20s);
            Shot(step);
            ASSERT_TRUE(found) << entry << " is not in the list of " << key;
            m_x->Click(list->rect.left + item.left + item.Width() / 2, list->rect.top + item.top + item.Height() / 2);
            ASSERT_TRUE(WaitFor(
                [&] {
                    const std::vector<TopWindow> others = OtherWindows(true);
                    return std::none_of(others.begin(), others.end(), [](const TopWindow& w) { return w.overrideRedirect; });
                },
                10s))
                << "the list of " << key << " stayed";
            // The face's text, between the entry's icon and the arrow.
            const Rect text{box.left + 22, box.top, box.right - 20, box.bottom};
            std::string face;
            EXPECT_TRUE(WaitFor(
                [&] {
                    face = ReadLine(m_x->Capture(text.Offset(left, top)), 4);
                    return ContainsFuzzy(face, entry, 2);
                },
                20s))
                << key << " shows " << face;
        };
        ASSERT_NO_FATAL_FAILURE(
            pick("IDCB_DEVICE_TYPE", m_skin->Text("Device", "IDS_GENERAL_VIDEO", "General Video"), "chooser-output-type"));
        ASSERT_NO_FATAL_FAILURE(
            pick("IDCB_BRAND", m_skin->Text("Brand", "IDS_GENERAL_VIDEO_MKV", "MKV Video"), "chooser-output-format"));
        ASSERT_NO_FATAL_FAILURE(
            pick("IDCB_MODEL", m_skin->Text("Model", "IDS_MKV_H264", "MKV Video - H.264 and AAC"), "chooser-model"));
        const Rect applyToAll = IniRect(dialog, "MAINFRAME", "IDC_CHECK_APPLYTOALL");
        m_x->Click(left + applyToAll.left + 8, top + (applyToAll.top + applyToAll.bottom) / 2);
        std::this_thread::sleep_for(300ms);
        Shot("chooser-mkv");
        const Rect ok = IniRect(dialog, "MAINFRAME", "IDOK");
        m_x->Click(left + (ok.left + ok.right) / 2, top + (ok.top + ok.bottom) / 2);
        ASSERT_TRUE(WaitUntilOnlyMainWindow(30s)) << "the chooser stayed";
        MovePointerAway();
        std::this_thread::sleep_for(500ms);
        Shot("mkv-chosen");
    };

    // "Max Process Number" as a user sets it: Tools > Options, the Performance page, the
    // second entry ("2") of "Max number of concurrent tasks" (a fresh user has "3"), OK.
    const Rect menuBar{OriginX(), OriginY() - 60, OriginX() + 400, OriginY() + 40};
    const Rect tools = FindWords(m_x->Capture(menuBar), Squeezed(m_skin->Text("QXKVMenuBar", "IDS_TOOL", "Tools")), 1);
    ASSERT_GT(tools.Width(), 0) << "no Tools in the menu bar";
    m_x->Click(menuBar.left + tools.left + tools.Width() / 2, menuBar.top + tools.top + tools.Height() / 2);
    std::optional<TopWindow> toolsMenu = WaitForMenu();
    ASSERT_TRUE(toolsMenu) << "Tools opened no menu";
    const Rect optionsItem = FindUntil([&] {
        return FindWords(m_x->Capture(toolsMenu->rect), m_skin->Text("QXKVMenuBar", "IDS_TOOLS_OPTIONS", "Options"), 1);
    });
    ASSERT_GT(optionsItem.Width(), 0) << "no Options in the Tools menu";
    m_x->Click(toolsMenu->rect.left + optionsItem.left + optionsItem.Width() / 2,
               toolsMenu->rect.top + optionsItem.top + optionsItem.Height() / 2);
    std::optional<TopWindow> options = WaitForDialog(30s, m_skin->Text("OptionDlg", "IDD_OPTIONS_TITLE", "Options"));
    ASSERT_TRUE(options) << "no Options dialog";
    {
        // The client area inside the platform's dialog frame (a border of 3, a caption of 23).
        const int left = options->rect.left + 3, top = options->rect.top + 26;
        auto centre = [](const Rect& r) { return std::pair{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; };
        const IniFile& dialog = m_skin->Control("OptionsDlg");
        const auto [tabX, tabY] = centre(IniRect(dialog, "MAINFRAME", "IDC_BUTTON_TABPERFORMANCE"));
        m_x->Click(left + tabX, top + tabY);
        std::this_thread::sleep_for(700ms);
        const Rect page = IniRect(dialog, "MAINFRAME", "IDC_TAB_OPTIONS");
        const Rect combo = IniRect(m_skin->Control("TabPerformance"), "MAINFRAME", "IDC_COMBO_PRO");
        const auto [comboX, comboY] = centre(combo);
        m_x->Click(left + page.left + comboX, top + page.top + comboY);
        std::optional<TopWindow> list = WaitForMenu(20);
        ASSERT_TRUE(list) << "the task count list did not open";
        Shot("options-task-count");
        // Three entries of equal height: the second is "2".
        m_x->Click(list->rect.left + list->rect.Width() / 3, list->rect.top + list->rect.Height() / 2);
        std::this_thread::sleep_for(500ms);
        Shot("options-two-tasks");
        const auto [okX, okY] = centre(IniRect(dialog, "MAINFRAME", "IDOK"));
        m_x->Click(left + okX, top + okY);
    }
    ASSERT_TRUE(WaitUntilOnlyMainWindow(30s)) << "the Options dialog stayed";
    MovePointerAway();
    const Rect list = ListRect();
    DragFiles({clips[0].path, clips[1].path, clips[2].path}, list.left + list.Width() / 2, list.top + list.Height() / 2);
    MovePointerAway();
    Shot("queued");
    ASSERT_NO_FATAL_FAILURE(pickMkvWithTheFormatButton());
    for (int row = 0; row < 3; ++row) {
        std::string format;
        EXPECT_TRUE(WaitFor(
            [&] {
                format = ReadCardLine(row, 2);
                return ContainsFuzzy(format, "MKV Video", 1);
            },
            20s))
            << row << ": " << format;
    }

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
    // A line OCR cannot make out is read again at another enlargement (the paused one
    // stands still meanwhile).
    int attempt = 0;
    auto firstElapsed = [&] {
        static const int factors[] = {4, 5, 3, 6};
        return ElapsedSeconds(ReadLine(ClientPart(CardLine(0, 3)), factors[attempt++ % 4]));
    };
    int elapsedAtPause = ElapsedSeconds(paused0);
    WaitFor([&] { return elapsedAtPause >= 0 || (elapsedAtPause = firstElapsed()) >= 0; }, 20s);
    EXPECT_GT(elapsedAtPause, 0) << paused0;

    // Start again: the elapsed time goes on from where it stood.
    const auto resumed = std::chrono::steady_clock::now();
    ClickClient("IDC_BTN_CONVERT_START");
    // Never back to zero: the first time read after the resume is the paused one or more.
    int firstAfter = -1;
    ASSERT_TRUE(WaitFor([&] { return (firstAfter = firstElapsed()) >= 0; }, 30s));
    EXPECT_GE(firstAfter, elapsedAtPause);
    ASSERT_TRUE(WaitFor([&] { return firstElapsed() > elapsedAtPause; }, 60s));
    int elapsedAfter = -1;
    ASSERT_TRUE(WaitFor([&] { return (elapsedAfter = firstElapsed()) >= 0; }, 30s));
    const int sinceResume =
        static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - resumed).count());
    EXPECT_LE(elapsedAfter, elapsedAtPause + sinceResume + 2);
    Shot("resumed");

    // Stop the second one from its card's menu: its partial output goes, the first goes on.
    // The dropped cards are all selected: a click selects the second alone, as a user does
    // before asking its menu.
    const Rect card1 = CardRect(1);
    m_x->Click(X(card1.left + 60), Y(card1.top + 40));
    std::this_thread::sleep_for(300ms);
    m_x->Click(X(card1.left + 60), Y(card1.top + 40), 3);
    const std::optional<TopWindow> menu = WaitForCardMenu();
    ASSERT_TRUE(menu) << "the card opened no menu";
    const Rect item = FindUntil([&] {
        return FindLine(m_x->Capture(menu->rect), m_skin->Text("PopUpMenu", "IDS_StopSelectedItems", "Stop Selected Videos"), 3);
    });
    Shot("card-menu");
    ASSERT_GT(item.Width(), 0) << "no Stop item in the card's menu";
    m_x->Click(menu->rect.left + item.left + item.Width() / 2, menu->rect.top + item.top + item.Height() / 2);
    MovePointerAway();
    EXPECT_TRUE(WaitFor([&] { return !std::filesystem::exists(outputs / "two.mkv"); }, 30s)) << "the stopped output stayed";
    EXPECT_TRUE(WaitFor(
        [&] { return ContainsFuzzy(ReadCardLine(1, 3), m_skin->Text("ListCtrl", "IDS_STOP", "File Convert Status: Stopped!"), 3); },
        30s));
    Shot("one-stopped");

    // Completion: a popup at the bottom right of the work area with the title and the
    // output's name, gone after "Option Time" (3 s).
    // Its texts stand right of the logo (the control file's column), which OCR reads alone.
    const int textLeft = IniRect(m_skin->Control("ConversionNotification"), "MAINFRAME", "IDC_STATIC_LOG").left;
    auto popupText = [&](const Picture& picture) {
        return ReadBlock(Crop(picture, Rect{std::min(textLeft, picture.width - 1), 0, picture.width, picture.height}), 3);
    };
    std::optional<PopupWatch::Seen> popup;
    std::optional<PopupWatch::Capture> popupCapture;
    std::string shownText;
    // Each capture is read once: OCR is slow and the list only grows.
    std::set<std::pair<unsigned long, size_t>> read;
    // One's conversion goes on meanwhile: its output grows until it completes.
    EXPECT_TRUE(WaitWhileProgressing(
        [&] {
            for (const PopupWatch::Seen& seen : popups.Popups())
                for (size_t k = 0; k < seen.captures.size() && !popup; ++k) {
                    if (!read.insert({seen.window.id, k}).second)
                        continue;
                    const std::string text = popupText(seen.captures[k].picture);
                    if (ContainsFuzzy(text, "one.mkv", 1)) {
                        popup = seen;
                        popupCapture = seen.captures[k];
                        shownText = text;
                    }
                }
            return popup.has_value();
        },
        [&] { return FileSize(outputs / "one.mkv"); }, 120s, 40min))
        << "no completion popup for one.mkv";
    if (!popup) {
        const std::vector<PopupWatch::Seen> seen = popups.Popups();
        for (size_t k = 0; k < seen.size(); ++k)
            for (size_t c = 0; c < seen[k].captures.size(); ++c)
                WritePng(seen[k].captures[c].picture,
                         (m_shots / ("popup-candidate-" + std::to_string(k) + "-" + std::to_string(c) + ".png")).string());
        Shot("no-popup");
        FAIL() << seen.size() << " windows seen at the bottom right; the cards say \"" << ReadCardLine(0, 3) << "\", \""
               << ReadCardLine(2, 3) << "\"; " << m_program->Workers().size() << " workers, one.mkv has "
               << FileSize(outputs / "one.mkv") << " bytes\n"
               << popups.Appearances();
    }
    char popupShot[64];
    std::snprintf(popupShot, sizeof popupShot, "%02d-popup.png", ++m_shotCount);
    WritePng(popupCapture->screen, (m_shots / popupShot).string());
    EXPECT_TRUE(ContainsFuzzy(shownText, m_skin->Text("QuixaKVDialog", "IDS_VIDEOS_COMPLETED", "Conversion Completed") + ":", 2))
        << shownText;
    EXPECT_TRUE(WaitFor(
        [&] {
            for (const PopupWatch::Seen& seen : popups.Popups())
                if (seen.window.id == popup->window.id && seen.gone) {
                    popup = seen;
                    return true;
                }
            return false;
        },
        15s))
        << "the popup stayed";
    if (popup->gone) {
        const auto stayed = std::chrono::duration_cast<std::chrono::milliseconds>(*popup->gone - popup->shown);
        EXPECT_GE(stayed.count(), 1000) << "the popup left before its time";
        EXPECT_LE(stayed.count(), 10000) << "the popup stayed past its time";
    }

    // The third, waiting until now, runs and completes too.
    ASSERT_TRUE(WaitWhileProgressing([&] { return RingFrame(0) == 12 && RingFrame(2) == 12; },
                                     [&] { return FileSize(outputs / "three.mkv"); }, 120s, 40min))
        << "not all completed";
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
        // Frame marks 0, 1, 2, ... in order (a mark counts modulo its limit): nothing lost or
        // repeated around the pause.
        bool inOrder = !video->frame_marks.empty();
        size_t firstWrong = 0;
        for (size_t i = 0; i < video->frame_marks.size() && inOrder; ++i) {
            inOrder = video->frame_marks[i] == static_cast<int>(i % test_media::kFrameMarkLimit);
            firstWrong = i;
        }
        EXPECT_TRUE(inOrder) << name << ": frame " << firstWrong << " carries mark "
                              << (video->frame_marks.empty() ? -1 : video->frame_marks[firstWrong]);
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
