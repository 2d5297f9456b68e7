/*
 * Joins several upstream streams into one output and lets only the active input through. Receive
 * on an input waits or refuses while that input is inactive; otherwise it settles the output type
 * and buffers, has the filter's Transform fill an output sample, and delivers it. A switch comes
 * in through Enable, which pauses a running graph, and ActivateInput, which flushes downstream
 * before the new input may start. Seeking is answered by the active branch but applied to the
 * connected inputs alike. m_csState guards connections and flushes, m_csPins the input list, and
 * each input's m_csReceive its streaming.
 */
#include "decoders/stream_switcher.h"

#include "api/dshow_util.h"
#include "audio/dsound_renderer.h"
#include "com/task_mem.h"
#include "dshow/async_io.h"
#include "dshow/errors.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

using com::ComPtr;

namespace {

// An inactive input that may block re-checks its state this often.
constexpr DWORD kBlockSliceMs = 20;

std::wstring ChannelName(int n) { return L"Channel " + std::to_wstring(n); }

// Copies the text with its terminator into COM task memory, because the caller of Info frees the
// name with CoTaskMemFree. Returns null when the allocation fails.
WCHAR* TaskString(const std::wstring& text)
{
    auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    if (copy)
        std::wmemcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

bool IsAudio(const CMediaType& mt) { return mt.majortype == MEDIATYPE_Audio; }

} // namespace

// Output samples are reused by their allocator, so a value the input lacks is cleared rather than
// skipped; otherwise the sample would keep the time of an earlier one.
void CopySampleProperties(IMediaSample* in, IMediaSample* out)
{
    REFERENCE_TIME start = 0, stop = 0;
    const HRESULT times = in->GetTime(&start, &stop);
    if (times == S_OK)
        out->SetTime(&start, &stop);
    else if (times == VFW_S_NO_STOP_TIME)
        out->SetTime(&start, nullptr);
    else
        out->SetTime(nullptr, nullptr);
    out->SetSyncPoint(in->IsSyncPoint() == S_OK);
    out->SetDiscontinuity(in->IsDiscontinuity() == S_OK);
    out->SetPreroll(in->IsPreroll() == S_OK);
    LONGLONG mediaStart = 0, mediaStop = 0;
    if (in->GetMediaTime(&mediaStart, &mediaStop) == S_OK)
        out->SetMediaTime(&mediaStart, &mediaStop);
    else
        out->SetMediaTime(nullptr, nullptr);
}

// ---- allocator ----

CStreamSwitcherAllocator::CStreamSwitcherAllocator(CStreamSwitcherInputPin* pin, HRESULT* hr)
    : CMemAllocator(L"CStreamSwitcherAllocator", nullptr, hr), m_pPin(pin)
{
}

CStreamSwitcherAllocator::~CStreamSwitcherAllocator()
{
    if (m_pNotify)
        m_pNotify->Release();
}

// The allocator has no count of its own: a reference to it is a reference to the filter. It
// therefore lives as long as its pin, which deletes it directly.
ULONG CStreamSwitcherAllocator::AddRef() { return m_pPin->Filter()->AddRef(); }
ULONG CStreamSwitcherAllocator::Release() { return m_pPin->Filter()->Release(); }

HRESULT CStreamSwitcherAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IMemAllocatorCallbackTemp)
        return GetInterface(static_cast<IMemAllocatorCallbackTemp*>(this), ppv);
    if (riid == IID_IMemAllocator || riid == IID_IUnknown)
        return GetInterface(static_cast<IMemAllocator*>(static_cast<CBaseAllocator*>(this)), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

HRESULT CStreamSwitcherAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                                            DWORD flags)
{
    if (!IsCommitted())
        return VFW_E_NOT_COMMITTED;
    return CBaseAllocator::GetBuffer(sample, start, end, flags);
}

// The buffer goes back first, so the callback already finds it free. The callback pointer is read
// and referenced under m_Lock but called after the lock is dropped: it can then call into this
// allocator, and a SetNotify on another thread can't destroy it halfway through.
HRESULT CStreamSwitcherAllocator::ReleaseBuffer(IMediaSample* sample)
{
    const HRESULT hr = CBaseAllocator::ReleaseBuffer(sample);
    IMemAllocatorNotifyCallbackTemp* notify = nullptr;
    {
        std::lock_guard lock(m_Lock);
        notify = m_pNotify;
        if (notify)
            notify->AddRef();
    }
    if (notify) {
        notify->NotifyRelease();
        notify->Release();
    }
    return hr;
}

HRESULT CStreamSwitcherAllocator::SetNotify(IMemAllocatorNotifyCallbackTemp* notify)
{
    std::lock_guard lock(m_Lock);
    // The new reference is taken before the old one is dropped, so setting the same object again
    // can't destroy it. Null just removes the callback.
    if (notify)
        notify->AddRef();
    if (m_pNotify)
        m_pNotify->Release();
    m_pNotify = notify;
    return S_OK;
}

HRESULT CStreamSwitcherAllocator::GetFreeCount(LONG* free)
{
    if (!free)
        return E_POINTER;
    std::lock_guard lock(m_Lock);
    *free = static_cast<LONG>(m_lFree.size());
    return S_OK;
}

// ---- input pin ----

CStreamSwitcherInputPin::CStreamSwitcherInputPin(CStreamSwitcherFilter* filter, HRESULT* hr, LPCWSTR name)
    : CBaseInputPin(L"CStreamSwitcherInputPin", filter, &filter->m_csState, hr, name), m_pSwitcher(filter),
      m_displayName(name)
{
    HRESULT made = S_OK;
    m_pOwnAllocator = new CStreamSwitcherAllocator(this, &made);
    // Only a failure is written, so an error the base constructor has already stored in hr is not
    // replaced by success.
    if (FAILED(made) && hr)
        *hr = made;
}

