// The Enhanced Video Renderer in a tiny graph (a pushing source of NV12 frames) with a
// recording presenter: services, messages and clock calls, mixer types and mixed pixels
// against libswscale run here, aggregation and reference counts.
#include "mf/evr_renderer.h"

#include "com/com_ptr.h"
#include "com/ref_object.h"
#include "dshow/dshow.h"
#include "dshow/streams.h"
#include "dxva/dxva2api.h"
#include "testing/gui_test_support.h"
#include "testing/seekable_source_pin.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using com::ComPtr;

namespace {

// Checks the renderer by feeding it synthetic pictures and recomputing the expected result from
// the frame number alone. In the graph tests the source pin fills frames on its streaming thread
// up to a budget, the renderer passes them to its mixer, and the presenter pulls them out on
// notifications and clock starts and stores pixels and times. The test thread moves the budget,
// waits on condition variables with 20 second limits and then compares the stored log and frames.
// The mixer tests skip the graph and call the transform directly with surfaces or plain memory.
constexpr int kWidth = 64;
constexpr int kHeight = 48;
// In units of 100 ns: 400000 is 40 ms, or 25 frames a second.
constexpr REFERENCE_TIME kFrame = 400000;
constexpr CLSID kSourceClass = {0x5C0E1A2B, 0x3D4E, 0x4F50, {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8}};

// Frame k of the source: smooth planes that differ from frame to frame.
std::vector<uint8_t> Nv12Frame(int k, int width = kWidth, int height = kHeight, int pitch = kWidth, int rows = kHeight)
{
    // `pitch` and `rows` describe the allocation, `width` and `height` the picture inside it.
    // Bytes outside the picture stay zero, and the chroma plane starts after all allocated rows,
    // not after the picture's last one.
    std::vector<uint8_t> bytes(static_cast<size_t>(pitch) * rows * 3 / 2, 0);
    // For the default size the bottom right luma byte is 20 + 147 + 39 = 206 plus 3 * k. The cast
    // wraps it from k = 17 on (257 becomes 1), which does no harm to a comparison since the source
    // and the oracle use the same bytes.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bytes[static_cast<size_t>(y) * pitch + x] = static_cast<uint8_t>(20 + x * 150 / width + y * 40 / height + k * 3);
    uint8_t* uv = bytes.data() + static_cast<size_t>(pitch) * rows;
    for (int y = 0; y < height / 2; ++y)
        for (int x = 0; x < width / 2; ++x) {
            // U rises from left to right and V falls from top to bottom, so swapped chroma bytes
            // or a misplaced chroma row change the colours.
            uv[static_cast<size_t>(y) * pitch + 2 * x] = static_cast<uint8_t>(70 + x * 100 / (width / 2));
            uv[static_cast<size_t>(y) * pitch + 2 * x + 1] = static_cast<uint8_t>(180 - y * 90 / (height / 2) - k);
        }
    return bytes;
}

// The independent oracle: libswscale straight from the known planes to BGRA (BT.601,
// studio range in, full range out).
std::vector<uint8_t> Oracle(AVPixelFormat format, const uint8_t* const planes[4], const int strides[4], int width, int height)
{
    // Source and target have the same size, so the bilinear flag matters just for bringing the
    // half-size chroma up to the luma's resolution.
    SwsContext* sws = sws_getContext(width, height, format, width, height, AV_PIX_FMT_BGRA,
                                     SWS_BILINEAR | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
    // The 0 and 1 after the tables select studio range for the input and full range for the
    // output. Brightness 0 with contrast and saturation of 1 << 16, which is 1.0 in 16.16 fixed
    // point, leaves the picture unadjusted.
    sws_setColorspaceDetails(sws, bt601, 0, bt601, 1, 0, 1 << 16, 1 << 16);
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4);
    uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {width * 4, 0, 0, 0};
    sws_scale(sws, planes, strides, 0, height, dst, dstStride);
    sws_freeContext(sws);
    return out;
}

std::vector<uint8_t> Nv12Oracle(const std::vector<uint8_t>& frame, int pitch = kWidth, int rows = kHeight,
                                int width = kWidth, int height = kHeight)
{
    // The chroma plane is found with the allocated `rows`: on a surface of pitch 80 and 64 rows it
    // begins at byte 5120, even if the picture is only 48 rows high.
    const uint8_t* planes[4] = {frame.data(), frame.data() + static_cast<size_t>(pitch) * rows, nullptr, nullptr};
    const int strides[4] = {pitch, pitch, 0, 0};
    return Oracle(AV_PIX_FMT_NV12, planes, strides, width, height);
}

// Largest difference of the colour bytes (the fourth byte of X8R8G8B8 is not colour).
int MaxColourDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    // A size mismatch counts as the largest possible difference, so a check for at most 2 also
    // fails on a wrongly sized picture or on the empty result of a failed surface read. The loop
    // still stays within the shorter vector.
    int worst = a.size() == b.size() ? 0 : 255;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (i % 4 != 3)
            worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

// Gives the rows packed at width * 4 bytes without the pitch's padding, so the result compares
// directly with the oracle's output. It fits only formats of four bytes per pixel; a failed lock
// gives an empty vector.
std::vector<uint8_t> ReadSurface(IDirect3DSurface9* surface)
{
    D3DSURFACE_DESC desc{};
    surface->GetDesc(&desc);
    D3DLOCKED_RECT locked{};
    std::vector<uint8_t> pixels;
    if (FAILED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
        return pixels;
    for (UINT y = 0; y < desc.Height; ++y) {
        const auto* row = static_cast<const uint8_t*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch;
        pixels.insert(pixels.end(), row, row + desc.Width * 4);
    }
    surface->UnlockRect();
    return pixels;
}

// The software device the presenter and the tests make surfaces on.
class Device {
public:
    Device()
    {
        // Headless mode has to be on before the first window is made.
        guitest::UseHeadless();
        m_window = guitest::MakeWindow(WS_POPUP, 0, 0, 32, 32, nullptr, [](HWND, UINT, WPARAM, LPARAM) { return guitest::kDefault; });
        ComPtr<IDirect3D9> d3d = ComPtr<IDirect3D9>::Attach(Direct3DCreate9(D3D_SDK_VERSION));
        D3DPRESENT_PARAMETERS pp{};
        pp.Windowed = TRUE;
        pp.SwapEffect = D3DSWAPEFFECT_COPY;
        pp.hDeviceWindow = m_window;
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, m_window, 0, &pp, &device);
    }
    ~Device()
    {
        // The device presents to the window, so it is released before the window is destroyed.
        device.Reset();
        DestroyWindow(m_window);
    }
    ComPtr<IDirect3DSurface9> Surface(UINT width, UINT height, D3DFORMAT format)
    {
        ComPtr<IDirect3DSurface9> surface;
        // A failed creation is not reported here; the caller gets a null pointer.
        device->CreateOffscreenPlainSurface(width, height, format, D3DPOOL_DEFAULT, &surface, nullptr);
        return surface;
    }
    ComPtr<IDirect3DDevice9> device;

private:
    HWND m_window = nullptr;
};

// A presenter that records what the renderer tells it and pulls frames while its clock runs.
class RecordingPresenter final : public IMFVideoPresenter,
                                 public IMFTopologyServiceLookupClient,
                                 public IMFGetService,
                                 public IMFVideoDeviceID {
public:
    explicit RecordingPresenter(IDirect3DDevice9* device) : m_device(device)
    {
        UINT token = 0;
        // The manager hands out a token with which the device is then registered. The renderer
        // later reaches the device through this manager by way of GetService.
        DXVA2CreateDirect3DDeviceManager9(&token, &manager);
        manager->ResetDevice(device, token);
    }

    HRESULT QueryInterface(REFIID riid, void** out) override
    {
        // With several interface bases, IUnknown must always come from the same one to give the
        // object a single identity. IMFClockStateSink is a base of IMFVideoPresenter, so the same
        // pointer serves for it.
        if (riid == IID_IUnknown || riid == IID_IMFVideoPresenter || riid == IID_IMFClockStateSink)
            *out = static_cast<IMFVideoPresenter*>(this);
        else if (riid == IID_IMFTopologyServiceLookupClient)
            *out = static_cast<IMFTopologyServiceLookupClient*>(this);
        else if (riid == IID_IMFGetService)
            *out = static_cast<IMFGetService*>(this);
        else if (riid == IID_IMFVideoDeviceID)
            *out = static_cast<IMFVideoDeviceID*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    // Reaching zero deletes nothing, as the presenter lives in the test's own storage. The count
    // is kept so that a test can see whether the renderer gave back all its references.
    ULONG Release() override { return --refs; } // owned by the test

    HRESULT InitServicePointers(IMFTopologyServiceLookup* lookup) override
    {
        auto find = [&](REFGUID service, REFIID riid, void** out) {
            // `count` goes in as the room for pointers and comes back as the number found, so both
            // the result and the count are checked.
            DWORD count = 1;
            return SUCCEEDED(lookup->LookupService(MF_SERVICE_LOOKUP_GLOBAL, 0, service, riid, out, &count)) && count == 1;
        };
        bool mixerFound = find(MR_VIDEO_MIXER_SERVICE, IID_IMFTransform, mixer.AsVoid());
        bool sinkFound = find(MR_VIDEO_RENDER_SERVICE, IID_IMediaEventSink, sink.AsVoid());
        bool clockFound = find(MR_VIDEO_RENDER_SERVICE, IID_IMFClock, clock.AsVoid());
        // The names of the services found become part of the log entry, so a missing one makes the
        // comparison of the calls fail.
        Log(std::string("InitServicePointers") + (mixerFound ? " mixer" : "") + (sinkFound ? " sink" : "") +
            (clockFound ? " clock" : ""));
        return S_OK;
    }
    HRESULT ReleaseServicePointers() override
    {
        Log("ReleaseServicePointers");
        // Waits for a running Pull to finish, because that loop uses the mixer without taking a
        // reference of its own.
        std::lock_guard pull(m_pullLock);
        mixer.Reset();
        sink.Reset();
        clock.Reset();
        return S_OK;
    }

    HRESULT OnClockStart(MFTIME, LONGLONG) override
    {
        Log("OnClockStart");
        // The flag goes up before Pull, whose loop ends at once without it. The pull is needed
        // here: a frame that arrived while the clock stood still was announced then and will not
        // be announced again.
        m_running = true;
        Pull();
        return S_OK;
    }
    HRESULT OnClockStop(MFTIME) override
    {
        // Pull checks the flag before each frame, so one running on another thread may still
        // finish its current frame after this call.
        m_running = false;
        Log("OnClockStop");
        return S_OK;
    }
    HRESULT OnClockPause(MFTIME) override
    {
        m_running = false;
        Log("OnClockPause");
        return S_OK;
    }
    HRESULT OnClockRestart(MFTIME) override
    {
        Log("OnClockRestart");
        m_running = true;
        Pull();
        return S_OK;
    }
    HRESULT OnClockSetRate(MFTIME, float rate) override
    {
        Log("OnClockSetRate " + std::to_string(static_cast<int>(rate)));
        return S_OK;
    }

    HRESULT ProcessMessage(MFVP_MESSAGE_TYPE message, ULONG_PTR param) override
    {
        // Indexed by the message's numeric value, so the names must stay in the order of the
        // enumeration; the check below keeps larger values out of the table.
        static const char* const kNames[] = {"FLUSH",        "INVALIDATEMEDIATYPE", "PROCESSINPUTNOTIFY", "BEGINSTREAMING",
                                             "ENDSTREAMING", "ENDOFSTREAM",         "STEP",               "CANCELSTEP"};
        std::string name = message < 8 ? kNames[message] : "?";
        if (message == MFVP_MESSAGE_STEP)
            name += " " + std::to_string(param);
        Log(name);
        if (message == MFVP_MESSAGE_PROCESSINPUTNOTIFY)
            ++notifications;
        switch (message) {
        case MFVP_MESSAGE_INVALIDATEMEDIATYPE:
            Negotiate();
            break;
        case MFVP_MESSAGE_PROCESSINPUTNOTIFY:
            Pull();
            break;
        case MFVP_MESSAGE_ENDOFSTREAM:
            // Reporting completion is the presenter's part. Without this event the tests that wait
            // for completion would run into their timeout.
            sink->Notify(EC_COMPLETE, S_OK, 0);
            break;
        default:
            break;
        }
        return S_OK;
    }
    HRESULT GetCurrentMediaType(IMFVideoMediaType**) override { return E_NOTIMPL; }

    HRESULT GetService(REFGUID service, REFIID riid, LPVOID* object) override
    {
        // The renderer's first input pin hands this request on to the presenter, so an upstream
        // filter receives this same device manager.
        if (service == MR_VIDEO_ACCELERATION_SERVICE)
            return manager->QueryInterface(riid, object);
        if (service == MR_VIDEO_RENDER_SERVICE)
            return QueryInterface(riid, object);
        return MF_E_UNSUPPORTED_SERVICE;
    }
    HRESULT GetDeviceID(IID* id) override
    {
        *id = IID_IDirect3DDevice9;
        return S_OK;
    }

    // The messages and clock calls so far, without the input notifications.
    std::vector<std::string> Calls()
    {
        std::lock_guard guard(m_lock);
        std::vector<std::string> calls;
        // How many input notifications arrive, and where they fall among the other calls, depends
        // on the streaming thread. They are left out so that the rest can be compared exactly;
        // `notifications` counts them.
        for (const std::string& c : m_log)
            if (c != "PROCESSINPUTNOTIFY")
                calls.push_back(c);
        return calls;
    }
    bool WaitForFrames(size_t count)
    {
        std::unique_lock lock(m_lock);
        // Frames are only ever added, so once the count is reached it stays reached. False means
        // that 20 seconds went by.
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return frames.size() >= count; });
    }
    struct Frame {
        LONGLONG time;
        std::vector<uint8_t> bgra;
    };
    std::vector<Frame> Frames()
    {
        std::lock_guard guard(m_lock);
        return frames;
    }

