// The play service: commands, the play thread, the position thread.
#include "preview/play_service.h"

#include "main_messages/main_messages.h"
#include "preview/player_binding.h"
#include "preview/preview_item.h"
#include "preview/qxmp_play.h"

#include "win/file.h"
#include "win/thread.h"

#include <vector>

namespace {

// The command thread takes at most one command per period, so a queue of three needs more than two
// periods to empty.
constexpr unsigned kCommandPeriodMs = 800;
constexpr unsigned kTickPeriodMs = 500;

} // namespace

PlayService::PlayService(PlayServiceHost host) : m_host(std::move(host))
{
    // CreateDirectoryW makes just the last level, so the host's data root has to exist already.
    m_dataFolder = m_host.dataRoot + L"\\Lumora Video Converter 5";
    if (GetFileAttributesW(m_dataFolder.GetString()) == INVALID_FILE_ATTRIBUTES)
        CreateDirectoryW(m_dataFolder.GetString(), nullptr);
}

PlayService::~PlayService()
{
    // Threads that still run would use the service after it is freed.
    StopThreads();
    std::lock_guard<std::mutex> guard(m_lock);
    // The queue owns its records as plain pointers, so each must be cast back to its type to be
    // deleted.
    while (void* record = m_commands.RemoveHead())
        delete static_cast<PlayCommand*>(record);
}

void PlayService::Sleep(unsigned ms)
{
    if (m_host.sleep)
        m_host.sleep(ms);
    else
        ::Sleep(ms);
}

void PlayService::Post(UINT message)
{
    if (m_host.sink)
        m_host.sink->Post(message, 0, 0);
}

// Returns a copy made under the lock, so the caller can use it while another thread stores a new
// item.
ListFile_Process PlayService::CurrentItem() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_current;
}

int PlayService::CommandCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_commands.Count();
}

void PlayService::SetVolume(int volume)
{
    if (m_playerKind.load() == 1) {
        // The library takes percent while the program counts to 256, so 128 becomes 50. The
        // built-in player gets the value unscaled.
        SetPlayerLibraryVolume(volume * 100 / 256);
        return;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_player)
        m_player->SetVolume(volume);
}

void PlayService::ClearCommands()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_commandsActive)
        return;
    while (void* record = m_commands.RemoveHead())
        delete static_cast<PlayCommand*>(record);
    m_commandsActive = false;
}

// The queue takes ownership of the record once AddTail succeeds; if it fails, the record is
// deleted here and the command is lost. Repeated commands are not merged.
void PlayService::QueueCommand(int index, int code)
{
    auto* record = new PlayCommand{index, code};
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_commands.AddTail(record)) {
        delete record;
        return;
    }
    m_commandsActive = true;
}

// The task is copied before m_lock is taken, so the lock is held just for the assignment. If there
// is no such task, the current item stays as it was.
bool PlayService::TakeItem(int index)
{
    if (!m_host.tasks)
        return false;
    ListFile_Process copy;
    if (!m_host.tasks->CopyTask(m_host.tasks->IdAt(index), copy))
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    m_current = copy;
    return true;
}

void PlayService::RequestBuiltInPlay()
{
    m_playerKind = 0;
    {
        // A stop meant for a playback that has ended since must not end this one.
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopPending = false;
    }
    // A release that finds a play already pending adds nothing: that one plays the item.
    ++m_builtInPending;
    if (!m_playSem.Release())
        --m_builtInPending;
}

// A play may have been requested while its player does not exist yet. The stop is then noted, and
// PlayThread passes it to the new player before Play.
void PlayService::StopBuiltInPlayer()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_player)
        m_player->Stop();
    else
        m_stopPending = true;
}

// Plays the current item with the player library if that accepts the path and loads, otherwise
// with the built-in player. After a library failure it is marked as failed and the same item goes
// to the built-in player.
void PlayService::StartCurrentItem(bool showLibraryError)
{
    const ListFile_Process item = CurrentItem();
    const CString path = PreviewPath(item);
    if (!UsePlayerLibraryFor(path)) {
        RequestBuiltInPlay();
        return;
    }
    std::vector<wchar_t> error(kPlayerLibraryErrorChars, L'\0');
    const int volume = m_host.programVolume ? m_host.programVolume() : 128;
    const int loaded = LoadPlayerLibrary(m_host.window, error.data(), path, volume);
    error.back() = L'\0';
    // Success needs both a nonzero result and an empty error text. The last character was set to
    // zero just before, so the text is terminated however long it is.
    if (loaded == 0 || error[0] != L'\0') {
        // The box is the main dialog's to show, on its own thread.
        if (showLibraryError && loaded != 0)
            Post(WM_PREVIEW_LIBRARY_ERROR);
        MarkPlayerLibraryFailed();
        RequestBuiltInPlay();
        return;
    }
    m_playerKind = 1;
    m_playing = 1;
    m_switchState = 2;
    const RECT area = PreviewArea(item);
    // The video rectangle is relative to the area: from (100, 50) to (740, 530) it becomes 0, 0,
    // 640, 480.
    const RECT video{0, 0, area.right - area.left, area.bottom - area.top};
    if (auto play = BoundPlayerExports().play)
        play(path, area, video);
}

