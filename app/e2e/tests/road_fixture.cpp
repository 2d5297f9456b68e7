// The road's shared steps.
#include "road_fixture.h"

#include "testing/one_processor.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace road {

namespace {

// The import itself is the probe: require_version raises when the GTK 3.0 typelib is absent, so
// the interpreter ends with a non-zero status, and 0 means that both the binding and the typelib
// load.
bool PythonGtkInstalled()
{
    return guitest::RunXProgram({"/usr/bin/python3", "-c",
                                 "import gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk"},
                                "") == 0;
}

std::string TestName()
{
    // GoogleTest returns null here when no test is running, hence the fallback name.
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return info ? info->name() : "road";
}

} // namespace

// Builds from the bottom up: the X server, the tool checks, then the home, the X session, the skin
// and the picture folder. The program is not started here, so a test can still call SaveSettings
// before StartProgram. A fatal failure or a skip leaves the later members unset; GoogleTest then
// passes over the test body but still runs TearDown.
void MainRoadTest::SetUp()
{
    m_server.emplace(1280, 1024);
    if (!m_server->Ready()) {
        // Only a machine without Xvfb skips the test; an installed server that does not answer is
        // a failure, so a broken setup cannot pass as a skip.
        if (guitest::XServer::XvfbInstalled())
            FAIL() << "Xvfb is installed but did not answer";
        GTEST_SKIP() << "Xvfb is not installed";
    }
    // The oracles' own tools are packages of scripts/install-deps.sh: missing means broken.
    ASSERT_TRUE(OcrInstalled()) << "tesseract-ocr is missing (scripts/install-deps.sh)";
    ASSERT_TRUE(PythonGtkInstalled()) << "python3-gi with gir1.2-gtk-3.0 is missing (scripts/install-deps.sh)";
    m_home = std::make_unique<UserHome>();
    m_x = std::make_unique<XSession>(m_server->Name());
    ASSERT_TRUE(m_x->Open());
    m_skin = std::make_unique<Skin>(ProgramFolder());
    m_shots = ArtifactFolder() / TestName();
    // Emptied first, because an earlier run that took more pictures would otherwise leave its own
    // among the new ones.
    std::filesystem::remove_all(m_shots);
    std::filesystem::create_directories(m_shots);
}

void MainRoadTest::TearDown()
{
    // The program can be null here, when SetUp stopped early or the test did not start it. It goes
    // before the session, the home and the server because it runs on that server and in that home.
    if (m_program && m_program->Running()) {
        m_program->KillHard();
        m_program->Wait(10s);
    }
    m_program.reset();
    m_x.reset();
    m_home.reset();
    m_server.reset();
}

// Writes the user's settings as a copy of the shipped file with some values exchanged. With the
// pair {"A", "1"} the line "A=0" becomes "A=1". Lines without an equals sign and keys not asked
// for are copied as they stand, and a key the shipped file lacks adds nothing. Call it before
// StartProgram, so that the program finds the file.
void MainRoadTest::SaveSettings(const std::vector<std::pair<std::string, std::string>>& values)
{
    // The program copies the shipped file when the user has none; a returning user has one.
    const std::filesystem::path folder = m_home->ProgramData() / "User Base";
    std::filesystem::create_directories(folder);
    std::ifstream shipped(ProgramFolder() / "Profiles/UserBase.cfg");
    std::stringstream text;
    std::string line;
    while (std::getline(shipped, line)) {
        // The key is the text before the first equals sign and must match exactly, spaces
        // included; the value may contain further equals signs.
        const size_t equals = line.find('=');
        bool replaced = false;
        if (equals != std::string::npos)
            for (const auto& [key, value] : values)
                if (line.substr(0, equals) == key) {
                    text << key << "=" << value << "\n";
                    replaced = true;
                }
        if (!replaced)
            text << line << "\n";
    }
    std::ofstream(folder / "UserBase.cfg") << text.str();
}

void MainRoadTest::StartProgram(bool oneProcessor)
{
    {
        // A child takes the mask of the thread that starts it, and its workers take its own.
        const testing_env::ScopedOneProcessor pinned(oneProcessor);
        // The inner block limits the pinning to the start itself; the waiting and screen reading
        // that follow lie outside it.
        m_program = std::make_unique<Program>(*m_home, m_server->Name());
    }
    ASSERT_TRUE(m_program->Started());
    FindMainWindow();
}