    std::atomic<ULONG> refs{1};
    std::atomic<int> notifications{0};
    ComPtr<IDirect3DDeviceManager9> manager;
    ComPtr<IMFTransform> mixer;
    ComPtr<IMediaEventSink> sink;
    ComPtr<IMFClock> clock;
    std::vector<GUID> offered;
    // The subtype that Negotiate looks for. The output surface is always X8R8G8B8, which matches
    // this default.
    GUID choose = MFVideoFormat_RGB32;

private:
    void Log(std::string call)
    {
        std::lock_guard guard(m_lock);
        m_log.push_back(std::move(call));
    }
    void Negotiate()
    {
        // Held for the whole negotiation, so that no frame is pulled between the change of the
        // output type and the new surface.
        std::lock_guard pull(m_pullLock);
        std::vector<GUID> types;
        ComPtr<IMFMediaType> chosen;
        // Walks the whole list and does not stop at the match, so `offered` receives every
        // subtype. The first type with the wanted subtype is the one taken.
        for (DWORD i = 0;; ++i) {
            ComPtr<IMFMediaType> type;
            if (FAILED(mixer->GetOutputAvailableType(0, i, &type)))
                break;
            GUID subtype{};
            type->GetGUID(MF_MT_SUBTYPE, &subtype);
            types.push_back(subtype);
            if (subtype == choose && !chosen)
                chosen = type;
        }
        offered = types;
        // Each call must give S_OK itself, as another success code would not mean that the type
        // was accepted unchanged. On failure the earlier surface and sample stay in place.
        if (!chosen || mixer->SetOutputType(0, chosen.Get(), MFT_SET_TYPE_TEST_ONLY) != S_OK ||
            mixer->SetOutputType(0, chosen.Get(), 0) != S_OK)
            return;
        // The surface takes its size from the negotiated type, which is how a smaller picture
        // leads to smaller recorded frames.
        UINT32 w = 0, h = 0;
        MFGetAttributeSize(chosen.Get(), MF_MT_FRAME_SIZE, &w, &h);
        ComPtr<IDirect3DSurface9> surface;
        m_device->CreateOffscreenPlainSurface(w, h, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &surface, nullptr);
        m_surface = surface;
        // The creating function overwrites the pointer without releasing what it held, so the old
        // sample is let go first.
        m_output.Reset();
        MFCreateVideoSampleFromSurface(surface.Get(), &m_output);
    }
    void Pull()
    {
        // Notifications come from the streaming thread and clock calls from the application's.
        // This lock keeps their pulls apart, as both write to the one output surface.
        std::lock_guard pull(m_pullLock);
        // Runs until the mixer has nothing more to give, so one call also collects frames whose
        // notifications came too early.
        while (m_running && m_output && mixer) {
            MFT_OUTPUT_DATA_BUFFER buffer{0, m_output.Get(), 0, nullptr};
            DWORD status = 0;
            if (mixer->ProcessOutput(0, 1, &buffer, &status) != S_OK)
                return;
            // The mixer should copy the input's time to the output sample; a sample without a time
            // would leave -1 here and fail the tests' check.
            LONGLONG time = -1;
            m_output->GetSampleTime(&time);
            // The pixels are copied out right away, because the next ProcessOutput writes to the
            // same surface.
            Frame frame{time, ReadSurface(m_surface.Get())};
            {
                // Taken inside the pull lock and never the other way round. Waiters are notified
                // after it is released, so they can take it at once.
                std::lock_guard guard(m_lock);
                frames.push_back(std::move(frame));
            }
            m_changed.notify_all();
        }
    }

