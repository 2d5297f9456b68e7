// The built-in player's face: the player object, embedding, the event loop.
#include "preview/qxmp_play.h"

#include "preview/preview_item.h"
#include "preview/preview_state.h"

#include "win/system_info.h"
#include "win/text.h"

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavutil/time.h>
}

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

// Runs one playback in a native window: Play copies the item's settings into the process-wide
// values, starts SDL, opens the stream and handles events until the playback ends. Controls called
// from outside don't touch the stream; they push key events that the loop acts on, and Stop also
// raises a flag that works without the event. The read thread reports back through a quit event
// and the shared play result. Because constructing a player resets those shared values, it must
// not happen while another one is playing.
void PushKey(SDLKey key)
{
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = key;
    SDL_PushEvent(&event);
}

// Pumps events; refreshes the picture while none is queued. False when a stop was asked.
bool WaitEventOrRefresh(PreviewState* is, SDL_Event* event, const std::atomic<int>& stop)
{
    PreviewGlobals& g = Preview();
    PreviewOptions& o = g.options;
    double remaining = 0.0;
    SDL_PumpEvents();
    while (!SDL_PeepEvents(event, 1, SDL_GETEVENT, SDL_ALLEVENTS)) {
        // Reached when no event is queued, so events already waiting are handled before the stop
        // flag.
        if (stop.load())
            return false;
        // The times are in microseconds, so the cursor is hidden after one second.
        if (!o.cursorHidden && av_gettime_relative() - o.cursorLastShown > 1000000) {
            SDL_ShowCursor(0);
            o.cursorHidden = 1;
        }
        // Seconds to milliseconds: 0.01 waits 10 ms. The first pass doesn't wait at all.
        if (remaining > 0.0)
            SDL_Delay(static_cast<Uint32>(remaining * 1000.0));
        // The default wait for the next pass, which RefreshPicture may change through the pointer.
        remaining = 0.01;
        if (is && is->showMode.load() != SHOW_NONE && !g.closing.load())
            RefreshPicture(is, &remaining);
        SDL_PumpEvents();
    }
    return true;
}

void SeekByPointer(PreviewState* is, int x)
{
    // The stream may not be open yet, and a file of unknown length has no position to map the
    // pointer to.
    AVFormatContext* ic = is ? is->ic.load() : nullptr;
    if (!ic || ic->duration <= 0)
        return;
    // The whole width of the window is the whole file.
    const double fraction = is->width > 0 ? std::clamp(static_cast<double>(x) / is->width, 0.0, 1.0) : 0.0;
    const int64_t start = ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0;
    // With a width of 640, x = 160 gives 0.25, so an 80 second file seeks to 20 seconds past its
    // start time.
    RequestSeek(is, static_cast<int64_t>(fraction * ic->duration) + start);
}

void CycleDisplayMode(PreviewState* is)
{
    int next = is->showMode.load();
    do {
        // Steps through the three modes, skipping those whose stream is missing. Coming back to
        // the current mode ends the search with nothing changed.
        next = (next + 1) % 3;
    } while (next != is->showMode.load() &&
             ((next == SHOW_VIDEO && !is->videoSt) || (next != SHOW_VIDEO && !is->audioSt)));
    if (next != is->showMode.load()) {
        if (SDL_Surface* screen = Preview().screen) {
            SDL_Rect all{static_cast<Sint16>(is->xleft), static_cast<Sint16>(is->ytop), static_cast<Uint16>(is->width),
                         static_cast<Uint16>(is->height)};
            // Blacks out the old picture, which the new mode might not cover completely.
            SDL_FillRect(screen, &all, SDL_MapRGB(screen->format, 0, 0, 0));
            SDL_UpdateRect(screen, is->xleft, is->ytop, is->width, is->height);
        }
        is->forceRefresh = 1;
        is->showMode = next;
    }
}