CStreamSwitcherInputPin::~CStreamSwitcherInputPin()
{
    // The own allocator's references are the filter's, which is going.
    if (m_pAllocator == OwnAllocator())
        m_pAllocator = nullptr;
    delete m_pOwnAllocator;
}

HRESULT CStreamSwitcherInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IStreamSwitcherInputPin)
        return GetInterface(static_cast<IStreamSwitcherInputPin*>(this), ppv);
    // IPinConnection serves reconnection while the graph runs. It is offered only while the filter
    // at the other end has this one CLSID, so the answer can change with the connection.
    if (riid == IID_IPinConnection && GetConnected() && GetPinFilterClsid(GetConnected()) == CLSID_PinConnectionTrusted)
        return GetInterface(static_cast<IPinConnection*>(this), ppv);
    return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
}

bool CStreamSwitcherInputPin::IsActive() { return m_pSwitcher->GetActiveInput() == this; }

HRESULT CStreamSwitcherInputPin::CheckMediaType(const CMediaType* type) { return m_pSwitcher->CheckMediaType(type); }

// Asks the pin after the output whether it would take what the filter would make of this input
// type. With no type or no connected output there is nothing to ask, and the answer is yes.
bool CStreamSwitcherInputPin::DownstreamAccepts(const AM_MEDIA_TYPE* type)
{
    CStreamSwitcherOutputPin* out = m_pSwitcher->GetOutputPin();
    if (!out || !out->IsConnected() || !type)
        return true;
    CMediaType in(*type);
    long length = 0;
    const CMediaType proposed = m_pSwitcher->ProposeOutputType(in, length);
    return out->GetConnected()->QueryAccept(&proposed) == S_OK;
}

HRESULT CStreamSwitcherInputPin::QueryAccept(const AM_MEDIA_TYPE* type)
{
    const HRESULT hr = CBaseInputPin::QueryAccept(type);
    if (hr != S_OK)
        return hr;
    return DownstreamAccepts(type) ? S_OK : S_FALSE;
}

// The downstream check comes first, so a refused type leaves an existing connection untouched. The
// same upstream pin may connect again with a new type: the old connection is dropped first, since
// the base class refuses a connected pin. A different pin is turned away, and other failures are
// returned as E_FAIL.
HRESULT CStreamSwitcherInputPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type)
{
    if (!DownstreamAccepts(type))
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (GetConnected() && GetConnected() != connector)
        return VFW_E_ALREADY_CONNECTED;
    if (GetConnected())
        Disconnect();
    const HRESULT hr = CBaseInputPin::ReceiveConnection(connector, type);
    return FAILED(hr) ? E_FAIL : hr;
}

HRESULT CStreamSwitcherInputPin::CheckConnect(IPin* pin)
{
    if (!pin)
        return E_POINTER;
    // The filter's own output must not feed its own input.
    IPin* self = m_pSwitcher->GetOutputPin();
    if (pin == self)
        return E_FAIL;
    PIN_DIRECTION direction;
    if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_INPUT)
        return VFW_E_INVALID_DIRECTION;
    return CBaseInputPin::CheckConnect(pin);
}

// The filter hears of the connection first, so that it can choose the active input and add a free
// one; then the upstream chain is examined for the display name and for whether this input may
// block.
HRESULT CStreamSwitcherInputPin::CompleteConnect(IPin* receivePin)
{
    HRESULT hr = CBaseInputPin::CompleteConnect(receivePin);
    if (FAILED(hr))
        return hr;
    hr = m_pSwitcher->OnInputConnected(this);
    if (FAILED(hr))
        return hr;
    WalkUpstream();
    return S_OK;
}

// Follows the chain from the connected pin up to a file source, or until it ends, to set two
// things. The display name becomes the splitter's pin name or, with no splitter, the file name.
// m_canBlock says whether Receive may hold the upstream thread: holding a thread that also feeds
// other streams would stall those too.
void CStreamSwitcherInputPin::WalkUpstream()
{
    m_canBlock = false;
    bool shared = false;
    std::wstring splitterPin;
    IPin* pin = GetConnected(); // an output pin of the upstream filter
    while (pin) {
        IBaseFilter* filter = GetFilterOfPin(pin);
        if (!filter)
            break;
        // Set again at each splitter on the way, so the one nearest the source gives the name.
        if (IsSplitterFilter(filter, false))
            splitterPin = GetPinName(pin);
        const CLSID clsid = GetFilterClsid(filter);
        // These two filters allow blocking even when they have several outputs.
        if (clsid == CLSID_AviSplitter || clsid == CLSID_BlockingSource)
            m_canBlock = true;
        int inputs = 0, outputs = 0, connectedIn = 0, connectedOut = 0;
        CountPins(filter, inputs, outputs, connectedIn, connectedOut);
        // More than one input or output on any filter passed, the file source included, means that
        // the branch may share its thread with others.
        if (inputs > 1 || outputs > 1)
            shared = true;
        if (auto source = com::QueryAs<IFileSourceFilter>(filter)) {
            LPWSTR file = nullptr;
            if (SUCCEEDED(source->GetCurFile(&file, nullptr)) && file) {
                std::wstring name = file;
                CoTaskMemFree(file);
                std::replace(name.begin(), name.end(), L'\\', L'/');
                const size_t slash = name.rfind(L'/');
                // The backslashes are already turned into slashes, so "C:\music\a.mp3" gives
                // "a.mp3". A name without any slash is used whole.
                m_displayName = splitterPin.empty() ? (slash == std::wstring::npos ? name : name.substr(slash + 1))
                                                    : splitterPin + L" ";
            }
            break;
        }
        // Only the first input pin is followed; what feeds a filter's other inputs is not looked
        // at.
        IPin* input = GetFirstPin(filter, PINDIR_INPUT);
        pin = input ? GetUpstreamPin(filter, input) : nullptr;
    }
    // No filter on the way branches, so this input has the chain to itself and waiting holds up
    // nobody else.
    if (!shared)
        m_canBlock = true;
}