// Works in two stages: the window list gives the window's id, then the logo's place on the screen
// gives the client origin. Conversions from client to screen coordinates rest on that origin,
// which is measured once, so it holds only while the window stays where it is.
void MainRoadTest::FindMainWindow()
{
    // Zero stands for "not found" in the wait below, so an id from an earlier start has to be
    // cleared.
    m_mainWindow = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const TopWindow& w : m_x->WindowsOf(m_program->Pid()))
                if (w.title == kTitle && !w.overrideRedirect && w.rect.Width() >= 900)
                    m_mainWindow = w.id;
            return m_mainWindow != 0;
        },
        90s))
        << "no main window of the program appeared";
    // The client origin: where the logo (its skin picture over the background) shows.
    const Rect logoAt = m_skin->MainRect("IDC_STATIC_LOGO");
    const Picture logo = m_skin->Face(logoAt, m_skin->Position("Logo", "MainInterface_logo"));
    std::optional<std::pair<int, int>> found;
    ASSERT_TRUE(WaitFor(
        [&] {
            const Picture screen = m_x->CaptureScreen();
            found = Find(screen, logo, {0, 0, screen.width, screen.height}, 4);
            return found.has_value();
        },
        60s))
        << "the main window never showed its logo";
    // Screen place minus client place: a logo found at x 150 whose client x is 10 puts the origin
    // at 140.
    m_originX = found->first - logoAt.left;
    m_originY = found->second - logoAt.top;
}

// Takes client coordinates, so FindMainWindow must have succeeded first.
Picture MainRoadTest::ClientPart(const Rect& r)
{
    return m_x->Capture(r.Offset(m_originX, m_originY));
}

Picture MainRoadTest::Client()
{
    // Only the size of this rectangle is used. The picture starts at client 0,0, so rectangles
    // from MainRect can be cropped from it without any shift.
    const Rect window = m_skin->MainRect("IDD_QUIXAKV_DIALOG");
    return ClientPart({0, 0, window.Width(), window.Height()});
}

Picture MainRoadTest::Shot(const std::string& step)
{
    const Picture screen = m_x->CaptureScreen();
    char name[160];
    // The counter is raised before use and padded to two digits, so up to 99 pictures sort by name
    // in the order they were taken. A name beyond 159 characters is cut, extension included.
    std::snprintf(name, sizeof name, "%02d-%s.png", ++m_shotCount, step.c_str());
    WritePng(screen, (m_shots / name).string());
    return screen;
}

// Lists the program's windows other than the main one, leaving out those at most 8 pixels wide.
// Override-redirect windows, which bypass the window manager as menus do, are listed only on
// request.
std::vector<TopWindow> MainRoadTest::OtherWindows(bool includeOverride)
{
    std::vector<TopWindow> out;
    for (const TopWindow& w : m_x->WindowsOf(m_program->Pid()))
        if (w.id != m_mainWindow && (includeOverride || !w.overrideRedirect) && w.rect.Width() > 8)
            out.push_back(w);
    return out;
}

// An empty title accepts any dialog. If several match in one pass, the last one listed is
// returned; on a timeout the result is empty, which callers have to check.
std::optional<TopWindow> MainRoadTest::WaitForDialog(std::chrono::milliseconds limit, const std::string& title)
{
    std::optional<TopWindow> found;
    WaitFor(
        [&] {
            for (const TopWindow& w : OtherWindows())
                if (title.empty() || w.title == title)
                    found = w;
            return found.has_value();
        },
        limit);
    if (found) // let it paint
        std::this_thread::sleep_for(700ms);
    return found;
}

// Accepts any other window at least 100 pixels high, override-redirect or not. Unlike WaitForMenu
// it returns at once, without time for painting.
std::optional<TopWindow> MainRoadTest::WaitForCardMenu(std::chrono::milliseconds limit)
{
    std::optional<TopWindow> menu;
    WaitFor(
        [&] {
            for (const TopWindow& w : OtherWindows(true))
                if (w.rect.Height() >= 100)
                    menu = w;
            return menu.has_value();
        },
        limit);
    return menu;
}

bool MainRoadTest::WaitUntilOnlyMainWindow(std::chrono::milliseconds limit)
{
    // Override-redirect windows are not counted, so an open menu or tooltip does not hold this up.
    return WaitFor([&] { return OtherWindows().empty(); }, limit);
}

std::string MainRoadTest::MessageBoxText(const TopWindow& box)
{
    // The whole box: caption, message and buttons; the callers look for the message in it.
    return ReadBlock(m_x->Capture(box.rect), 3);
}

