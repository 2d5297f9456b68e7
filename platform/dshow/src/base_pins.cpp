/*
 * Provides the transport between connected pins: an output pin that agrees on an allocator and
 * delivers samples, and an input pin that checks them on arrival. While connecting, the output
 * pin's CheckConnect fetches the peer's IMemInputPin, which CompleteConnect then needs to choose
 * the allocator. Active commits that allocator and Inactive decommits it, so buffers are available
 * only in between. On the input side, Receive checks the streaming state, fills m_SampleProps and
 * applies type changes; the flushing and run-time error flags decide whether samples are let in.
 */
#include "dshow/base_allocator.h"
#include "dshow/base_pins.h"

#include <cstring>

// --- CBaseOutputPin ----------------------------------------------------------------------

CBaseOutputPin::CBaseOutputPin(LPCWSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* hr, LPCWSTR name)
    : CBasePin(objectName, filter, lock, hr, name, PINDIR_OUTPUT)
{
}

CBaseOutputPin::~CBaseOutputPin()
{
    if (m_pAllocator)
        m_pAllocator->Release();
    if (m_pInputPin)
        m_pInputPin->Release();
}

// Relies on CheckConnect having stored m_pInputPin earlier in the same attempt.
HRESULT CBaseOutputPin::CompleteConnect(IPin*)
{
    return DecideAllocator(m_pInputPin, &m_pAllocator);
}

HRESULT CBaseOutputPin::CheckConnect(IPin* pin)
{
    HRESULT hr = CBasePin::CheckConnect(pin);
    if (FAILED(hr))
        return hr;
    // An interface left from an earlier peer is released first, as the query below overwrites the
    // pointer.
    if (m_pInputPin) {
        m_pInputPin->Release();
        m_pInputPin = nullptr;
    }
    hr = pin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&m_pInputPin));
    return FAILED(hr) ? E_NOINTERFACE : S_OK;
}

// Can run more than once, or before an allocator was chosen, because each pointer is tested and
// then cleared.
HRESULT CBaseOutputPin::BreakConnect()
{
    if (m_pAllocator) {
        m_pAllocator->Decommit();
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    if (m_pInputPin) {
        m_pInputPin->Release();
        m_pInputPin = nullptr;
    }
    return S_OK;
}

// The caller's reference is the one this query takes. A derived pin can override this to supply
// its own allocator.
HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** allocator)
{
    HRESULT hr = S_OK;
    auto* own = new CMemAllocator(L"Output allocator", nullptr, &hr);
    return own->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(allocator));
}

// Tries the peer's allocator first and one of our own second. Each must pass DecideBufferSize and
// then be accepted by the peer; on success the caller keeps the reference.
HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator)
{
    if (!pin)
        return VFW_E_NO_ALLOCATOR;
    *allocator = nullptr;
    ALLOCATOR_PROPERTIES request{};
    // The result is ignored because a peer may have no wishes; CBaseInputPin answers E_NOTIMPL.
    // The request then stays zero, and the alignment is raised to 1, meaning none.
    pin->GetAllocatorRequirements(&request);
    if (request.cbAlign == 0)
        request.cbAlign = 1;

    HRESULT hr = pin->GetAllocator(allocator);
    if (SUCCEEDED(hr)) {
        hr = DecideBufferSize(*allocator, &request);
        if (SUCCEEDED(hr)) {
            // FALSE tells the peer that the samples are not read-only.
            hr = pin->NotifyAllocator(*allocator, FALSE);
            if (SUCCEEDED(hr))
                return S_OK;
        }
    }
    // The first candidate must go before InitAllocator writes to the same pointer, or its
    // reference would leak.
    if (*allocator) {
        (*allocator)->Release();
        *allocator = nullptr;
    }
    hr = InitAllocator(allocator);
    if (SUCCEEDED(hr)) {
        hr = DecideBufferSize(*allocator, &request);
        if (SUCCEEDED(hr)) {
            hr = pin->NotifyAllocator(*allocator, FALSE);
            if (SUCCEEDED(hr))
                return S_OK;
        }
    }
    // Leaves null behind on failure, so m_pAllocator never holds a rejected allocator.
    if (*allocator) {
        (*allocator)->Release();
        *allocator = nullptr;
    }
    return hr;
}

// GetBuffer works only on a committed allocator, so this must come before the first
// GetDeliveryBuffer.
HRESULT CBaseOutputPin::Active()
{
    if (!m_pAllocator)
        return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Commit();
}

// Decommitting also makes a thread blocked in GetDeliveryBuffer return with an error.
HRESULT CBaseOutputPin::Inactive()
{
    m_bRunTimeError = false;
    if (!m_pAllocator)
        return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Decommit();
}