    // Not counted: whoever makes the presenter must keep the device alive longer.
    IDirect3DDevice9* m_device;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_log;
    // Guarded by m_lock and never cleared, not even by a flush, so frames from before and after a
    // seek stand one behind the other.
    std::vector<Frame> frames;
    std::mutex m_pullLock;
    std::atomic<bool> m_running{false};
    ComPtr<IDirect3DSurface9> m_surface;
    ComPtr<IMFSample> m_output;
};

class FrameSource;

// Pushes NV12 frames 40 ms apart up to a budget the test moves; seeks as a splitter does.
class FramePin final : public test_dshow::SeekableSourcePin {
public:
    FramePin(CSource* source, HRESULT* hr, int frames) : SeekableSourcePin(L"Frame pin", hr, source, L"Out"), m_frames(frames) {}
    // Offers one type, built from the sizes in force now, so SetSizes has to come before the
    // connection.
    HRESULT GetMediaType(CMediaType* type) override { return TypeOfSize(type, m_width, m_height); }
    static HRESULT TypeOfSize(CMediaType* type, int width, int height)
    {
        type->InitMediaType();
        type->SetType(&MEDIATYPE_Video);
        type->SetSubtype(&MEDIASUBTYPE_NV12);
        type->SetFormatType(&FORMAT_VideoInfo2);
        auto* vih = reinterpret_cast<VIDEOINFOHEADER2*>(type->AllocFormatBuffer(sizeof(VIDEOINFOHEADER2)));
        *vih = VIDEOINFOHEADER2{};
        // Source and target rectangles both cover the whole picture, so nothing is cropped or
        // scaled.
        vih->rcSource = vih->rcTarget = RECT{0, 0, width, height};
        vih->AvgTimePerFrame = kFrame;
        vih->dwPictAspectRatioX = 4;
        vih->dwPictAspectRatioY = 3;
        vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        vih->bmiHeader.biWidth = width;
        vih->bmiHeader.biHeight = height;
        vih->bmiHeader.biPlanes = 1;
        vih->bmiHeader.biBitCount = 12;
        vih->bmiHeader.biCompression = MAKEFOURCC('N', 'V', '1', '2');
        // NV12 takes 12 bits per pixel: 64 x 48 gives 4608 bytes.
        vih->bmiHeader.biSizeImage = width * height * 3 / 2;
        type->SetSampleSize(vih->bmiHeader.biSizeImage);
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override
    {
        // With two buffers the pin can fill the next frame while the mixer still holds the one
        // before. The test in which a new type waits for the held frame relies on that.
        request->cBuffers = 2;
        // Sized for the large picture. FillBuffer copies without checking the room, so the small
        // size must not need more bytes than this.
        request->cbBuffer = m_width * m_height * 3 / 2;
        ALLOCATOR_PROPERTIES actual;
        return allocator->SetProperties(request, &actual);
    }
    // Runs when the streaming thread starts, also after a seek, so a rate set beforehand reaches
    // the renderer with the new segment. The default 25 frames end at 10000000, which is one
    // second.
    HRESULT OnThreadStartPlay() override { return DeliverNewSegment(m_segmentStart, m_frames * kFrame, m_rate); }
    HRESULT FillBuffer(IMediaSample* sample) override
    {
        {
            std::unique_lock lock(m_gateLock);
            // This wait has no time limit. A thread held here cannot answer a stop or a seek, so
            // the budget has to be raised before either.
            m_gate.wait(lock, [this] { return m_next < m_budget; });
        }
        int frame = m_next;
        // S_FALSE makes the base class end the stream. The budget is checked first, so the end
        // comes only once the budget is above the frame count.
        if (frame >= m_frames)
            return S_FALSE;
        ++m_next;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        // The default of -1 for m_smallFrom turns the change of size off.
        bool small = m_smallFrom >= 0 && frame >= m_smallFrom;
        std::vector<uint8_t> bytes = small ? Nv12Frame(frame, m_smallWidth, m_smallHeight, m_smallWidth, m_smallHeight)
                                           : Nv12Frame(frame, m_width, m_height, m_width, m_height);
        std::memcpy(data, bytes.data(), bytes.size());
        // Only the first small frame carries the type; the later ones follow under it with no type
        // of their own.
        if (frame == m_smallFrom) {
            CMediaType changed;
            TypeOfSize(&changed, m_smallWidth, m_smallHeight);
            // As a decoder renegotiates: the connected pin takes the type first.
            if (m_reconnect)
                m_reconnectResult = GetConnected()->ReceiveConnection(this, &changed);
            sample->SetMediaType(&changed);
        }
        sample->SetActualDataLength(static_cast<LONG>(bytes.size()));
        // Sample times are relative to the segment's start, so after a seek to 400000 frame 1 is
        // stamped 0.
        REFERENCE_TIME start = frame * kFrame - m_segmentStart, stop = start + kFrame;
        sample->SetTime(&start, &stop);
        sample->SetSyncPoint(TRUE);
        {
            // The count changes under the lock that the waiting thread tests it under, so the
            // wake-up cannot be missed.
            std::lock_guard lock(m_gateLock);
            ++m_filled;
        }
        m_gate.notify_all();
        return S_OK;
    }
    // Waits until `count` frames have been filled (and handed on right after).
    bool WaitForFilled(int count)
    {
        std::unique_lock lock(m_gateLock);
        // Counts all frames filled since the pin was made; a seek does not set it back.
        return m_gate.wait_for(lock, std::chrono::seconds(20), [&] { return m_filled >= count; });
    }
    void SetBudget(int frames)
    {
        {
            std::lock_guard lock(m_gateLock);
            // The budget is a frame number and not an allowance: 3 lets frames 0, 1 and 2 through,
            // and after a seek to the start it would let the same three through again.
            m_budget = frames;
        }
        // The condition variable serves both the waiting source and WaitForFilled, so all waiters
        // are woken and each tests its own condition.
        m_gate.notify_all();
    }
    // Changes only the rate announced with the next segment; the frames keep their 40 ms spacing
    // in time.
    void SetSegmentRate(double rate) { m_rate = rate; }
    // From this frame on the pictures are smaller; the first carries the new type, after a
    // dynamic reconnection when `reconnect` is set.
    void ShrinkFrom(int frame, bool reconnect = false)
    {
        // These fields are read by the streaming thread without a lock, so they are set before the
        // graph starts.
        m_smallFrom = frame;
        m_reconnect = reconnect;
    }
    void SetSizes(int width, int height, int smallWidth, int smallHeight)
    {
        // Both pairs are even, as NV12 halves width and height for its chroma.
        m_width = width;
        m_height = height;
        m_smallWidth = smallWidth;
        m_smallHeight = smallHeight;
    }
    // Stays E_PENDING until the frame with the new type has offered it to the connected pin.
    HRESULT ReconnectResult() const { return m_reconnectResult; }
    static constexpr int kSmallWidth = 32;
    static constexpr int kSmallHeight = 24;

    HRESULT GetCapabilities(DWORD* caps) override
    {
        *caps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetDuration;
        return S_OK;
    }
    HRESULT CheckCapabilities(DWORD*) override { return S_OK; }
    HRESULT SetRate(double) override { return E_NOTIMPL; }
    HRESULT GetRate(double* rate) override
    {
        *rate = m_rate;
        return S_OK;
    }

protected:
    LONGLONG Duration() const override { return m_frames * kFrame; }
    void MoveTo(REFERENCE_TIME position) override
    {
        // Division rounds down to the frame that covers the position: 1000000 / 400000 gives frame
        // 2, which runs from 800000 to 1200000 and is then stamped -200000.
        m_segmentStart = position;
        m_next = static_cast<int>(position / kFrame);
    }

private:
    const int m_frames;
    std::mutex m_gateLock;
    std::condition_variable m_gate;
    // Far above any frame count used here, so by default the source never waits.
    int m_budget = 1 << 30;
    int m_filled = 0;
    // Atomic because a seek sets it from another thread than the one that fills frames.
    std::atomic<int> m_next{0};
    REFERENCE_TIME m_segmentStart = 0;
    std::atomic<double> m_rate{1.0};
    int m_smallFrom = -1;
    bool m_reconnect = false;
    std::atomic<HRESULT> m_reconnectResult{E_PENDING};
    int m_width = kWidth, m_height = kHeight;
    int m_smallWidth = kSmallWidth, m_smallHeight = kSmallHeight;
};

class FrameSource final : public CSource {
public:
    explicit FrameSource(int frames) : CSource(L"Frame source", nullptr, kSourceClass)
    {
        HRESULT hr = S_OK;
        // The source filter owns its pins, so this raw pointer is good for as long as the filter
        // lives. The result in `hr` is not looked at.
        pin = new FramePin(this, &hr, frames);
    }
    FramePin* pin;
};

class ManualClock final : public CBaseReferenceClock {
public:
    ManualClock() : CBaseReferenceClock(L"Manual clock", nullptr, nullptr) {}
    // The advise thread of the base class calls GetPrivateTime, which this class overrides, so it
    // has to end before this part of the object is gone.
    ~ManualClock() override { StopAdviseThread(); }
    REFERENCE_TIME GetPrivateTime() override { return now.load(); }
    // Moves only when a test writes to it. It starts at 5 seconds, so a start time a few frames
    // earlier is still positive.
    std::atomic<REFERENCE_TIME> now{50000000};
};

// Gives a null pointer when the filter has no pin of that name.
ComPtr<IPin> PinOf(IBaseFilter* filter, const wchar_t* id)
{
    ComPtr<IPin> pin;
    filter->FindPin(id, &pin);
    return pin;
}

ComPtr<IBaseFilter> MakeEvr()
{
    ComPtr<IBaseFilter> evr;
    CoCreateInstance(CLSID_EnhancedVideoRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, evr.AsVoid());
    return evr;
}

// Source -> EVR (with the recording presenter) in a system filter graph.
struct EvrGraph {
    explicit EvrGraph(int frames = 25, SIZE big = {kWidth, kHeight}, SIZE small = {FramePin::kSmallWidth, FramePin::kSmallHeight})
        : presenter(device.device.Get())
    {
        EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.AsVoid()), S_OK);
        evr = MakeEvr();
        ComPtr<IMFVideoRenderer> renderer = com::QueryAs<IMFVideoRenderer>(evr.Get());
        // The presenter goes in before the pins connect, because the connection already sends it
        // the message to negotiate its type.
        EXPECT_EQ(renderer->InitializeRenderer(nullptr, &presenter), S_OK);
        source = new FrameSource(frames);
        // Set before ConnectDirect, where the media type and the size of the buffers are settled.
        source->pin->SetSizes(big.cx, big.cy, small.cx, small.cy);
        sourceRef = source;
        EXPECT_EQ(graph->AddFilter(sourceRef, L"Source"), S_OK);
        EXPECT_EQ(graph->AddFilter(evr, L"EVR"), S_OK);
        EXPECT_EQ(graph->ConnectDirect(PinOf(sourceRef, L"Out"), PinOf(evr, L"EVR Input0"), nullptr), S_OK);
        control = com::QueryAs<IMediaControl>(graph.Get());
        seeking = com::QueryAs<IMediaSeeking>(graph.Get());
        events = com::QueryAs<IMediaEvent>(graph.Get());
    }
    ~EvrGraph()
    {
        // A source thread held at the budget could not stop.
        source->pin->SetBudget(1 << 30);
        if (control)
            control->Stop();
    }
    FILTER_STATE Settle()
    {
        // S_OK means that the change of state has finished; a graph still waiting for its first
        // frame after 20 seconds fails here.
        OAFilterState state = -1;
        EXPECT_EQ(control->GetState(20000, &state), S_OK);
        return static_cast<FILTER_STATE>(state);
    }

    // Members are destroyed in reverse order, so the graph and the renderer go first, then the
    // presenter and last the device it points to.
    Device device;
    RecordingPresenter presenter;
    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> evr;
    // Kept alive by sourceRef below; this typed pointer is for reaching the pin's test controls.
    FrameSource* source;
    ComPtr<IBaseFilter> sourceRef;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaSeeking> seeking;
    ComPtr<IMediaEvent> events;
};

} // namespace

