// sync_play_run [--timing-utility] [--frames N] [--window WxH] [--stats N]
// Plays numbered NV12 frames (64x48, 40 ms each) through the synchronising presenter into a
// borderless top-level window at (0, 0) ($DISPLAY, headless without one). With
// --timing-utility, SynchronizeDisplay is on and an in-process display-timing utility
// answers "1920,88,44,148,1080,4,5,36,148500,0" (line and column deltas 1) and prints "timing <text>" for every timing
// it is sent. Prints "window 0x<X window id>", then "painted <n> order ok|backwards last
// <time>" at the end of the stream, and keeps the last frame until standard input closes.
#include "sync_playback.h"
#include "timing_utility.h"

#include "api/app_settings.h"
#include "gui/display.h"
#include "gui/message_loop.h"
#include "testing/gui_test_support.h"

// Last: Xlib defines names (Status) that the project headers use.
#include "present_program.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv)
{
    bool utility = false;
    int frames = 25, ww = 320, wh = 240;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--timing-utility")
            utility = true;
        else if (a == "--frames" && i + 1 < argc)
            frames = std::atoi(argv[++i]);
        else if (a == "--window" && i + 1 < argc && std::sscanf(argv[++i], "%dx%d", &ww, &wh) == 2)
            continue;
        else if (a == "--stats" && i + 1 < argc)
            GetRendererData().statsLevel = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "usage: sync_play_run [--timing-utility] [--frames N] [--window WxH] [--stats N]\n");
            return 2;
        }
    }
    if (const char* display = std::getenv("DISPLAY"))
        gui::SelectDisplay(gui::DisplayKind::X11, display);
    else
        guitest::UseHeadless();
    const std::string title = "sync_play_run " + std::to_string(getpid());
    HWND window = guitest::MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, ww, wh, nullptr,
                                      [](HWND, UINT, WPARAM, LPARAM) { return guitest::kDefault; });
    if (!window) {
        std::fprintf(stderr, "sync_play_run: no window\n");
        return 1;
    }
    SetWindowTextW(window, std::wstring(title.begin(), title.end()).c_str());
    UpdateWindow(window);
    GetRendererSettings().Presenter.SynchronizeDisplay = utility ? 1 : 0;
    if (utility)
        GetRendererSettings().Presenter.LineDelta = GetRendererSettings().Presenter.ColumnDelta = 1;

    // The utility answers on a thread of its own, as an outside program would.
    std::atomic<bool> utilityReady{false}, quitUtility{false};
    std::thread utilityThread;
    if (utility) {
        utilityThread = std::thread([&] {
            synctest::TimingUtility timing(L"1920,88,44,148,1080,4,5,36,148500,0");
            timing.onSent = [](const std::wstring& text) {
                std::printf("timing %ls\n", text.c_str());
                std::fflush(stdout);
            };
            utilityReady = true;
            guitest::PumpUntil([&] { return quitUtility.load(); }, 24 * 3600 * 1000);
        });
        while (!utilityReady)
            usleep(1000);
    }

    auto play = std::make_unique<synctest::SyncPlayback>(window, SIZE{64, 48}, frames);
    if (FAILED(play->created) || FAILED(play->connected)) {
        std::string text;
        for (wchar_t c : g_RendererCreateError)
            text += static_cast<char>(c);
        std::fprintf(stderr, "sync_play_run: no presenter (0x%08x, 0x%08x): %s\n", static_cast<unsigned>(play->created),
                     static_cast<unsigned>(play->connected), text.c_str());
        return 1;
    }
    std::printf("window 0x%lx\n", presentertest::XWindowOf(title));
    std::fflush(stdout);
    std::atomic<bool> ended{false};
    bool completed = false;
    std::thread player([&] {
        completed = play->PlayToEnd();
        play->control->Stop(); // end of streaming: the display timing goes back
        ended = true;
    });
    guitest::PumpUntil([&] { return ended.load(); }, 120000);
    player.join();
    const std::vector<int64_t> painted = play->Painted();
    bool ordered = true;
    for (size_t i = 1; i < painted.size(); ++i)
        ordered = ordered && painted[i] >= painted[i - 1];
    std::printf("painted %zu order %s last %lld%s\n", painted.size(), ordered ? "ok" : "backwards",
                painted.empty() ? -1LL : static_cast<long long>(painted.back()), completed ? "" : " (no end)");
    std::fflush(stdout);

    presentertest::KeepFrameUntilInputCloses(window, play->presenter.Get());
    play.reset();
    quitUtility = true;
    if (utilityThread.joinable())
        utilityThread.join();
    DestroyWindow(window);
    return 0;
}
