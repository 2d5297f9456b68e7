// A video sink for decoder tests: one input pin that accepts video of one subtype, keeps a
// copy of every sample with its times and the picture geometry of the type it came with,
// and accepts (or, when told, refuses) a new type while connected. Samples are taken on
// the delivering thread, so a test that pushes from its own thread reads them right after.
#pragma once

#include "dshow/base_filter.h"
#include "dshow/base_pins.h"

#include <mutex>
#include <vector>

namespace test_dshow {

struct SunkPicture {
    std::vector<uint8_t> data;
    bool timed = false;
    REFERENCE_TIME start = 0, stop = 0;
    int width = 0, height = 0; // of the pin's type when it came (height as signed biHeight)
    int pitch = 0;             // biWidth, in pixels
    GUID subtype = GUID_NULL;
    DWORD typeFlags = 0;       // the sample's type-specific flags
};

inline constexpr CLSID kVideoSinkClass = {0x5D2A41E0, 0x6B1C, 0x4C7E, {0x9A, 0x10, 0x3E, 0x52, 0x8F, 0x41, 0x07, 0xB6}};

class VideoSinkFilter;

class VideoSinkPin final : public CBaseInputPin {
public:
    VideoSinkPin(VideoSinkFilter* filter, HRESULT* hr);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override { return CBaseInputPin::BeginFlush(); }
    HRESULT EndFlush() override { return CBaseInputPin::EndFlush(); }

private:
    VideoSinkFilter* m_sink;
};

class VideoSinkFilter final : public CBaseFilter {
public:
    // Accepts `subtype` in a VideoInfo (or, with `videoInfo2`, a VideoInfo2) block; the
    // class may stand for a particular renderer.
    explicit VideoSinkFilter(const GUID& subtype, bool videoInfo2 = false, REFCLSID clsid = kVideoSinkClass);
    ~VideoSinkFilter() override;
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;

    std::vector<SunkPicture> Pictures();
    size_t PictureCount();
    // Without data, a sample is counted and described only (for measurements).
    void KeepData(bool keep) { m_keepData = keep; }
    int Reconnections();
    int EndOfStreams();
    void RefuseReconnection(bool refuse) { m_refuseReconnection = refuse; }
    CBaseInputPin* InputPin() { return m_pin; }

private:
    friend class VideoSinkPin;
    CCritSec m_filterLock;
    std::mutex m_lock;
    VideoSinkPin* m_pin = nullptr;
    GUID m_subtype;
    bool m_videoInfo2;
    bool m_refuseReconnection = false;
    bool m_keepData = true;
    std::vector<SunkPicture> m_pictures;
    int m_reconnections = 0;
    int m_endOfStreams = 0;
};

} // namespace test_dshow
