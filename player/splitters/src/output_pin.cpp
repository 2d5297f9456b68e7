/*
 * Carries packets from a splitter filter to the connected downstream pin on a worker thread of the
 * pin's own. EnqueuePacket waits for room and adds to m_queue; ThreadProc takes packets out, and
 * ForwardPacket copies them into media samples and delivers them. m_deliveryResult links both
 * sides: while it is not S_OK, producers are turned away and queued packets are dropped. A flush
 * runs through DeliverBeginFlush, then DeliverEndFlush, with the queue's generation, m_endOfFlush
 * and m_deliveringThread keeping the worker in step. Seeking calls are handed to the filter.
 */
#include "api/dshow_util.h"
#include "decoders/decoder_filters.h"
#include "splitters/base_splitter.h"
#include "win/thread.h"
#include "win/time.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr GUID kSubtypeTwoBuffers = {0xCDDCA2D5, 0x6D75, 0x4F98, {0x84, 0x0E, 0x73, 0x7B, 0xED, 0xD5, 0xC6, 0x3B}};
constexpr GUID kFormatTwoBuffers = {0x6BDDFA7E, 0x9F22, 0x46A9, {0xAB, 0x5E, 0x88, 0x4E, 0xFF, 0x29, 0x4D, 0x9F}};
// Downstream of this filter the start-up flush is left out.
constexpr CLSID kNoStartFlushFilter = {0x760A8F35, 0x97E7, 0x479D, {0xAA, 0xF5, 0xDA, 0x9E, 0xFF, 0x95, 0xD7, 0x51}};

// Above the hard limit EnqueuePacket makes the producer wait, whatever the filter says. Between
// the soft and the hard limit HasBufferRoom decides.
constexpr int kHardByteLimit = 201326592; // 192 MiB
constexpr int kSoftByteLimit = 134217728; // 128 MiB

// The next filter downstream of `pin`'s filter: the peer of that filter's first output.
IBaseFilter* NextFilter(IPin* connected, IPin** nextOutput)
{
    IBaseFilter* filter = GetFilterOfPin(connected);
    *nextOutput = filter ? GetFirstPin(filter, PINDIR_OUTPUT) : nullptr;
    return filter;
}

} // namespace

CBaseSplitterOutputPin::CBaseSplitterOutputPin(const std::vector<CMediaType>& types, LPCWSTR name,
                                               CBaseSplitterFilter* filter, CCritSec* lock, HRESULT* hr,
                                               int buffers, int maxQueuePackets)
    : CBaseOutputPin(L"CBaseSplitterOutputPin", filter, lock, hr, name),
      m_splitter(filter),
      m_types(types),
      m_minBuffers(std::max(buffers, 1)),
      m_maxQueuePackets(maxQueuePackets)
{
    // Starts signalled, because the worker waits on this event after a delivery and would
    // otherwise stall with no flush under way.
    m_endOfFlush.Set();
}

CBaseSplitterOutputPin::~CBaseSplitterOutputPin()
{
    // CallWorker returns once ThreadProc has replied, and Close then waits for the thread to end,
    // so the members outlive the worker.
    if (ThreadExists()) {
        CallWorker(CMD_EXIT);
        Close();
    }
}

HRESULT CBaseSplitterOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IMediaSeeking)
        return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    if (IUnknown* bag = PropertyBagInterface(riid))
        return GetInterface(bag, ppv);
    if (riid == IID_IBitRateInfo)
        return GetInterface(static_cast<IBitRateInfo*>(this), ppv);
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseSplitterOutputPin::Active()
{
    CAutoLock lock(m_pLock);
    if (IsConnected() && !ThreadExists()) {
        // Set before the thread runs, so a packet queued at once is not refused.
        m_deliveryResult = S_OK;
        m_flushing = false;
        m_flushed = false;
        // Clears a wait left by a flush that was begun but not ended, which would hold the new
        // worker after its first delivery.
        m_endOfFlush.Set();
        Create();
    }
    return CBaseOutputPin::Active();
}

HRESULT CBaseSplitterOutputPin::Inactive()
{
    CAutoLock lock(m_pLock);
    // The worker goes first: the base class decommits the allocator from which ForwardPacket gets
    // its samples.
    if (ThreadExists()) {
        CallWorker(CMD_EXIT);
        Close();
    }
    return CBaseOutputPin::Inactive();
}

HRESULT CBaseSplitterOutputPin::CheckMediaType(const CMediaType* type)
{
    if (!type)
        return E_POINTER;
    // ForwardPacket can replace m_types on the worker thread while another thread asks, hence the
    // lock.
    CAutoLock lock(&m_typesLock);
    for (const CMediaType& accepted : m_types) {
        if (accepted == *type)
            return S_OK;
    }
    return E_INVALIDARG;
}

