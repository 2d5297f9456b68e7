// The play service with a fake built-in player and the player library stand-in.
#include "binding_support.h"

#include "main_messages/main_messages.h"
#include "thread_lib_started.h"
#include "preview/play_service.h"
#include "preview/preview_item.h"

#include "testing/gui_test_support.h"
#include "testing/media_writer.h"
#include "win/module.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <thread>

using preview_test::PlayerFolder;
using testing_env::ScopedEnv;
using testing_env::TempFolderTest;

namespace {

// An upper bound for one wait, not a delay. The waits return as soon as their condition holds, so
// a passing test does not spend this time.
constexpr auto kLimit = std::chrono::seconds(60);

// What the fake players did, shared by the test and the play thread.
struct Stage {
    // Guards the events and flags here and also FakePlayer's m_stopped, so one condition variable
    // can wake the play thread for a finish or a stop.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> events; // "play <path>", "end <result>", "volume <v>"
    bool running = false;
    // Play clears this when it ends, so one Finish ends one playback. Set while nothing plays, it
    // stays on and ends the next playback at once.
    bool finish = false; // the playing fake ends by itself
    bool stop = false;

    // The predicate runs with the lock held. It may read the fields directly, but calling Events
    // or Add from it would lock the same non-recursive mutex twice.
    template <class Pred> bool WaitFor(Pred pred)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, kLimit, pred);
    }
    void Add(const std::string& event)
    {
        std::lock_guard<std::mutex> guard(lock);
        events.push_back(event);
        changed.notify_all();
    }
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> guard(lock);
        return events;
    }
    void Finish()
    {
        std::lock_guard<std::mutex> guard(lock);
        finish = true;
        changed.notify_all();
    }
};

class FakePlayer : public PreviewPlayer {
public:
    explicit FakePlayer(Stage& stage) : m_stage(stage) {}
    // Blocks its caller like a real playback until Finish or Stop, then returns 0 for a natural
    // end or 1 for a stop. Both the start and the end are recorded, so a test can check the order
    // of two playbacks.
    int Play(const ListFile_Process& item) override
    {
        std::unique_lock<std::mutex> guard(m_stage.lock);
        m_stage.events.push_back("play " + win::ToUtf8(std::wstring(PreviewPath(item).View())));
        m_stage.running = true;
        m_stage.changed.notify_all();
        // Waiting releases the stage's lock. That lets Stop, Finish, TogglePause and SetVolume get
        // in from other threads while the playback is running.
        m_stage.changed.wait(guard, [&] { return m_stage.finish || m_stopped; });
        // A stop wins when both flags are set: the result is then 1, not 0.
        const int result = m_stopped ? 1 : 0;
        m_stage.finish = false;
        m_stage.running = false;
        m_stage.events.push_back("end " + std::to_string(result));
        m_stage.changed.notify_all();
        return result;
    }
    void Stop() override
    {
        std::lock_guard<std::mutex> guard(m_stage.lock);
        // The flag is not cleared again, so this object would return 1 at once from a second Play.
        // The host's makePlayer hands out a new fake on every call, which starts unstopped.
        m_stopped = true;
        m_stage.changed.notify_all();
    }
    void TogglePause() override { m_stage.Add("pause"); }
    void SetVolume(int volume) override { m_stage.Add("volume " + std::to_string(volume)); }
    void SetFolder(const CString&) override {}

private:
    Stage& m_stage;
    bool m_stopped = false; // under the stage's lock
};

class RecordingSink : public MainWindowSink {
public:
    void Post(UINT message, WPARAM, LPARAM) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_messages.push_back(message);
    }
    // Takes the lock because tests poll this count while the service's threads may still be
    // posting.
    int Count(UINT message)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return static_cast<int>(std::count(m_messages.begin(), m_messages.end(), message));
    }

private:
    std::mutex m_lock;
    std::vector<UINT> m_messages;
};

