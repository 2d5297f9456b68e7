/*
 * Forms the base for filters that turn each input sample into a separate output sample. The two
 * pins pass connection, type and streaming questions to CTransformFilter, whose hooks a derived
 * class overrides. A sample enters through the input pin's Receive, then the filter's Receive
 * obtains an output buffer, calls Transform and delivers the result. m_csFilter guards state
 * changes and flushes, and m_csReceive guards the sample path; code that needs both takes
 * m_csFilter first, and changing that order risks a deadlock.
 */
#include "dshow/transform_filter.h"

#include <cwchar>

namespace {

// The copy comes from CoTaskMemAlloc because the COM caller frees it with CoTaskMemFree. The
// terminator is copied too, so "In" takes three characters.
HRESULT CopyId(LPCWSTR text, LPWSTR* id)
{
    if (!id)
        return E_POINTER;
    size_t length = std::wcslen(text);
    *id = static_cast<LPWSTR>(CoTaskMemAlloc((length + 1) * sizeof(WCHAR)));
    if (!*id)
        return E_OUTOFMEMORY;
    std::wmemcpy(*id, text, length + 1);
    return S_OK;
}

} // namespace

// --- CTransformInputPin ------------------------------------------------------------------

CTransformInputPin::CTransformInputPin(LPCWSTR objectName, CTransformFilter* filter, HRESULT* hr, LPCWSTR name)
    : CBaseInputPin(objectName, filter, &filter->m_csFilter, hr, name), m_pTransformFilter(filter)
{
}

HRESULT CTransformInputPin::CheckConnect(IPin* pin)
{
    // The filter can veto a connection first; the base class check runs only when it does not.
    HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_INPUT, pin);
    return FAILED(hr) ? hr : CBaseInputPin::CheckConnect(pin);
}

HRESULT CTransformInputPin::BreakConnect()
{
    m_pTransformFilter->BreakConnect(PINDIR_INPUT);
    return CBaseInputPin::BreakConnect();
}

HRESULT CTransformInputPin::CompleteConnect(IPin* receivePin)
{
    HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_INPUT, receivePin);
    return FAILED(hr) ? hr : CBaseInputPin::CompleteConnect(receivePin);
}

HRESULT CTransformInputPin::CheckMediaType(const CMediaType* type)
{
    // Anything but S_OK refuses the type, including S_FALSE, which a FAILED test would let
    // through.
    HRESULT hr = m_pTransformFilter->CheckInputType(type);
    if (hr != S_OK)
        return hr;
    // Once the output is connected, the new input must still transform to its type.
    if (m_pTransformFilter->m_pOutput && m_pTransformFilter->m_pOutput->IsConnected())
        return m_pTransformFilter->CheckTransform(type, &m_pTransformFilter->m_pOutput->CurrentMediaType());
    return S_OK;
}

HRESULT CTransformInputPin::SetMediaType(const CMediaType* type)
{
    // The type is stored on the pin first, so the filter's hook can already read it as the current
    // one.
    HRESULT hr = CBasePin::SetMediaType(type);
    return FAILED(hr) ? hr : m_pTransformFilter->SetMediaType(PINDIR_INPUT, type);
}

HRESULT CTransformInputPin::Receive(IMediaSample* sample)
{
    // Held through the transform and the delivery, so samples are handled one at a time and Stop
    // can wait for the one in progress.
    CAutoLock lock(&m_pTransformFilter->m_csReceive);
    // The base call checks that the pin may receive and records the sample's properties, which
    // InitializeOutputSample reads later. S_FALSE, as during a flush, also ends the call here.
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK)
        return hr;
    return m_pTransformFilter->Receive(sample);
}

HRESULT CTransformInputPin::EndOfStream()
{
    // The same lock as Receive, so the end of stream cannot overtake a sample still being
    // transformed.
    CAutoLock lock(&m_pTransformFilter->m_csReceive);
    HRESULT hr = CheckStreaming();
    return hr == S_OK ? m_pTransformFilter->EndOfStream() : hr;
}

HRESULT CTransformInputPin::BeginFlush()
{
    // Takes m_csFilter and not m_csReceive: a Receive blocked downstream holds the latter, and
    // this flush is what frees it.
    CAutoLock lock(&m_pTransformFilter->m_csFilter);
    if (!IsConnected() || !m_pTransformFilter->m_pOutput->IsConnected())
        return VFW_E_NOT_CONNECTED;
    // The input starts refusing samples before the flush goes downstream, so no new data follows
    // it.
    HRESULT hr = CBaseInputPin::BeginFlush();
    return FAILED(hr) ? hr : m_pTransformFilter->BeginFlush();
}