HRESULT CStreamSwitcherInputPin::Active()
{
    // A set event lets Receive pass and a reset one makes it wait, so the active input starts open
    // and the others closed.
    if (IsActive())
        m_block.Set();
    else
        m_block.Reset();
    return CBaseInputPin::Active();
}

HRESULT CStreamSwitcherInputPin::Inactive()
{
    // Wakes a thread that waits in Receive before the base class ends streaming, so that stopping
    // is not held up by it.
    m_block.Set();
    return CBaseInputPin::Inactive(); // decommits; VFW_E_NO_ALLOCATOR without an allocator
}

HRESULT CStreamSwitcherInputPin::GetAllocator(IMemAllocator** allocator)
{
    if (!allocator)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    // The pin's own allocator is offered until another one is set. The pin keeps one reference and
    // the caller gets a second, which the caller must release.
    if (!m_pAllocator) {
        m_pAllocator = OwnAllocator();
        m_pAllocator->AddRef();
    }
    *allocator = m_pAllocator;
    (*allocator)->AddRef();
    return S_OK;
}

HRESULT CStreamSwitcherInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly)
{
    const HRESULT hr = CBaseInputPin::NotifyAllocator(allocator, readOnly);
    // Upstream may choose a different allocator. The output pin's QueryAccept reads this flag when
    // it decides whether a new type may be put to the upstream pin.
    m_usesOwnAllocator = allocator == OwnAllocator();
    return hr;
}

bool CStreamSwitcherInputPin::BothConnected()
{
    CStreamSwitcherOutputPin* out = m_pSwitcher->GetOutputPin();
    return IsConnected() && out && out->IsConnected();
}

// Handles both halves of a flush. The base class goes first, so that IsFlushing already ends a
// wait in Receive. m_csReceive is not taken here: a Receive blocked in downstream delivery holds
// it, and only the flush sets that thread free.
HRESULT CStreamSwitcherInputPin::Flush(bool begin)
{
    CAutoLock lock(&m_pSwitcher->m_csState);
    if (!BothConnected())
        return VFW_E_NOT_CONNECTED;
    const HRESULT hr = begin ? CBaseInputPin::BeginFlush() : CBaseInputPin::EndFlush();
    if (FAILED(hr))
        return hr;
    // Only the active input may flush the output, since a flush from another branch would throw
    // away data of the stream being played.
    if (IsActive())
        return begin ? m_pSwitcher->DeliverBeginFlush() : m_pSwitcher->DeliverEndFlush();
    // An inactive input only wakes (or lets block again) its own waiting thread.
    if (begin)
        m_block.Set();
    else
        m_block.Reset();
    return S_OK;
}

HRESULT CStreamSwitcherInputPin::BeginFlush() { return Flush(true); }
HRESULT CStreamSwitcherInputPin::EndFlush() { return Flush(false); }

HRESULT CStreamSwitcherInputPin::EndOfStream()
{
    // Receive holds the same lock while it delivers, so the end of the stream can't overtake a
    // sample still on its way.
    CAutoLock lock(&m_csReceive);
    if (!BothConnected())
        return VFW_E_NOT_CONNECTED;
    // Someone waits for this end through NotifyEndOfStream: the event is signalled once,
    // forgotten, and the end is not passed downstream.
    if (m_endOfStreamEvent) {
        SetEvent(m_endOfStreamEvent);
        m_endOfStreamEvent = nullptr;
        return S_OK;
    }
    // The end of an inactive stream is swallowed, as it must not end the one being played.
    return IsActive() ? m_pSwitcher->DeliverEndOfStream() : S_OK;
}

HRESULT CStreamSwitcherInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    if (!IsConnected())
        return S_OK;
    CBasePin::NewSegment(start, stop, rate);
    CStreamSwitcherOutputPin* out = m_pSwitcher->GetOutputPin();
    if (!out || !out->IsConnected())
        return VFW_E_NOT_CONNECTED;
    return m_pSwitcher->DeliverNewSegment(start, stop, rate);
}

HRESULT CStreamSwitcherInputPin::NotifyEndOfStream(HANDLE event)
{
    // An event still pending is signalled before it is replaced, so its waiter is not left
    // hanging. The handle is not closed here and stays the caller's.
    if (m_endOfStreamEvent)
        SetEvent(m_endOfStreamEvent);
    m_endOfStreamEvent = event;
    return S_OK;
}

HRESULT CStreamSwitcherInputPin::DynamicDisconnect()
{
    // Waits until a sample being processed in Receive is done, so the connection doesn't vanish
    // under it.
    CAutoLock lock(&m_csReceive);
    Disconnect();
    return S_OK;
}

// Gets an empty buffer from the output's allocator and gives it the input sample's times and
// flags, but not its data. On success the caller owns the reference. The call can wait until
// downstream returns a buffer.
HRESULT CStreamSwitcherInputPin::InitializeOutputSample(IMediaSample* in, IMediaSample** out)
{
    CStreamSwitcherOutputPin* pin = m_pSwitcher->GetOutputPin();
    IMediaSample* sample = nullptr;
    const DWORD flags = (in->IsDiscontinuity() == S_OK ? AM_GBF_PREVFRAMESKIPPED : 0) |
                        (in->IsSyncPoint() == S_OK ? 0 : AM_GBF_NOTASYNCPOINT);
    if (FAILED(pin->GetDeliveryBuffer(&sample, nullptr, nullptr, flags)) || !sample)
        return E_FAIL;
    CopySampleProperties(in, sample);
    sample->SetMediaType(nullptr); // a type the buffer carried is not ours
    *out = sample;
    return S_OK;
}

