// Test doubles for the splitter tests: a reader over bytes in memory, a recording sink
// filter that can hold samples back and call its upstream pin back, a scripted splitter,
// and an MSB-first bit writer for building headers.
#pragma once

#include "splitters/base_splitter.h"
#include "decoders/decoder_filters.h"
#include "splitters/splitter_file_ex.h"
#include "testing/bit_writer.h"
#include "win/time.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace splitter_test {

inline constexpr GUID kSubtypeA = FourCCGuid(MAKEFOURCC('S', 'P', 'T', 'A'));
inline constexpr GUID kSubtypeB = FourCCGuid(MAKEFOURCC('S', 'P', 'T', 'B'));
inline constexpr CLSID kFakeSplitterClass = {0x5C1E0A11, 0x0001, 0x4A5B, {0x9C, 0x8D, 0x7E, 0x6F, 0x50, 0x41, 0x32, 0x23}};
inline constexpr CLSID kSinkClass = {0x5C1E0A11, 0x0002, 0x4A5B, {0x9C, 0x8D, 0x7E, 0x6F, 0x50, 0x41, 0x32, 0x23}};

CMediaType MakeType(const GUID& major, const GUID& subtype, ULONG sampleSize = 0);

// IAsyncReader over bytes; reports `total` and `available` as given (streaming sources).
class MemoryReader final : public CUnknown, public IAsyncReader {
public:
    explicit MemoryReader(std::vector<BYTE> bytes);
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    HRESULT RequestAllocator(IMemAllocator*, ALLOCATOR_PROPERTIES*, IMemAllocator**) override { return E_NOTIMPL; }
    HRESULT Request(IMediaSample*, DWORD_PTR) override { return E_NOTIMPL; }
    HRESULT WaitForNext(DWORD, IMediaSample**, DWORD_PTR*) override { return E_NOTIMPL; }
    HRESULT SyncReadAligned(IMediaSample*) override { return E_NOTIMPL; }
    HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer) override;
    HRESULT Length(LONGLONG* total, LONGLONG* available) override;
    HRESULT BeginFlush() override { return E_NOTIMPL; }
    HRESULT EndFlush() override { return E_NOTIMPL; }

    std::vector<BYTE> bytes;
    std::optional<LONGLONG> total, available; // defaults: the byte count
    int refusedReads = 0;                      // requests outside the bytes
};

// A CBaseSplitterFileEx over bytes in memory.
struct MemoryFile {
    explicit MemoryFile(std::vector<BYTE> bytes, int cacheSize = 2048);
    com::ComPtr<MemoryReader> reader;
    HRESULT hr = S_OK;
    std::unique_ptr<CBaseSplitterFileEx> file;
};

struct Received {
    std::vector<BYTE> data;
    REFERENCE_TIME start = 0, stop = 0;
    bool timed = false, discontinuity = false, sync = false, preroll = false;
    bool typeChanged = false;
    GUID subtype = GUID_NULL;
    int flushesBefore = 0; // flushes the sink had seen when it took the sample
};

class SinkFilter;

class SinkPin final : public CBaseInputPin, public IStreamSwitcherInputPin {
public:
    SinkPin(SinkFilter* filter, HRESULT* hr);
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT EndOfStream() override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
    bool IsActive() override;

private:
    SinkFilter* m_sink;
};

// Records what arrives; may hold samples at a gate (a flush opens it for the waiting one)
// and may call its upstream pin back while it handles a sample, a flush or a segment.
class SinkFilter final : public CBaseFilter {
public:
    SinkFilter();
    ~SinkFilter() override;
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;
    SinkPin* Input() { return m_pin.get(); }

    void CloseGate();
    void OpenGate();
    // Waits (up to 30 s) until `count` samples arrived / one waits at the gate / EOS came.
    bool WaitForSamples(size_t count);
    // Waits (up to 30 s) until `count` samples arrived after the sink's `flushes`-th flush.
    bool WaitForSamplesAfterFlush(int flushes, size_t count);
    // Waits (up to 30 s) until `count` flushes have ended.
    bool WaitForFlushesEnded(int count);
    bool WaitForBlocked();
    bool WaitForEndOfStream(int count = 1);
    std::vector<Received> Samples();
    void ClearSamples();
    int Flushes();
    int EndOfStreams();
    std::vector<REFERENCE_TIME> Segments();

    // Called with the upstream pin in Receive, BeginFlush and NewSegment.
    std::function<void(IPin*)> callBack;
    std::atomic<bool> switcherActive{true};
    std::atomic<bool> exposeSwitcher{false};

private:
    friend class SinkPin;
    CCritSec m_lock;
    std::unique_ptr<SinkPin> m_pin;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_gateOpen = true;
    bool m_blocked = false;
    bool m_flushRelease = false;
    std::vector<Received> m_samples;
    int m_flushes = 0, m_flushesEnded = 0, m_eos = 0;
    std::vector<REFERENCE_TIME> m_segments;
};

struct PinPlan {
    DWORD track;
    CMediaType type;
};

struct ScriptedPacket {
    DWORD track;
    REFERENCE_TIME start = Packet::NoTime;
    size_t size = 16;
    bool appendable = false;
};

// A splitter whose pins and packets the test gives. With `manual` the demux thread only
// answers requests and the test thread plays the demux side (ForwardPacket, EnqueuePacket).
class FakeSplitter final : public CBaseSplitterFilter {
public:
    FakeSplitter(std::vector<PinPlan> pins, bool source = false);
    HRESULT BuildOutputPins(IAsyncReader* reader) override;
    bool StartDemux() override { return !manual; }
    void SeekDemux(REFERENCE_TIME start) override;
    bool RunDemux() override;
    bool HasBufferRoom() override;
    bool ReadPlaylistItems(const std::wstring& name, std::list<BluRayPlaylistItem>& items) override;
    bool ReadPlaylistChapters(const std::wstring& name, const std::list<BluRayPlaylistItem>& items,
                              std::list<BluRayPlaylistMark>& marks) override;

    // Test side of the demux thread (manual mode).
    void SetActivePins(const std::vector<CBaseSplitterOutputPin*>& pins) { m_activePins = pins; }
    void ClearDiscontinuities() { m_discontinuitySent.clear(); }
    CBaseSplitterOutputPin* OutputPin(size_t i) { return m_outputPins.at(i).get(); }
    REFERENCE_TIME CurrentPosition() const { return m_current; }
    std::vector<REFERENCE_TIME> Seeks();
    LONGLONG builtLength = -1;

    bool manual = false;
    bool endless = false; // RunDemux emits packets until a request comes
    std::vector<ScriptedPacket> script;
    std::optional<bool> fakeRoom;
    std::atomic<int> roomCalls{0};
    std::list<BluRayPlaylistItem> playlist;
    std::list<BluRayPlaylistMark> marks;
    REFERENCE_TIME duration = 100000000;

private:
    std::vector<PinPlan> m_plans;
    std::mutex m_seekLock;
    std::vector<REFERENCE_TIME> m_seeks;
};

// Connects output pin `out` to the sink's input with the pin's first type.
HRESULT Connect(CBaseSplitterOutputPin* out, SinkFilter& sink);

using test_media::BitWriter;
using test_media::Escape;

} // namespace splitter_test
