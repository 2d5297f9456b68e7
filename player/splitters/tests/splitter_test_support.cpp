/*
 * Implements the doubles placed at both ends of a splitter under test. MemoryReader supplies
 * bytes, FakeSplitter turns a script into packets, and SinkPin records what arrives in the
 * SinkFilter that owns it. The streaming thread and the test thread meet in the sink under
 * m_mutex: the pin updates the records, and the Wait functions sleep until a condition on them
 * holds. A closed gate keeps the streaming thread inside Receive until the gate opens or a flush
 * begins.
 */
#include "splitter_test_support.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace splitter_test {

namespace {
// Bounds each wait of the sink's Wait functions, so a missing event makes them return false
// instead of hanging the test.
constexpr auto kPatience = std::chrono::seconds(30);
}

CMediaType MakeType(const GUID& major, const GUID& subtype, ULONG sampleSize)
{
    CMediaType type;
    type.InitMediaType();
    type.majortype = major;
    type.subtype = subtype;
    type.formattype = FORMAT_None;
    if (sampleSize)
        type.SetSampleSize(sampleSize);
    return type;
}

// ---- MemoryReader

MemoryReader::MemoryReader(std::vector<BYTE> data) : CUnknown(L"MemoryReader", nullptr), bytes(std::move(data)) {}

HRESULT MemoryReader::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IAsyncReader)
        return GetInterface(static_cast<IAsyncReader*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT MemoryReader::SyncRead(LONGLONG position, LONG length, BYTE* buffer)
{
    // `available` may be set below or above the real byte count, so both limits are checked. With
    // 4000 bytes and 1000 available, 10 bytes at 995 are refused whole, since 1005 passes 1000.
    const LONGLONG limit = available.value_or(static_cast<LONGLONG>(bytes.size()));
    if (position < 0 || length < 0 || position + length > limit ||
        position + length > static_cast<LONGLONG>(bytes.size())) {
        ++refusedReads;
        return E_FAIL;
    }
    std::memcpy(buffer, bytes.data() + position, static_cast<size_t>(length));
    return S_OK;
}

HRESULT MemoryReader::Length(LONGLONG* t, LONGLONG* a)
{
    if (t)
        *t = total.value_or(static_cast<LONGLONG>(bytes.size()));
    if (a)
        *a = available.value_or(static_cast<LONGLONG>(bytes.size()));
    return S_OK;
}

MemoryFile::MemoryFile(std::vector<BYTE> data, int cacheSize)
    : reader(new MemoryReader(std::move(data)))
{
    file = std::make_unique<CBaseSplitterFileEx>(reader.Get(), hr, cacheSize);
}

// ---- SinkPin / SinkFilter

SinkPin::SinkPin(SinkFilter* filter, HRESULT* hr)
    : CBaseInputPin(L"SinkPin", filter, &filter->m_lock, hr, L"In"), m_sink(filter)
{
}

HRESULT SinkPin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IStreamSwitcherInputPin) {
        if (!m_sink->exposeSwitcher) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return GetInterface(static_cast<IStreamSwitcherInputPin*>(this), ppv);
    }
    return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
}

bool SinkPin::IsActive()
{
    return m_sink->switcherActive;
}

HRESULT SinkPin::Receive(IMediaSample* sample)
{
    int flushesAtEntry;
    {
        std::lock_guard lock(m_sink->m_mutex);
        // Taken at entry so that a flush during the steps below can be noticed before the sample
        // is recorded.
        flushesAtEntry = m_sink->m_flushes;
    }
    // The base class fills the SampleProps read below; a sample it does not take with S_OK is not
    // recorded.
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK)
        return hr;
    // Called without m_mutex, because the callback may cause a flush on this pin, and BeginFlush
    // locks the same mutex.
    if (m_sink->callBack)
        m_sink->callBack(GetConnected());
    Received r;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    r.data.assign(data, data + sample->GetActualDataLength());
    const DWORD flags = SampleProps()->dwSampleFlags;
    // The times are copied even when this is false, so check it before using them.
    r.timed = (flags & AM_SAMPLE_TIMEVALID) != 0;
    r.start = SampleProps()->tStart;
    r.stop = SampleProps()->tStop;
    r.discontinuity = (flags & AM_SAMPLE_DATADISCONTINUITY) != 0;
    r.sync = (flags & AM_SAMPLE_SPLICEPOINT) != 0;
    r.preroll = (flags & AM_SAMPLE_PREROLL) != 0;
    r.typeChanged = (flags & AM_SAMPLE_TYPECHANGED) != 0;
    r.subtype = CurrentMediaType().subtype; // a type change has been taken by now
    std::unique_lock lock(m_sink->m_mutex);
    // With 2 flushes at entry and 3 now, the sample is dropped but still reported as taken.
    if (m_sink->m_flushes != flushesAtEntry)
        return S_OK; // flushed while it was taken: not part of what was rendered
    r.flushesBefore = flushesAtEntry;
    m_sink->m_samples.push_back(std::move(r));
    m_sink->m_blocked = true;
    m_sink->m_changed.notify_all();
    // Waiting gives up m_mutex, so OpenGate and BeginFlush can get in. With the gate open the lock
    // is not given up, and no other thread sees m_blocked set.
    m_sink->m_changed.wait(lock, [this] { return m_sink->m_gateOpen || m_sink->m_flushRelease; });
    // One flush frees one sample; if the gate is still closed, the next one is held again.
    m_sink->m_flushRelease = false;
    m_sink->m_blocked = false;
    return S_OK;
}