// Runs on the upstream thread. An input that isn't active first waits if it may block. The sample
// then goes through a second check under m_csReceive, the choice of output type and buffers,
// Transform and delivery, in that order.
HRESULT CStreamSwitcherInputPin::Receive(IMediaSample* sample)
{
    if (!sample)
        return E_POINTER;
    // A sample may carry a new format from its data onwards. It is stored before the wait and the
    // active check, so an inactive input also knows its current type when it is switched to.
    // GetMediaType hands over an allocated copy, which is freed once it has been copied.
    AM_MEDIA_TYPE* carried = nullptr;
    if (sample->GetMediaType(&carried) == S_OK && carried) {
        CMediaType type(*carried);
        DeleteMediaType(carried);
        SetMediaType(&type);
    }

    if (m_canBlock) {
        // Bounded slices: a signal that came while this thread was not yet waiting is never
        // lost, and a stop, flush or the filter's end ends the wait.
        while (!m_block.Wait(kBlockSliceMs)) {
            if (IsActive() || IsFlushing() || IsStopped() || m_pSwitcher->IsDestroying())
                break;
        }
    }
    // Reached when the wait ended through a flush or a stop, or when this input may not block at
    // all. Neither case lets the sample through.
    if (!IsActive())
        return m_canBlock ? S_FALSE : E_FAIL;

    // The check is repeated under the lock because ActivateInput clears the active input first and
    // then takes this lock: a thread either sees the change here or is waited for there.
    CAutoLock lock(&m_csReceive);
    if (!IsActive()) // switched away while this thread came here
        return m_canBlock ? S_FALSE : E_FAIL;
    CStreamSwitcherOutputPin* out = m_pSwitcher->GetOutputPin();
    if (!out || !out->IsConnected())
        return VFW_E_NOT_CONNECTED;
    // The base class refuses samples while flushing or stopped, and fills in the sample properties
    // read just below, so it must run first.
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK)
        return hr;
    // Anything that isn't media data goes on unchanged, without Transform or a new buffer.
    if (SampleProps()->dwStreamId != AM_STREAM_MEDIA)
        return out->Deliver(sample);

    ALLOCATOR_PROPERTIES inProps{}, outProps{};
    if (m_pAllocator)
        m_pAllocator->GetProperties(&inProps);
    IMemAllocator* outAllocator = out->Allocator();
    if (outAllocator)
        outAllocator->GetProperties(&outProps);
    // The length starts as the input's data size. ProposeOutputType gets it by reference and may
    // change it to the size the output needs.
    long length = sample->GetActualDataLength();
    const CMediaType outType = m_pSwitcher->ProposeOutputType(m_mt, length);

    bool typeChanged = false;
    // A buffer that is too small counts as a change too, even when the type stays the same, and
    // the type is then attached to the sample again.
    if (outType != out->CurrentMediaType() || outProps.cbBuffer < length) {
        typeChanged = true;
        // The input's alignment and prefix are kept and the size is what this sample needs. With 4
        // audio buffers of 4096 bytes at the input and a length of 6000, this asks for 8 buffers
        // of 6000.
        ALLOCATOR_PROPERTIES want = inProps;
        if (IsAudio(m_mt))
            want.cBuffers = std::max<long>(want.cBuffers, 8);
        want.cbBuffer = length;
        if (outAllocator && (outProps.cbAlign != want.cbAlign || outProps.cbPrefix != want.cbPrefix ||
                             outProps.cBuffers < want.cBuffers || outProps.cbBuffer < want.cbBuffer)) {
            // An allocator can't be resized while it is committed or has buffers out. The flush
            // makes downstream give back the samples it has queued, at the cost of their data, and
            // Decommit then allows the new properties.
            out->DeliverBeginFlush();
            out->DeliverEndFlush();
            outAllocator->Decommit();
            ALLOCATOR_PROPERTIES actual{};
            hr = outAllocator->SetProperties(&want, &actual);
            if (FAILED(hr))
                return hr;
            hr = outAllocator->Commit();
            if (FAILED(hr))
                return hr;
        }
    }

    // Must come after any change of the allocator, as the buffer is taken with the properties just
    // set.
    IMediaSample* outSample = nullptr;
    if (FAILED(InitializeOutputSample(sample, &outSample)))
        return E_FAIL;
    // Takes over the reference without adding one, so the sample is released on each way out
    // below.
    ComPtr<IMediaSample> held = ComPtr<IMediaSample>::Attach(outSample);

    // The pin and the filter learn of the new type before Transform runs, and the sample carries
    // it, so downstream changes format exactly with this data.
    if (typeChanged) {
        out->SetMediaType(&outType);
        m_pSwitcher->OutputTypeChanged(m_mt, outType);
        CMediaType copy(outType);
        outSample->SetMediaType(&copy);
    }

    hr = m_pSwitcher->Transform(sample, outSample);
    if (hr == S_OK) {
        hr = out->Deliver(outSample);
        // Stays set across calls, and tells whether the last transformed sample was dropped
        // instead of delivered.
        m_sampleSkipped = false;
    } else if (hr == S_FALSE) {
        // A skipped sample is no error, so upstream is told to go on. The flag keeps the quality
        // event from being sent again for each further skipped sample.
        hr = S_OK;
        m_sampleSkipped = true;
        if (!m_qualityChanged) {
            m_pSwitcher->NotifyEvent(EC_QUALITY_CHANGE, 0, 0);
            m_qualityChanged = true;
        }
    }
    return hr;
}