Clip MainRoadTest::WriteClip(const std::filesystem::path& path, double seconds, int width, int height)
{
    test_media::MediaRecipe recipe;
    recipe.duration = seconds;
    recipe.video.encoder = "mpeg4";
    recipe.video.width = width;
    recipe.video.height = height;
    // The seed comes from the path, so clips with different names get different seeds, while the
    // same path gives the same seed again within a run.
    recipe.seed = static_cast<uint32_t>(std::hash<std::string>()(path.string()));
    std::filesystem::create_directories(path.parent_path());
    Clip clip{path.string(), test_media::WriteMedia(path.string(), recipe)};
    // Not fatal: the clip is returned even when writing failed, with the error in its written
    // member.
    EXPECT_TRUE(clip.written) << clip.written.error;
    return clip;
}

// Performs a real pointer drag from a separate GTK process to a point in client coordinates. The
// steps depend on each other: the source reports ready, its window is found, the button goes down
// on it, the pointer travels and hovers, and only then is the button released.
void MainRoadTest::DragFiles(const std::vector<std::string>& paths, int clientX, int clientY)
{
    // The file manager's window sits at the screen's bottom left, outside the main window.
    const int sourceX = 20, sourceY = m_x->ScreenHeight() - 130;
    std::vector<std::string> args{"/usr/bin/python3", (std::filesystem::path(ORV_E2E_BINARY_DIR) / "tests" /
                                                       "xdnd_file_source.py").string(),
                                  std::to_string(sourceX), std::to_string(sourceY)};
    args.insert(args.end(), paths.begin(), paths.end());
    guitest::BackgroundXProgram source(args, m_server->Name());
    ASSERT_TRUE(source.Started());
    ASSERT_TRUE(source.WaitForLine("ready")) << "the GTK drag source did not start";
    std::optional<TopWindow> window;
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const TopWindow& w : m_x->Windows())
                if (w.title == "Road files")
                    window = w;
            return window.has_value();
        },
        30s));
    const int fromX = window->rect.left + window->rect.Width() / 2, fromY = window->rect.top + window->rect.Height() / 2;
    m_x->GlideTo(fromX, fromY);
    std::this_thread::sleep_for(150ms);
    m_x->Press(1);
    std::this_thread::sleep_for(100ms);
    // Past GTK's drag threshold first, then across to the target in small steps.
    m_x->GlideTo(fromX + 30, fromY - 30, 3, 10);
    m_x->GlideTo(X(clientX), Y(clientY), 12, 8);
    // Hover until the target has answered the positions.
    for (int i = 0; i < 10; ++i) {
        // Shifting by one pixel back and forth makes each step a real movement; a pointer set to
        // the place it already has would give no motion event. Ten steps of 60 ms hover for about
        // 600 ms.
        m_x->MoveTo(X(clientX) + (i % 2), Y(clientY));
        std::this_thread::sleep_for(60ms);
    }
    m_x->Release(1);
    // The source has to live until the drop is over, because under XDND the target fetches the
    // data from it; it ends when this function returns.
    EXPECT_TRUE(source.WaitForLine("dropped")) << "the drag never ended";
    std::this_thread::sleep_for(300ms);
}

Rect MainRoadTest::ListRect() const
{
    return m_skin->MainRect("IDC_STATIC_LISTVIEW");
}

// The card layout of the file list: width W (no scroll bar while the cards fit), unit
// u = W / 100, card height 79 after a gap of 7.
Rect MainRoadTest::CardRect(int row) const
{
    const Rect list = ListRect();
    // Integer division, so a list 750 wide has a unit of 7. The card keeps the list's full width
    // but starts one unit in, so its right edge lies one unit past the list's. Row 2 starts at 7 +
    // 2 * 79 = 165.
    const int w = list.Width(), u = w / 100;
    const int top = 7 + row * 79;
    return Rect{u, top, u + w, top + 79}.Offset(list.left, list.top);
}

Rect MainRoadTest::CardLine(int row, int line) const
{
    const Rect card = CardRect(row);
    const int u = ListRect().Width() / 100;
    const int x = card.left + 17 * u + 10;
    const int y = line == 0 ? card.top + 5 : card.top + 77 - 53 + (line - 1) * 17;
    return {x, y - 1, CardFormatButton(row).left - 4, y + 17};
}

