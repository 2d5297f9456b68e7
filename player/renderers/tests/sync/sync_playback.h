// Plays numbered NV12 frames through the synchronising presenter in a filter graph: a
// packet source -> the presenter's renderer (the system EVR inside its wrapper). Frame i
// has the luma 16 + 8 i (i < 25), so the picture tells which frame it is.
#pragma once

#include "sync/sync_presenter.h"

#include "api/library_state.h"
#include "dshow/filter_graph.h"
#include "dshow/graph.h"
#include "mf/evr_renderer.h"
#include "testing/packet_source.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace synctest {

// Media times count units of 100 ns, so this is 40 ms, or 25 frames a second. Frame i starts at i
// x 400000; frame 24 starts at 9600000.
inline constexpr REFERENCE_TIME kFrame = 400000;

inline CMediaType Nv12Type(int width, int height)
{
    CMediaType type;
    type.InitMediaType();
    type.SetType(&MEDIATYPE_Video);
    type.SetSubtype(&MEDIASUBTYPE_NV12);
    type.SetFormatType(&FORMAT_VideoInfo2);
    // The buffer belongs to the media type. The assignment below clears it, so every field not set
    // afterwards is zero.
    auto* vih = reinterpret_cast<VIDEOINFOHEADER2*>(type.AllocFormatBuffer(sizeof(VIDEOINFOHEADER2)));
    *vih = VIDEOINFOHEADER2{};
    vih->rcSource = vih->rcTarget = RECT{0, 0, width, height};
    vih->AvgTimePerFrame = kFrame;
    // The picture ratio is 4 : 3 whatever the size passed in; the 64 x 48 used by the tests agrees
    // with it.
    vih->dwPictAspectRatioX = 4;
    vih->dwPictAspectRatioY = 3;
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = width;
    vih->bmiHeader.biHeight = height;
    vih->bmiHeader.biPlanes = 1;
    vih->bmiHeader.biBitCount = 12;
    vih->bmiHeader.biCompression = MAKEFOURCC('N', 'V', '1', '2');
    // A full luma plane plus half as much chroma: 64 x 48 gives 4608 bytes. Feed sizes its packets
    // by the same formula, and the two must stay equal.
    vih->bmiHeader.biSizeImage = static_cast<DWORD>(width * height * 3 / 2);
    type.SetSampleSize(vih->bmiHeader.biSizeImage);
    return type;
}

// Frame 24 gets 208, still inside the video range that ends at 235. Beyond frame 27 the value
// would leave that range, and Feed holds the index at 24.
inline int LumaOf(int frame)
{
    return 16 + 8 * frame;
}

// The frame a grey level (R = G = B after the BT.601 conversion) stands for, -1 for none.
inline int FrameOfGrey(int grey)
{
    for (int i = 0; i < 25; ++i) {
        // Stretches the video range to 0..255: frame 24 has luma 208, and 192 x 255 / 219 rounds
        // to 224. Neighbouring frames lie at least 9 levels apart, so a tolerance of 4 cannot
        // match two of them.
        const int expected = static_cast<int>((LumaOf(i) - 16) * 255.0 / 219.0 + 0.5);
        if (std::abs(grey - expected) <= 4)
            return i;
    }
    return -1;
}

