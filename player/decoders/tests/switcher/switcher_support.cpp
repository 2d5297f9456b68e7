/*
 * Test filters that push media into an audio switcher and record what comes out. PushSource::Push
 * copies the caller's bytes into a pooled sample and delivers it on the caller's thread; the
 * switcher's output ends in RecordingPin, which stores it in its RecordingSink. Those records are
 * shared between threads, so the pin writes and the accessors read under the sink's m_mutex, while
 * the source's seeking state has its own m_seekLock. SwitchGraph owns a reference to each filter:
 * sources are added with AddSource, the sink is joined with ConnectOutput, and then the graph is
 * run.
 */
#include "switcher_support.h"

#include "dshow/errors.h"
#include "dshow/stock_classes.h"

#include <cmath>
#include <cstring>
#include <cwchar>

namespace switcher_test {

namespace {

constexpr CLSID kSourceClass = {0x5E0A77C1, 0x0101, 0x4A48, {0x90, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};

// Writes straight into the sink's public records, taking m_mutex for each write, so a test may
// read them while another thread is still delivering.
class RecordingPin final : public CBaseInputPin {
public:
    RecordingPin(RecordingSink* sink, CCritSec* lock, HRESULT* hr)
        : CBaseInputPin(L"RecordingPin", sink, lock, hr, L"In"), m_sink(sink)
    {
    }
    HRESULT CheckMediaType(const CMediaType* type) override
    {
        // The subtype is not looked at, so compressed audio connects as readily as PCM as long as
        // it carries a WAVEFORMATEX block.
        return type->majortype == MEDIATYPE_Audio && type->formattype == FORMAT_WaveFormatEx ? S_OK
                                                                                            : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT SetMediaType(const CMediaType* type) override
    {
        std::lock_guard lock(m_sink->m_mutex);
        m_sink->m_lastType = *type;
        return CBaseInputPin::SetMediaType(type);
    }
    HRESULT Receive(IMediaSample* sample) override
    {
        // The base goes first because the type-change test below reads m_SampleProps, which it
        // fills. Any result but S_OK, including the S_FALSE of a flush, goes back upstream and the
        // sample is not recorded.
        const HRESULT hr = CBaseInputPin::Receive(sample);
        if (hr != S_OK)
            return hr;
        Received r;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        r.bytes.assign(data, data + sample->GetActualDataLength());
        // SUCCEEDED also lets through VFW_S_NO_STOP_TIME, so a sample with only a start time
        // counts as timed. An untimed one leaves the flag false.
        r.timed = SUCCEEDED(sample->GetTime(&r.start, &r.stop));
        if (m_SampleProps.dwSampleFlags & AM_SAMPLE_TYPECHANGED)
            r.newFormat.assign(m_mt.Format(), m_mt.Format() + m_mt.FormatLength());
        std::lock_guard lock(m_sink->m_mutex);
        m_sink->m_samples.push_back(std::move(r));
        return S_OK;
    }
    HRESULT EndOfStream() override
    {
        // The end of stream is only counted: neither the base nor the graph is told from here.
        std::lock_guard lock(m_sink->m_mutex);
        ++m_sink->m_eos;
        return S_OK;
    }
    HRESULT BeginFlush() override
    {
        {
            // The inner scope drops m_mutex before the base is called, so no foreign code runs
            // while it is held.
            std::lock_guard lock(m_sink->m_mutex);
            ++m_sink->m_flushes;
        }
        return CBaseInputPin::BeginFlush();
    }
    HRESULT EndFlush() override { return CBaseInputPin::EndFlush(); }

private:
    RecordingSink* m_sink;
};

} // namespace

// The tag alone chooses the layout: mask reaches the format block only with WAVE_FORMAT_EXTENSIBLE
// and is dropped with other tags. For 48000 Hz, 2 channels and 16 bits the block align is 2 * 16 /
// 8 = 4 and the byte rate 48000 * 4 = 192000.
CMediaType PcmType(DWORD rate, WORD channels, WORD bits, WORD tag, DWORD mask)
{
    CMediaType mt;
    mt.majortype = MEDIATYPE_Audio;
    mt.subtype = FourCCGuid(tag == WAVE_FORMAT_EXTENSIBLE ? WAVE_FORMAT_PCM : tag);
    mt.formattype = FORMAT_WaveFormatEx;
    WAVEFORMATEXTENSIBLE ext{};
    ext.Format.wFormatTag = tag;
    ext.Format.nChannels = channels;
    ext.Format.nSamplesPerSec = rate;
    ext.Format.wBitsPerSample = bits;
    ext.Format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    ext.Format.nAvgBytesPerSec = rate * ext.Format.nBlockAlign;
    if (tag == WAVE_FORMAT_EXTENSIBLE) {
        // cbSize counts the bytes after the 18 of WAVEFORMATEX: 18 + 22 = 40, the whole extensible
        // structure.
        ext.Format.cbSize = 22;
        ext.Samples.wValidBitsPerSample = bits;
        ext.dwChannelMask = mask;
        ext.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
        mt.SetFormat(reinterpret_cast<const BYTE*>(&ext), sizeof(ext));
    } else {
        // Only the leading WAVEFORMATEX is stored, with cbSize still zero from the initialisation
        // of ext.
        mt.SetFormat(reinterpret_cast<const BYTE*>(&ext.Format), sizeof(WAVEFORMATEX));
    }
    mt.SetSampleSize(ext.Format.nBlockAlign);
    return mt;
}

// firstFrame carries the phase on, so blocks made one after another join without a click. At 1000
// Hz and 48000 Hz, frame 12 is a quarter period: channel 0 is at its peak, while channel 1, at
// twice the pitch, is back at zero. An amplitude of 1.0 peaks at 32767; anything above leaves the
// 16-bit range.
std::vector<int16_t> Sine16(double hz, int rate, int channels, int frames, double amplitude, int64_t firstFrame)
{
    std::vector<int16_t> out(static_cast<size_t>(frames) * channels);
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            out[static_cast<size_t>(f) * channels + c] = static_cast<int16_t>(
                std::lround(amplitude * 32767.0 * std::sin(2 * M_PI * hz * (c + 1) * double(firstFrame + f) / rate)));
    return out;
}

// ---- source ----

PushSourcePin::PushSourcePin(PushSource* filter, CCritSec* lock, HRESULT* hr)
    : CBaseOutputPin(L"PushSourcePin", filter, lock, hr, L"Out"), m_source(filter)
{
}

HRESULT PushSourcePin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IMediaSeeking)
        return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT PushSourcePin::CheckMediaType(const CMediaType* type)
{
    // Compared with m_type as it is at the time of the call, so a test that changes m_type changes
    // what the next negotiation accepts.
    return *type == m_source->m_type ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT PushSourcePin::GetMediaType(int position, CMediaType* type)
{
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    *type = m_source->m_type;
    return S_OK;
}

HRESULT PushSourcePin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    // Four buffers are the whole pool: once downstream holds them all, Push waits in
    // GetDeliveryBuffer. The default m_bufferSize of 1 << 18 is 262144 bytes, or 65536 frames of
    // 16-bit stereo.
    request->cBuffers = 4;
    request->cbBuffer = m_source->m_bufferSize;
    request->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    return allocator->SetProperties(request, &actual);
}

HRESULT PushSourcePin::GetCapabilities(DWORD* c) { return c ? (*c = AM_SEEKING_CanSeekAbsolute, S_OK) : E_POINTER; }
HRESULT PushSourcePin::CheckCapabilities(DWORD* c) { return c ? S_OK : E_POINTER; }
HRESULT PushSourcePin::IsFormatSupported(const GUID* f)
{
    return f && *f == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}
HRESULT PushSourcePin::QueryPreferredFormat(GUID* f) { return f ? (*f = TIME_FORMAT_MEDIA_TIME, S_OK) : E_POINTER; }
HRESULT PushSourcePin::GetTimeFormat(GUID* f) { return QueryPreferredFormat(f); }
HRESULT PushSourcePin::IsUsingTimeFormat(const GUID* f) { return IsFormatSupported(f); }
// The S_FALSE of an unsupported format would pass a SUCCEEDED test, so it becomes E_INVALIDARG
// here.
HRESULT PushSourcePin::SetTimeFormat(const GUID* f) { return IsFormatSupported(f) == S_OK ? S_OK : E_INVALIDARG; }
HRESULT PushSourcePin::GetDuration(LONGLONG* d) { return d ? (*d = m_source->m_duration, S_OK) : E_POINTER; }
// The stop is the duration whatever was set, because SetPositions ignores its stop arguments.
HRESULT PushSourcePin::GetStopPosition(LONGLONG* s) { return GetDuration(s); }
HRESULT PushSourcePin::GetCurrentPosition(LONGLONG* c)
{
    if (!c)
        return E_POINTER;
    std::lock_guard lock(m_source->m_seekLock);
    *c = m_source->m_current;
    return S_OK;
}
HRESULT PushSourcePin::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG*, DWORD)
{
    // A call without positioning bits or without a position records nothing and does not reach
    // m_onSeek, but still gets m_seekResult.
    const bool moves = current && (currentFlags & AM_SEEKING_PositioningBitsMask);
    HRESULT result;
    {
        std::lock_guard lock(m_source->m_seekLock);
        if (moves) {
            m_source->m_positions.push_back(*current);
            m_source->m_current = *current;
        }
        // The seek is already recorded by now, so a test can set a failing m_seekResult and still
        // see what was asked for.
        result = m_source->m_seekResult;
    }
    // m_seekLock is not recursive: a callback that asks for the current position would deadlock if
    // it were still held.
    if (moves && m_source->m_onSeek)
        m_source->m_onSeek(*current);
    return result;
}
HRESULT PushSourcePin::GetPositions(LONGLONG* current, LONGLONG* stop)
{
    GetCurrentPosition(current);
    return GetDuration(stop);
}
HRESULT PushSourcePin::GetAvailable(LONGLONG* earliest, LONGLONG* latest)
{
    if (earliest)
        *earliest = 0;
    return GetDuration(latest);
}
HRESULT PushSourcePin::SetRate(double rate)
{
    std::lock_guard lock(m_source->m_seekLock);
    // As with seeks, the rate is noted and becomes current even when m_seekResult is a failure.
    m_source->m_rates.push_back(rate);
    m_source->m_rate = rate;
    return m_source->m_seekResult;
}
HRESULT PushSourcePin::GetRate(double* rate)
{
    if (!rate)
        return E_POINTER;
    std::lock_guard lock(m_source->m_seekLock);
    *rate = m_source->m_rate;
    return S_OK;
}
HRESULT PushSourcePin::GetPreroll(LONGLONG* preroll) { return preroll ? (*preroll = 0, S_OK) : E_POINTER; }

PushSource::PushSource(const CMediaType& type, REFCLSID clsid)
    : CBaseFilter(L"PushSource", nullptr, &m_lock, clsid == GUID_NULL ? kSourceClass : clsid), m_type(type)
{
    HRESULT hr = S_OK;
    m_pin = new PushSourcePin(this, &m_lock, &hr);
}

PushSource::~PushSource()
{
    // The filter owns its pins, and m_extra is null unless AddSecondPin was called.
    delete m_pin;
    delete m_extra;
}

HRESULT PushSource::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IFileSourceFilter && !m_fileName.empty())
        return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT PushSource::GetCurFile(LPWSTR* fileName, AM_MEDIA_TYPE* type)
{
    // The caller owns the returned string and frees it with CoTaskMemFree. The size + 1 in the
    // allocation and the copy takes the terminating null along.
    if (!fileName)
        return E_POINTER;
    *fileName = static_cast<LPWSTR>(CoTaskMemAlloc((m_fileName.size() + 1) * sizeof(WCHAR)));
    if (!*fileName)
        return E_OUTOFMEMORY;
    std::wmemcpy(*fileName, m_fileName.c_str(), m_fileName.size() + 1);
    if (type)
        *type = AM_MEDIA_TYPE{};
    return S_OK;
}

