/*
 * Packets handed to the filter are copied into samples from the pin's allocator and delivered
 * downstream before the call returns. The pin offers and accepts just the filter's own media type
 * and sizes its allocator request from the filter's buffer size, so both fields have to be set
 * before the pins connect. After that the caller drives the stream itself: new segment, packets,
 * end of stream.
 */
#include "testing/packet_source.h"

#include <cstring>

namespace test_dshow {

PacketSourcePin::PacketSourcePin(PacketSourceFilter* filter, HRESULT* hr)
    : CBaseOutputPin(L"Packet source pin", filter, &filter->m_lock, hr, L"Out"), m_source(filter)
{
}

HRESULT PacketSourcePin::CheckMediaType(const CMediaType* type)
{
    return *type == m_source->m_type ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT PacketSourcePin::GetMediaType(int position, CMediaType* type)
{
    if (position < 0)
        return E_INVALIDARG;
    // The filter's one type sits at position 0, so position 1 already ends the enumeration.
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    *type = m_source->m_type;
    return S_OK;
}

HRESULT PacketSourcePin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    request->cBuffers = 2;
    request->cbBuffer = m_source->m_bufferSize;
    request->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    return allocator->SetProperties(request, &actual);
}

PacketSourceFilter::PacketSourceFilter(const CMediaType& type, std::wstring fileName, REFCLSID clsid)
    : CBaseFilter(L"Packet source", nullptr, &m_lock, clsid), m_type(type), m_fileName(std::move(fileName))
{
    HRESULT hr = S_OK;
    m_pin = new PacketSourcePin(this, &hr);
}

PacketSourceFilter::~PacketSourceFilter()
{
    // The filter owns its pin; GetPin and OutputPin hand out plain pointers that end with the
    // filter.
    delete m_pin;
}

HRESULT PacketSourceFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IFileSourceFilter)
        return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

CBasePin* PacketSourceFilter::GetPin(int n)
{
    return n == 0 ? m_pin : nullptr;
}

HRESULT PacketSourceFilter::GetCurFile(LPWSTR* fileName, AM_MEDIA_TYPE* type)
{
    (void)type;
    if (!fileName)
        return E_POINTER;
    *fileName = static_cast<LPWSTR>(CoTaskMemAlloc((m_fileName.size() + 1) * sizeof(WCHAR)));
    if (!*fileName)
        return E_OUTOFMEMORY;
    // The extra character is the terminating null. The copy comes from CoTaskMemAlloc, so the
    // caller frees it with CoTaskMemFree; `type` is left untouched.
    std::wmemcpy(*fileName, m_fileName.c_str(), m_fileName.size() + 1);
    return S_OK;
}

HRESULT PacketSourceFilter::Push(const StreamPacket& packet, const CMediaType* carried)
{
    IMediaSample* sample = nullptr;
    HRESULT hr = m_pin->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr))
        return hr;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // The copy is limited to the sample's buffer, and a longer packet is cut to fit, so
    // m_bufferSize must cover the largest packet.
    const long size = std::min<long>(static_cast<long>(packet.data.size()), sample->GetSize());
    std::memcpy(data, packet.data.data(), static_cast<size_t>(size));
    sample->SetActualDataLength(size);
    // An untimed packet sets no times on its sample, rather than passing its zero defaults off as
    // real ones.
    if (packet.timed) {
        REFERENCE_TIME start = packet.start, stop = packet.stop;
        sample->SetTime(&start, &stop);
    }
    sample->SetSyncPoint(packet.key);
    if (carried) {
        CMediaType copy = *carried;
        sample->SetMediaType(&copy);
    }
    hr = m_pin->Deliver(sample);
    // This drops the reference taken by GetDeliveryBuffer, on failed delivery too; without it the
    // two-buffer allocator would run dry.
    sample->Release();
    return hr;
}

HRESULT PacketSourceFilter::NewSegment(REFERENCE_TIME start, double rate)
{
    // INT64_MAX leaves the segment open-ended, since the filter knows no duration.
    return m_pin->DeliverNewSegment(start, INT64_MAX, rate);
}

HRESULT PacketSourceFilter::EndOfStream()
{
    return m_pin->DeliverEndOfStream();
}

} // namespace test_dshow