// ---- pass-through ----

CStreamSwitcherPassThru::CStreamSwitcherPassThru(IUnknown* outer, HRESULT* hr, CStreamSwitcherFilter* filter)
    : CUnknown(L"CStreamSwitcherPassThru", outer, hr), m_pFilter(filter)
{
}

HRESULT CStreamSwitcherPassThru::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IMediaSeeking)
        return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    if (riid == IID_IMediaPosition)
        return GetInterface(static_cast<IMediaPosition*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// Looked up anew on each call, so that after a switch the answers come from the new branch. Empty
// when there is no active input, when it is not connected, or when its peer can't seek.
ComPtr<IMediaSeeking> CStreamSwitcherPassThru::ActiveSeeking()
{
    CStreamSwitcherInputPin* pin = m_pFilter->GetActiveInput();
    if (!pin || !pin->GetConnected())
        return {};
    return com::QueryAs<IMediaSeeking>(pin->GetConnected());
}

// Returns from the method that uses it: with the active branch's answer, or with E_NOTIMPL when
// that branch offers no seeking.
#define ORV_FORWARD(call)                                  \
    do {                                                   \
        ComPtr<IMediaSeeking> seeking = ActiveSeeking();   \
        return seeking ? seeking->call : E_NOTIMPL;        \
    } while (0)

HRESULT CStreamSwitcherPassThru::GetCapabilities(DWORD* c) { ORV_FORWARD(GetCapabilities(c)); }
HRESULT CStreamSwitcherPassThru::CheckCapabilities(DWORD* c) { ORV_FORWARD(CheckCapabilities(c)); }
HRESULT CStreamSwitcherPassThru::IsFormatSupported(const GUID* f) { ORV_FORWARD(IsFormatSupported(f)); }
HRESULT CStreamSwitcherPassThru::QueryPreferredFormat(GUID* f) { ORV_FORWARD(QueryPreferredFormat(f)); }
HRESULT CStreamSwitcherPassThru::GetTimeFormat(GUID* f) { ORV_FORWARD(GetTimeFormat(f)); }
HRESULT CStreamSwitcherPassThru::IsUsingTimeFormat(const GUID* f) { ORV_FORWARD(IsUsingTimeFormat(f)); }
HRESULT CStreamSwitcherPassThru::SetTimeFormat(const GUID* f) { ORV_FORWARD(SetTimeFormat(f)); }
HRESULT CStreamSwitcherPassThru::GetDuration(LONGLONG* d) { ORV_FORWARD(GetDuration(d)); }
HRESULT CStreamSwitcherPassThru::GetStopPosition(LONGLONG* s) { ORV_FORWARD(GetStopPosition(s)); }
HRESULT CStreamSwitcherPassThru::GetCurrentPosition(LONGLONG* c) { ORV_FORWARD(GetCurrentPosition(c)); }
HRESULT CStreamSwitcherPassThru::ConvertTimeFormat(LONGLONG* t, const GUID* tf, LONGLONG s, const GUID* sf)
{
    ORV_FORWARD(ConvertTimeFormat(t, tf, s, sf));
}
HRESULT CStreamSwitcherPassThru::GetPositions(LONGLONG* c, LONGLONG* s) { ORV_FORWARD(GetPositions(c, s)); }
HRESULT CStreamSwitcherPassThru::GetAvailable(LONGLONG* e, LONGLONG* l) { ORV_FORWARD(GetAvailable(e, l)); }
HRESULT CStreamSwitcherPassThru::GetRate(double* r) { ORV_FORWARD(GetRate(r)); }
HRESULT CStreamSwitcherPassThru::GetPreroll(LONGLONG* p) { ORV_FORWARD(GetPreroll(p)); }

#undef ORV_FORWARD

// Seeks the branch behind each connected input, not just the active one, so the inactive ones
// stand at the same place when they are switched to. The caller gets the result and positions of
// the active branch; failures elsewhere are not reported. If the active branch can't seek, the
// result is E_NOTIMPL even though others may have moved.
HRESULT CStreamSwitcherPassThru::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags)
{
    HRESULT result = E_NOTIMPL;
    CStreamSwitcherInputPin* active = m_pFilter->GetActiveInput();
    for (CStreamSwitcherInputPin* pin : m_pFilter->GetInputs()) {
        auto seeking = pin->GetConnected() ? com::QueryAs<IMediaSeeking>(pin->GetConnected()) : ComPtr<IMediaSeeking>();
        if (!seeking)
            continue;
        // Each branch gets the caller's positions, not those another branch wrote back.
        LONGLONG c = current ? *current : 0, s = stop ? *stop : 0;
        const HRESULT hr = seeking->SetPositions(current ? &c : nullptr, currentFlags, stop ? &s : nullptr, stopFlags);
        if (pin == active) {
            result = hr;
            if (current)
                *current = c;
            if (stop)
                *stop = s;
        }
    }
    return result;
}

HRESULT CStreamSwitcherPassThru::SetRate(double rate)
{
    // A rate of zero is refused before any branch is touched; other values, negative ones
    // included, are left to the branches to judge.
    if (rate == 0.0)
        return E_INVALIDARG;
    HRESULT result = E_NOTIMPL;
    CStreamSwitcherInputPin* active = m_pFilter->GetActiveInput();
    for (CStreamSwitcherInputPin* pin : m_pFilter->GetInputs()) {
        auto seeking = pin->GetConnected() ? com::QueryAs<IMediaSeeking>(pin->GetConnected()) : ComPtr<IMediaSeeking>();
        if (!seeking)
            continue;
        const HRESULT hr = seeking->SetRate(rate);
        if (pin == active)
            result = hr;
    }
    return result;
}

// ---- output pin ----

