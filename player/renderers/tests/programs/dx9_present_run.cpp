// dx9_present_run --video WxH --window WxH [--subtitle] [--stats N] --snap FILE.bmp
// Shows the Direct3D 9 presenter through a minimal front end in a borderless top-level
// window at (0, 0) of that client size ($DISPLAY, headless without one): a pattern video
// (R = x mod 256, G = y mod 256, B = 128) in the whole window, optionally a subtitle box over
// the middle third each way and the statistics at a level. Paints one frame, writes the
// current image as a BMP file, prints "window 0x<X window id>" (0 headless) and "painted",
// and keeps the frame until its standard input closes.
#include "dx9_test_front_end.h"
#include "subpic_test_support.h"

#include "api/app_settings.h"
#include "gui/display.h"
#include "present_program.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

using namespace presentertest;

namespace {

bool ParseSize(const char* text, int* w, int* h)
{
    return text && std::sscanf(text, "%dx%d", w, h) == 2 && *w > 0 && *h > 0;
}

} // namespace

int main(int argc, char** argv)
{
    int vw = 0, vh = 0, ww = 0, wh = 0, stats = 0;
    bool subtitle = false;
    std::string snap;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--video" && ParseSize(next, &vw, &vh))
            ++i;
        else if (a == "--window" && ParseSize(next, &ww, &wh))
            ++i;
        else if (a == "--subtitle")
            subtitle = true;
        else if (a == "--stats" && next)
            stats = std::atoi(argv[++i]);
        else if (a == "--snap" && next)
            snap = argv[++i];
        else {
            std::fprintf(stderr, "usage: dx9_present_run --video WxH --window WxH [--subtitle] [--stats N] --snap FILE.bmp\n");
            return 2;
        }
    }
    if (!vw || !ww || snap.empty()) {
        std::fprintf(stderr, "dx9_present_run: --video, --window and --snap are needed\n");
        return 2;
    }
    // The test-support library picks the headless display for unit tests; this program wants the
    // server named by DISPLAY when there is one.
    if (const char* display = std::getenv("DISPLAY"))
        gui::SelectDisplay(gui::DisplayKind::X11, display);
    const std::string title = "dx9_present_run " + std::to_string(getpid());
    HWND window = guitest::MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, ww, wh, nullptr,
                                      [](HWND, UINT, WPARAM, LPARAM) { return guitest::kDefault; });
    if (!window) {
        std::fprintf(stderr, "dx9_present_run: no window\n");
        return 1;
    }
    SetWindowTextW(window, std::wstring(title.begin(), title.end()).c_str());
    UpdateWindow(window);
    GetRendererSettings().SPCSize = 0; // the subtitle is rendered when the frame is painted
    GetRendererData().statsLevel = stats;
    HRESULT hr = E_FAIL;
    std::wstring error;
    ComPtr<TestFrontEnd> presenter = Make<TestFrontEnd>(window, hr, error);
    if (FAILED(hr) || FAILED(presenter->ShowPattern(vw, vh))) {
        std::fprintf(stderr, "dx9_present_run: no presenter (0x%08x)\n", static_cast<unsigned>(hr));
        return 1;
    }
    ComPtr<FakeProvider> provider;
    if (subtitle) {
        provider = Make<FakeProvider>(std::vector<Segment>{{0, 3600 * kSecond}});
        presenter->SetSubtitleProvider(provider.Get());
        presenter->SetCurrentTime(kSecond);
    }
    presenter->SetVideoPosition(RECT{0, 0, ww, wh}, RECT{0, 0, ww, wh});
    if (!presenter->PaintFrame(true)) {
        std::fprintf(stderr, "dx9_present_run: nothing painted\n");
        return 1;
    }
    if (!WriteSnapshotBmp(presenter.Get(), snap)) {
        std::fprintf(stderr, "%s: no image\n", argv[0]);
        return 1;
    }
    std::printf("window 0x%lx\npainted\n", XWindowOf(title));
    std::fflush(stdout);

    KeepFrameUntilInputCloses(window, presenter.Get());
    presenter.Reset();
    DestroyWindow(window);
    return 0;
}