class PlayServiceTest : public TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        ASSERT_TRUE(preview_test::ThreadLibStarted());
        m_folder.emplace(Folder().Path());
        // The tests queue commands by position in this list, not by the ids 11 to 15: index 0 is
        // a.mp4 and index 4 is e.ts. The .ts and .m2ts entries are the ones routed to the library,
        // the others go to the fake.
        const wchar_t* paths[] = {L"/m/a.mp4", L"/m/b.mkv", L"/m/c.ts", L"/m/d.m2ts", L"/m/e.ts"};
        uint32_t id = 11;
        for (const wchar_t* path : paths) {
            ListFile_Process item;
            SetPreviewPath(item, CString(path));
            // The area is 320 by 240 at 10,20. The library's play record shows it twice, as
            // 10,20,330,260 and as 0,0,320,240 with its origin moved to zero.
            SetPreviewArea(item, RECT{10, 20, 330, 260});
            m_tasks.AddTask(id++, item);
        }
    }
    void TearDown() override
    {
        // The service must go first. Its threads use the sink, the task table and the sleep hook,
        // and m_sleepLock and m_sleeps are declared after m_service, so leaving this to member
        // destruction would destroy them before the service. The folder follows because its
        // destructor resets the binding.
        m_service.reset();
        m_folder.reset();
    }

    PlayService& Service()
    {
        // Built on first use, so a test may put a service with another host into m_service
        // beforehand, and the helpers then work on that one.
        if (!m_service) {
            PlayServiceHost host;
            // A made-up handle with no window behind it. It appears in the library's record in
            // decimal, 0x77 being 119.
            host.window = reinterpret_cast<HWND>(0x77);
            host.sink = &m_sink;
            host.tasks = &m_tasks;
            host.programVolume = [] { return 255; };
            host.dataRoot = CString(Folder().Path().c_str());
            host.makePlayer = [this] { return std::make_unique<FakePlayer>(m_stage); };
            // Records the requested time but sleeps 2 ms, so the 500 ms tick can be checked
            // without waiting for it. The inner block gives the lock back before the sleep, so a
            // test can read m_sleeps meanwhile.
            host.sleep = [this](unsigned ms) {
                {
                    std::lock_guard<std::mutex> guard(m_sleepLock);
                    m_sleeps.push_back(ms);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            };
            m_service = std::make_unique<PlayService>(std::move(host));
        }
        return *m_service;
    }
    bool Started() { return Service().StartThreads(); }
    void WaitIdleCommands()
    {
        ASSERT_TRUE(m_stage.WaitFor([&] { return Service().CommandCount() == 0; }) || Service().CommandCount() == 0);
    }
    // Waits for at least `count` events. A test that needs an exact sequence compares the whole
    // list afterwards.
    bool WaitEvents(size_t count)
    {
        return m_stage.WaitFor([&] { return m_stage.events.size() >= count; });
    }
    // Polls, because the service's own state does not signal the stage's condition variable. The
    // condition is tested before the first sleep and runs without the stage's lock, so it may call
    // into the service or the sink.
    bool WaitUntil(const std::function<bool()>& pred)
    {
        const auto end = std::chrono::steady_clock::now() + kLimit;
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    Stage m_stage;
    RecordingSink m_sink;
    TaskTable m_tasks;
    std::optional<PlayerFolder> m_folder;
    std::unique_ptr<PlayService> m_service;
    // Guards m_sleeps, which the sleep hook fills from the service's threads.
    std::mutex m_sleepLock;
    std::vector<unsigned> m_sleeps;
};

using StringList = std::vector<std::string>;

} // namespace

TEST_F(PlayServiceTest, ConstructionMakesTheDataFolder)
{
    // The kind is -1 until a player has been chosen. The later tests see 0 for the built-in player
    // and 1 for the library.
    EXPECT_EQ(Service().PlayerKind(), -1);
    EXPECT_TRUE(std::filesystem::is_directory(Folder().Path() / "Lumora Video Converter 5"));
    // 3 is the value before any playback and differs from the 0 and 1 that the fakes return.
    EXPECT_EQ(Service().LastPlayResult(), 3);
    EXPECT_TRUE(Service().IsIdle());
}

