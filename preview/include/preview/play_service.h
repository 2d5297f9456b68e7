// The preview play service: a command list worked by a command thread, a play thread that
// runs the built-in player, and a position thread that ticks every 500 ms. Files ending in
// ".ts", ".mts" or ".m2ts" go to the player library while it works; all others, and every
// file after one library failure, go to the built-in player.
//
// The owner starts the threads (StartThreads), queues commands (QueueCommand) and stops
// them (StopThreads, also done by the destructor). The main dialog owns a service but
// calls none of these: only SetVolume.
//
// Threads: the owner's thread (construction, destruction, SetVolume, the owner operations),
// the command thread (every command, every library call but the volume), the play thread
// and the position thread. Flags are atomics; the command list, the current item and the
// player pointer are guarded by one lock, never held while waiting or playing.
#pragma once

#include "engine/posted_messages.h"
#include "engine/ptr_list.h"
#include "engine/task_records.h"
#include "engine/task_table.h"
#include "engine/thread_lib.h"
#include "gui/types.h"
#include "mfc/cstring.h"
#include "preview/preview_player.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

// One queued command: the item's position in the queue order and the command code.
struct PlayCommand {
    int32_t index = 0;
    int32_t code = 0;
};

enum PlayCommandCode : int32_t {
    PLAY_ITEM = 0,        // play; waits behind a running playback
    PLAY_TOGGLE_PAUSE = 1,
    PLAY_STOP = 2,
    PLAY_OPEN_ITEM = 3,   // switch to the item (dropped for the item playing)
    PLAY_OPEN_MARKED = 4, // the same, marked
};

// What the service needs of its owner.
struct PlayServiceHost {
    HWND window = nullptr;             // where the library opens files
    MainWindowSink* sink = nullptr;    // where the three preview messages go
    TaskTable* tasks = nullptr;        // looked up by queue position
    std::function<int()> programVolume; // the program's volume (0..255) for the library
    CString dataRoot;                  // the per-user data root; the service's folder goes below
    // The built-in player; null makes QXMP_Play.
    std::function<std::unique_ptr<PreviewPlayer>()> makePlayer;
    // The threads' sleeps (ms); null sleeps for real. Tests count them instead.
    std::function<void(unsigned)> sleep;
};

class PlayService {
public:
    explicit PlayService(PlayServiceHost host);
    virtual ~PlayService();
    PlayService(const PlayService&) = delete;
    PlayService& operator=(const PlayService&) = delete;

    // The program's volume changed (0..255, 0 when muted).
    void SetVolume(int volume);

    // Owner operations.
    // Starts the command, play and position threads: true when all three run.
    bool StartThreads();
    // Appends a command and lets the command thread take commands.
    void QueueCommand(int index, int code);
    // Ends the playback and the three threads; waits up to `waitMs` for each: true when
    // all ended.
    bool StopThreads(unsigned waitMs = 20000);

    // Commands, as the command thread runs them.
    void PlayItem(int index);
    void OpenItem(int index, bool marked);
    void TogglePause();
    void Stop();
    void ClearCommands();

    // State, for the owner and tests.
    int PlayerKind() const { return m_playerKind.load(); } // -1 none yet, 0 built-in, 1 library
    int LastPlayResult() const { return m_lastResult.load(); } // 3 playing/none, 0 ended, 1 stopped
    bool IsPlaying() const { return m_playing.load() != 0; }
    bool IsIdle() const { return m_idle.load() != 0; }
    bool MarkedRequest() const { return m_marked.load() != 0; }
    int CurrentIndex() const { return m_currentIndex.load(); }
    CString DataFolder() const { return m_dataFolder; }
    // A copy of the item being played.
    ListFile_Process CurrentItem() const;
    int CommandCount() const;

    static uint32_t CommandThread(void* service);
    static uint32_t PlayThread(void* service);
    static uint32_t PositionTimerThread(void* service);

private:
    // The item at a queue position copied into the current item: false when absent.
    bool TakeItem(int index);
    void StartCurrentItem(bool showLibraryError);
    // Releases the play semaphore for the built-in player.
    void RequestBuiltInPlay();
    // Ends the built-in playback now or, when its player is not made yet, as it starts.
    void StopBuiltInPlayer();
    void Post(UINT message);
    void Sleep(unsigned ms);
    void RunCommand(const PlayCommand& command);

    PlayServiceHost m_host;
    std::atomic<int> m_playing{0};
    std::atomic<int> m_quit{0};
    std::atomic<int> m_idle{1};
    std::atomic<int> m_marked{0};
    std::atomic<int> m_switchState{2};
    std::atomic<int> m_lastResult{3};
    std::atomic<int> m_playerKind{-1};
    std::atomic<int> m_libraryPaused{0};
    std::atomic<int> m_currentIndex{0};
    // Built-in plays requested and not yet ended (the play semaphore holds at most one).
    std::atomic<int> m_builtInPending{0};
    std::atomic<int> m_stopRecord{0}; // 5 ends the command thread
    ThreadLib::Semaphore m_playSem;
    ThreadLib::Semaphore m_playEndedSem;
    ThreadLib::Semaphore m_thirdSem;
    ThreadLib::Semaphore m_commandGate;
    ThreadLib::Semaphore m_switchDone;
    ThreadLib::Semaphore m_commandEndedSem;
    ThreadLib::Semaphore m_positionEndedSem;
    CString m_dataFolder;

    mutable std::mutex m_lock; // the command list, the current item, the player
    PtrList m_commands;
    bool m_commandsActive = false;
    ListFile_Process m_current;
    std::unique_ptr<PreviewPlayer> m_player;
    bool m_stopPending = false;
    bool m_threadsRunning = false;
};