void PushSource::AddSecondPin()
{
    HRESULT hr = S_OK;
    m_extra = new PushSourcePin(this, &m_lock, &hr);
    // The new version tells open pin enumerators that their list is stale. m_extra is set before
    // it because GetPinCount and GetPin answer from that pointer.
    IncrementPinVersion();
}

HRESULT PushSource::Push(const void* data, size_t bytes, const REFERENCE_TIME* start, const REFERENCE_TIME* stop,
                         bool discontinuity)
{
    IMediaSample* sample = nullptr;
    // Waits for a free buffer, and fails once the allocator is decommitted, as it is after a stop.
    HRESULT hr = m_pin->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr))
        return hr;
    BYTE* buffer = nullptr;
    sample->GetPointer(&buffer);
    // Input longer than the buffer is cut to what fits, without an error.
    const size_t n = std::min<size_t>(bytes, static_cast<size_t>(sample->GetSize()));
    std::memcpy(buffer, data, n);
    sample->SetActualDataLength(static_cast<long>(n));
    // SetTime takes non-const pointers, hence the copies. A null start or stop is passed on as
    // null, so the sample goes out without that time.
    REFERENCE_TIME s = start ? *start : 0, e = stop ? *stop : 0;
    sample->SetTime(start ? &s : nullptr, stop ? &e : nullptr);
    sample->SetDiscontinuity(discontinuity);
    sample->SetSyncPoint(TRUE);
    hr = m_pin->Deliver(sample);
    // Released whatever Deliver returned, since this reference keeps the buffer out of the pool.
    // Downstream may still hold its own.
    sample->Release();
    return hr;
}