TEST_F(PlayServiceTest, OpenForThePlayingItemIsDroppedAndASwitchWaitsForTheQuit)
{
    ASSERT_TRUE(Started());
    Service().QueueCommand(0, PLAY_ITEM);
    ASSERT_TRUE(WaitEvents(1));
    // The play event comes from inside the fake, while IsPlaying is the service's own state, so
    // both are waited for before the opens are queued.
    ASSERT_TRUE(WaitUntil([&] { return Service().IsPlaying(); }));
    Service().QueueCommand(0, PLAY_OPEN_ITEM);
    Service().QueueCommand(0, PLAY_OPEN_MARKED);
    Service().QueueCommand(1, PLAY_OPEN_ITEM);
    // The three events are the start of a.mp4, its stop with result 1 and the start of b.mkv. Had
    // an open for index 0 been acted on, a second "play /m/a.mp4" would stand among them.
    ASSERT_TRUE(WaitEvents(3));
    EXPECT_EQ(m_stage.Events(), (StringList{"play /m/a.mp4", "end 1", "play /m/b.mkv"}));
    // The mark stays off although PLAY_OPEN_MARKED was queued: that command named the item already
    // playing, and the switch came from a plain PLAY_OPEN_ITEM.
    EXPECT_FALSE(Service().MarkedRequest());
    EXPECT_EQ(Service().CurrentIndex(), 1);
    EXPECT_EQ(Service().PlayerKind(), 0);
}

TEST_F(PlayServiceTest, PlayWaitsBehindARunningPlayback)
{
    ASSERT_TRUE(Started());
    Service().QueueCommand(0, PLAY_ITEM);
    ASSERT_TRUE(WaitEvents(1));
    Service().QueueCommand(1, PLAY_ITEM);
    // The command is taken from the queue and the current index moves to 1 while a.mp4 still
    // plays. What waits is the playback itself, not the command.
    ASSERT_TRUE(WaitUntil([&] { return Service().CommandCount() == 0 && Service().CurrentIndex() == 1; }));
    EXPECT_EQ(m_stage.Events(), StringList{"play /m/a.mp4"});
    // Ends a.mp4 by itself, so its result is 0. PLAY_ITEM does not stop the running player as the
    // open commands do.
    m_stage.Finish();
    ASSERT_TRUE(WaitEvents(3));
    EXPECT_EQ(m_stage.Events(), (StringList{"play /m/a.mp4", "end 0", "play /m/b.mkv"}));
    // One message for the natural end of a.mp4, counted while b.mkv is still playing.
    EXPECT_TRUE(WaitUntil([&] { return m_sink.Count(WM_PREVIEW_ENDED) == 1; }));
}

TEST_F(PlayServiceTest, FailedLookupThenSwitchDoesNotHang)
{
    ASSERT_TRUE(Started());
    // The table has five tasks, so index 42 finds none and no playback begins. The open queued
    // next must not wait for the end of a playback that never started.
    Service().QueueCommand(42, PLAY_ITEM);
    Service().QueueCommand(0, PLAY_OPEN_ITEM);
    ASSERT_TRUE(WaitEvents(1));
    EXPECT_EQ(m_stage.Events(), StringList{"play /m/a.mp4"});
    Service().QueueCommand(1, PLAY_OPEN_MARKED);
    ASSERT_TRUE(WaitEvents(3));
    // This time the marked open named another item, so it was carried out and the mark is on.
    EXPECT_TRUE(Service().MarkedRequest());
    // Pause and stop reach the running player.
    Service().QueueCommand(1, PLAY_TOGGLE_PAUSE);
    Service().QueueCommand(1, PLAY_STOP);
    ASSERT_TRUE(WaitEvents(5));
    EXPECT_EQ(m_stage.Events(), (StringList{"play /m/a.mp4", "end 1", "play /m/b.mkv", "pause", "end 1"}));
    // The fake records "end 1" before its Play returns, so the service can learn the result only
    // after the fifth event. Hence the poll.
    EXPECT_TRUE(WaitUntil([&] { return Service().LastPlayResult() == 1; }));
}