HRESULT SinkPin::BeginFlush()
{
    if (m_sink->callBack)
        m_sink->callBack(GetConnected());
    {
        std::lock_guard lock(m_sink->m_mutex);
        ++m_sink->m_flushes;
        // Set only while a sample waits; a release left over from an idle flush would let the next
        // sample through a closed gate.
        if (m_sink->m_blocked)
            m_sink->m_flushRelease = true;
        m_sink->m_changed.notify_all();
    }
    return CBaseInputPin::BeginFlush();
}

HRESULT SinkPin::EndFlush()
{
    const HRESULT hr = CBaseInputPin::EndFlush();
    std::lock_guard lock(m_sink->m_mutex);
    // Counted after the base class has ended the flush, so a test woken by WaitForFlushesEnded
    // finds that step done.
    ++m_sink->m_flushesEnded;
    m_sink->m_changed.notify_all();
    return hr;
}

HRESULT SinkPin::EndOfStream()
{
    // Only counts: the base class is not asked, so an end of stream during a flush counts too.
    std::lock_guard lock(m_sink->m_mutex);
    ++m_sink->m_eos;
    m_sink->m_changed.notify_all();
    return S_OK;
}

HRESULT SinkPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    if (m_sink->callBack)
        m_sink->callBack(GetConnected());
    {
        std::lock_guard lock(m_sink->m_mutex);
        // Nothing is notified here, as no Wait function looks at segments; a test must wait for a
        // later event, such as a sample, before reading them.
        m_sink->m_segments.push_back(start);
    }
    return CBaseInputPin::NewSegment(start, stop, rate);
}

SinkFilter::SinkFilter() : CBaseFilter(L"Sink", nullptr, &m_lock, kSinkClass)
{
    HRESULT hr = S_OK;
    m_pin = std::make_unique<SinkPin>(this, &hr);
    // The filter holds a first reference to itself, so paired AddRef and Release calls from a
    // connection cannot bring the count to zero and delete it.
    NonDelegatingAddRef();
}

SinkFilter::~SinkFilter() = default;

CBasePin* SinkFilter::GetPin(int n)
{
    return n == 0 ? m_pin.get() : nullptr;
}

void SinkFilter::CloseGate()
{
    std::lock_guard lock(m_mutex);
    m_gateOpen = false;
}

void SinkFilter::OpenGate()
{
    std::lock_guard lock(m_mutex);
    m_gateOpen = true;
    m_changed.notify_all();
}

// Counts the samples held now, so after ClearSamples only new arrivals count.
bool SinkFilter::WaitForSamples(size_t count)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, kPatience, [&] { return m_samples.size() >= count; });
}

bool SinkFilter::WaitForSamplesAfterFlush(int flushes, size_t count)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, kPatience, [&] {
        // Each sample carries the flush count at its entry: of samples marked 0, 1 and 2, only the
        // last counts for `flushes` = 2.
        return static_cast<size_t>(std::count_if(m_samples.begin(), m_samples.end(), [&](const Received& r) {
                   return r.flushesBefore >= flushes;
               })) >= count;
    });
}

bool SinkFilter::WaitForFlushesEnded(int count)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, kPatience, [&] { return m_flushesEnded >= count; });
}

bool SinkFilter::WaitForBlocked()
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, kPatience, [&] { return m_blocked; });
}

bool SinkFilter::WaitForEndOfStream(int count)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, kPatience, [&] { return m_eos >= count; });
}

// Returns a copy, since the streaming thread may append while the test looks at it.
std::vector<Received> SinkFilter::Samples()
{
    std::lock_guard lock(m_mutex);
    return m_samples;
}