HRESULT CBaseSplitterOutputPin::GetMediaType(int position, CMediaType* type)
{
    CAutoLock lock(&m_typesLock);
    if (position < 0)
        return E_INVALIDARG;
    if (static_cast<size_t>(position) >= m_types.size())
        return VFW_S_NO_MORE_ITEMS;
    *type = m_types[static_cast<size_t>(position)];
    return S_OK;
}

// Takes the requested buffer count as a lower bound, but sets the buffer size from the media
// type's sample size. A packet that turns out larger makes ForwardPacket enlarge the buffers
// later.
HRESULT CBaseSplitterOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    request->cBuffers = std::max<LONG>(request->cBuffers, m_minBuffers);
    request->cbBuffer = std::max<LONG>(static_cast<LONG>(m_mt.lSampleSize), 1);
    if (m_mt.subtype == kSubtypeTwoBuffers && m_mt.formattype == kFormatTwoBuffers)
        request->cBuffers = std::max<LONG>(request->cBuffers, 2);
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr))
        return hr;
    return actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

HRESULT CBaseSplitterOutputPin::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                                  DWORD flags)
{
    return CBaseOutputPin::GetDeliveryBuffer(sample, start, stop, flags);
}

HRESULT CBaseSplitterOutputPin::Deliver(IMediaSample* sample)
{
    return CBaseOutputPin::Deliver(sample);
}

// The order matters. The event is reset first, so the worker parks after its current delivery.
// m_deliveryResult then turns producers away before RemoveAll empties the queue and raises its
// generation. BeginFlush downstream comes last and releases a delivery blocked there.
HRESULT CBaseSplitterOutputPin::DeliverBeginFlush()
{
    m_endOfFlush.Reset();
    m_flushed = false;
    m_flushing = true;
    m_deliveryResult = S_FALSE;
    m_queue.RemoveAll();
    HRESULT hr = S_OK;
    if (IsConnected()) {
        hr = GetConnected()->BeginFlush();
        // A flush not accepted downstream must not leave the worker waiting for its end.
        if (hr != S_OK)
            m_endOfFlush.Set();
    }
    return hr;
}

// Ends a flush in step with the worker. The wait is skipped when the calling thread is itself the
// one delivering, since it would then wait for itself for ever.
HRESULT CBaseSplitterOutputPin::DeliverEndFlush()
{
    if (!ThreadExists())
        return S_FALSE;
    // A sample of the old segment that passed its check before the flush began is still on
    // its way; downstream rejects it while flushing, so it must arrive before the flush ends.
    for (DWORD t; (t = m_deliveringThread.load()) != 0 && t != GetCurrentThreadId();)
        m_deliveringThread.wait(t);
    // Downstream leaves its flushing state before m_deliveryResult lets packets in again; the
    // other way round, new packets could reach a pin that still rejects them.
    HRESULT hr = IsConnected() ? GetConnected()->EndFlush() : S_OK;
    m_deliveryResult = S_OK;
    m_flushing = false;
    // Set before the event, so that the worker, once awake, can tell that a flush cut its delivery
    // short.
    m_flushed = true;
    m_endOfFlush.Set();
    return hr;
}

HRESULT CBaseSplitterOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    // Times may jump with a new segment, so the next timed packet has to open a fresh measuring
    // window.
    m_lastMeasureTime = Packet::NoTime;
    if (m_flushing)
        return S_FALSE;
    m_segmentStart = start;
    if (!ThreadExists())
        return S_FALSE;
    HRESULT hr = CBaseOutputPin::DeliverNewSegment(start, stop, rate);
    if (hr != S_OK)
        return hr;
    QueueScriptRendererPrimer();
    return S_OK;
}

// Follows the connected filters by their first outputs and stops at the first script renderer, for
// which it queues one small packet. A chain without one leaves the queue alone.
void CBaseSplitterOutputPin::QueueScriptRendererPrimer()
{
    static const CLSID scriptRenderer = GuidFromString(L"{48025243-2D39-11CE-875D-00608CB78066}");
    IPin* pin = GetConnected();
    while (pin) {
        IPin* next = nullptr;
        IBaseFilter* filter = NextFilter(pin, &next);
        if (!filter)
            break;
        if (GetFilterClsid(filter) == scriptRenderer) {
            auto packet = std::make_unique<Packet>();
            packet->Track = 0xFFFFFFFF;
            packet->StartTime = -1;
            packet->StopTime = 0;
            packet->SyncPoint = FALSE;
            packet->assign({0x20, 0x00});
            m_queue.Add(std::move(packet));
            break;
        }
        IPin* connected = nullptr;
        if (!next || FAILED(next->ConnectedTo(&connected)) || !connected)
            break;
        connected->Release(); // borrowed: the connection holds it
        pin = connected;
    }
}