TEST_F(PlayServiceTest, TicksEvery500msWhetherOrNotAnythingPlays)
{
    ASSERT_TRUE(Started());
    ASSERT_TRUE(WaitUntil([&] { return m_sink.Count(WM_PREVIEW_TICK) >= 3; }));
    // Stopped before the lock is taken: the sleep hook needs m_sleepLock, so holding it while
    // waiting for the threads could hang. After the stop the sleeps and ticks can be compared
    // without either still growing.
    ASSERT_TRUE(Service().StopThreads());
    std::lock_guard<std::mutex> guard(m_sleepLock);
    const int ticks = m_sink.Count(WM_PREVIEW_TICK);
    // At least one 500 ms sleep per tick. The comparison leaves room for a sleep that no tick
    // followed.
    EXPECT_GE(std::count(m_sleeps.begin(), m_sleeps.end(), 500u), ticks);
    for (unsigned ms : m_sleeps)
        EXPECT_TRUE(ms == 500u || ms == 800u) << ms;
}

TEST_F(PlayServiceTest, TransportStreamsGoToTheLibraryUntilItFails)
{
    ASSERT_TRUE(Started());
    Service().QueueCommand(2, PLAY_ITEM);
    ASSERT_TRUE(WaitUntil([&] { return Service().PlayerKind() == 1 && Service().IsPlaying(); }));
    Service().SetVolume(255);
    // The first toggle reaches the library as "pause" and the second as "run".
    Service().QueueCommand(2, PLAY_TOGGLE_PAUSE);
    Service().QueueCommand(2, PLAY_TOGGLE_PAUSE);
    ASSERT_TRUE(WaitUntil([&] { return Service().CommandCount() == 0; }));
    {
        // The next open answers with an error text: the main dialog is asked for the box.
        ScopedEnv error("ORVMP_LOAD_ERROR", "no renderer");
        Service().QueueCommand(3, PLAY_OPEN_ITEM);
        // The first stage event is the built-in player taking over d.m2ts. By then the failing
        // load is over, so the error variable may go out of scope.
        ASSERT_TRUE(WaitEvents(1));
    }
    EXPECT_EQ(m_sink.Count(WM_PREVIEW_LIBRARY_ERROR), 1);
    EXPECT_TRUE(IsPlayerLibraryFailed());
    // After the failure e.ts is a transport stream like the others, yet it goes to the built-in
    // player without another load. The expected record therefore has no line for it.
    Service().QueueCommand(4, PLAY_OPEN_ITEM);
    ASSERT_TRUE(WaitEvents(3));
    EXPECT_EQ(m_stage.Events(), (StringList{"play /m/d.m2ts", "end 1", "play /m/e.ts"}));
    // 119 is the window handle 0x77, and volume 255 becomes 99 on the library's scale. The failed
    // load of d.m2ts is still followed by its volume call, but by no play.
    const StringList expected = {
        "load 119 /m/c.ts", "volume 99", "play /m/c.ts 10,20,330,260 0,0,320,240", "volume 99", "pause", "run",
        "stop", "load 119 /m/d.m2ts", "volume 99",
    };
    EXPECT_EQ(m_folder->Calls(), expected);
}

TEST_F(PlayServiceTest, VolumeGoesToWhatPlays)
{
    Service().SetVolume(200); // nothing plays: no effect
    ASSERT_TRUE(Started());
    Service().QueueCommand(0, PLAY_ITEM);
    ASSERT_TRUE(WaitEvents(1));
    // The volume goes to a player only while the service counts as playing, and the play event
    // alone does not show that yet.
    ASSERT_TRUE(WaitUntil([&] { return Service().IsPlaying(); }));
    Service().SetVolume(255);
    // The list is read without a wait, so SetVolume has to reach the player before it returns. The
    // built-in player gets 255 unscaled, unlike the library.
    EXPECT_EQ(m_stage.Events(), (StringList{"play /m/a.mp4", "volume 255"}));
}

TEST_F(PlayServiceTest, DestructionWhilePlayingStopsAndJoins)
{
    ASSERT_TRUE(Started());
    Service().QueueCommand(0, PLAY_ITEM);
    ASSERT_TRUE(WaitEvents(1));
    // Destroyed without StopThreads first. The "end 1" has to be there when reset returns, which
    // requires the destructor to stop the player and wait for the play thread.
    m_service.reset();
    EXPECT_EQ(m_stage.Events(), (StringList{"play /m/a.mp4", "end 1"}));
}