CStreamSwitcherOutputPin::CStreamSwitcherOutputPin(CStreamSwitcherFilter* filter, HRESULT* hr)
    : CBaseOutputPin(L"CStreamSwitcherOutputPin", filter, &filter->m_csState, hr, L"Out"), m_pSwitcher(filter)
{
}

CStreamSwitcherOutputPin::~CStreamSwitcherOutputPin()
{
    if (m_pPassThru)
        m_pPassThru->Release();
    if (m_pPinConnection)
        m_pPinConnection->Release();
}

HRESULT CStreamSwitcherOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IMediaSeeking || riid == IID_IMediaPosition) {
        CAutoLock lock(m_pLock);
        // The seeking object is made at the first request and then kept, so later requests reach
        // the same one.
        if (!m_pPassThru) {
            HRESULT hr = S_OK;
            auto* pass = new (std::nothrow) CStreamSwitcherPassThru(GetOwner(), &hr, m_pSwitcher);
            if (!pass) {
                *ppv = nullptr;
                return E_OUTOFMEMORY;
            }
            // The inner unknown is held, not an outer interface: references through the latter
            // count on the owner, and the pin would then keep its own owner alive.
            m_pPassThru = pass->NonDelegatingUnknown();
            m_pPassThru->AddRef();
        }
        return m_pPassThru->QueryInterface(riid, ppv);
    }
    if (riid == IID_IStreamBuilder)
        return GetInterface(static_cast<IStreamBuilder*>(this), ppv);
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CStreamSwitcherOutputPin::CheckConnect(IPin* pin)
{
    if (!pin)
        return E_POINTER;
    IBaseFilter* filter = GetFilterOfPin(pin);
    // Only an audio renderer, or a filter with this one CLSID, may follow the switcher.
    if (!filter || !(IsAudioRendererFilter(filter) || GetFilterClsid(filter) == CLSID_SwitcherDownstreamAllowed))
        return E_FAIL;
    return CBaseOutputPin::CheckConnect(pin);
}

HRESULT CStreamSwitcherOutputPin::CheckMediaType(const CMediaType* type) { return m_pSwitcher->CheckMediaType(type); }

// The upstream pin of the active input has the last word on a new output type. It is asked only if
// that input uses its own allocator or already has this very type; otherwise the answer is
// S_FALSE.
HRESULT CStreamSwitcherOutputPin::QueryAccept(const AM_MEDIA_TYPE* type)
{
    const HRESULT hr = CBasePin::QueryAccept(type);
    if (hr != S_OK)
        return hr;
    CStreamSwitcherInputPin* in = m_pSwitcher->GetActiveInput();
    if (!in || !in->GetConnected())
        return S_FALSE;
    if (in->UsesOwnAllocator() || in->CurrentMediaType() == CMediaType(*type))
        return in->GetConnected()->QueryAccept(type) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    return S_FALSE;
}

// The output offers what the pin upstream of the active input offers, so the list changes with a
// switch. Position 2, for example, skips two types and returns the third; running past the end
// gives VFW_S_NO_MORE_ITEMS.
HRESULT CStreamSwitcherOutputPin::GetMediaType(int position, CMediaType* type)
{
    CStreamSwitcherInputPin* in = m_pSwitcher->GetActiveInput();
    if (!in || !in->GetConnected())
        return E_UNEXPECTED;
    if (position < 0)
        return E_INVALIDARG;
    ComPtr<IEnumMediaTypes> types;
    if (FAILED(in->GetConnected()->EnumMediaTypes(&types)) || !types)
        return VFW_S_NO_MORE_ITEMS;
    if (position > 0 && types->Skip(static_cast<ULONG>(position)) != S_OK)
        return VFW_S_NO_MORE_ITEMS;
    AM_MEDIA_TYPE* mt = nullptr;
    if (types->Next(1, &mt, nullptr) != S_OK || !mt)
        return VFW_S_NO_MORE_ITEMS;
    *type = *mt;
    DeleteMediaType(mt);
    return S_OK;
}

// Takes the larger of the input's buffers and the downstream request, with at least 8 buffers for
// audio. An input with 4 buffers of 4096 bytes and a request for 2 of 8192 give 8 of 8192.
HRESULT CStreamSwitcherOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    CStreamSwitcherInputPin* in = m_pSwitcher->GetActiveInput();
    if (!in || !in->GetConnected() || !in->Allocator())
        return E_UNEXPECTED;
    ALLOCATOR_PROPERTIES props{};
    in->Allocator()->GetProperties(&props);
    if (IsAudio(in->CurrentMediaType()) && props.cBuffers < 8)
        props.cBuffers = 8;
    props.cBuffers = std::max(props.cBuffers, request->cBuffers);
    props.cbBuffer = std::max(props.cbBuffer, request->cbBuffer);
    // An alignment of zero is not valid for an allocator, and the input's properties may still
    // hold one.
    props.cbAlign = std::max<long>(props.cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(&props, &actual);
    if (FAILED(hr))
        return hr;
    // An allocator can succeed and still grant less than it was asked for, so the granted values
    // are compared.
    return actual.cBuffers < props.cBuffers || actual.cbBuffer < props.cbBuffer ? E_FAIL : S_OK;
}

HRESULT CStreamSwitcherOutputPin::CompleteConnect(IPin* receivePin)
{
    const HRESULT hr = CBaseOutputPin::CompleteConnect(receivePin);
    // The interface is optional: without it the pointer stays null and the connection still
    // stands. BreakConnect drops the reference.
    if (SUCCEEDED(hr) && receivePin)
        receivePin->QueryInterface(IID_IPinConnection, reinterpret_cast<void**>(&m_pPinConnection));
    return hr;
}