void SinkFilter::ClearSamples()
{
    // The flush and end-of-stream counters are kept, so waits on those still use totals since
    // construction.
    std::lock_guard lock(m_mutex);
    m_samples.clear();
}

int SinkFilter::Flushes()
{
    std::lock_guard lock(m_mutex);
    return m_flushes;
}

int SinkFilter::EndOfStreams()
{
    std::lock_guard lock(m_mutex);
    return m_eos;
}

std::vector<REFERENCE_TIME> SinkFilter::Segments()
{
    std::lock_guard lock(m_mutex);
    return m_segments;
}

// ---- FakeSplitter

FakeSplitter::FakeSplitter(std::vector<PinPlan> pins, bool source)
    : CBaseSplitterFilter(L"FakeSplitter", nullptr, nullptr, kFakeSplitterClass), m_plans(std::move(pins))
{
    if (source)
        DeleteInputPin();
    NonDelegatingAddRef();
}

HRESULT FakeSplitter::BuildOutputPins(IAsyncReader* reader)
{
    LONGLONG total = 0;
    if (reader)
        reader->Length(&total, nullptr);
    // Zero here means built without a reader or with an empty one; the initial -1 means not built
    // yet.
    builtLength = total;
    for (const PinPlan& plan : m_plans) {
        HRESULT hr = S_OK;
        auto pin = std::make_unique<CBaseSplitterOutputPin>(std::vector<CMediaType>{plan.type}, L"Out", this,
                                                            &m_lock, &hr, 1, 1000);
        RegisterOutputPin(plan.track, std::move(pin));
    }
    m_duration = duration;
    m_newStop = m_stop = duration;
    return m_outputPins.empty() ? E_FAIL : S_OK;
}

// Only records the position; a script is not moved by it, and RunDemux plays it from its first
// packet each time.
void FakeSplitter::SeekDemux(REFERENCE_TIME start)
{
    std::lock_guard lock(m_seekLock);
    m_seeks.push_back(start);
}

std::vector<REFERENCE_TIME> FakeSplitter::Seeks()
{
    std::lock_guard lock(m_seekLock);
    return m_seeks;
}

bool FakeSplitter::RunDemux()
{
    if (endless) {
        REFERENCE_TIME t = m_start;
        // Each round gives every planned track one packet with the same times: from 0, first 0 to
        // 400000, then 400000 to 800000.
        while (!DemuxRequestPending()) {
            for (const PinPlan& plan : m_plans) {
                auto p = std::make_unique<Packet>();
                p->Track = plan.track;
                p->StartTime = t;
                p->StopTime = t + 400000;
                p->SyncPoint = TRUE;
                // The fill byte is the low byte of the track number, so received data shows its
                // track.
                p->resize(64, static_cast<BYTE>(plan.track));
                if (FAILED(ForwardPacket(std::move(p))))
                    return true;
            }
            t += 400000;
        }
        return true;
    }
    for (const ScriptedPacket& s : script) {
        if (DemuxRequestPending())
            break;
        auto p = std::make_unique<Packet>();
        p->Track = s.track;
        p->StartTime = s.start;
        // NoTime is a marker, and adding 1 to it would make an untimed packet look timed.
        p->StopTime = s.start == Packet::NoTime ? Packet::NoTime : s.start + 1;
        p->SyncPoint = TRUE;
        p->Appendable = s.appendable;
        p->resize(s.size, static_cast<BYTE>(s.track));
        // One refused packet does not end the script while other pins are still active.
        if (ForwardPacket(std::move(p)) != S_OK && m_activePins.empty())
            break;
    }
    return true;
}

bool FakeSplitter::HasBufferRoom()
{
    ++roomCalls;
    // An unset fakeRoom passes the question to the real buffer logic; the call is counted either
    // way.
    return fakeRoom ? *fakeRoom : CBaseSplitterFilter::HasBufferRoom();
}

bool FakeSplitter::ReadPlaylistItems(const std::wstring&, std::list<BluRayPlaylistItem>& items)
{
    items = playlist;
    // An empty list is reported as a failed read, so a test without a playlist needs no setup.
    return !playlist.empty();
}

bool FakeSplitter::ReadPlaylistChapters(const std::wstring&, const std::list<BluRayPlaylistItem>&,
                                        std::list<BluRayPlaylistMark>& out)
{
    out = marks;
    return !marks.empty();
}

HRESULT Connect(CBaseSplitterOutputPin* out, SinkFilter& sink)
{
    CMediaType type;
    out->GetMediaType(0, &type);
    // Passing the pin's own first type fixes the choice, and the sink's CheckMediaType accepts
    // whatever it is offered.
    return out->Connect(sink.Input(), &type);
}

} // namespace splitter_test