// With the real player library in the program folder: a transport stream is loaded and
// played by it, or, when the library cannot play it here, it and every later file go to the
// built-in player.
TEST_F(PlayServiceTest, TransportStreamWithTheRealLibrary)
{
    const std::filesystem::path real = std::filesystem::path(ORV_BUILT_PROGRAM_DIR) / "liborvmp.so";
    if (!std::filesystem::exists(real))
        GTEST_SKIP() << "the player library is not built";
    guitest::UseHeadless();
    HWND owner = guitest::MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr);
    test_media::MediaRecipe recipe;
    recipe.duration = 2.0;
    recipe.video.encoder = "mpeg2video";
    recipe.audio.encoder = "mp2";
    const std::string clip = (Folder().Path() / "clip.ts").string();
    ASSERT_TRUE(test_media::WriteMedia(clip, recipe));
    ListFile_Process item;
    SetPreviewPath(item, CString(win::FromUtf8(clip).c_str()));
    SetPreviewArea(item, RECT{0, 0, 320, 240});
    // Added after the five tasks of SetUp, so its index is 5, whatever its id.
    m_tasks.AddTask(99, item);
    const std::filesystem::path program = Folder().Path() / "real";
    std::filesystem::create_directories(program);
    std::filesystem::copy_file(real, program / "liborvmp.so");
    ScopedEnv folder("ORV_PROGRAM_DIR", program.string());
    PlayServiceHost host;
    host.window = owner;
    host.sink = &m_sink;
    host.tasks = &m_tasks;
    host.programVolume = [] { return 128; };
    host.dataRoot = CString(Folder().Path().c_str());
    host.makePlayer = [this] { return std::make_unique<FakePlayer>(m_stage); };
    host.sleep = [](unsigned) { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
    // Set directly, so that Service returns this one and does not build the host with the made-up
    // window.
    m_service = std::make_unique<PlayService>(std::move(host));
    ASSERT_TRUE(Service().StartThreads());
    Service().QueueCommand(5, PLAY_ITEM);
    ASSERT_TRUE(WaitUntil([&] { return Service().PlayerKind() != -1 && Service().CommandCount() == 0; }));
    // For the library, playing must be seen as well. For the built-in player the choice is enough,
    // since its branch waits for the fake's event.
    ASSERT_TRUE(WaitUntil([&] { return Service().PlayerKind() == 0 || Service().IsPlaying(); }));
    // Puts the branch taken into the test report, as either one can pass.
    RecordProperty("player_kind", Service().PlayerKind());
    if (Service().PlayerKind() == 1) {
        EXPECT_TRUE(IsPlayerLibraryLoaded());
        // The library holds a graph for the file.
        HMODULE module = LoadLibraryW(win::WidePath(program / "liborvmp.so").c_str());
        ASSERT_NE(module, nullptr);
        auto state = reinterpret_cast<long (*)()>(reinterpret_cast<void (*)()>(GetProcAddress(module, "ORVGetMediaState")));
        ASSERT_NE(state, nullptr);
        EXPECT_NE(state(), -1);
        // Gives back the reference that LoadLibraryW added here. The binding keeps its own, so the
        // library stays loaded for the stop below.
        FreeLibrary(module);
        Service().QueueCommand(5, PLAY_STOP);
        ASSERT_TRUE(WaitUntil([&] { return !Service().IsPlaying(); }));
    } else {
        EXPECT_TRUE(IsPlayerLibraryFailed());
        ASSERT_TRUE(WaitEvents(1));
        EXPECT_EQ(m_stage.Events().front(), "play " + clip);
        Service().QueueCommand(2, PLAY_OPEN_ITEM); // c.ts: the built-in player, no load
        // The start of the clip, its end through the switch, and the start of c.ts.
        ASSERT_TRUE(WaitEvents(3));
        EXPECT_EQ(m_stage.Events().back(), "play /m/c.ts");
    }
    ASSERT_TRUE(Service().StopThreads());
    // The service goes while its window still exists and the folder variable is still set.
    m_service.reset();
    DestroyWindow(owner);
}