TEST(PlatformMFEvr, MessagesAndClockCallsFollowRunPauseSeekEndAndStop)
{
    EvrGraph g;
    // Exactly frames 0, 1 and 2 can pass before the seek, which makes the number of recorded
    // frames predictable.
    g.source->pin->SetBudget(3);
    // Pause may return S_FALSE while it waits for the first frame, so any success code will do
    // here.
    ASSERT_TRUE(SUCCEEDED(g.control->Pause()));
    EXPECT_EQ(g.Settle(), State_Paused) << "the first frame completes the pause";
    MFCLOCK_STATE clockState{};
    g.presenter.clock->GetState(0, &clockState);
    EXPECT_EQ(clockState, MFCLOCK_STATE_PAUSED);

    ASSERT_EQ(g.control->Run(), S_OK);
    ASSERT_TRUE(g.presenter.WaitForFrames(3));
    g.presenter.clock->GetState(0, &clockState);
    EXPECT_EQ(clockState, MFCLOCK_STATE_RUNNING);
    ASSERT_TRUE(SUCCEEDED(g.control->Pause()));
    LONGLONG held1 = 0, held2 = 0;
    MFTIME system = 0;
    g.presenter.clock->GetCorrelatedTime(0, &held1, &system);
    g.presenter.clock->GetCorrelatedTime(0, &held2, &system);
    EXPECT_EQ(held1, held2) << "a pause holds the presentation time";
    // Going on after a pause without a seek has to reach the presenter as OnClockRestart and not
    // as OnClockStart.
    ASSERT_EQ(g.control->Run(), S_OK);
    ASSERT_TRUE(SUCCEEDED(g.control->Pause()));

    // A seek while paused: flush, a new segment at another rate, pausing again completes
    // with its first frame; running then starts the clock anew.
    g.source->pin->SetSegmentRate(2.0);
    // The source thread waits before frame 3 and must be let go for the seek to stop it. The
    // frames it now sends while paused are not recorded, since the presenter pulls only while its
    // clock runs.
    g.source->pin->SetBudget(1 << 30);
    LONGLONG start = 0;
    ASSERT_EQ(g.seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    EXPECT_EQ(g.Settle(), State_Paused);
    ASSERT_EQ(g.control->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(g.events->WaitForCompletion(20000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);

    ComPtr<IKsPropertySet> step = com::QueryAs<IKsPropertySet>(g.evr.Get());
    ASSERT_TRUE(step);
    AM_FRAMESTEP_STEP two{2};
    // The presenter only logs the step and never reports it done, so it is still open when Stop
    // comes and shows up as cancelled in the log.
    EXPECT_EQ(step->Set(AM_KSPROPSETID_FrameStep, AM_PROPERTY_FRAMESTEP_STEP, nullptr, 0, &two, sizeof two), S_OK);
    ASSERT_EQ(g.control->Stop(), S_OK);

    const std::vector<std::string> expected = {
        "InitServicePointers mixer sink clock",
        "INVALIDATEMEDIATYPE",
        "BEGINSTREAMING",
        "OnClockPause",
        "OnClockStart",
        "OnClockPause",
        "OnClockRestart",
        "OnClockPause",
        "FLUSH",
        "OnClockSetRate 2",
        "OnClockStart",
        "ENDOFSTREAM",
        "STEP 2",
        "CANCELSTEP",
        "OnClockStop",
        "FLUSH",
        "ENDSTREAMING",
    };
    // The log is compared whole and in order, so an additional, missing or misplaced call fails.
    EXPECT_EQ(g.presenter.Calls(), expected);
    // Three frames before the seek and 25 after it make 28. It is a lower bound because a frame
    // that arrived while paused and was then flushed may have been announced too.
    EXPECT_GE(g.presenter.notifications.load(), 28) << "every frame the mixer took was announced";

    // After the seek every frame came again from the start, each mixed as libswscale mixes it.
    std::vector<RecordingPresenter::Frame> frames = g.presenter.Frames();
    ASSERT_EQ(frames.size(), 3u + 25u);
    for (size_t i = 0; i < frames.size(); ++i) {
        // Maps the position in the recording to the frame number: entry 2 is frame 2, entry 3 is
        // frame 0 again and entry 27 is frame 24.
        int k = i < 3 ? static_cast<int>(i) : static_cast<int>(i - 3);
        EXPECT_EQ(frames[i].time, k * kFrame) << i;
        // Times are checked for every entry, pixels for three: one before the seek, the first
        // after it and the last.
        if (i == 1 || i == 3 || i == frames.size() - 1) {
            EXPECT_LE(MaxColourDifference(frames[i].bgra, Nv12Oracle(Nv12Frame(k))), 2) << "frame " << i;
        }
    }
}

TEST(PlatformMFEvr, ANewTypeWaitsForTheHeldFrameAndHasThePresenterNegotiateAgain)
{
    // Paused, the mixer holds frame 0 when frame 1 brings the new type: frame 0 still shows.
    EvrGraph g(6);
    g.source->pin->ShrinkFrom(1);
    // Lets just frame 0 through, which completes the pause and stays in the mixer because the
    // presenter does not pull yet.
    g.source->pin->SetBudget(1);
    ASSERT_TRUE(SUCCEEDED(g.control->Pause()));
    EXPECT_EQ(g.Settle(), State_Paused);
    g.source->pin->SetBudget(1 << 30);
    // Makes sure that frame 1 with its new type has been filled before the clock starts, so the
    // type meets a mixer that still holds frame 0.
    ASSERT_TRUE(g.source->pin->WaitForFilled(2));
    ASSERT_EQ(g.control->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(g.events->WaitForCompletion(20000, &code), S_OK);
    std::vector<std::string> calls = g.presenter.Calls();
    // One negotiation for the connection and one for the smaller type.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "INVALIDATEMEDIATYPE"), 2);
    std::vector<RecordingPresenter::Frame> frames = g.presenter.Frames();
    ASSERT_EQ(frames.size(), 6u);
    const int w = FramePin::kSmallWidth, h = FramePin::kSmallHeight;
    // Had the new type replaced the old one too early, this frame would have come out at 32 x 24
    // and the size mismatch would count as 255.
    EXPECT_LE(MaxColourDifference(frames[0].bgra, Nv12Oracle(Nv12Frame(0))), 2);
    for (int k = 1; k < 6; ++k)
        EXPECT_LE(MaxColourDifference(frames[k].bgra, Nv12Oracle(Nv12Frame(k, w, h, w, h), w, h, w, h)), 2) << k;
}

TEST(PlatformMFEvrReconnect, ASizeChangeThroughTheConnectionReachesTheMixerWithTheFirstTypedSample)
{
    // The small picture needs 18432 bytes and fits the buffers made for the large one, which hold
    // 38016.
    constexpr SIZE kBig{176, 144}, kSmall{128, 96};
    EvrGraph g(6, kBig, kSmall);
    g.source->pin->ShrinkFrom(2, true);
    ASSERT_EQ(g.control->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(g.events->WaitForCompletion(20000, &code), S_OK);
    // S_OK shows both that the renderer took the type on its connected pin and that the
    // reconnection took place at all.
    EXPECT_EQ(g.source->pin->ReconnectResult(), S_OK);
    std::vector<std::string> calls = g.presenter.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "INVALIDATEMEDIATYPE"), 2); // connection, new size
    std::vector<RecordingPresenter::Frame> frames = g.presenter.Frames();
    ASSERT_EQ(frames.size(), 6u);
    for (int k = 0; k < 6; ++k) {
        // Frames 0 and 1 were sent before the change and must keep the large size, even though the
        // pin had already accepted the small one.
        const SIZE size = k < 2 ? kBig : kSmall;
        const int w = static_cast<int>(size.cx), h = static_cast<int>(size.cy);
        ASSERT_EQ(frames[k].bgra.size(), static_cast<size_t>(w) * h * 4) << k;
        EXPECT_LE(MaxColourDifference(frames[k].bgra, Nv12Oracle(Nv12Frame(k, w, h, w, h), w, h, w, h)), 2) << k;
    }

    // A type the mixer refuses, or a caller other than the connected pin: nothing changes.
    g.control->Stop();
    ComPtr<IPin> input = PinOf(g.evr, L"EVR Input0");
    ComPtr<IPin> upstream = PinOf(g.sourceRef, L"Out");
    CMediaType refused;
    // This size differs from the connected one, so a refused type that was stored after all would
    // show in the checks below.
    FramePin::TypeOfSize(&refused, 64, 48);
    refused.SetSubtype(&MEDIASUBTYPE_None);
    EXPECT_EQ(input->ReceiveConnection(upstream.Get(), &refused), VFW_E_TYPE_NOT_ACCEPTED);
    CMediaType other;
    FramePin::TypeOfSize(&other, 64, 48);
    // Here the input pin itself poses as the caller. It is not the connected peer, so the answer
    // is that the pin is already connected.
    EXPECT_EQ(input->ReceiveConnection(PinOf(g.evr, L"EVR Input0").Get(), &other), VFW_E_ALREADY_CONNECTED);
    AM_MEDIA_TYPE kept{};
    ASSERT_EQ(input->ConnectionMediaType(&kept), S_OK);
    ASSERT_EQ(kept.formattype, FORMAT_VideoInfo2);
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(kept.pbFormat);
    EXPECT_EQ(vih->bmiHeader.biWidth, kSmall.cx);
    EXPECT_EQ(vih->bmiHeader.biHeight, kSmall.cy);
    // ConnectionMediaType returns a copy whose format block belongs to the caller.
    FreeMediaType(kept);
    ComPtr<IPin> peer;
    ASSERT_EQ(input->ConnectedTo(&peer), S_OK);
    EXPECT_EQ(peer.Get(), upstream.Get());
}

TEST(PlatformMFEvr, WithoutAPresenterFramesGoAndTheStreamCompletes)
{
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.AsVoid()), S_OK);
    ComPtr<IBaseFilter> evr = MakeEvr();
    // The frame count is the only limit, as the budget is left at its default.
    ComPtr<IBaseFilter> source = new FrameSource(10);
    graph->AddFilter(source, L"Source");
    graph->AddFilter(evr, L"EVR");
    ASSERT_EQ(graph->ConnectDirect(PinOf(source, L"Out"), PinOf(evr, L"EVR Input0"), nullptr), S_OK);
    ComPtr<IMediaControl> control = com::QueryAs<IMediaControl>(graph.Get());
    ASSERT_EQ(control->Run(), S_OK);
    LONG code = 0;
    // No presenter was given that could pull frames or report the end, so the renderer has to let
    // them go and send the completion itself.
    EXPECT_EQ(com::QueryAs<IMediaEvent>(graph.Get())->WaitForCompletion(20000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    control->Stop();
}

TEST(PlatformMFEvr, PauseStaysIntermediateUntilTheFirstFrame)
{
    EvrGraph g;
    // A budget of 0 holds the source before its first frame, so the renderer has nothing to
    // complete the pause with.
    g.source->pin->SetBudget(0);
    EXPECT_EQ(g.control->Pause(), S_FALSE);
    OAFilterState state = -1;
    // A short limit is enough, because the state is expected not to settle.
    EXPECT_EQ(g.control->GetState(50, &state), VFW_S_STATE_INTERMEDIATE);
    g.source->pin->SetBudget(1);
    EXPECT_EQ(g.Settle(), State_Paused);
}

TEST(PlatformMFEvr, PresenterServicesAndPinZeroForwardsTheAccelerationService)
{
    Device device;
    RecordingPresenter presenter(device.device.Get());
    {
        ComPtr<IBaseFilter> evr = MakeEvr();
        ASSERT_TRUE(evr);
        ComPtr<IMFVideoRenderer> renderer = com::QueryAs<IMFVideoRenderer>(evr.Get());
        ASSERT_EQ(renderer->InitializeRenderer(nullptr, &presenter), S_OK);
        // The services arrive during InitializeRenderer itself, with no graph or connection
        // needed.
        EXPECT_TRUE(presenter.mixer && presenter.sink && presenter.clock);
        DWORD characteristics = 0;
        presenter.clock->GetClockCharacteristics(&characteristics);
        EXPECT_TRUE(characteristics & MFCLOCK_CHARACTERISTICS_FLAG_FREQUENCY_10MHZ);

        ComPtr<IPin> pin = PinOf(evr.Get(), L"EVR Input0");
        ComPtr<IMFGetService> pinServices = com::QueryAs<IMFGetService>(pin.Get());
        ASSERT_TRUE(pinServices);
        ComPtr<IDirect3DDeviceManager9> manager;
        ASSERT_EQ(pinServices->GetService(MR_VIDEO_ACCELERATION_SERVICE, IID_IDirect3DDeviceManager9, manager.AsVoid()), S_OK);
        // The same object is expected, not merely a working manager, since decoder and presenter
        // have to share one device.
        EXPECT_EQ(manager.Get(), presenter.manager.Get());
        ComPtr<IDirectXVideoMemoryConfiguration> memory;
        ASSERT_EQ(pinServices->GetService(MR_VIDEO_ACCELERATION_SERVICE, IID_IDirectXVideoMemoryConfiguration,
                                          memory.AsVoid()),
                  S_OK);
        DXVA2_SurfaceType type{};
        EXPECT_EQ(memory->GetAvailableSurfaceTypeByIndex(0, &type), S_OK);
        EXPECT_EQ(type, DXVA2_SurfaceType_DecoderRenderTarget);
        // The decoder render target is the single surface type, so index 1 already ends the list.
        EXPECT_EQ(memory->GetAvailableSurfaceTypeByIndex(1, &type), MF_E_NO_MORE_TYPES);
        EXPECT_EQ(memory->SetSurfaceType(DXVA2_SurfaceType_DecoderRenderTarget), S_OK);

        ComPtr<IMFGetService> services = com::QueryAs<IMFGetService>(evr.Get());
        ComPtr<IMFVideoRenderer> again;
        EXPECT_EQ(services->GetService(MR_VIDEO_RENDER_SERVICE, IID_IMFVideoRenderer, again.AsVoid()), S_OK);
        ComPtr<IMFVideoDeviceID> deviceId;
        EXPECT_EQ(services->GetService(MR_VIDEO_RENDER_SERVICE, IID_IMFVideoDeviceID, deviceId.AsVoid()), S_OK)
            << "the presenter's render services";
        ComPtr<IMFTransform> mixer;
        EXPECT_EQ(services->GetService(MR_VIDEO_MIXER_SERVICE, IID_IMFTransform, mixer.AsVoid()), S_OK);
        EXPECT_EQ(mixer.Get(), presenter.mixer.Get());
        void* none = nullptr;
        EXPECT_EQ(services->GetService(MR_BUFFER_SERVICE, IID_IUnknown, &none), MF_E_UNSUPPORTED_SERVICE);

        // The presentation clock follows a clock moved by hand: stream time while running,
        // held while paused, nothing while stopped.
        ComPtr<ManualClock> manual = new ManualClock;
        ASSERT_EQ(evr->SetSyncSource(manual.Get()), S_OK);
        auto clockTime = [&] {
            // A failed call would leave -1, which cannot be mistaken for the 0 expected while
            // stopped.
            LONGLONG time = -1;
            MFTIME system = 0;
            presenter.clock->GetCorrelatedTime(0, &time, &system);
            return time;
        };
        evr->Pause();
        // Run receives the clock time at which stream time is zero. With the clock at 50000000 and
        // a start of 48800000, the stream time is 1200000, which is three frames.
        evr->Run(manual->now.load() - 3 * kFrame);
        EXPECT_EQ(clockTime(), 3 * kFrame);
        manual->now += kFrame;
        EXPECT_EQ(clockTime(), 4 * kFrame);
        evr->Pause();
        manual->now += kFrame;
        // The clock moved on by a frame during the pause, but the presentation time stays where
        // the pause caught it.
        EXPECT_EQ(clockTime(), 4 * kFrame);
        evr->Stop();
        EXPECT_EQ(clockTime(), 0);
        evr->SetSyncSource(nullptr);
    }
    EXPECT_FALSE(presenter.mixer) << "the presenter left its services when the filter went";
    // The presenter's count started at 1 for the test, so 1 means that every reference the filter
    // took was given back.
    EXPECT_EQ(presenter.refs.load(), 1u) << "the filter let the presenter go";
}

namespace {

// An outer object that aggregates the EVR and counts its own references.
struct Outer final : IUnknown {
    HRESULT QueryInterface(REFIID riid, void** out) override
    {
        // COM's identity rule: the whole aggregate answers IUnknown with the outer object, while
        // other interfaces come from the inner one.
        if (riid == IID_IUnknown) {
            *out = this;
            AddRef();
            return S_OK;
        }
        return inner->QueryInterface(riid, out);
    }
    ULONG AddRef() override { return ++refs; }
    // The object lives on the test's stack, so nothing is deleted at zero.
    ULONG Release() override { return --refs; }
    std::atomic<ULONG> refs{1};
    ComPtr<IUnknown> inner;
};

} // namespace

TEST(PlatformMFEvr, AggregatesAndCountsReferencesAndAddsPins)
{
    Outer outer;
    ComPtr<IBaseFilter> refused;
    EXPECT_TRUE(FAILED(CoCreateInstance(CLSID_EnhancedVideoRenderer, &outer, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                        refused.AsVoid())))
        << "an outer object asks for IUnknown";
    ASSERT_EQ(CoCreateInstance(CLSID_EnhancedVideoRenderer, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown, outer.inner.AsVoid()),
              S_OK);
    // The inner object must not keep a counted reference to its outer one, or the two would hold
    // each other alive for good.
    EXPECT_EQ(outer.refs.load(), 1u);
    {
        IBaseFilter* filter = nullptr;
        ASSERT_EQ(outer.inner->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
        EXPECT_EQ(outer.refs.load(), 2u) << "the inner filter counts on its outer object";
        IUnknown* identity = nullptr;
        filter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
        // Asking an interface of the inner filter for IUnknown has to lead to the outer object,
        // which gives both one identity.
        EXPECT_EQ(identity, &outer);
        identity->Release();

        ComPtr<IEVRFilterConfig> config = com::QueryAs<IEVRFilterConfig>(filter);
        ASSERT_TRUE(config);
        EXPECT_EQ(config->SetNumberOfStreams(3), S_OK);
        DWORD streams = 0;
        config->GetNumberOfStreams(&streams);
        EXPECT_EQ(streams, 3u);
        // Streams can be added but not taken away, so going from 3 to 2 is refused, as is a number
        // beyond the limit.
        EXPECT_EQ(config->SetNumberOfStreams(2), E_INVALIDARG);
        EXPECT_EQ(config->SetNumberOfStreams(17), E_INVALIDARG);
        for (const wchar_t* name : {L"EVR Input0", L"EVR Input1", L"EVR Input2"}) {
            ComPtr<IPin> pin = PinOf(filter, name);
            ASSERT_TRUE(pin) << std::string(name, name + std::wcslen(name));
            PIN_INFO info{};
            pin->QueryPinInfo(&info);
            EXPECT_EQ(std::wstring(info.achName), name);
            EXPECT_EQ(info.dir, PINDIR_INPUT);
            // QueryPinInfo returns a counted filter pointer; keeping it would upset the count
            // checked at the end.
            info.pFilter->Release();
        }
        ComPtr<IAMFilterMiscFlags> flags = com::QueryAs<IAMFilterMiscFlags>(filter);
        ASSERT_TRUE(flags);
        EXPECT_EQ(flags->GetMiscFlags(), static_cast<ULONG>(AM_FILTER_MISC_FLAGS_IS_RENDERER));
        config.Reset();
        flags.Reset();
        // The last interface reference taken in this block. Each one counted on the outer object,
        // so its count is back to 1 after this.
        filter->Release();
    }
    EXPECT_EQ(outer.refs.load(), 1u);
    // Lets the inner filter go while the outer object is still whole.
    outer.inner.Reset();
}

namespace {

ComPtr<IMFMediaType> InputType(DWORD code, int width, int height, bool interlaced = false)
{
    ComPtr<IMFMediaType> type;
    MFCreateMediaType(&type);
    type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    // The subtype is built from a FourCC or D3DFORMAT code, which is why the tests can list
    // formats by their Direct3D names.
    type->SetGUID(MF_MT_SUBTYPE, MFVideoFormatGuid(code));
    MFSetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, width, height);
    type->SetUINT32(MF_MT_INTERLACE_MODE,
                    interlaced ? MFVideoInterlace_FieldInterleavedUpperFirst : MFVideoInterlace_Progressive);
    return type;
}

// Plain memory, as a software decoder's frame reaches the mixer.
class MemoryBuffer final : public com::RefObject<IMFMediaBuffer> {
public:
    // Holds its own copy of the bytes, and Lock points straight into it, so the pointer is valid
    // only while the buffer lives.
    explicit MemoryBuffer(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    HRESULT Lock(BYTE** buffer, DWORD* maxLength, DWORD* currentLength) override
    {
        *buffer = m_bytes.data();
        if (maxLength)
            *maxLength = static_cast<DWORD>(m_bytes.size());
        if (currentLength)
            *currentLength = static_cast<DWORD>(m_bytes.size());
        return S_OK;
    }
    HRESULT Unlock() override { return S_OK; }
    HRESULT GetCurrentLength(DWORD* length) override { return GetMaxLength(length); }
    HRESULT SetCurrentLength(DWORD) override { return S_OK; }
    HRESULT GetMaxLength(DWORD* length) override
    {
        *length = static_cast<DWORD>(m_bytes.size());
        return S_OK;
    }

private:
    std::vector<uint8_t> m_bytes;
};

ComPtr<IMFTransform> MakeMixer()
{
    ComPtr<IMFTransform> mixer;
    // Makes the mixer without a filter, so these tests call the transform directly on their own
    // thread.
    mf::CreateVideoMixer(IID_IMFTransform, mixer.AsVoid());
    return mixer;
}

} // namespace

TEST(PlatformMFEvrMixer, OffersTheInputsYuvTypeBeforeTheRgbTypes)
{
    struct Case {
        DWORD input;
        std::vector<DWORD> offered;
    };
    const Case cases[] = {
        {D3DFMT_NV12, {D3DFMT_NV12, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8}},
        {D3DFMT_YUY2, {D3DFMT_YUY2, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8}},
        {D3DFMT_YV12, {D3DFMT_YV12, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8}},
        {D3DFMT_X8R8G8B8, {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8}},
    };
    for (const Case& c : cases) {
        ComPtr<IMFTransform> mixer = MakeMixer();
        ComPtr<IMFMediaType> none;
        // The output types are derived from the input's, so nothing can be offered before an input
        // type is set.
        EXPECT_EQ(mixer->GetOutputAvailableType(0, 0, &none), MF_E_TRANSFORM_TYPE_NOT_SET);
        // The input is declared interlaced so that the check below can tell a progressive output
        // from one copied from the input.
        ASSERT_EQ(mixer->SetInputType(0, InputType(c.input, 32, 16, true).Get(), 0), S_OK);
        std::vector<DWORD> offered;
        for (DWORD i = 0;; ++i) {
            ComPtr<IMFMediaType> type;
            HRESULT hr = mixer->GetOutputAvailableType(0, i, &type);
            if (FAILED(hr)) {
                // The list must end with this code; any other failure would cut the loop short
                // without being noticed.
                EXPECT_EQ(hr, MF_E_NO_MORE_TYPES);
                break;
            }
            GUID subtype{};
            type->GetGUID(MF_MT_SUBTYPE, &subtype);
            // The first field of a video subtype's GUID holds the format code, which lets the list
            // be compared with the D3DFMT values.
            offered.push_back(subtype.Data1);
            UINT32 mode = 0, w = 0, h = 0;
            type->GetUINT32(MF_MT_INTERLACE_MODE, &mode);
            EXPECT_EQ(mode, static_cast<UINT32>(MFVideoInterlace_Progressive)) << "woven frames are progressive";
            MFGetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, &w, &h);
            EXPECT_EQ(w, 32u);
            EXPECT_EQ(h, 16u);
        }
        EXPECT_EQ(offered, c.offered) << c.input;
    }
    // A compressed format is refused even when merely tested.
    ComPtr<IMFTransform> mixer = MakeMixer();
    EXPECT_EQ(mixer->SetInputType(0, InputType(MAKEFOURCC('H', '2', '6', '4'), 32, 16).Get(), MFT_SET_TYPE_TEST_ONLY),
              MF_E_INVALIDMEDIATYPE);

    // A substream is taken and let go at once: it is not blended and never holds back.
    DWORD substream = 1;
    ASSERT_EQ(mixer->AddInputStreams(1, &substream), S_OK);
    ASSERT_EQ(mixer->SetInputType(1, InputType(D3DFMT_NV12, 32, 16).Get(), 0), S_OK);
    ComPtr<IMFSample> sample;
    MFCreateVideoSampleFromSurface(nullptr, &sample);
    EXPECT_EQ(mixer->ProcessInput(1, sample.Get(), 0), S_OK);
    // The second call would give MF_E_NOTACCEPTING if the first sample were still held, as it
    // would be on stream 0.
    EXPECT_EQ(mixer->ProcessInput(1, sample.Get(), 0), S_OK);
    DWORD status = 0;
    EXPECT_EQ(mixer->GetInputStatus(1, &status), S_OK);
    EXPECT_EQ(status, static_cast<DWORD>(MFT_INPUT_STATUS_ACCEPT_DATA));
}

// What DXVA-2 decoders deliver: a surface larger than the picture (aligned to 16) with the
// picture at its top left; and software frames of the other YUV layouts.
TEST(PlatformMFEvrMixer, MixesSurfacesAndMemoryFramesAsLibswscaleDoes)
{
    Device device;
    ComPtr<IDirect3DSurface9> target = device.Surface(kWidth, kHeight, D3DFMT_X8R8G8B8);
    IMFSample* rawOut = nullptr;
    ASSERT_EQ(MFCreateVideoSampleFromSurface(target.Get(), &rawOut), S_OK);
    // Attach takes over the reference that the creating function returned and adds none.
    ComPtr<IMFSample> out = ComPtr<IMFSample>::Attach(rawOut);

    // The output type's index among the offered ones; the frame goes into the surface's own
    // format whatever the type says (a presenter may take the YUV type for RGB surfaces).
    auto mix = [&](IMFTransform* mixer, IMFSample* in, DWORD typeIndex = 1) {
        ComPtr<IMFMediaType> chosen;
        mixer->GetOutputAvailableType(0, typeIndex, &chosen);
        EXPECT_EQ(mixer->SetOutputType(0, chosen.Get(), 0), S_OK);
        EXPECT_EQ(mixer->ProcessInput(0, in, 0), S_OK);
        EXPECT_EQ(mixer->ProcessInput(0, in, 0), MF_E_NOTACCEPTING) << "one frame is held at a time";
        MFT_OUTPUT_DATA_BUFFER buffer{0, out.Get(), 0, nullptr};
        DWORD status = 0;
        EXPECT_EQ(mixer->ProcessOutput(0, 1, &buffer, &status), S_OK);
        // The frame was used up by the first call, so the second has nothing to convert.
        EXPECT_EQ(mixer->ProcessOutput(0, 1, &buffer, &status), MF_E_TRANSFORM_NEED_MORE_INPUT);
        return ReadSurface(target.Get());
    };

    {
        // The decoder surface: 64 x 48 picture on an 80 x 64 NV12 surface.
        ComPtr<IDirect3DSurface9> surface = device.Surface(80, 64, D3DFMT_NV12);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(surface->LockRect(&locked, nullptr, 0), D3D_OK);
        // Built with the surface's actual pitch and all 64 rows, so that one copy fills the
        // surface and the chroma lands below row 64 and not below the picture's row 48.
        std::vector<uint8_t> frame = Nv12Frame(5, kWidth, kHeight, locked.Pitch, 64);
        std::memcpy(locked.pBits, frame.data(), frame.size());
        surface->UnlockRect();
        IMFSample* raw = nullptr;
        MFCreateVideoSampleFromSurface(surface.Get(), &raw);
        ComPtr<IMFSample> in = ComPtr<IMFSample>::Attach(raw);
        in->SetSampleTime(7 * kFrame);
        ComPtr<IMFTransform> mixer = MakeMixer();
        ASSERT_EQ(mixer->SetInputType(0, InputType(D3DFMT_NV12, kWidth, kHeight).Get(), 0), S_OK);
        // Index 0 selects the NV12 output type although the target surface is X8R8G8B8, which
        // checks that the surface's format decides.
        std::vector<uint8_t> mixed = mix(mixer.Get(), in.Get(), 0);
        EXPECT_LE(MaxColourDifference(mixed, Nv12Oracle(frame, locked.Pitch, 64)), 2);
        LONGLONG time = 0;
        out->GetSampleTime(&time);
        EXPECT_EQ(time, 7 * kFrame);
    }

    // Memory frames of the planar and packed layouts, built from the NV12 frame's planes.
    std::vector<uint8_t> nv12 = Nv12Frame(9);
    const uint8_t* y = nv12.data();
    const uint8_t* uv = nv12.data() + kWidth * kHeight;
    // One chroma byte for every 2 x 2 pixels: 64 x 48 / 4 = 768 for each plane.
    std::vector<uint8_t> u(kWidth * kHeight / 4), v(kWidth * kHeight / 4);
    for (size_t i = 0; i < u.size(); ++i) {
        u[i] = uv[2 * i];
        v[i] = uv[2 * i + 1];
    }
    std::vector<uint8_t> yv12(y, y + kWidth * kHeight);
    // YV12 stores V before U. The oracle gets the separate planes as Y, U, V, so a mixer that
    // mixed up the order would fail.
    yv12.insert(yv12.end(), v.begin(), v.end());
    yv12.insert(yv12.end(), u.begin(), u.end());
    std::vector<uint8_t> yuy2(static_cast<size_t>(kWidth) * kHeight * 2);
    for (int row = 0; row < kHeight; ++row)
        for (int x = 0; x < kWidth; x += 2) {
            uint8_t* p = &yuy2[(static_cast<size_t>(row) * kWidth + x) * 2];
            // Two neighbouring rows share a chroma row and each pair of pixels a sample: row 3, x
            // 10 uses index 1 * 32 + 5 = 37.
            size_t c = static_cast<size_t>(row / 2) * (kWidth / 2) + x / 2;
            // YUY2 packs two pixels into four bytes, in the order Y, U, Y, V.
            p[0] = y[row * kWidth + x];
            p[1] = u[c];
            p[2] = y[row * kWidth + x + 1];
            p[3] = v[c];
        }
    const uint8_t* yuvPlanes[4] = {y, u.data(), v.data(), nullptr};
    const int yuvStrides[4] = {kWidth, kWidth / 2, kWidth / 2, 0};
    const uint8_t* packed[4] = {yuy2.data(), nullptr, nullptr, nullptr};
    const int packedStrides[4] = {kWidth * 2, 0, 0, 0};
    struct Case {
        DWORD code;
        const std::vector<uint8_t>* bytes;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {D3DFMT_YV12, &yv12, Oracle(AV_PIX_FMT_YUV420P, yuvPlanes, yuvStrides, kWidth, kHeight)},
        {D3DFMT_YUY2, &yuy2, Oracle(AV_PIX_FMT_YUYV422, packed, packedStrides, kWidth, kHeight)},
    };
    for (const Case& c : cases) {
        // The new buffer starts with one reference, which Attach adopts; the sample adds its own
        // in AddBuffer.
        ComPtr<IMFMediaBuffer> buffer = ComPtr<IMFMediaBuffer>::Attach(new MemoryBuffer(*c.bytes));
        IMFSample* raw = nullptr;
        MFCreateVideoSampleFromSurface(nullptr, &raw);
        ComPtr<IMFSample> in = ComPtr<IMFSample>::Attach(raw);
        in->AddBuffer(buffer.Get());
        ComPtr<IMFTransform> mixer = MakeMixer();
        ASSERT_EQ(mixer->SetInputType(0, InputType(c.code, kWidth, kHeight).Get(), 0), S_OK);
        EXPECT_LE(MaxColourDifference(mix(mixer.Get(), in.Get()), c.expected), 2) << c.code;
    }

    // A frame shorter than its type says is not read: it is let go and the next is asked for.
    ComPtr<IMFTransform> mixer = MakeMixer();
    ASSERT_EQ(mixer->SetInputType(0, InputType(D3DFMT_NV12, kWidth, kHeight).Get(), 0), S_OK);
    ComPtr<IMFMediaType> rgb;
    mixer->GetOutputAvailableType(0, 1, &rgb);
    ASSERT_EQ(mixer->SetOutputType(0, rgb.Get(), 0), S_OK);
    ComPtr<IMFSample> shortFrame;
    MFCreateVideoSampleFromSurface(nullptr, &shortFrame);
    // Has 3072 bytes, just the luma plane, where a 64 x 48 NV12 frame takes 4608.
    shortFrame->AddBuffer(ComPtr<IMFMediaBuffer>::Attach(new MemoryBuffer(std::vector<uint8_t>(kWidth * kHeight))).Get());
    ASSERT_EQ(mixer->ProcessInput(0, shortFrame.Get(), 0), S_OK);
    MFT_OUTPUT_DATA_BUFFER buffer{0, out.Get(), 0, nullptr};
    DWORD status = 0;
    EXPECT_EQ(mixer->ProcessOutput(0, 1, &buffer, &status), MF_E_TRANSFORM_NEED_MORE_INPUT);
    DWORD input = 0;
    mixer->GetInputStatus(0, &input);
    EXPECT_EQ(input, static_cast<DWORD>(MFT_INPUT_STATUS_ACCEPT_DATA));

    // Once the mixer says it holds no frame, it holds no reference to it either: a decoder
    // that waited for that remakes its buffers at once.
    int stillHeld = 0;
    // Whether a reference outlives the report depends on how the two threads interleave, so one
    // round proves little and the check is repeated 200 times.
    for (int round = 0; round < 200; ++round) {
        ASSERT_EQ(mixer->ProcessInput(0, shortFrame.Get(), 0), S_OK);
        std::thread output([&] {
            MFT_OUTPUT_DATA_BUFFER b{0, out.Get(), 0, nullptr};
            DWORD s = 0;
            mixer->ProcessOutput(0, 1, &b, &s);
        });
        // Set at the start so that the loop asks the mixer at least once.
        DWORD ready = MFT_OUTPUT_STATUS_SAMPLE_READY;
        while (ready & MFT_OUTPUT_STATUS_SAMPLE_READY)
            mixer->GetOutputStatus(&ready);
        // AddRef returns the new count, so one less is the count before the probe. The test's own
        // pointer accounts for 1, and anything above that is a reference the mixer still holds.
        const ULONG count = shortFrame->AddRef() - 1;
        shortFrame->Release();
        stillHeld += count > 1;
        // The thread uses this round's variables and the shared mixer, so it has to end before the
        // next frame goes in.
        output.join();
    }
    EXPECT_EQ(stillHeld, 0);
}

// The published values, pinned as numbers: two of them once shared a value.
TEST(PlatformMFEvrMixer, ResultCodesHaveTheirPublishedValues)
{
    const std::pair<HRESULT, uint32_t> codes[] = {
        {MF_E_UNSUPPORTED_REPRESENTATION, 0xC00D36B7}, {MF_E_NO_MORE_TYPES, 0xC00D36B9},
        {MF_E_NO_SAMPLE_TIMESTAMP, 0xC00D36C8},        {MF_E_NO_SAMPLE_DURATION, 0xC00D36C9},
        {MF_E_NOTACCEPTING, 0xC00D36B5},               {MF_E_TRANSFORM_NEED_MORE_INPUT, 0xC00D6D72},
        {MF_E_TRANSFORM_TYPE_NOT_SET, 0xC00D6D60},     {MF_E_SHUTDOWN, 0xC00D3E85},
    };
    // HRESULT is signed and failure codes are negative, so the cast lets them be compared with the
    // hexadecimal values.
    for (const auto& [code, value] : codes)
        EXPECT_EQ(static_cast<uint32_t>(code), value);
}