Rect MainRoadTest::CardFormatButton(int row) const
{
    const Rect card = CardRect(row);
    const int w = ListRect().Width(), u = w / 100;
    const Rect bk = m_skin->Position("CardListCtrl", "FormatBtnBk");
    // In a list 700 wide at client x 0, the unit is 7 and card.right is 707, so the button starts
    // at 707 + 7 - 175 = 539. Vertically it is centred in the 79 pixels of the card.
    const int left = card.right + u - w / 4, top = card.top + (79 - bk.Height()) / 2;
    return {left, top, left + bk.Width(), top + bk.Height()};
}

Rect MainRoadTest::CardRing(int row) const
{
    const Rect format = CardFormatButton(row);
    const int u = ListRect().Width() / 100;
    const Rect ring = m_skin->Position("CardListCtrl", "ProcessCtrlBg");
    const Rect card = CardRect(row);
    // Placed from the format button's right edge, so a change there moves the ring and the control
    // button too. It sits 3 pixels below the card's middle.
    const int left = format.right + u + 12, top = card.top + (79 - ring.Height()) / 2 + 3;
    return {left, top, left + ring.Width(), top + ring.Height()};
}

Rect MainRoadTest::CardControlButton(int row) const
{
    const Rect ring = CardRing(row);
    const Rect button = m_skin->Position("CardListCtrl", "ControlBtn");
    const int left = ring.left + (ring.Width() - button.Width()) / 2;
    // Centred in the ring, then raised by 2 pixels.
    const int top = ring.top + (ring.Height() - button.Height()) / 2 - 2;
    return {left, top, left + button.Width(), top + button.Height()};
}

std::string MainRoadTest::ReadCardLine(int row, int line)
{
    return ReadLine(ClientPart(CardLine(row, line)), 4);
}

// Returns the index, 0 to 12, of the skin's ring picture that best matches the one on the screen,
// or -1 when the sizes differ or no pixel is opaque in all 13 frames.
int MainRoadTest::RingFrame(int row)
{
    // Only pixels every frame paints opaque tell the frames apart without knowing the card's
    // background; the frame nearest on those wins.
    const Rect ring = m_skin->Position("CardListCtrl", "ProcessCtrlBg");
    const Picture& controls = m_skin->Controls();
    std::vector<Picture> frames;
    for (int k = 0; k < 13; ++k)
        frames.push_back(Crop(controls, {ring.left + k * ring.Width(), ring.top, ring.left + (k + 1) * ring.Width(), ring.bottom}));
    const Picture shown = ClientPart(CardRing(row));
    // The comparison below uses one index for both pictures, so their sizes must be equal.
    if (shown.width != ring.Width() || shown.height != ring.Height())
        return -1;
    int best = -1;
    double bestScore = 1e18;
    for (int k = 0; k < 13; ++k) {
        double score = 0;
        int counted = 0;
        for (int i = 0; i < static_cast<int>(shown.argb.size()); ++i) {
            bool opaque = true;
            for (const Picture& f : frames)
                opaque = opaque && (f.argb[i] >> 24) == 0xFF;
            if (!opaque)
                continue;
            // The opaque test looks at all frames, so the same pixels count for each candidate and
            // the plain sums can be compared without averaging. On a tie the lower frame stays.
            score += ChannelDistance(shown.argb[i], frames[k].argb[i]);
            ++counted;
        }
        if (counted > 0 && score < bestScore) {
            bestScore = score;
            best = k;
        }
    }
    return best;
}

void MainRoadTest::ClickClient(const std::string& key)
{
    const Rect r = m_skin->MainRect(key);
    // Clicks the middle of the control; the pointer then leaves, so that a hover face does not
    // show in later captures.
    m_x->Click(X(r.left + r.Width() / 2), Y(r.top + r.Height() / 2));
    MovePointerAway();
}

// Pass exactly two names, because the wait below looks for exactly two workers. The clips must be
// long enough that both are still converting when this returns.
std::vector<int> MainRoadTest::StartTwoLongConversions(const std::vector<std::string>& names, double seconds)
{
    std::vector<std::string> paths;
    for (const std::string& name : names)
        paths.push_back(WriteClip(m_home->Videos() / name, seconds, 640, 360).path);
    const Rect list = ListRect();
    DragFiles(paths, list.left + list.Width() / 2, list.top + list.Height() / 2);
    ClickClient("IDC_BTN_CONVERT_START");
    EXPECT_TRUE(WaitFor([&] { return m_program->Workers().size() == 2; }, 60s)) << "two workers never ran";
    // Converting, not only started: both outputs are being written.
    EXPECT_TRUE(WaitFor(
        [&] {
            for (const std::string& name : names) {
                // The error code overloads keep a file that is not there yet from throwing. For a
                // clip "a.avi" the awaited output is "a.mp4" in the output folder.
                std::error_code error;
                const std::filesystem::path output = m_home->OutputFolder() / std::filesystem::path(name).replace_extension(".mp4");
                if (!std::filesystem::exists(output, error) || std::filesystem::file_size(output, error) == 0)
                    return false;
            }
            return true;
        },
        120s))
        << "the two conversions never wrote their outputs";
    // Read afresh, since time has passed since the two workers were first counted.
    return m_program->Workers();
}

