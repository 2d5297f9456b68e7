/*
 * Each sample that the base pin accepts becomes a picture record, described by the pin's media
 * type at that moment and appended to the filter's list. A connected upstream pin may change that
 * type through ReceiveConnection, which affects the samples after it. The list and the two event
 * counters are shared with the reading methods under m_lock, apart from the filter lock that
 * guards connection state.
 */
#include "testing/video_sink.h"

#include "dshow/formats.h"

#include <cstring>

namespace test_dshow {

VideoSinkPin::VideoSinkPin(VideoSinkFilter* filter, HRESULT* hr)
    : CBaseInputPin(L"Video sink pin", filter, &filter->m_filterLock, hr, L"In"), m_sink(filter)
{
}

HRESULT VideoSinkPin::CheckMediaType(const CMediaType* type)
{
    const GUID& format = m_sink->m_videoInfo2 ? FORMAT_VideoInfo2 : FORMAT_VideoInfo;
    return *type->Type() == MEDIATYPE_Video && *type->Subtype() == m_sink->m_subtype && *type->FormatType() == format &&
                   VideoBitmapHeader(*type)
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT VideoSinkPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type)
{
    if (!connector || !type)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    // A first connection takes the base class path; what follows handles a type change on a live
    // connection.
    if (!IsConnected())
        return CBaseInputPin::ReceiveConnection(connector, type);
    CMediaType mt(*type);
    // Only the pin already connected may change the type, and the new type must pass the same
    // check as the first.
    if (m_sink->m_refuseReconnection || connector != GetConnected() || CheckMediaType(&mt) != S_OK)
        return VFW_E_TYPE_NOT_ACCEPTED;
    SetMediaType(&mt);
    std::lock_guard guard(m_sink->m_lock);
    ++m_sink->m_reconnections;
    return S_OK;
}

HRESULT VideoSinkPin::Receive(IMediaSample* sample)
{
    HRESULT hr = CBaseInputPin::Receive(sample);
    // S_FALSE, the base class's answer during a flush, also ends here, so such samples leave no
    // record.
    if (hr != S_OK)
        return hr;
    SunkPicture picture;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const long length = sample->GetActualDataLength();
    if (data && length > 0 && m_sink->m_keepData)
        picture.data.assign(data, data + length);
    // Only S_OK means both times are set; a sample with a start but no stop counts as untimed.
    picture.timed = sample->GetTime(&picture.start, &picture.stop) == S_OK;
    // The base Receive filled these properties, so it has to run first.
    picture.typeFlags = SampleProps()->dwTypeSpecificFlags;
    if (const BITMAPINFOHEADER* header = VideoBitmapHeader(m_mt)) {
        picture.width = header->biWidth;
        picture.pitch = header->biWidth;
        picture.height = header->biHeight;
    }
    // In a VideoInfo block the source rectangle can be narrower than the row: biWidth 1952 with
    // right 1920 gives width 1920 and pitch 1952. An empty rectangle keeps biWidth.
    if (auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(FormatBlockIf(m_mt, FORMAT_VideoInfo, sizeof(VIDEOINFOHEADER))))
        if (vih->rcSource.right > 0)
            picture.width = vih->rcSource.right;
    picture.subtype = m_mt.subtype;
    std::lock_guard guard(m_sink->m_lock);
    // The record is built before the lock is taken, so readers wait only for the move.
    m_sink->m_pictures.push_back(std::move(picture));
    return S_OK;
}

HRESULT VideoSinkPin::EndOfStream()
{
    std::lock_guard guard(m_sink->m_lock);
    ++m_sink->m_endOfStreams;
    return S_OK;
}

VideoSinkFilter::VideoSinkFilter(const GUID& subtype, bool videoInfo2, REFCLSID clsid)
    : CBaseFilter(L"Video sink", nullptr, &m_filterLock, clsid), m_subtype(subtype), m_videoInfo2(videoInfo2)
{
    HRESULT hr = S_OK;
    m_pin = new VideoSinkPin(this, &hr);
}

VideoSinkFilter::~VideoSinkFilter()
{
    delete m_pin;
}

CBasePin* VideoSinkFilter::GetPin(int n)
{
    return n == 0 ? m_pin : nullptr;
}

std::vector<SunkPicture> VideoSinkFilter::Pictures()
{
    std::lock_guard guard(m_lock);
    // Returns a copy made under the lock, so the caller can read it while more samples arrive.
    return m_pictures;
}

size_t VideoSinkFilter::PictureCount()
{
    std::lock_guard guard(m_lock);
    return m_pictures.size();
}

int VideoSinkFilter::Reconnections()
{
    std::lock_guard guard(m_lock);
    return m_reconnections;
}

int VideoSinkFilter::EndOfStreams()
{
    std::lock_guard guard(m_lock);
    return m_endOfStreams;
}

} // namespace test_dshow