// ---- sink ----

RecordingSink::RecordingSink() : CBaseFilter(L"RecordingSink", nullptr, &m_lock, CLSID_SwitcherDownstreamAllowed)
{
    HRESULT hr = S_OK;
    m_pin = new RecordingPin(this, &m_lock, &hr);
}

RecordingSink::~RecordingSink()
{
    // The seeking object was built on m_pin, so it is let go before the pin is deleted.
    if (m_position)
        m_position->Release();
    delete m_pin;
}

HRESULT RecordingSink::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IMediaSeeking || riid == IID_IMediaPosition) {
        // Created on first demand and aggregated with the sink as its outer object. The
        // non-delegating unknown is kept because a query through the delegating one would come
        // back to this method. The new object starts without references, hence the AddRef that the
        // destructor balances.
        if (!m_position) {
            HRESULT hr = S_OK;
            auto* pass = new CPosPassThru(L"Sink position", GetOwner(), &hr, m_pin);
            m_position = pass->NonDelegatingUnknown();
            m_position->AddRef();
        }
        return m_position->QueryInterface(riid, ppv);
    }
    if (riid == IID_IBasicAudio)
        return GetInterface(static_cast<IBasicAudio*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

CBasePin* RecordingSink::GetPin(int n) { return n == 0 ? m_pin : nullptr; }

std::vector<Received> RecordingSink::Samples()
{
    std::lock_guard lock(m_mutex);
    return m_samples;
}

std::vector<uint8_t> RecordingSink::Bytes()
{
    std::vector<uint8_t> all;
    // Samples() locks and returns a copy; taking m_mutex here as well would deadlock.
    for (const Received& r : Samples())
        all.insert(all.end(), r.bytes.begin(), r.bytes.end());
    return all;
}

int RecordingSink::Flushes()
{
    std::lock_guard lock(m_mutex);
    return m_flushes;
}

int RecordingSink::EndOfStreams()
{
    std::lock_guard lock(m_mutex);
    return m_eos;
}

std::vector<uint8_t> RecordingSink::Format()
{
    std::lock_guard lock(m_mutex);
    return {m_lastType.Format(), m_lastType.Format() + m_lastType.FormatLength()};
}

// ---- graph ----

SwitchGraph::SwitchGraph()
{
    // A failure leaves graph null. The constructor and destructor allow for that, but AddSource
    // and ConnectOutput use the pointer directly, so a test has to check it first.
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                     reinterpret_cast<void**>(&graph));
    HRESULT hr = S_OK;
    switcher = new CAudioSwitcherFilter(nullptr, &hr);
    // This reference belongs to the structure and keeps the filter alive after the graph drops its
    // own, so tests can still read the records.
    switcher->NonDelegatingAddRef();
    sink = new RecordingSink();
    sink->NonDelegatingAddRef();
    if (graph) {
        graph->AddFilter(switcher, L"Audio Switcher");
        graph->AddFilter(sink, L"Sink");
    }
}