// Can block until a buffer is free, unless the flags ask it not to wait.
HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                          DWORD flags)
{
    if (!m_pAllocator)
        return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->GetBuffer(sample, start, stop, flags);
}

// Hands back the peer's own result. S_FALSE is no failure but means to stop sending, for example
// during a flush.
HRESULT CBaseOutputPin::Deliver(IMediaSample* sample)
{
    if (!m_pInputPin)
        return VFW_E_NOT_CONNECTED;
    return m_pInputPin->Receive(sample);
}

// Stream events go through the peer's IPin, while samples use IMemInputPin.
HRESULT CBaseOutputPin::DeliverEndOfStream()
{
    return m_Connected ? m_Connected->EndOfStream() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverBeginFlush()
{
    return m_Connected ? m_Connected->BeginFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverEndFlush()
{
    return m_Connected ? m_Connected->EndFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    return m_Connected ? m_Connected->NewSegment(start, stop, rate) : VFW_E_NOT_CONNECTED;
}

// --- CBaseInputPin -----------------------------------------------------------------------

CBaseInputPin::CBaseInputPin(LPCWSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* hr, LPCWSTR name)
    : CBasePin(objectName, filter, lock, hr, name, PINDIR_INPUT)
{
}

CBaseInputPin::~CBaseInputPin()
{
    if (m_pAllocator)
        m_pAllocator->Release();
}

HRESULT CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IMemInputPin)
        return GetInterface(static_cast<IMemInputPin*>(this), ppv);
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

// Creates an allocator on first use and keeps it, so repeated calls return the same one until
// another is set or the connection breaks. The caller gets its own reference.
HRESULT CBaseInputPin::GetAllocator(IMemAllocator** allocator)
{
    if (!allocator)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    if (!m_pAllocator) {
        HRESULT hr = S_OK;
        auto* own = new CMemAllocator(L"Input allocator", nullptr, &hr);
        own->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(&m_pAllocator));
    }
    *allocator = m_pAllocator;
    m_pAllocator->AddRef();
    return S_OK;
}

HRESULT CBaseInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly)
{
    if (!allocator)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    // The peer often passes back the allocator it got from GetAllocator. Taking the new reference
    // first keeps that object alive through the release below.
    allocator->AddRef();
    if (m_pAllocator)
        m_pAllocator->Release();
    m_pAllocator = allocator;
    m_bReadOnly = readOnly;
    return S_OK;
}

HRESULT CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*)
{
    return E_NOTIMPL;
}