void PlayService::PlayItem(int index)
{
    m_lastResult = 3;
    m_idle = 0;
    m_currentIndex = index;
    if (!TakeItem(index))
        return;
    StartCurrentItem(false);
}

// Ends the running playback before it starts another item. It runs on the command thread and can
// block there until the play thread reports the end.
void PlayService::OpenItem(int index, bool marked)
{
    if (marked)
        m_marked = 1;
    if (m_idle.load() == 0) {
        // Must be set before the stop: PlayThread releases m_switchDone just when it finds 0 or 1
        // here after Play returns.
        m_switchState = marked ? 1 : 0;
        if (m_playerKind.load() == 1) {
            StopPlayerLibrary();
            if (!marked)
                m_playing = 0;
        } else if (m_builtInPending.load() > 0) {
            // Only a playback that was really requested ends and reports it.
            StopBuiltInPlayer();
            m_switchDone.Wait();
        }
    }
    m_idle = 0;
    m_currentIndex = index;
    m_switchState = 2;
    m_lastResult = 3;
    if (!TakeItem(index))
        return;
    StartCurrentItem(true);
}

void PlayService::TogglePause()
{
    if (!m_playing.load())
        return;
    if (m_playerKind.load() == 1) {
        // The pause state is kept in a flag of the service, which Stop clears so that the next
        // pause starts afresh.
        if (m_libraryPaused.load() == 0) {
            PausePlayerLibrary();
            m_libraryPaused = 1;
        } else {
            RunPlayerLibrary();
            m_libraryPaused = 0;
        }
        return;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_player)
        m_player->TogglePause();
}

void PlayService::Stop()
{
    m_idle = 1;
    if (m_playerKind.load() == 1) {
        StopPlayerLibrary();
        m_playing = 0;
        m_libraryPaused = 0;
        return;
    }
    // PlayThread destroys the player under the same lock, so it cannot vanish during the call.
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_player)
        m_player->Stop();
}

void PlayService::RunCommand(const PlayCommand& command)
{
    // A paused item still counts as playing, so opening it again does nothing. PLAY_ITEM has no
    // such check and starts the item anew.
    const bool samePlaying = command.index == m_currentIndex.load() && m_playing.load();
    switch (command.code) {
    case PLAY_ITEM:
        PlayItem(command.index);
        break;
    case PLAY_TOGGLE_PAUSE:
        TogglePause();
        break;
    case PLAY_STOP:
        Stop();
        break;
    case PLAY_OPEN_ITEM:
    case PLAY_OPEN_MARKED:
        if (!samePlaying)
            OpenItem(command.index, command.code == PLAY_OPEN_MARKED);
        break;
    default:
        break;
    }
}

uint32_t PlayService::CommandThread(void* argument)
{
    auto* self = static_cast<PlayService*>(argument);
    self->Sleep(kCommandPeriodMs);
    while (self->m_stopRecord.load() != 5) {
        // During a switch the thread waits here until PlayThread has created the next player and
        // opened the gate.
        if (self->m_switchState.load() != 2)
            self->m_commandGate.Wait();
        PlayCommand* record = nullptr;
        {
            // The lock covers just the removal. RunCommand takes m_lock itself, and a std::mutex
            // must not be locked twice by one thread.
            std::lock_guard<std::mutex> guard(self->m_lock);
            if (self->m_commandsActive && self->m_commands.Count() > 0)
                record = static_cast<PlayCommand*>(self->m_commands.RemoveHead());
        }
        if (record) {
            self->RunCommand(*record);
            delete record;
        }
        self->Sleep(kCommandPeriodMs);
    }
    self->Stop();
    self->ClearCommands();
    self->m_commandEndedSem.Release();
    return 0;
}