void ResetPlayerGlobals()
{
    PreviewGlobals& g = Preview();
    // Freed before the options are overwritten, because the assignment would lose the pointers.
    av_dict_free(&g.options.formatOpts);
    av_dict_free(&g.options.codecOpts);
    g.options = PreviewOptions{};
    g.current = nullptr;
    g.screen = nullptr;
    g.volume = 10;
    g.closing = 0;
    g.seekCounter = 0;
    g.latestSeekTarget = -1;
    g.currentPosition = 0.0;
    g.totalDuration = 0.0;
    g.videoStartOffset = 0;
    g.audioCallbackTime = 0;
    g.extension.clear();
    g.playResult = 0;
    g.playFailed = 0;
}

} // namespace

QXMP_Play::QXMP_Play() { ResetPlayerGlobals(); }

QXMP_Play::~QXMP_Play()
{
    PreviewGlobals& g = Preview();
    // Freeing also nulls the pointers, so the reset in a later constructor finds nothing to free
    // twice.
    av_dict_free(&g.options.formatOpts);
    av_dict_free(&g.options.codecOpts);
}

int RegisterPreviewCodecs()
{
    avdevice_register_all();
    return 0;
}

// Stores the value as given, apart from 255, which becomes 254. QXMP_Play::SetVolume scales
// instead: 255 gives 100 and 128 gives 50.
void SetPreviewVolumeRaw(int volume) { Preview().volume = volume == 255 ? 254 : volume; }
int PreviewVolumeNow() { return Preview().volume.load(); }
void SetPreviewInputFile(const char* utf8Path) { Preview().options.inputFilename = utf8Path ? utf8Path : ""; }
void SetPreviewWindowWidth(int width) { Preview().options.screenWidth = width; }
void SetPreviewWindowHeight(int height) { Preview().options.screenHeight = height; }
double PreviewPosition() { return Preview().currentPosition.load(); }
double PreviewDuration() { return Preview().totalDuration.load(); }

void QXMP_Play::SetVolume(int volume) { Preview().volume = volume * 100 / 255; }

void QXMP_Play::Stop()
{
    // Raised before the key is pushed, so the stop holds even if the event can't be queued or the
    // loop hasn't begun.
    m_stopRequested = 1;
    PushKey(SDLK_q);
}

// Ends playback without the stop flag, so Play returns the playback's own result.
void QXMP_Play::PushQuitKey() { PushKey(SDLK_q); }

void QXMP_Play::TogglePause()
{
    PreviewGlobals& g = Preview();
    g.closing = 0;
    // The pause itself is toggled on the play thread, where the clocks are driven.
    PushKey(SDLK_p);
}

