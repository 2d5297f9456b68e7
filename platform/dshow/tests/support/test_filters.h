// Small filters for the base-class and graph tests: a pushing source, a pass-through
// transform, a recording renderer and a clock that moves only by hand.
#pragma once

#include "dshow/streams.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace dshow_test {

inline constexpr REFERENCE_TIME kFrame = 40 * MILLISECONDS;
inline constexpr GUID kSubtypeA = FourCCGuid(MAKEFOURCC('T', 'S', 'T', 'A'));
inline constexpr GUID kSubtypeB = FourCCGuid(MAKEFOURCC('T', 'S', 'T', 'B'));
inline constexpr CLSID kTestSourceClass = {0x7A1B2C3D, 0x0001, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7}};
inline constexpr CLSID kTestTransformClass = {0x7A1B2C3D, 0x0002, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7}};
inline constexpr CLSID kTestRendererClass = {0x7A1B2C3D, 0x0003, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7}};

// Who changed state, in order (filters append their names).
struct CallLog {
    std::mutex lock;
    std::vector<std::wstring> calls;
    void Add(std::wstring call)
    {
        std::lock_guard guard(lock);
        calls.push_back(std::move(call));
    }
    std::vector<std::wstring> Take()
    {
        std::lock_guard guard(lock);
        return std::exchange(calls, {});
    }
};

class ManualClock final : public CBaseReferenceClock {
public:
    ManualClock() : CBaseReferenceClock(L"Manual clock", nullptr, nullptr) {}
    ~ManualClock() override { StopAdviseThread(); }
    REFERENCE_TIME GetPrivateTime() override { return m_now.load(); }
    void Set(REFERENCE_TIME now)
    {
        m_now = now;
        TriggerThread();
    }
    void Advance(REFERENCE_TIME by) { Set(m_now.load() + by); }
    REFERENCE_TIME Now() const { return m_now.load(); }
    IReferenceClock* Clock() { return static_cast<IReferenceClock*>(this); }

private:
    std::atomic<REFERENCE_TIME> m_now{1000 * MILLISECONDS};
};

// A source whose pin pushes `frames` samples 40 ms apart, each holding its frame number;
// it seeks (flush, new segment from the seek position) and may change the type at a frame.
class PushSource final : public CSource {
public:
    PushSource(int frames, CallLog* log, std::wstring name);
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT Stop() override;
    // FillBuffer waits for this gate (open by default).
    void CloseGate();
    void OpenGate();
    void ChangeTypeAt(int frame) { m_typeChangeFrame = frame; }

    int m_frames;
    int m_typeChangeFrame = -1;
    CallLog* m_log;
    std::wstring m_label;
    std::mutex m_gateLock;
    std::condition_variable m_gateChanged;
    bool m_gateOpen = true;
};

// A transform that copies each sample and passes type changes on.
class PassTransform final : public CTransformFilter {
public:
    PassTransform(CallLog* log);
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT Stop() override;
    HRESULT CheckInputType(const CMediaType* type) override;
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override;

private:
    CallLog* m_log;
    GUID m_lastSubtype = GUID_NULL;
};

struct Rendered {
    int frame;
    REFERENCE_TIME sampleStart;    // the sample's own time
    REFERENCE_TIME streamTimeAt;   // clock time less the filter's start when it rendered
    bool hadClock;
    GUID subtype;                  // the pin's type when it rendered
};

class RecordingRenderer final : public CBaseRenderer {
public:
    RecordingRenderer(CallLog* log, std::wstring name);
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT Stop() override;
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT DoRenderSample(IMediaSample* sample) override;
    HRESULT BeginFlush() override;
    HRESULT EndOfStream() override;

    // Waits (up to 10 s) until `count` samples have rendered.
    bool WaitForCount(size_t count);
    std::vector<Rendered> Samples();
    int Flushes();
    int EndOfStreams();
    REFERENCE_TIME SegmentStart() { return m_pInputPin->CurrentStartTime(); }

private:
    CallLog* m_log;
    std::wstring m_label;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Rendered> m_samples;
    int m_flushes = 0;
    int m_endOfStreams = 0;
};

} // namespace dshow_test