HRESULT CTransformInputPin::EndFlush()
{
    CAutoLock lock(&m_pTransformFilter->m_csFilter);
    if (!IsConnected() || !m_pTransformFilter->m_pOutput->IsConnected())
        return VFW_E_NOT_CONNECTED;
    // The reverse order of BeginFlush: downstream leaves the flush before the input accepts
    // samples again.
    HRESULT hr = m_pTransformFilter->EndFlush();
    return FAILED(hr) ? hr : CBaseInputPin::EndFlush();
}

HRESULT CTransformInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    CBasePin::NewSegment(start, stop, rate);
    return m_pTransformFilter->NewSegment(start, stop, rate);
}

HRESULT CTransformInputPin::QueryId(LPWSTR* id)
{
    return CopyId(L"In", id);
}

// --- CTransformOutputPin -----------------------------------------------------------------

CTransformOutputPin::CTransformOutputPin(LPCWSTR objectName, CTransformFilter* filter, HRESULT* hr, LPCWSTR name)
    : CBaseOutputPin(objectName, filter, &filter->m_csFilter, hr, name), m_pTransformFilter(filter)
{
}

CTransformOutputPin::~CTransformOutputPin()
{
    if (m_pPosition)
        m_pPosition->Release();
}

HRESULT CTransformOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IMediaSeeking || riid == IID_IMediaPosition) {
        // Made on the first request and kept for the life of the pin. It works through the input
        // pin, so seeking calls on this output travel upstream.
        if (!m_pPosition) {
            HRESULT hr = S_OK;
            // The pin's owner is the outer object, so the interfaces handed out share the pin's
            // identity and reference count.
            auto* position = new CPosPassThru(L"Transform position", GetOwner(), &hr, m_pTransformFilter->m_pInput);
            // The inner unknown is kept because the ordinary one would delegate to the owner. The
            // reference added below is the one the destructor releases.
            m_pPosition = position->NonDelegatingUnknown();
            m_pPosition->AddRef();
        }
        return m_pPosition->QueryInterface(riid, ppv);
    }
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CTransformOutputPin::CheckConnect(IPin* pin)
{
    // The input must be connected first, since output types are worked out from the input type.
    if (!m_pTransformFilter->m_pInput->IsConnected())
        return E_UNEXPECTED;
    HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_OUTPUT, pin);
    return FAILED(hr) ? hr : CBaseOutputPin::CheckConnect(pin);
}

HRESULT CTransformOutputPin::BreakConnect()
{
    m_pTransformFilter->BreakConnect(PINDIR_OUTPUT);
    return CBaseOutputPin::BreakConnect();
}

HRESULT CTransformOutputPin::CompleteConnect(IPin* receivePin)
{
    HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_OUTPUT, receivePin);
    return FAILED(hr) ? hr : CBaseOutputPin::CompleteConnect(receivePin);
}

HRESULT CTransformOutputPin::CheckMediaType(const CMediaType* type)
{
    if (!m_pTransformFilter->m_pInput->IsConnected())
        return E_INVALIDARG;
    // The type is judged as a pair with the current input type, not by itself.
    return m_pTransformFilter->CheckTransform(&m_pTransformFilter->m_pInput->CurrentMediaType(), type);
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType* type)
{
    HRESULT hr = CBasePin::SetMediaType(type);
    return FAILED(hr) ? hr : m_pTransformFilter->SetMediaType(PINDIR_OUTPUT, type);
}

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    return m_pTransformFilter->DecideBufferSize(allocator, request);
}

HRESULT CTransformOutputPin::GetMediaType(int position, CMediaType* type)
{
    if (!m_pTransformFilter->m_pInput->IsConnected())
        return E_UNEXPECTED;
    return m_pTransformFilter->GetMediaType(position, type);
}

HRESULT CTransformOutputPin::Notify(IBaseFilter*, Quality quality)
{
    // S_FALSE means the filter did not deal with the quality message, so it is passed on upstream
    // through the input pin.
    if (m_pTransformFilter->AlterQuality(quality) != S_FALSE)
        return S_OK;
    return m_pTransformFilter->m_pInput->PassNotify(quality);
}