// Takes only override-redirect windows of at least the given height, which keeps dialogs and small
// tooltips out, and gives a found menu half a second to paint.
std::optional<TopWindow> MainRoadTest::WaitForMenu(int minHeight)
{
    std::optional<TopWindow> menu;
    WaitFor(
        [&] {
            for (const TopWindow& w : OtherWindows(true))
                if (w.overrideRedirect && w.rect.Height() >= minHeight)
                    menu = w;
            return menu.has_value();
        },
        30s);
    if (menu)
        std::this_thread::sleep_for(500ms);
    return menu;
}

void MainRoadTest::MovePointerAway()
{
    // The target is the screen's top right corner; the pause lets hover effects end before the
    // next capture.
    m_x->GlideTo(m_x->ScreenWidth() - 5, 5, 60, 1);
    std::this_thread::sleep_for(300ms);
}

// Queries the window list anew, so the rectangle is current; a default TopWindow comes back when
// the main window is gone.
TopWindow MainRoadTest::Main()
{
    for (const TopWindow& w : m_x->WindowsOf(m_program->Pid()))
        if (w.id == m_mainWindow)
            return w;
    return {};
}

void MainRoadTest::CloseFromCaption()
{
    const TopWindow w = Main();
    // Measured from the window's own rectangle, caption included, not from the client origin: a
    // right edge of 1100 and a top of 40 give a click at 1080, 52.
    m_x->Click(w.rect.right - 20, w.rect.top + 12);
    MovePointerAway();
}

// Returns the last text read even when the limit passes, so the caller must check it again and can
// print what was on the screen.
std::string MainRoadTest::ReadUntil(const std::function<std::string()>& read, const std::string& expected, int tolerance,
                                    std::chrono::milliseconds limit)
{
    std::string text;
    WaitFor(
        [&] {
            text = read();
            return ContainsFuzzy(text, expected, tolerance);
        },
        limit);
    return text;
}

// A width of zero means "not found", both for the callback's result and for what is returned after
// a timeout.
Rect MainRoadTest::FindUntil(const std::function<Rect()>& find, std::chrono::milliseconds limit)
{
    Rect found{};
    WaitFor(
        [&] {
            found = find();
            return found.Width() > 0;
        },
        limit);
    return found;
}

void MainRoadTest::ExpectMessage(const std::string& expected, const std::string& step)
{
    std::optional<TopWindow> box = WaitForDialog(60s);
    ASSERT_TRUE(box) << "no message box: " << expected;
    const std::string text = ReadUntil([&] { return MessageBoxText(*box); }, expected, 4);
    // The picture is taken before the text is judged, so a wrong message is on record. That check
    // is not fatal, so Return still closes the box and later steps are not blocked by it.
    Shot(step);
    EXPECT_TRUE(ContainsFuzzy(text, expected, 4)) << text;
    m_x->Tap("Return");
    EXPECT_TRUE(WaitUntilOnlyMainWindow());
}

void MainRoadTest::ExpectOnlyNotice(const std::string& expected, const std::string& step)
{
    ExpectMessage(expected, step);
    // ExpectMessage has already seen the other windows gone; the pause gives a further notice time
    // to appear.
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(OtherWindows().empty()) << "a second notice followed";
}

void MainRoadTest::ExpectTitle(int row, const std::string& name)
{
    std::string read;
    EXPECT_TRUE(WaitFor(
        [&] {
            // Read again on each try, because the row may not be painted yet; the last reading
            // goes into the failure text.
            read = ReadCardLine(row, 0);
            return ContainsFuzzy(read, name, 1);
        },
        20s))
        << "row " << row << " reads " << read;
}

// A log folder that was not created counts the same as an empty one.
bool MainRoadTest::NoLogsLeft() const
{
    const std::filesystem::path logs = m_home->ProgramData() / "Log";
    std::error_code error;
    return !std::filesystem::exists(logs, error) || std::filesystem::is_empty(logs, error);
}

} // namespace road
