// surface_host_run --presenter rm7|qt7|rm9|qt9|vmr7|vmr9|madvr|dxr [--format I420|YUY2|RGB32|RGB24]
//                  --size WxH --picture FILE --snap OUT.bmp
// Creates the presenter through its factory for a borderless top-level window of the
// picture's size ($DISPLAY), asks for its renderer filter, then acts as the RealMedia or
// QuickTime host: announces the format, presents the raw picture of FILE (planar I420; YUY2;
// RGB rows bottom-up as a BITMAPINFOHEADER image with positive height) with the video on
// the whole client area, writes the current image as a BMP file, prints
// "window 0x<X window id>" and "presented", and keeps the frame until its standard input
// closes. A failure prints "create failed 0x<hr>" or "renderer failed 0x<hr>", then the
// presenter error text, and exits 3.
#include "present_program.h"

#include "api/library_state.h"
#include "renderers/presenter.h"
#include "renderers/video_surfaces.h"

#include "com/com_ptr.h"
#include "gui/window.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Choice {
    const char* name;
    CLSID clsid;
    bool dx7;
    bool quickTime;
};

const Choice kChoices[] = {
    {"rm7", {0x97B3462E, 0x1752, 0x4DFB, {0xA0, 0x38, 0x27, 0x10, 0x60, 0xBC, 0x7A, 0x94}}, true, false},
    {"qt7", {0x36CC5A71, 0x441C, 0x462A, {0x9D, 0x10, 0x48, 0xA1, 0x94, 0x85, 0x93, 0x8D}}, true, true},
    {"vmr7", CLSID_DXRAllocatorPresenter7, true, false},
    {"rm9", {0xA1542F93, 0xEB53, 0x4E11, {0x8D, 0x34, 0x05, 0xC5, 0x7A, 0xBA, 0x92, 0x07}}, false, false},
    {"qt9", {0x622A4032, 0x70CE, 0x4040, {0x82, 0x31, 0x0F, 0x24, 0xF2, 0x88, 0x66, 0x18}}, false, true},
    {"vmr9", CLSID_VMR9AllocatorPresenter, false, false},
    {"dxr", CLSID_RM9AllocatorPresenter, false, false},
    {"madvr", CLSID_QT9AllocatorPresenter, false, false},
};

int Fail(const char* what, HRESULT hr)
{
    std::printf("%s 0x%08x\n", what, static_cast<unsigned>(hr));
    std::printf("%ls\n", g_RendererCreateError.c_str());
    std::fflush(stdout);
    return 3;
}