HRESULT CTransformOutputPin::QueryId(LPWSTR* id)
{
    return CopyId(L"Out", id);
}

// --- CTransformFilter --------------------------------------------------------------------

CTransformFilter::CTransformFilter(LPCWSTR name, IUnknown* outer, REFCLSID clsid)
    : CBaseFilter(name, outer, &m_csFilter, clsid)
{
}

CTransformFilter::~CTransformFilter()
{
    // Both pointers may still be null if no pin was ever requested, and deleting null does
    // nothing.
    delete m_pInput;
    delete m_pOutput;
}

CBasePin* CTransformFilter::GetPin(int n)
{
    // The pins are made on first use, so a derived class may make its own first.
    if (!m_pInput) {
        HRESULT hr = S_OK;
        m_pInput = new CTransformInputPin(L"Transform input pin", this, &hr, L"XForm In");
        m_pOutput = new CTransformOutputPin(L"Transform output pin", this, &hr, L"XForm Out");
    }
    if (n == 0)
        return m_pInput;
    if (n == 1)
        return m_pOutput;
    return nullptr;
}

HRESULT CTransformFilter::FindPin(LPCWSTR id, IPin** pin)
{
    if (!id || !pin)
        return E_POINTER;
    // Called for its side effect: it makes the pins if needed, so the pointers compared below are
    // set.
    GetPin(0);
    CBasePin* found = std::wcscmp(id, L"In") == 0 ? static_cast<CBasePin*>(m_pInput)
                      : std::wcscmp(id, L"Out") == 0 ? static_cast<CBasePin*>(m_pOutput)
                                                     : nullptr;
    if (!found)
        return CBaseFilter::FindPin(id, pin);
    return GetInterface(static_cast<IPin*>(found), reinterpret_cast<void**>(pin));
}

HRESULT CTransformFilter::Stop()
{
    CAutoLock lock(&m_csFilter);
    if (m_State == State_Stopped)
        return S_OK;
    // With a pin missing or unconnected, Pause did not call StartStreaming, so StopStreaming is
    // skipped too. Clearing the flag lets the next Pause send an end of stream again.
    if (!m_pInput || !m_pInput->IsConnected() || !m_pOutput->IsConnected()) {
        m_State = State_Stopped;
        m_bEOSDelivered = FALSE;
        return S_OK;
    }
    // Input first, so no new sample starts; then wait for the one in progress.
    m_pInput->Inactive();
    CAutoLock receive(&m_csReceive);
    m_pOutput->Inactive();
    HRESULT hr = StopStreaming();
    // If StopStreaming fails, the state is left unchanged and the error goes to the caller.
    if (SUCCEEDED(hr)) {
        m_State = State_Stopped;
        m_bEOSDelivered = FALSE;
    }
    return hr;
}

HRESULT CTransformFilter::Pause()
{
    CAutoLock lock(&m_csFilter);
    HRESULT hr = S_OK;
    if (m_State == State_Paused) {
        // already paused
    } else if (!m_pInput || !m_pInput->IsConnected()) {
        // Unconnected input: nothing will come, so pass end of stream on at once.
        if (m_pOutput && m_pOutput->IsConnected() && !m_bEOSDelivered) {
            m_pOutput->DeliverEndOfStream();
            // Remembers the delivery so that repeated pauses send one end of stream; Stop clears
            // it.
            m_bEOSDelivered = TRUE;
        }
        m_State = State_Paused;
    } else if (!m_pOutput->IsConnected()) {
        // With either pin unconnected the state is set directly, bypassing CBaseFilter::Pause and
        // the pin activation it performs.
        m_State = State_Paused;
    } else {
        // Streaming starts only when leaving the stopped state; going from running back to paused
        // must not start it twice. It comes before the base Pause, so the derived class is ready
        // before the pins become active.
        if (m_State == State_Stopped) {
            CAutoLock receive(&m_csReceive);
            hr = StartStreaming();
        }
        if (SUCCEEDED(hr))
            hr = CBaseFilter::Pause();
    }
    m_bSampleSkipped = FALSE;
    m_bQualityChanged = FALSE;
    return hr;
}