// Returns 1 after a requested stop, otherwise the result left by the read thread, or 0 when SDL
// can't start.
int QXMP_Play::Play(const ListFile_Process& item)
{
    PreviewGlobals& g = Preview();
    PreviewOptions& o = g.options;
    g.playResult = 0;
    g.playFailed = 0;
    // The whole path, however long.
    const std::string path = win::ToUtf8(std::wstring(PreviewPath(item).View()));
    SetPreviewInputFile(path.c_str());
    SetPreviewWindowWidth(PreviewWidth(item));
    SetPreviewWindowHeight(PreviewHeight(item));
    g.volume = PreviewVolume(item) * 100 / 255;
    OutputDebugStringW((L"FILENAME= " + win::FromUtf8(path) + L"\n").c_str());
    const size_t dot = path.rfind('.');
    // Kept without the dot and in its original case: "a.b.WMV" gives "WMV".
    g.extension = dot == std::string::npos ? std::string() : path.substr(dot + 1);

    // SDL draws into the native window given by id; without one nothing is shown.
    if (const int windowId = PreviewWindowId(item)) {
        // SDL reads these variables when video starts, so they must be set before SDL_Init. The
        // unsigned cast keeps a large id from being written as a negative number.
        setenv("SDL_WINDOWID", std::to_string(static_cast<unsigned>(windowId)).c_str(), 1);
        // Undoes the dummy driver left by an earlier playback without a window; another driver
        // choice is kept.
        if (const char* driver = getenv("SDL_VIDEODRIVER"); driver && std::string(driver) == "dummy")
            unsetenv("SDL_VIDEODRIVER");
    } else {
        unsetenv("SDL_WINDOWID");
        setenv("SDL_VIDEODRIVER", "dummy", 1);
    }
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_NOPARACHUTE) < 0) {
        m_folder.Empty();
        return m_stopRequested.load() ? 1 : 0;
    }
    // Without a sound device the file still plays, silently.
    SDL_InitSubSystem(SDL_INIT_AUDIO);
    const RECT area = PreviewArea(item);
    // Clamped before the narrowing cast, since a width of -10 would turn into 65526.
    g.previewRect = SDL_Rect{0, 0, static_cast<Uint16>(std::max(0L, static_cast<long>(area.right - area.left))),
                             static_cast<Uint16>(std::max(0L, static_cast<long>(area.bottom - area.top)))};
    // Until a video mode is set, SDL reports the desktop size here, which is what full screen
    // needs.
    if (const SDL_VideoInfo* info = SDL_GetVideoInfo()) {
        o.fsScreenWidth = info->current_w;
        o.fsScreenHeight = info->current_h;
    }
    SDL_EventState(SDL_ACTIVEEVENT, SDL_IGNORE);
    SDL_EventState(SDL_MOUSEMOTION, SDL_IGNORE);
    SDL_EventState(SDL_SYSWMEVENT, SDL_IGNORE);
    PreviewFlushPacket();

    // A stop that came during the setup skips opening altogether.
    PreviewState* is = m_stopRequested.load() ? nullptr : OpenPreview(o);
    if (is) {
        SDL_Event event;
        for (bool running = true; running;) {
            const bool got = WaitEventOrRefresh(g.current.load(), &event, m_stopRequested);
            // A stop without an event is turned into the quit key, so it takes the same way out.
            if (!got) {
                event = SDL_Event{};
                event.type = SDL_KEYDOWN;
                event.key.keysym.sym = SDLK_q;
            }
            PreviewState* cur = g.current.load();
            switch (event.type) {
            case SDL_KEYDOWN:
                switch (event.key.keysym.sym) {
                case SDLK_ESCAPE:
                case SDLK_q:
                    // The one way out of the loop; other endings are turned into this key first.
                    EndPlayback();
                    running = false;
                    break;
                case SDLK_SPACE:
                case SDLK_p:
                    g.closing = 0;
                    if (cur)
                        TogglePreviewPause(cur);
                    break;
                case SDLK_f:
                    o.isFullScreen = !o.isFullScreen;
                    if (cur)
                        OpenVideoSurface(cur, 1, nullptr);
                    break;
                case SDLK_w:
                    if (cur)
                        CycleDisplayMode(cur);
                    break;
                default:
                    break;
                }
                break;
            case SDL_MOUSEBUTTONDOWN:
                SeekByPointer(cur, event.button.x);
                break;
            case SDL_QUIT:
            case kPlayerQuitEvent:
                // Sent by the read thread when it ends on its own; closing then happens on this
                // thread.
                PushKey(SDLK_q);
                break;
            case SDL_VIDEORESIZE:
                if (cur) {
                    // SDL needs the mode set again after a resize, which also gives a new surface.
                    g.screen = SDL_SetVideoMode(event.resize.w, event.resize.h, PreviewScreenDepth(),
                                                SDL_HWSURFACE | SDL_ASYNCBLIT | SDL_HWACCEL | SDL_RESIZABLE);
                    cur->width = o.screenWidth = event.resize.w;
                    cur->height = o.screenHeight = event.resize.h;
                    cur->forceRefresh = 1;
                }
                break;
            case kAllocEvent:
                if (cur && !g.closing.load())
                    CreatePictureOverlay(cur);
                else if (cur) {
                    // Answer the waiting video thread even while closing.
                    SDL_LockMutex(cur->pictqMutex);
                    // Set under the lock and then signalled, so the waiting thread can't miss the
                    // change.
                    cur->pictq[cur->pictqWindex].allocated = 1;
                    SDL_CondSignal(cur->pictqCond);
                    SDL_UnlockMutex(cur->pictqMutex);
                }
                break;
            default:
                break;
            }
        }
    }
    // The next playback embeds into its own window.
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_AUDIO);
    // The surface belonged to the video subsystem that was just shut down.
    g.screen = nullptr;
    m_folder.Empty();
    return m_stopRequested.load() ? 1 : g.playResult.load();
}