uint32_t PlayService::PlayThread(void* argument)
{
    auto* self = static_cast<PlayService*>(argument);
    for (;;) {
        self->m_playSem.Wait();
        // StopThreads releases the same semaphore to end the thread, so a wake-up need not mean a
        // play.
        if (self->m_quit.load())
            break;
        self->m_lastResult = 3;
        self->m_playing = 1;
        RegisterPreviewCodecs();
        ListFile_Process item;
        {
            // Creating the player, applying a noted stop and copying the item happen under one
            // lock, so a stop from another thread reaches either the flag or the player.
            std::lock_guard<std::mutex> guard(self->m_lock);
            self->m_player = self->m_host.makePlayer ? self->m_host.makePlayer() : std::make_unique<QXMP_Play>();
            self->m_player->SetFolder(self->m_dataFolder);
            if (self->m_stopPending) {
                self->m_player->Stop();
                self->m_stopPending = false;
            }
            item = self->m_current;
        }
        if (self->m_switchState.load() != 2) {
            self->m_switchState = 2;
            self->m_commandGate.Release();
        }
        // Play runs without the lock, or stop, pause and volume could not reach the player. The
        // pointer stays valid because just this thread replaces it.
        const int result = self->m_player->Play(item);
        {
            std::lock_guard<std::mutex> guard(self->m_lock);
            self->m_player.reset();
            self->m_stopPending = false;
        }
        self->m_playing = 0;
        --self->m_builtInPending;
        if (self->m_quit.load())
            break;
        // Result 0 marks the service idle and tells the host that playback ended. Other results
        // are kept in m_lastResult without a message.
        if (result == 0) {
            self->m_lastResult = 0;
            self->m_idle = 1;
            self->Post(WM_PREVIEW_ENDED);
        } else {
            self->m_lastResult = result == 1 ? 1 : 3;
        }
        const int switchState = self->m_switchState.load();
        if (switchState == 0 || switchState == 1)
            self->m_switchDone.Release();
    }
    self->m_playEndedSem.Release();
    return 0;
}

uint32_t PlayService::PositionTimerThread(void* argument)
{
    auto* self = static_cast<PlayService*>(argument);
    while (!self->m_quit.load()) {
        self->Sleep(kTickPeriodMs);
        // Checked again after the sleep, so that no tick is posted once quitting was seen.
        if (self->m_quit.load())
            break;
        self->Post(WM_PREVIEW_TICK);
    }
    self->m_positionEndedSem.Release();
    return 0;
}

bool PlayService::StartThreads()
{
    if (m_threadsRunning)
        return true;
    // An earlier StopThreads leaves these at 1 and 5, and new threads would end at once.
    m_quit = 0;
    m_stopRecord = 0;
    const ThreadLib::Routine routines[] = {&PlayService::CommandThread, &PlayService::PlayThread,
                                           &PlayService::PositionTimerThread};
    const wchar_t* names[] = {L"PreviewCommandThread", L"PreviewPlayThread", L"PreviewPositionThread"};
    uint32_t ids[3] = {};
    for (int i = 0; i < 3; ++i) {
        ids[i] = ThreadLib::CreateThread(routines[i], this);
        if (!ids[i]) {
            // The threads are resumed after all three exist, so those killed here have not run yet
            // and hold no lock.
            for (int j = 0; j < i; ++j)
                ThreadLib::KillThread(ids[j]);
            return false;
        }
        ThreadLib::SetThreadName(ids[i], names[i]);
    }
    for (uint32_t id : ids)
        ThreadLib::ResumeThread(id);
    m_threadsRunning = true;
    return true;
}

bool PlayService::StopThreads(unsigned waitMs)
{
    if (!m_threadsRunning)
        return true;
    // The flags are set before the semaphores are released, so that a woken thread sees them.
    m_quit = 1;
    m_stopRecord = 5;
    StopBuiltInPlayer();
    // Wake whatever waits: the play thread for a play, the command thread at its gate or
    // behind a switch.
    m_playSem.Release();
    m_commandGate.Release();
    m_switchDone.Release();
    bool ended = m_commandEndedSem.WaitFor(waitMs) == 1;
    // The wait stands before the && so that it is carried out even if an earlier one timed out.
    // Each wait has its own limit, so the total can reach three times waitMs.
    ended = m_playEndedSem.WaitFor(waitMs) == 1 && ended;
    ended = m_positionEndedSem.WaitFor(waitMs) == 1 && ended;
    m_threadsRunning = false;
    return ended;
}