// Obtains an output buffer and copies the input's timing and flags to it, so Transform has only
// the data to fill in. On success the caller owns the reference in out.
HRESULT CTransformFilter::InitializeOutputSample(IMediaSample* sample, IMediaSample** out)
{
    const AM_SAMPLE2_PROPERTIES& props = *m_pInput->SampleProps();
    // These flags describe the coming sample to the allocator. After a dropped sample, an input
    // that is not a sync point asks with both flags set.
    DWORD flags = m_bSampleSkipped ? AM_GBF_PREVFRAMESKIPPED : 0;
    if (!(props.dwSampleFlags & AM_SAMPLE_SPLICEPOINT))
        flags |= AM_GBF_NOTASYNCPOINT;
    REFERENCE_TIME start = props.tStart, stop = props.tStop;
    bool timed = (props.dwSampleFlags & AM_SAMPLE_TIMEVALID) != 0;
    IMediaSample* output = nullptr;
    HRESULT hr = m_pOutput->GetDeliveryBuffer(&output, timed ? &start : nullptr,
                                              (props.dwSampleFlags & AM_SAMPLE_STOPVALID) ? &stop : nullptr, flags);
    if (FAILED(hr))
        return hr;
    *out = output;
    // A start without a valid stop is passed on as such, with a null stop, instead of an invented
    // end time.
    if (timed)
        output->SetTime(&start, (props.dwSampleFlags & AM_SAMPLE_STOPVALID) ? &stop : nullptr);
    else
        output->SetTime(nullptr, nullptr);
    output->SetSyncPoint((props.dwSampleFlags & AM_SAMPLE_SPLICEPOINT) != 0);
    // A dropped sample leaves a gap in the output, so the next one is marked as a discontinuity
    // even when the input was continuous.
    output->SetDiscontinuity((props.dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) != 0 || m_bSampleSkipped);
    output->SetPreroll((props.dwSampleFlags & AM_SAMPLE_PREROLL) != 0);
    LONGLONG mediaStart = 0, mediaEnd = 0;
    // Media times are separate from presentation times and are copied only when the input has
    // them.
    if (sample->GetMediaTime(&mediaStart, &mediaEnd) == S_OK)
        output->SetMediaTime(&mediaStart, &mediaEnd);
    return S_OK;
}

HRESULT CTransformFilter::Receive(IMediaSample* sample)
{
    // With nothing connected downstream the sample is accepted and ignored, so the upstream filter
    // keeps going.
    if (!m_pOutput->IsConnected())
        return S_OK;
    IMediaSample* output = nullptr;
    HRESULT hr = InitializeOutputSample(sample, &output);
    if (FAILED(hr))
        return hr;
    // There are three outcomes: S_OK delivers the output, S_FALSE drops it while still reporting
    // success upstream, and a failure is returned without delivery.
    hr = Transform(sample, output);
    if (SUCCEEDED(hr)) {
        if (hr == S_OK) {
            hr = m_pOutput->Deliver(output);
            // Cleared after use: InitializeOutputSample has already put the mark for the earlier
            // drop on this sample.
            m_bSampleSkipped = FALSE;
        } else {
            // S_FALSE: the sample is dropped, not an error.
            m_bSampleSkipped = TRUE;
            hr = S_OK;
        }
    }
    // Gives up the reference from GetDeliveryBuffer on all paths after it was obtained. Without
    // this the buffer would not return to the allocator, which would eventually run out.
    output->Release();
    return hr;
}

HRESULT CTransformFilter::Transform(IMediaSample*, IMediaSample*)
{
    // A derived class must override this or Receive; otherwise samples fail with this error once
    // an output buffer has been obtained.
    return E_UNEXPECTED;
}

HRESULT CTransformFilter::EndOfStream()
{
    // An unconnected output has nobody to tell, so the call counts as success.
    if (!m_pOutput->IsConnected())
        return S_OK;
    return m_pOutput->DeliverEndOfStream();
}

HRESULT CTransformFilter::BeginFlush()
{
    return m_pOutput->IsConnected() ? m_pOutput->DeliverBeginFlush() : S_OK;
}

HRESULT CTransformFilter::EndFlush()
{
    return m_pOutput->IsConnected() ? m_pOutput->DeliverEndFlush() : S_OK;
}

HRESULT CTransformFilter::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    // The input pin checks for a connected output before a flush but not before a new segment, so
    // the test here is what covers that case.
    return m_pOutput->IsConnected() ? m_pOutput->DeliverNewSegment(start, stop, rate) : S_OK;
}