// The constructor builds and connects the graph but starts nothing. It reports failure through
// created, filterResult and connected, so a test checks these before using the graph. After that
// either PlayToEnd does everything, or the test changes the state itself and calls Feed.
struct SyncPlayback {
    SyncPlayback(HWND window, SIZE video, int frames) : m_video(video), m_frames(frames)
    {
        ISubPicAllocatorPresenter* made = nullptr;
        created = CreateSyncAllocatorPresenter(CLSID_SyncAllocatorPresenter, window, false, &made);
        presenter = com::ComPtr<ISubPicAllocatorPresenter>::Attach(made);
        if (!presenter)
            return;
        // The casts climb down one base at a time without a run-time check, relying on the creator
        // having made a CSyncAP. The result is a borrowed pointer, valid while presenter holds its
        // reference.
        sync = static_cast<TempoSync::CSyncAP*>(static_cast<ISubPicAllocatorPresenter2*>(
            static_cast<ISubPicAllocatorPresenter*>(presenter.Get())));
        // The callback keeps the address of this object and shares the list with Painted, hence
        // the lock on both sides.
        sync->SetPaintObserver([this](int64_t time) {
            std::lock_guard guard(lock);
            painted.push_back(time);
        });
        RECT client{};
        GetClientRect(window, &client);
        presenter->SetVideoPosition(client, client);
        com::ComPtr<IUnknown> renderer;
        filterResult = presenter->CreateRendererFilter(&renderer);
        if (FAILED(filterResult))
            return;
        filter = renderer.As<IBaseFilter>();
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.AsVoid());
        type = Nv12Type(video.cx, video.cy);
        // source stays a plain pointer for pushing packets; sourceRef holds the reference that
        // keeps the filter alive.
        source = new test_dshow::PacketSourceFilter(type, L"numbered.nv12", GUID_NULL);
        sourceRef = static_cast<IBaseFilter*>(source);
        graph->AddFilter(sourceRef, L"Source");
        graph->AddFilter(filter, L"Sync renderer");
        com::ComPtr<IPin> input;
        filter->FindPin(L"EVR Input0", &input);
        // Both filters must be in the graph by now. A direct connection puts no converter between
        // the pins, so the renderer has to accept this NV12 type itself.
        connected = input ? graph->ConnectDirect(source->OutputPin(), input, &type) : E_NOINTERFACE;
        control = graph.As<IMediaControl>();
        events = graph.As<IMediaEvent>();
    }
    ~SyncPlayback()
    {
        // Stopping first lets a feeder held by a full renderer go.
        if (control)
            control->Stop();
        // PlayToEnd may have joined the thread already, or Feed may not have run. Destroying a
        // thread that is still joinable would end the process.
        if (m_feeder.joinable())
            m_feeder.join();
    }

    // Feeds every frame from another thread (each push waits while the renderer is full).
    void Feed()
    {
        // Call this once per object: assigning over a thread that is still joinable ends the
        // process.
        m_feeder = std::thread([this] {
            source->NewSegment(0);
            for (int i = 0; i < m_frames; ++i) {
                test_dshow::StreamPacket packet;
                // Fills luma and chroma with 128, then the luma plane is overwritten. The chroma
                // left at 128 is neutral, which makes the picture the pure grey FrameOfGrey
                // expects.
                packet.data.assign(static_cast<size_t>(m_video.cx * m_video.cy * 3 / 2), 128);
                std::memset(packet.data.data(), LumaOf(std::min(i, 24)), static_cast<size_t>(m_video.cx * m_video.cy));
                packet.start = i * kFrame;
                packet.stop = packet.start + kFrame;
                packet.timed = packet.key = true;
                // A refused packet ends the loop early, but the end of the stream is still
                // announced.
                if (FAILED(source->Push(packet)))
                    break;
            }
            source->EndOfStream();
        });
    }
    // Runs, feeds and waits for the end (false on a time-out).
    bool PlayToEnd()
    {
        // The order matters: control is null when the constructor gave up early, and connected is
        // then still E_FAIL.
        if (FAILED(connected) || FAILED(control->Run()))
            return false;
        Feed();
        LONG code = 0;
        // The wait also succeeds when playback ends by an error or an abort, so the code has to be
        // compared as well.
        const bool ended = events->WaitForCompletion(30000, &code) == S_OK && code == EC_COMPLETE;
        m_feeder.join();
        return ended;
    }
    // Waits for a graph event of that code (false after 20 s).
    bool WaitForEvent(LONG code)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            LONG got = 0;
            LONG_PTR p1 = 0, p2 = 0;
            // Each call waits at most 100 ms, which keeps the deadline checked. Events with other
            // codes are taken off the queue and lost to later waits.
            if (events->GetEvent(&got, &p1, &p2, 100) == S_OK) {
                events->FreeEventParams(got, p1, p2);
                if (got == code)
                    return true;
            }
        }
        return false;
    }
    std::vector<int64_t> Painted()
    {
        // Hands out a copy, so the caller can walk through it while painting goes on.
        std::lock_guard guard(lock);
        return painted;
    }

    // Steps the constructor did not reach keep E_FAIL and so read as failures.
    HRESULT created = E_FAIL, filterResult = E_FAIL, connected = E_FAIL;
    com::ComPtr<ISubPicAllocatorPresenter> presenter;
    TempoSync::CSyncAP* sync = nullptr;
    com::ComPtr<IBaseFilter> filter;
    com::ComPtr<IGraphBuilder> graph;
    CMediaType type;
    test_dshow::PacketSourceFilter* source = nullptr;
    com::ComPtr<IBaseFilter> sourceRef;
    com::ComPtr<IMediaControl> control;
    com::ComPtr<IMediaEvent> events;
    std::mutex lock;
    std::vector<int64_t> painted;

private:
    SIZE m_video;
    int m_frames;
    std::thread m_feeder;
};

} // namespace synctest
