// Filters around the audio switcher for its tests and for aswitch_run: a source whose one
// output pin pushes PCM (or any type) from the caller's thread and answers IMediaSeeking
// (recording what it is told), and a sink that records what the switcher delivers.
#pragma once

#include "decoders/audio_switcher.h"
#include "dshow/async_io.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace switcher_test {

// A PCM WAVEFORMATEX type (extensible when `mask` is given).
CMediaType PcmType(DWORD rate, WORD channels, WORD bits, WORD tag = WAVE_FORMAT_PCM, DWORD mask = 0);

// Interleaved 16-bit samples of a sine per channel (channel c at hz x (c + 1)).
std::vector<int16_t> Sine16(double hz, int rate, int channels, int frames, double amplitude = 0.5,
                            int64_t firstFrame = 0);

class PushSource;

class PushSourcePin final : public CBaseOutputPin, public IMediaSeeking {
public:
    PushSourcePin(PushSource* filter, CCritSec* lock, HRESULT* hr);
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

    HRESULT GetCapabilities(DWORD* c) override;
    HRESULT CheckCapabilities(DWORD* c) override;
    HRESULT IsFormatSupported(const GUID* f) override;
    HRESULT QueryPreferredFormat(GUID* f) override;
    HRESULT GetTimeFormat(GUID* f) override;
    HRESULT IsUsingTimeFormat(const GUID* f) override;
    HRESULT SetTimeFormat(const GUID* f) override;
    HRESULT GetDuration(LONGLONG* d) override;
    HRESULT GetStopPosition(LONGLONG* s) override;
    HRESULT GetCurrentPosition(LONGLONG* c) override;
    HRESULT ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) override { return E_NOTIMPL; }
    HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;
    HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override;
    HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
    HRESULT SetRate(double rate) override;
    HRESULT GetRate(double* rate) override;
    HRESULT GetPreroll(LONGLONG* preroll) override;

    PushSource* m_source;
};

class PushSource final : public CBaseFilter, public IFileSourceFilter {
public:
    PushSource(const CMediaType& type, REFCLSID clsid = GUID_NULL);
    ~PushSource() override;
    DECLARE_IUNKNOWN
    // IFileSourceFilter, answered only when a file name is set.
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    HRESULT Load(LPCWSTR, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT GetCurFile(LPWSTR* fileName, AM_MEDIA_TYPE* type) override;
    std::wstring m_fileName;
    int GetPinCount() override { return m_extra ? 2 : 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? m_pin : n == 1 ? m_extra : nullptr; }
    PushSourcePin* Pin() { return m_pin; }
    // A second, unconnected output pin: the source then looks like a splitter.
    void AddSecondPin();

    // One sample from the caller's thread: the downstream result.
    HRESULT Push(const void* data, size_t bytes, const REFERENCE_TIME* start = nullptr,
                 const REFERENCE_TIME* stop = nullptr, bool discontinuity = false);
    HRESULT EndOfStream() { return m_pin->DeliverEndOfStream(); }
    HRESULT BeginFlush() { return m_pin->DeliverBeginFlush(); }
    HRESULT EndFlush() { return m_pin->DeliverEndFlush(); }

    CMediaType m_type;
    long m_bufferSize = 1 << 18;
    // Seeking as recorded and answered.
    std::mutex m_seekLock;
    std::vector<LONGLONG> m_positions; // every SetPositions' current position
    std::vector<double> m_rates;
    HRESULT m_seekResult = S_OK;
    double m_rate = 1.0;
    LONGLONG m_current = 0;
    LONGLONG m_duration = 10000000;
    // Called (outside the seeking lock) with every new current position.
    std::function<void(LONGLONG)> m_onSeek;

private:
    CCritSec m_lock;
    PushSourcePin* m_pin = nullptr;
    PushSourcePin* m_extra = nullptr;
};

struct Received {
    std::vector<uint8_t> bytes;
    REFERENCE_TIME start = 0, stop = 0;
    bool timed = false;
    std::vector<uint8_t> newFormat;
};

// Downstream of the switcher: an audio renderer to the switcher's eyes (IBasicAudio, no
// output pin), recording every sample, flush and end of stream.
class RecordingSink final : public CBaseFilter, public com::DispatchStub<IBasicAudio> {
public:
    RecordingSink();
    ~RecordingSink() override;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;

    HRESULT put_Volume(LONG) override { return S_OK; }
    HRESULT get_Volume(LONG* v) override { return v ? (*v = 0, S_OK) : E_POINTER; }
    HRESULT put_Balance(LONG) override { return S_OK; }
    HRESULT get_Balance(LONG* v) override { return v ? (*v = 0, S_OK) : E_POINTER; }

    std::vector<Received> Samples();
    std::vector<uint8_t> Bytes();
    int Flushes();
    int EndOfStreams();
    // The format block the connection ended with (the last type change).
    std::vector<uint8_t> Format();

    std::mutex m_mutex;
    std::vector<Received> m_samples;
    int m_flushes = 0;
    int m_eos = 0;
    CMediaType m_lastType;

private:
    CCritSec m_lock;
    CBaseInputPin* m_pin = nullptr;
    IUnknown* m_position = nullptr; // seeking passed upstream, referenced
};

// The switcher's free input pin.
IPin* GetFirstDisconnectedPinOf(CStreamSwitcherFilter* filter);

// Source -> switcher input -> switcher -> sink, in a graph of the platform.
struct SwitchGraph {
    SwitchGraph();
    ~SwitchGraph();
    // Adds a source of `type` and connects it to the switcher's free input.
    PushSource* AddSource(const CMediaType& type, REFCLSID clsid = GUID_NULL, const wchar_t* name = L"Source");
    HRESULT ConnectOutput();
    HRESULT Run();
    HRESULT Pause();
    HRESULT Stop();

    IGraphBuilder* graph = nullptr;
    CAudioSwitcherFilter* switcher = nullptr;
    RecordingSink* sink = nullptr;
    std::vector<PushSource*> sources;
};

} // namespace switcher_test