HRESULT CStreamSwitcherOutputPin::BreakConnect()
{
    if (m_pPinConnection) {
        m_pPinConnection->Release();
        m_pPinConnection = nullptr;
    }
    return CBaseOutputPin::BreakConnect();
}

HRESULT CStreamSwitcherOutputPin::Notify(IBaseFilter* self, Quality quality)
{
    CStreamSwitcherInputPin* in = m_pSwitcher->GetActiveInput();
    if (!in || !in->GetConnected())
        return VFW_E_NOT_CONNECTED;
    // Quality messages from the renderer go on to the upstream filter of the active input, the one
    // whose data it is playing.
    return in->PassNotify(quality);
    (void)self;
}

// Adds a DirectSound renderer to the graph and connects it without filters in between. With no pin
// given, this output is used. If the connection fails, the renderer is taken out again, so the
// graph is left as it was.
HRESULT CStreamSwitcherOutputPin::Render(IPin* out, IGraphBuilder* graph)
{
    if (!graph)
        return E_POINTER;
    ComPtr<IBaseFilter> renderer;
    if (FAILED(CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_ALL, IID_IBaseFilter, renderer.AsVoid())) ||
        !renderer)
        return E_FAIL;
    if (FAILED(graph->AddFilter(renderer, L"Default DirectSound Device")))
        return E_FAIL;
    IPin* in = GetFirstDisconnectedPin(renderer, PINDIR_INPUT);
    if (!in || FAILED(graph->ConnectDirect(out ? out : static_cast<IPin*>(this), in, nullptr))) {
        graph->RemoveFilter(renderer);
        return E_FAIL;
    }
    return S_OK;
}

// ---- filter ----

CStreamSwitcherFilter::CStreamSwitcherFilter(LPCWSTR name, IUnknown* outer, HRESULT* hr, REFCLSID clsid)
    : CBaseFilter(name, outer, &m_csState, clsid)
{
    HRESULT made = S_OK;
    auto* first = new (std::nothrow) CStreamSwitcherInputPin(this, &made, ChannelName(1).c_str());
    m_pOutput = new (std::nothrow) CStreamSwitcherOutputPin(this, &made);
    if (!first || !m_pOutput || FAILED(made)) {
        if (hr)
            *hr = E_FAIL;
        // The input is not in m_inputs yet, so the destructor would not find it. The output
        // already is a member and is left to the destructor.
        delete first;
        return;
    }
    m_inputs.push_back(first);
    m_pActive = first;
    if (hr)
        *hr = S_OK;
}

CStreamSwitcherFilter::~CStreamSwitcherFilter()
{
    // Set before the pins go, as a wait in Receive checks it and ends.
    m_destroying = true;
    for (CStreamSwitcherInputPin* pin : m_inputs)
        delete pin;
    m_inputs.clear();
    delete m_pOutput;
}