// Major type and subtype are both looked at: the DVD, CVD and SVCD subpictures are recognised by
// subtype, whatever their major type.
bool CBaseSplitterOutputPin::IsDiscontinuousStream()
{
    return m_mt.majortype == MEDIATYPE_Text || m_mt.majortype == MEDIATYPE_ScriptCommand ||
           m_mt.majortype == MEDIATYPE_Subtitle || m_mt.subtype == MEDIASUBTYPE_DVD_SUBPICTURE ||
           m_mt.subtype == MEDIASUBTYPE_CVD_SUBPICTURE || m_mt.subtype == MEDIASUBTYPE_SVCD_SUBPICTURE;
}

// A single inactive switcher pin along the chain of first outputs makes the stream inactive. An
// unconnected pin, or a chain without a switcher, counts as active.
bool CBaseSplitterOutputPin::IsStreamActive()
{
    IPin* pin = GetConnected();
    while (pin) {
        IStreamSwitcherInputPin* switcher = nullptr;
        if (SUCCEEDED(pin->QueryInterface(IID_IStreamSwitcherInputPin, reinterpret_cast<void**>(&switcher))) &&
            switcher) {
            bool active = switcher->IsActive();
            switcher->Release();
            if (!active)
                return false;
        }
        IPin* next = nullptr;
        if (!NextFilter(pin, &next) || !next)
            break;
        IPin* connected = nullptr;
        if (FAILED(next->ConnectedTo(&connected)) || !connected)
            break;
        connected->Release();
        pin = connected;
    }
    return true;
}

// May block the producer. A null packet marks the end of the stream and waits for room like the
// others. S_FALSE comes back when there is no worker or a flush has overtaken the packet; after a
// failed delivery the result stored by the worker comes back.
HRESULT CBaseSplitterOutputPin::EnqueuePacket(std::unique_ptr<Packet> packet)
{
    if (!ThreadExists())
        return S_FALSE;
    // A flush that empties the queue between the checks below and the adding would leave
    // this packet of the old segment behind; the queue's generation tells.
    const unsigned generation = m_queue.Generation();
    // With m_maxQueuePackets at 100, more than 150 packets or 192 MiB must wait, while up to 100
    // packets within 128 MiB go straight in. In between, say at 120 packets, the filter is asked.
    while (m_deliveryResult == S_OK) {
        int count = m_queue.GetCount();
        bool room;
        if (count > (3 * m_maxQueuePackets) / 2)
            room = false;
        else if (m_queue.GetSize() > kHardByteLimit)
            room = false;
        else if (count <= m_maxQueuePackets && m_queue.GetSize() <= kSoftByteLimit)
            room = true;
        else
            room = m_splitter->HasBufferRoom();
        if (room)
            break;
        Sleep(10);
    }
    HRESULT result = m_deliveryResult;
    if (result != S_OK)
        return result;
    if (!m_queue.Add(std::move(packet), generation))
        return S_FALSE;
    return m_deliveryResult;
}