HRESULT CBaseInputPin::BreakConnect()
{
    if (m_pAllocator) {
        m_pAllocator->Decommit();
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    return S_OK;
}

// Clears both flags, so the next start isn't held back by an old error or flush.
HRESULT CBaseInputPin::Inactive()
{
    m_bRunTimeError = false;
    m_bFlushing = FALSE;
    // Decommitting the shared allocator releases an upstream thread waiting for a buffer.
    return m_pAllocator ? m_pAllocator->Decommit() : VFW_E_NO_ALLOCATOR;
}

// The order sets which answer wins: stopped, then flushing, then an earlier run-time error.
// S_FALSE for flushing passes a SUCCEEDED test, so callers must compare with S_OK.
HRESULT CBaseInputPin::CheckStreaming()
{
    if (IsStopped())
        return VFW_E_WRONG_STATE;
    if (m_bFlushing)
        return S_FALSE;
    if (m_bRunTimeError)
        return VFW_E_RUNTIME_ERROR;
    return S_OK;
}

// Only checks and describes the sample; a derived pin handles the data after S_OK. m_SampleProps
// is overwritten by each sample.
HRESULT CBaseInputPin::Receive(IMediaSample* sample)
{
    if (!sample)
        return E_POINTER;
    HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;

    // The sample's properties, through IMediaSample2 when it has it.
    IMediaSample2* sample2 = nullptr;
    if (SUCCEEDED(sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&sample2)))) {
        hr = sample2->GetProperties(sizeof(m_SampleProps), reinterpret_cast<BYTE*>(&m_SampleProps));
        // Later code uses this pointer only as a flag for which branch ran, not to call through
        // it.
        sample2->Release();
        if (FAILED(hr))
            return hr;
    } else {
        // Builds the same properties from single calls on an older sample. VFW_S_NO_STOP_TIME
        // means that only the start is valid, so only that flag is set.
        std::memset(&m_SampleProps, 0, sizeof(m_SampleProps));
        m_SampleProps.cbData = sizeof(m_SampleProps);
        if (sample->GetTime(&m_SampleProps.tStart, &m_SampleProps.tStop) == S_OK)
            m_SampleProps.dwSampleFlags |= AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID;
        else if (sample->GetTime(&m_SampleProps.tStart, &m_SampleProps.tStop) == VFW_S_NO_STOP_TIME)
            m_SampleProps.dwSampleFlags |= AM_SAMPLE_TIMEVALID;
        if (sample->GetMediaType(&m_SampleProps.pMediaType) == S_OK)
            m_SampleProps.dwSampleFlags |= AM_SAMPLE_TYPECHANGED;
        if (sample->IsSyncPoint() == S_OK)
            m_SampleProps.dwSampleFlags |= AM_SAMPLE_SPLICEPOINT;
        if (sample->IsPreroll() == S_OK)
            m_SampleProps.dwSampleFlags |= AM_SAMPLE_PREROLL;
        if (sample->IsDiscontinuity() == S_OK)
            m_SampleProps.dwSampleFlags |= AM_SAMPLE_DATADISCONTINUITY;
        m_SampleProps.lActual = sample->GetActualDataLength();
        sample->GetPointer(&m_SampleProps.pbBuffer);
        m_SampleProps.cbBuffer = sample->GetSize();
    }

    if (m_SampleProps.dwSampleFlags & AM_SAMPLE_TYPECHANGED) {
        if (!m_SampleProps.pMediaType)
            return VFW_E_INVALIDMEDIATYPE;
        // Copied before the original is freed or dropped, since the checks below still need the
        // type.
        CMediaType type(*m_SampleProps.pMediaType);
        if (!sample2) // the copy GetMediaType made is ours
            DeleteMediaType(m_SampleProps.pMediaType);
        // Leaves no pointer to a type that may already be freed or belongs to the sample.
        m_SampleProps.pMediaType = nullptr;
        if (CheckMediaType(&type) != S_OK) {
            // From here CheckStreaming turns away further samples until a flush ends or the pin
            // goes inactive.
            m_bRunTimeError = true;
            m_pFilter->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
            return VFW_E_INVALIDMEDIATYPE;
        }
        hr = SetMediaType(&type);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

// Stops at the first sample that isn't taken with S_OK: if the third of five is refused, processed
// is 2 and its result is returned.
HRESULT CBaseInputPin::ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed)
{
    if (!samples || !processed)
        return E_POINTER;
    *processed = 0;
    HRESULT hr = S_OK;
    while (count-- > 0) {
        hr = Receive(samples[*processed]);
        if (hr != S_OK)
            break;
        ++*processed;
    }
    return hr;
}

HRESULT CBaseInputPin::ReceiveCanBlock()
{
    // Blocks when any output pin of the filter feeds a pin that may block.
    int outputs = 0;
    for (int i = 0; i < m_pFilter->GetPinCount(); ++i) {
        CBasePin* pin = m_pFilter->GetPin(i);
        PIN_DIRECTION direction;
        pin->QueryDirection(&direction);
        if (direction != PINDIR_OUTPUT)
            continue;
        ++outputs;
        IPin* connected = pin->GetConnected();
        if (!connected)
            continue;
        IMemInputPin* input = nullptr;
        if (SUCCEEDED(connected->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input)))) {
            HRESULT hr = input->ReceiveCanBlock();
            input->Release();
            // Only S_FALSE promises not to block; errors count as blocking too.
            if (hr != S_FALSE)
                return S_OK;
        } else {
            // Without IMemInputPin the peer can't be asked, so blocking is assumed.
            return S_OK;
        }
    }
    // A filter with no output pins consumes the data itself and may block. If it has outputs and
    // none can block, the answer is S_FALSE.
    return outputs == 0 ? S_OK : S_FALSE;
}

// Only raises the flag that CheckStreaming reads; it does not pass the flush downstream.
HRESULT CBaseInputPin::BeginFlush()
{
    CAutoLock lock(m_pLock);
    m_bFlushing = TRUE;
    return S_OK;
}

HRESULT CBaseInputPin::EndFlush()
{
    CAutoLock lock(m_pLock);
    m_bFlushing = FALSE;
    m_bRunTimeError = false;
    return S_OK;
}

// A sink given through SetSink has priority; otherwise the message goes to the connected upstream
// pin.
HRESULT CBaseInputPin::PassNotify(Quality& quality)
{
    if (m_pQSink)
        return m_pQSink->Notify(m_pFilter, quality);
    IQualityControl* upstream = nullptr;
    if (m_Connected && SUCCEEDED(m_Connected->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(&upstream)))) {
        HRESULT hr = upstream->Notify(m_pFilter, quality);
        upstream->Release();
        return hr;
    }
    return VFW_E_NOT_FOUND;
}