bool ParseSize(const char* text, int* w, int* h)
{
    return text && std::sscanf(text, "%dx%d", w, h) == 2 && *w > 0 && *h > 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string presenterName, format = "I420", picturePath, snap;
    int w = 0, h = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--presenter" && next)
            presenterName = argv[++i];
        else if (a == "--format" && next)
            format = argv[++i];
        else if (a == "--size" && ParseSize(next, &w, &h))
            ++i;
        else if (a == "--picture" && next)
            picturePath = argv[++i];
        else if (a == "--snap" && next)
            snap = argv[++i];
        else {
            std::fprintf(stderr, "usage: surface_host_run --presenter NAME [--format F] --size WxH --picture FILE "
                                 "--snap OUT.bmp\n");
            return 2;
        }
    }
    const Choice* choice = nullptr;
    for (const Choice& c : kChoices)
        if (presenterName == c.name)
            choice = &c;
    struct FormatRow {
        const char* name;
        DWORD compression;
        int bits;
    } formats[] = {{"I420", kRmaFourCCI420, 12}, {"YUY2", kRmaFourCCYUY2, 16}, {"RGB32", BI_RGB, 32},
                   {"RGB24", BI_RGB, 24}};
    const FormatRow* chosen = nullptr;
    for (const FormatRow& f : formats)
        if (format == f.name)
            chosen = &f;
    if (!choice || !chosen || !w || snap.empty()) {
        std::fprintf(stderr, "surface_host_run: a known --presenter and --format, --size and --snap are needed\n");
        return 2;
    }
    if (choice->quickTime && chosen->bits < 24) {
        std::fprintf(stderr, "surface_host_run: the QuickTime presenters take RGB32 or RGB24\n");
        return 2;
    }
    std::vector<uint8_t> picture;
    if (!picturePath.empty()) {
        std::ifstream in(picturePath, std::ios::binary);
        picture.assign(std::istreambuf_iterator<char>(in), {});
    }
    const size_t needed = static_cast<size_t>(w) * h * chosen->bits / 8;
    if (picture.size() < needed) {
        std::fprintf(stderr, "surface_host_run: the picture needs %zu bytes\n", needed);
        return 2;
    }

    if (const char* display = std::getenv("DISPLAY"))
        gui::SelectDisplay(gui::DisplayKind::X11, display);
    const std::string title = "surface_host_run " + std::to_string(getpid());
    HWND window = guitest::MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, w, h, nullptr,
                                      [](HWND, UINT, WPARAM, LPARAM) { return guitest::kDefault; });
    if (!window) {
        std::fprintf(stderr, "surface_host_run: no window\n");
        return 1;
    }
    SetWindowTextW(window, std::wstring(title.begin(), title.end()).c_str());
    UpdateWindow(window);

    ISubPicAllocatorPresenter* made = nullptr;
    HRESULT hr = choice->dx7 ? CreateDX7AllocatorPresenter(choice->clsid, window, &made)
                             : CreateDX9AllocatorPresenter(choice->clsid, window, false, &made);
    if (FAILED(hr) || !made)
        return Fail("create failed", FAILED(hr) ? hr : E_FAIL);
    com::ComPtr<ISubPicAllocatorPresenter> presenter = com::ComPtr<ISubPicAllocatorPresenter>::Attach(made);
    IUnknown* renderer = nullptr;
    hr = presenter->CreateRendererFilter(&renderer);
    // The two host-driven presenters have no renderer filter of their own (E_NOTIMPL).
    if (FAILED(hr) && hr != E_NOTIMPL)
        return Fail("renderer failed", hr);
    com::ComPtr<IUnknown> filter = com::ComPtr<IUnknown>::Attach(renderer);
    presenter->SetVideoPosition(RECT{0, 0, w, h}, RECT{0, 0, w, h});

    RECT whole{0, 0, w, h};
    if (choice->quickTime) {
        com::ComPtr<IQTVideoSurface> surface;
        if (FAILED(presenter->QueryInterface(IID_IQTVideoSurface, reinterpret_cast<void**>(&surface))))
            return Fail("renderer failed", E_NOINTERFACE);
        // The host's BITMAP rows go top-down: the bottom-up file is turned over.
        const int row = w * chosen->bits / 8;
        std::vector<uint8_t> topDown(needed);
        for (int y = 0; y < h; ++y)
            std::memcpy(topDown.data() + static_cast<size_t>(y) * row, picture.data() + static_cast<size_t>(h - 1 - y) * row,
                        row);
        BITMAP bitmap{0, w, h, row, 1, static_cast<WORD>(chosen->bits), topDown.data()};
        if (FAILED(hr = surface->SetFrameFormat(bitmap)) || FAILED(hr = surface->PresentFrame(bitmap)))
            return Fail("present failed", hr);
    } else {
        com::ComPtr<IRMAVideoSurface> surface;
        if (FAILED(presenter->QueryInterface(IID_IRMAVideoSurface, reinterpret_cast<void**>(&surface))))
            return Fail("renderer failed", E_NOINTERFACE);
        RMABitmapInfoHeader header{40, w, h, 1, static_cast<WORD>(chosen->bits), chosen->compression, 0, 0, 0, 0, 0};
        surface->BeginOptimizedBlt(&header);
        RECT source = whole, destination = whole;
        if (FAILED(hr = surface->Blt(picture.data(), &header, destination, source)))
            return Fail("present failed", hr);
    }

    if (!presentertest::WriteSnapshotBmp(presenter.Get(), snap)) {
        std::fprintf(stderr, "%s: no image\n", argv[0]);
        return 1;
    }
    std::printf("window 0x%lx\npresented\n", presentertest::XWindowOf(title));
    std::fflush(stdout);

    presentertest::KeepFrameUntilInputCloses(window, presenter.Get());
    filter.Reset();
    presenter.Reset();
    DestroyWindow(window);
    return 0;
}