DWORD CBaseSplitterOutputPin::ThreadProc()
{
    SetThreadDebugName(static_cast<DWORD>(-1), "CBaseSplitterOutputPin");

    // One flush downstream at the start, unless the one filter that must not see it is there.
    bool flushDownstream = IsConnected();
    for (IPin* pin = GetConnected(); pin && flushDownstream;) {
        IPin* next = nullptr;
        IBaseFilter* filter = NextFilter(pin, &next);
        if (!filter)
            break;
        if (GetFilterClsid(filter) == kNoStartFlushFilter)
            flushDownstream = false;
        IPin* connected = nullptr;
        if (!next || FAILED(next->ConnectedTo(&connected)) || !connected)
            break;
        connected->Release();
        pin = connected;
    }
    if (flushDownstream && IsConnected()) {
        GetConnected()->BeginFlush();
        GetConnected()->EndFlush();
    }

    // Each round answers a pending request, then drains the queue. A request of any kind ends the
    // thread, with the reply sent first so that CallWorker can return.
    for (;;) {
        Sleep(1);
        if (CheckRequest(nullptr)) {
            GetRequest();
            Reply(S_OK);
            return 0;
        }
        int priority = m_requestedPriority;
        if (priority != m_appliedPriority) {
            SetThreadPriority(GetCurrentThread(), priority);
            m_appliedPriority = priority;
        }
        int n;
        // n is counted before the take: at 3 the loop goes round again, at 1 it leaves, having
        // taken the last packet counted.
        do {
            n = m_queue.GetCount();
            std::unique_ptr<Packet> packet;
            if (n == 0 || !m_queue.Take(packet, &m_takenGeneration))
                break;
            // After a failure what is still queued is dropped.
            if (m_deliveryResult != S_OK)
                continue;
            // Cleared before delivering, so that afterwards it tells whether a flush ended during
            // this delivery.
            m_flushed = false;
            HRESULT hr = S_OK;
            // A null packet is the end of the stream. It is held back if the queue was emptied
            // after the take, as it would otherwise end the new segment.
            if (packet)
                hr = ForwardPacket(std::move(packet));
            else if (m_queue.Generation() == m_takenGeneration)
                hr = DeliverEndOfStream();
            // A flush may have released this delivery; go on only once it has ended.
            m_endOfFlush.Wait();
            // A delivery interrupted by a flush may also return something other than S_OK. That
            // result is not kept, since storing it would shut out the packets of the new segment.
            if (hr != S_OK && !m_flushed) {
                m_deliveryResult = hr;
                break;
            }
        } while (n > 1);
    }
}

// Measures, rescales, copies and delivers one packet on the worker thread. An empty packet counts
// as delivered, because a result other than S_OK would stop the stream.
HRESULT CBaseSplitterOutputPin::ForwardPacket(std::unique_ptr<Packet> packet)
{
    if (packet->empty())
        return S_OK;

    m_bytesSinceMeasure += packet->size();
    if (packet->StartTime != Packet::NoTime) {
        if (m_lastMeasureTime == Packet::NoTime) {
            m_lastMeasureTime = packet->StartTime;
            m_bytesSinceMeasure = 0;
        }
        // Times are in 100 ns units, so a window closes after more than one second. With 250000
        // bytes over 20000000 units, d / 1e7 is 2 and the rate is 8 * 250000 / 2 = 1000000 bits
        // per second. The packet that opened the window is not counted, the one that closes it is.
        if (m_lastMeasureTime + 10000000 < packet->StartTime) {
            REFERENCE_TIME d = packet->StartTime - m_lastMeasureTime;
            m_currentBitRate = static_cast<DWORD>(8.0 * static_cast<double>(m_bytesSinceMeasure) / (d / 1e7));
            m_totalTime += d;
            m_totalBytes += m_bytesSinceMeasure;
            m_averageBitRate = static_cast<DWORD>(8.0 * static_cast<double>(m_totalBytes) / (m_totalTime / 1e7));
            m_lastMeasureTime = packet->StartTime;
            m_bytesSinceMeasure = 0;
        }
    }

    // Comes after the measuring, so the bit rates refer to unscaled stream time. At rate 2.0 a
    // start of 20000000 becomes 10000000.
    double rate = 1.0;
    if (packet->StartTime != Packet::NoTime && SUCCEEDED(m_splitter->GetRate(&rate)) && rate > 0) {
        packet->StartTime = static_cast<REFERENCE_TIME>(packet->StartTime / rate);
        packet->StopTime = static_cast<REFERENCE_TIME>(packet->StopTime / rate);
    }

    IMediaSample* sample = nullptr;
    HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (hr != S_OK)
        return hr;

    const LONG length = static_cast<LONG>(packet->size());
    // The sample is given back before the resize, because an allocator's properties cannot be
    // changed while it is committed or has buffers outstanding.
    if (length > sample->GetSize()) {
        sample->Release();
        sample = nullptr;
        ALLOCATOR_PROPERTIES props{}, actual{};
        if ((hr = m_pAllocator->GetProperties(&props)) != S_OK)
            return hr;
        // The extra half leaves room for somewhat larger packets to follow: 1000 bytes lead to
        // buffers of 1500.
        props.cbBuffer = length * 3 / 2;
        // With one buffer, the release above has already returned it. The base class versions are
        // named explicitly because this class's DeliverBeginFlush would also empty m_queue and
        // turn producers away in mid-stream.
        if (props.cBuffers > 1) {
            // Buffers held downstream come back with a flush.
            if ((hr = CBaseOutputPin::DeliverBeginFlush()) != S_OK)
                return hr;
            if ((hr = CBaseOutputPin::DeliverEndFlush()) != S_OK)
                return hr;
        }
        if ((hr = m_pAllocator->Decommit()) != S_OK)
            return hr;
        if ((hr = m_pAllocator->SetProperties(&props, &actual)) != S_OK)
            return hr;
        if ((hr = m_pAllocator->Commit()) != S_OK)
            return hr;
        if ((hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0)) != S_OK)
            return hr;
        if (length > sample->GetSize()) {
            sample->Release();
            return E_FAIL;
        }
    }

    // The packet's type replaces the whole list, so from here on CheckMediaType accepts it and
    // refuses the earlier types.
    if (packet->MediaType) {
        sample->SetMediaType(packet->MediaType);
        packet->Discontinuity = TRUE;
        CAutoLock lock(&m_typesLock);
        m_types.assign(1, CMediaType(*packet->MediaType));
    }

    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::memcpy(data, packet->data(), static_cast<size_t>(length));
    sample->SetActualDataLength(length);
    if (packet->StartTime != Packet::NoTime)
        sample->SetTime(&packet->StartTime, &packet->StopTime);
    else
        sample->SetTime(nullptr, nullptr);
    sample->SetMediaTime(nullptr, nullptr);
    sample->SetDiscontinuity(packet->Discontinuity);
    sample->SetSyncPoint(packet->SyncPoint);
    sample->SetPreroll(packet->StartTime != Packet::NoTime && packet->StartTime < 0);

    // Taken before a flush that has happened since: the data belongs to the old segment.
    // The mark, set before the check, lets a flush that ends meanwhile wait for this delivery.
    m_deliveringThread.store(GetCurrentThreadId());
    // A packet overtaken by a flush is dropped with S_OK, so that ThreadProc does not take it for
    // a delivery error.
    if (m_queue.Generation() != m_takenGeneration)
        hr = S_OK;
    else
        hr = Deliver(sample);
    // Cleared before the wake-up, so that a waiting DeliverEndFlush finds 0 and goes on.
    m_deliveringThread.store(0);
    m_deliveringThread.notify_all();
    sample->Release();
    return hr;
}