SwitchGraph::~SwitchGraph()
{
    // Streaming stops before filters leave the graph. The structure's own references go last,
    // which keeps each filter valid through its RemoveFilter.
    Stop();
    if (graph) {
        for (PushSource* s : sources)
            graph->RemoveFilter(s);
        graph->RemoveFilter(switcher);
        graph->RemoveFilter(sink);
        graph->Release();
    }
    for (PushSource* s : sources)
        s->NonDelegatingRelease();
    switcher->NonDelegatingRelease();
    sink->NonDelegatingRelease();
}

PushSource* SwitchGraph::AddSource(const CMediaType& type, REFCLSID clsid, const wchar_t* name)
{
    auto* source = new PushSource(type, clsid);
    source->NonDelegatingAddRef();
    // Listed before the connection is tried, so a source that fails to connect, and for which null
    // is returned, still sits in the graph and is cleaned up by the destructor.
    sources.push_back(source);
    graph->AddFilter(source, name);
    IPin* free = GetFirstDisconnectedPinOf(switcher);
    if (!free || FAILED(graph->ConnectDirect(source->Pin(), free, nullptr)))
        return nullptr;
    return source;
}

HRESULT SwitchGraph::ConnectOutput()
{
    return graph->ConnectDirect(switcher->GetOutputPin(), sink->GetPin(0), nullptr);
}

HRESULT SwitchGraph::Run()
{
    // Run can return S_FALSE while filters are still changing state, so success is best tested
    // with SUCCEEDED.
    auto control = com::QueryAs<IMediaControl>(graph);
    return control ? control->Run() : E_FAIL;
}

HRESULT SwitchGraph::Pause()
{
    auto control = com::QueryAs<IMediaControl>(graph);
    return control ? control->Pause() : E_FAIL;
}

HRESULT SwitchGraph::Stop()
{
    auto control = com::QueryAs<IMediaControl>(graph);
    return control ? control->Stop() : E_FAIL;
}

// The pin is returned without an added reference, so the caller must not release it. Null means
// that each input is connected.
IPin* GetFirstDisconnectedPinOf(CStreamSwitcherFilter* filter)
{
    for (CStreamSwitcherInputPin* pin : filter->GetInputs())
        if (!pin->IsConnected())
            return pin;
    return nullptr;
}

} // namespace switcher_test
