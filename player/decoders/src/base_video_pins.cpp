/*
 * Lets a connected video pin change its type without being disconnected. The input pin's
 * ReceiveConnection resizes its own allocator, leaves the new type with it through NotifyMediaType
 * and then sets the type on the pin. The allocator attaches that type to the next buffer it gives
 * out, so the change travels in step with the samples. On the output side, a type proposed while
 * connected must first pass the filter's CheckReconnectType.
 */
#include "decoders/base_video_filter.h"

#include "api/dshow_util.h"

CBaseVideoInputAllocator::CBaseVideoInputAllocator(HRESULT* hr)
    : CMemAllocator(L"CBaseVideoInputAllocator", nullptr, hr)
{
}

void CBaseVideoInputAllocator::NotifyMediaType(const CMediaType& type)
{
    CAutoLock lock(&m_typeLock);
    m_pendingType = type;
}

HRESULT CBaseVideoInputAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                            DWORD flags)
{
    if (!m_bCommitted)
        return VFW_E_NOT_COMMITTED;
    HRESULT hr = CMemAllocator::GetBuffer(sample, start, stop, flags);
    if (SUCCEEDED(hr)) {
        // Taken only after the base call, which can block until a buffer is free; holding it
        // earlier would stall NotifyMediaType meanwhile.
        CAutoLock lock(&m_typeLock);
        if (m_pendingType.majortype != GUID_NULL) {
            (*sample)->SetMediaType(&m_pendingType);
            // Clearing the pending type makes it go out on one sample only.
            m_pendingType.ResetFormatBuffer();
            m_pendingType.InitMediaType();
        }
    }
    return hr;
}

CBaseVideoInputPin::CBaseVideoInputPin(LPCWSTR objectName, CBaseVideoFilter* filter, HRESULT* hr, LPCWSTR name)
    : CTransformInputPin(objectName, filter, hr, name)
{
}

CBaseVideoInputPin::~CBaseVideoInputPin()
{
    if (m_pVideoAllocator)
        m_pVideoAllocator->Release();
}

// The allocator is created on first use. The pin holds one reference until its destructor, and the
// caller receives another to release.
HRESULT CBaseVideoInputPin::GetAllocator(IMemAllocator** allocator)
{
    if (!allocator)
        return E_POINTER;
    if (!m_pVideoAllocator) {
        HRESULT hr = S_OK;
        m_pVideoAllocator = new (std::nothrow) CBaseVideoInputAllocator(&hr);
        if (!m_pVideoAllocator)
            return E_OUTOFMEMORY;
        m_pVideoAllocator->AddRef();
    }
    *allocator = m_pVideoAllocator;
    m_pVideoAllocator->AddRef();
    return S_OK;
}

HRESULT CBaseVideoInputPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type)
{
    if (!connector || !type)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    // A first connection takes the normal path; the rest handles a new type on a live connection.
    if (!m_Connected)
        return CTransformInputPin::ReceiveConnection(connector, type);

    CMediaType mt(*type);
    if (CheckMediaType(&mt) != S_OK)
        return VFW_E_TYPE_NOT_ACCEPTED;
    IMemAllocator* allocator = nullptr;
    if (FAILED(GetAllocator(&allocator)))
        return E_FAIL;
    ALLOCATOR_PROPERTIES properties{}, actual{};
    BITMAPINFOHEADER header{};
    GetBitmapInfoHeader(&mt, &header);
    bool ok = SUCCEEDED(allocator->Decommit()) && SUCCEEDED(allocator->GetProperties(&properties));
    // A type without an image size keeps the previous buffer size.
    if (ok && header.biSizeImage)
        properties.cbBuffer = static_cast<LONG>(header.biSizeImage);
    ok = ok && SUCCEEDED(allocator->SetProperties(&properties, &actual)) && SUCCEEDED(allocator->Commit()) &&
         actual.cbBuffer == properties.cbBuffer;
    allocator->Release();
    if (!ok)
        return E_FAIL;
    m_pVideoAllocator->NotifyMediaType(mt);
    return SUCCEEDED(SetMediaType(&mt)) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

CBaseVideoOutputPin::CBaseVideoOutputPin(LPCWSTR objectName, CBaseVideoFilter* filter, HRESULT* hr, LPCWSTR name)
    : CTransformOutputPin(objectName, filter, hr, name), m_pVideoFilter(filter)
{
}

HRESULT CBaseVideoOutputPin::CheckMediaType(const CMediaType* type)
{
    if (IsConnected()) {
        HRESULT hr = m_pVideoFilter->CheckReconnectType(type);
        if (FAILED(hr))
            return hr;
    }
    return CTransformOutputPin::CheckMediaType(type);
}