HRESULT CStreamSwitcherFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IAMStreamSelect)
        return GetInterface(static_cast<IAMStreamSelect*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

int CStreamSwitcherFilter::GetPinCount()
{
    CAutoLock lock(&m_csPins);
    return static_cast<int>(m_inputs.size()) + 1;
}

CBasePin* CStreamSwitcherFilter::GetPin(int n)
{
    CAutoLock lock(&m_csPins);
    // Pin 0 is the output and pin n is input n - 1 of the list; other numbers give null.
    if (n == 0)
        return m_pOutput;
    if (n >= 1 && n <= static_cast<int>(m_inputs.size()))
        return m_inputs[static_cast<size_t>(n - 1)];
    return nullptr;
}

// Returns a copy, so callers can walk the inputs and call into other filters without holding
// m_csPins. The pointers carry no references.
std::vector<CStreamSwitcherInputPin*> CStreamSwitcherFilter::GetInputs()
{
    CAutoLock lock(&m_csPins);
    return m_inputs;
}

CStreamSwitcherInputPin* CStreamSwitcherFilter::GetConnectedInput(int index)
{
    if (index < 0)
        return nullptr;
    CAutoLock lock(&m_csPins);
    // The index counts connected inputs only, and goes down only when one is met. With the first
    // and third inputs connected, index 1 gives the third.
    for (CStreamSwitcherInputPin* pin : m_inputs)
        if (pin->IsConnected() && index-- == 0)
            return pin;
    return nullptr;
}

int CStreamSwitcherFilter::ConnectedInputCount()
{
    CAutoLock lock(&m_csPins);
    return static_cast<int>(std::count_if(m_inputs.begin(), m_inputs.end(), [](auto* p) { return p->IsConnected(); }));
}

// Keeps one input free for the next connection: as soon as all are connected, another is added.
// The first input to be connected also becomes the active one. m_csState is taken before m_csPins.
HRESULT CStreamSwitcherFilter::OnInputConnected(CStreamSwitcherInputPin* pin)
{
    CAutoLock lock(&m_csState);
    if (ConnectedInputCount() == 1)
        m_pActive = pin;
    CAutoLock pins(&m_csPins);
    const bool allConnected = std::all_of(m_inputs.begin(), m_inputs.end(), [](auto* p) { return p->IsConnected(); });
    if (allConnected) {
        // A new version tells pin enumerators that their list is out of date. The new pin's
        // channel number is this version, not the number of inputs.
        IncrementPinVersion();
        HRESULT hr = S_OK;
        auto* added = new (std::nothrow) CStreamSwitcherInputPin(this, &hr, ChannelName(GetPinVersion()).c_str());
        if (!added || FAILED(hr)) {
            delete added;
            return E_FAIL;
        }
        m_inputs.push_back(added);
    }
    return S_OK;
}

HRESULT CStreamSwitcherFilter::Count(DWORD* streams)
{
    if (!streams)
        return E_POINTER;
    *streams = static_cast<DWORD>(ConnectedInputCount());
    return S_OK;
}

// Describes one connected input, counted as in Count and Enable. Each output pointer may be null
// and is then skipped. The type and the name are allocated for the caller, who frees them.
HRESULT CStreamSwitcherFilter::Info(LONG index, AM_MEDIA_TYPE** type, DWORD* flags, LCID* locale, DWORD* group,
                                    WCHAR** name, IUnknown** object, IUnknown** unknown)
{
    CStreamSwitcherInputPin* pin = GetConnectedInput(index);
    if (!pin)
        return E_INVALIDARG;
    // Each input's own type: the output's would describe the active stream for all of them.
    if (type)
        *type = CreateMediaType(&pin->CurrentMediaType());
    if (flags)
        *flags = pin == GetActiveInput() ? AMSTREAMSELECTINFO_EXCLUSIVE : 0;
    if (locale)
        *locale = 0;
    if (group)
        *group = 0;
    if (name)
        *name = TaskString(pin->DisplayName());
    if (object)
        *object = nullptr;
    if (unknown)
        *unknown = nullptr;
    return S_OK;
}

// Pauses a running graph, makes the change, seeks back to the position read before it, and runs
// the graph again. The seek makes the new stream start where the old one was left. A paused graph
// is sought but stays paused; a stopped one, or none at all, just gets the change.
void CStreamSwitcherFilter::ChangeWhilePaused(const std::function<void()>& change)
{
    auto control = m_pGraph ? com::QueryAs<IMediaControl>(m_pGraph) : ComPtr<IMediaControl>();
    OAFilterState state = State_Stopped;
    // If the state can't be read within a second, the graph is treated as stopped, so it is
    // neither sought nor started.
    if (control && FAILED(control->GetState(1000, &state)))
        state = State_Stopped;
    if (control && state == State_Running)
        control->Pause();
    auto seeking = m_pGraph ? com::QueryAs<IMediaSeeking>(m_pGraph) : ComPtr<IMediaSeeking>();
    LONGLONG position = 0;
    const bool read = seeking && SUCCEEDED(seeking->GetCurrentPosition(&position));
    change();
    if (read && state != State_Stopped)
        seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    if (control && state == State_Running)
        control->Run();
}

HRESULT CStreamSwitcherFilter::Enable(LONG index, DWORD flags)
{
    // Exactly one stream plays at a time, so switching one off or enabling all of them is not
    // supported.
    if (flags != AMSTREAMSELECTENABLE_ENABLE)
        return E_NOTIMPL;
    CStreamSwitcherInputPin* pin = GetConnectedInput(index);
    if (!pin)
        return E_INVALIDARG;
    ChangeWhilePaused([&] { ActivateInput(pin); });
    return S_OK;
}

void CStreamSwitcherFilter::ActivateInput(CStreamSwitcherInputPin* pin)
{
    // With no input active, each new arrival in Receive is held or refused while the switch is
    // under way.
    m_pActive = nullptr;
    const std::vector<CStreamSwitcherInputPin*> inputs = GetInputs();
    for (CStreamSwitcherInputPin* input : inputs) {
        // The pulse wakes threads waiting in Receive, and the reset closes the inputs again until
        // one of them is chosen.
        input->BlockEvent().Set();
        input->BlockEvent().Reset();
    }
    if (m_pOutput && m_pOutput->IsConnected()) {
        // Also frees a thread of the old input that is blocked in delivery and holds its
        // m_csReceive; without this the loop below could wait for it forever.
        m_pOutput->DeliverBeginFlush();
        // A sample of the old input that passed its check just before the switch is let
        // through the flushing downstream before the new input starts.
        for (CStreamSwitcherInputPin* input : inputs)
            CAutoLock drained(&input->m_csReceive);
        m_pOutput->DeliverEndFlush();
    }
    if (pin) {
        // The active input is set before its event: a thread woken the other way round could still
        // find itself inactive and refuse its sample. A null pin leaves no input active.
        m_pActive = pin;
        pin->BlockEvent().Set();
    }
}

// Copies the data unchanged. S_FALSE, for a missing buffer or a negative length, makes Receive
// drop the sample without an error.
HRESULT CStreamSwitcherFilter::Transform(IMediaSample* in, IMediaSample* out)
{
    BYTE* src = nullptr;
    BYTE* dst = nullptr;
    if (FAILED(in->GetPointer(&src)) || FAILED(out->GetPointer(&dst)) || !src || !dst)
        return S_FALSE;
    // Never writes past the output buffer: 6000 bytes going into a buffer of 4096 are cut to 4096.
    const long length = std::min<long>(in->GetActualDataLength(), out->GetSize());
    if (length < 0)
        return S_FALSE;
    std::memcpy(dst, src, static_cast<size_t>(length));
    out->SetActualDataLength(length);
    return S_OK;
}

// The output has the input's type, and the length is left alone, matching the plain copy in
// Transform.
CMediaType CStreamSwitcherFilter::ProposeOutputType(const CMediaType& in, long&) { return in; }

// The output pin is null if its allocation failed in the constructor, so these four check it
// before they pass the call on.
HRESULT CStreamSwitcherFilter::DeliverEndOfStream() { return m_pOutput ? m_pOutput->DeliverEndOfStream() : E_FAIL; }
HRESULT CStreamSwitcherFilter::DeliverBeginFlush() { return m_pOutput ? m_pOutput->DeliverBeginFlush() : E_FAIL; }
HRESULT CStreamSwitcherFilter::DeliverEndFlush() { return m_pOutput ? m_pOutput->DeliverEndFlush() : E_FAIL; }
HRESULT CStreamSwitcherFilter::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    return m_pOutput ? m_pOutput->DeliverNewSegment(start, stop, rate) : E_FAIL;
}