// ---- IMediaSeeking: the filter's

HRESULT CBaseSplitterOutputPin::GetCapabilities(DWORD* c) { return m_splitter->GetCapabilities(c); }
HRESULT CBaseSplitterOutputPin::CheckCapabilities(DWORD* c) { return m_splitter->CheckCapabilities(c); }
HRESULT CBaseSplitterOutputPin::IsFormatSupported(const GUID* f) { return m_splitter->IsFormatSupported(f); }
HRESULT CBaseSplitterOutputPin::QueryPreferredFormat(GUID* f) { return m_splitter->QueryPreferredFormat(f); }
HRESULT CBaseSplitterOutputPin::GetTimeFormat(GUID* f) { return m_splitter->GetTimeFormat(f); }
HRESULT CBaseSplitterOutputPin::IsUsingTimeFormat(const GUID* f) { return m_splitter->IsUsingTimeFormat(f); }
HRESULT CBaseSplitterOutputPin::SetTimeFormat(const GUID* f) { return m_splitter->SetTimeFormat(f); }
HRESULT CBaseSplitterOutputPin::GetDuration(LONGLONG* d) { return m_splitter->GetDuration(d); }
HRESULT CBaseSplitterOutputPin::GetStopPosition(LONGLONG* s) { return m_splitter->GetStopPosition(s); }
HRESULT CBaseSplitterOutputPin::GetCurrentPosition(LONGLONG* c) { return m_splitter->GetCurrentPosition(c); }
HRESULT CBaseSplitterOutputPin::ConvertTimeFormat(LONGLONG* t, const GUID* tf, LONGLONG s, const GUID* sf)
{
    return m_splitter->ConvertTimeFormat(t, tf, s, sf);
}
HRESULT CBaseSplitterOutputPin::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags)
{
    // The pin passes itself along, which lets the filter tell which pin asked for the seek.
    return m_splitter->ApplySeek(this, current, currentFlags, stop, stopFlags);
}
HRESULT CBaseSplitterOutputPin::GetPositions(LONGLONG* c, LONGLONG* s) { return m_splitter->GetPositions(c, s); }
HRESULT CBaseSplitterOutputPin::GetAvailable(LONGLONG* e, LONGLONG* l) { return m_splitter->GetAvailable(e, l); }
HRESULT CBaseSplitterOutputPin::SetRate(double r) { return m_splitter->SetRate(r); }
HRESULT CBaseSplitterOutputPin::GetRate(double* r) { return m_splitter->GetRate(r); }
HRESULT CBaseSplitterOutputPin::GetPreroll(LONGLONG* p) { return m_splitter->GetPreroll(p); }
