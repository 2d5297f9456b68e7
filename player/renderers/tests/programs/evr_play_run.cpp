// evr_play_run [--presenter evr|sync] [--window WxH] [--rate R] [--snap FILE.bmp]
//              [--resize-at SECONDS WxH] INPUT
// INPUT's first video stream through the test packet source and the video decoder into the
// presenter's renderer filter, in a borderless top-level window titled "evr_play_run" at
// (0, 0) of that client size (default the video's) on $DISPLAY, the picture over the whole
// client area, run on the graph clock at rate R (the source's times divided by R). Prints
// "window", then at EC_COMPLETE "presented <n> dropped <m>" (IQualProp) and "complete";
// with --snap writes the current image as a BMP file; keeps the last frame for 2 s and exits
// 0, or 1 after "failed 0x<hr> <creation error>". With --resize-at the window takes the new
// client size that many seconds after the start, the picture follows, and "resized" is printed.
#include "present_program.h"

#include "api/library_state.h"
#include "decoders/video_decoder.h"
#include "renderers/presenter.h"
#include "testing/gui_test_support.h"
#include "testing/packet_source.h"
#include "testing/stream_packets.h"

#include "com/com_ptr.h"
#include "dshow/graph.h"
#include "gui/display.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using com::ComPtr;

namespace {

// Connects a packet source, the decoder and the presenter's renderer in a filter graph and plays
// it on two threads. The pusher thread feeds packets through the source, while the main thread
// pumps window messages and reads graph events until completion, an abort or 120 s. The window
// comes first, since the presenter is made on it and the renderer is made by the presenter. At the
// end the graph is stopped before the pusher is joined, because a push can be waiting inside the
// renderer.
constexpr CLSID kSourceClass = {0x3F6E0A51, 0x2C44, 0x4D0B, {0x8E, 0x21, 0x67, 0x90, 0x1A, 0xB3, 0x5C, 0x0D}};

int Usage()
{
    std::fprintf(stderr, "usage: evr_play_run [--presenter evr|sync] [--window WxH] [--rate R] [--snap FILE.bmp] "
                         "[--resize-at SECONDS WxH] INPUT\n");
    return 2;
}

// Returns 1 so that a caller can return it straight from main. The text comes from the global
// creation error, empty if nothing was recorded there, with each character beyond ASCII turned
// into a question mark.
int Failed(HRESULT hr)
{
    std::string error;
    for (wchar_t c : g_RendererCreateError)
        error += c < 0x80 ? static_cast<char>(c) : '?';
    std::printf("failed 0x%08x %s\n", static_cast<unsigned>(hr), error.c_str());
    std::fflush(stdout);
    return 1;
}

// The returned pin carries the reference that Next added, which the caller must release; pins of
// the other direction are released here. Null means no such pin or no enumerator.
IPin* FirstPin(IBaseFilter* filter, PIN_DIRECTION wanted)
{
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.GetAddressOf())))
        return nullptr;
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION direction;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == wanted)
            return pin;
        pin->Release();
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    std::string presenterName = "evr", snap, input;
    int ww = 0, wh = 0, rw = 0, rh = 0;
    // A negative resizeAt means that no resize is pending.
    double rate = 1.0, resizeAt = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--presenter" && next)
            presenterName = argv[++i];
        else if (a == "--window" && next && std::sscanf(next, "%dx%d", &ww, &wh) == 2 && ww > 0 && wh > 0)
            ++i;
        else if (a == "--rate" && next && (rate = std::atof(next)) > 0)
            ++i;
        else if (a == "--snap" && next)
            snap = argv[++i];
        else if (a == "--resize-at" && next && i + 2 < argc && std::sscanf(argv[i + 2], "%dx%d", &rw, &rh) == 2 &&
                 rw > 0 && rh > 0) {
            // This option takes two values, so two arguments are skipped here and the loop's own
            // step passes the option itself.
            resizeAt = std::atof(next);
            i += 2;
        }
        else if (input.empty() && a[0] != '-')
            input = a;
        else
            return Usage();
    }
    if (input.empty() || (presenterName != "evr" && presenterName != "sync"))
        return Usage();
    test_dshow::StreamPackets packets = test_dshow::ReadVideoPackets(input);
    if (!packets) {
        std::fprintf(stderr, "evr_play_run: %s\n", packets.error.c_str());
        return 1;
    }
    // Without --window the client area takes the video's size, which is why the packets are read
    // before the window is made.
    if (!ww) {
        ww = packets.width;
        wh = packets.height;
    }
    if (const char* display = std::getenv("DISPLAY"))
        gui::SelectDisplay(gui::DisplayKind::X11, display);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    HWND window = guitest::MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, ww, wh, nullptr,
                                      [](HWND, UINT, WPARAM, LPARAM) { return guitest::kDefault; });
    if (!window)
        return Failed(E_HANDLE);
    SetWindowTextW(window, L"evr_play_run");
    UpdateWindow(window);

    int result = 0;
    {
        // These pointers live in an inner block so that the graph, filters and presenter are
        // released before DestroyWindow and CoUninitialize below.
        ComPtr<ISubPicAllocatorPresenter> presenter;
        HRESULT hr = presenterName == "evr"
                         ? CreateEVRAllocatorPresenter(CLSID_EVRAllocatorPresenter, window, false, presenter.GetAddressOf())
                         : CreateSyncAllocatorPresenter(CLSID_SyncAllocatorPresenter, window, false, presenter.GetAddressOf());
        ComPtr<IUnknown> rendererUnknown;
        if (SUCCEEDED(hr) && presenter)
            hr = presenter->CreateRendererFilter(rendererUnknown.GetAddressOf());
        if (FAILED(hr) || !presenter || !rendererUnknown)
            return Failed(FAILED(hr) ? hr : E_FAIL);
        ComPtr<IBaseFilter> renderer = rendererUnknown.As<IBaseFilter>();
        ComPtr<IGraphBuilder> graph;
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.AsVoid());
        if (!graph || !renderer)
            return Failed(E_NOINTERFACE);
        // The plain pointer gives access to OutputPin and Push, which IBaseFilter lacks; sourceRef
        // holds the reference that keeps the filter alive. The decoder below is held the same way.
        auto* source = new test_dshow::PacketSourceFilter(packets.type, L"clip", kSourceClass);
        ComPtr<IBaseFilter> sourceRef = static_cast<IBaseFilter*>(source);
        hr = S_OK;
        auto* decoder = new CNuvoVideoDecFilter(nullptr, &hr);
        ComPtr<IBaseFilter> decoderRef = static_cast<IBaseFilter*>(decoder);
        graph->AddFilter(sourceRef, L"Source");
        graph->AddFilter(decoderRef, L"Video decoder");
        graph->AddFilter(renderer, L"Video renderer");
        // The filters are added to the graph first, as ConnectDirect joins pins of filters in it.
        // This link is given the packets' media type; the one to the renderer passes null and
        // leaves the type to the two pins.
        hr = graph->ConnectDirect(source->OutputPin(), decoder->InputPin(), &packets.type);
        ComPtr<IPin> rendererIn;
        rendererIn = ComPtr<IPin>::Attach(FirstPin(renderer, PINDIR_INPUT));
        if (SUCCEEDED(hr))
            hr = rendererIn ? graph->ConnectDirect(decoder->OutputPin(), rendererIn, nullptr) : E_NOINTERFACE;
        if (FAILED(hr))
            return Failed(hr);
        presenter->SetVideoPosition(RECT{0, 0, ww, wh}, RECT{0, 0, ww, wh});
        std::printf("window\n");
        std::fflush(stdout);

        ComPtr<IMediaControl> control = graph.As<IMediaControl>();
        ComPtr<IMediaEventEx> events = graph.As<IMediaEventEx>();
        // Paused filters already accept data, so the pusher can start filling the renderer before
        // Run starts the clock.
        control->Pause();
        // The renderer holds a few pictures and then blocks its input until their time comes.
        std::thread pusher([&] {
            source->NewSegment(0, rate);
            for (test_dshow::StreamPacket packet : packets.packets) {
                // packet is a copy, so the stored times stay as read. At rate 2 a start of
                // 10000000 (1 s) becomes 5000000, and the picture is due after half a second.
                packet.start = static_cast<REFERENCE_TIME>(packet.start / rate);
                packet.stop = static_cast<REFERENCE_TIME>(packet.stop / rate);
                if (FAILED(source->Push(packet)))
                    break;
            }
            source->EndOfStream();
        });
        control->Run();
        const auto started = std::chrono::steady_clock::now();
        bool complete = false;
        LONG failure = 0;
        guitest::PumpUntil(
            [&] {
                if (resizeAt >= 0 &&
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() >= resizeAt) {
                    // Turned off before the work, so the resize happens once.
                    resizeAt = -1;
                    SetWindowPos(window, nullptr, 0, 0, rw, rh, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
                    presenter->SetVideoPosition(RECT{0, 0, rw, rh}, RECT{0, 0, rw, rh});
                    std::printf("resized\n");
                    std::fflush(stdout);
                }
                LONG code = 0;
                LONG_PTR p1 = 0, p2 = 0;
                // A timeout of 0 returns at once when the queue is empty, so message pumping is
                // not held up. Each event fetched has its parameters freed, whatever its code.
                while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
                    if (code == EC_COMPLETE)
                        complete = true;
                    else if (code == EC_ERRORABORT)
                        failure = static_cast<LONG>(p1);
                    events->FreeEventParams(code, p1, p2);
                }
                return complete || failure != 0;
            },
            120000);
        // Both stay 0 if the renderer has no IQualProp.
        int presented = 0, dropped = 0;
        if (ComPtr<IQualProp> quality = renderer.As<IQualProp>()) {
            quality->get_FramesDrawn(&presented);
            quality->get_FramesDroppedInRenderer(&dropped);
        }
        if (complete) {
            std::printf("presented %d dropped %d\ncomplete\n", presented, dropped);
            std::fflush(stdout);
            if (!snap.empty() && !presentertest::WriteSnapshotBmp(presenter, snap))
                std::printf("no snapshot\n");
            std::fflush(stdout);
            guitest::PumpUntil([] { return false; }, 2000);
        } else {
            // Reached on an abort event or after 120 s with neither event; the timeout has no code
            // of its own and is reported as E_ABORT.
            result = Failed(failure ? failure : E_ABORT);
        }
        // Stopping makes the filters refuse further data, which frees a push blocked in the
        // renderer and ends the pusher's loop; joining first could wait on it for ever.
        control->Stop();
        pusher.join();
        graph->RemoveFilter(renderer);
    }
    DestroyWindow(window);
    CoUninitialize();
    return result;
}
