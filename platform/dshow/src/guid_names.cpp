/*
 * Turns a GUID into the name of a constant that holds it, covering interface and class ids, time
 * formats, media types, subtypes and format types. A constant table pairs the address of each
 * listed GUID with its spelling, and the global GuidNames object exposes the lookup through its
 * subscript operator. A lookup walks the table from the top, compares by value and returns the
 * text of the first match, or a fixed fallback string when no row matches. Lookups change nothing,
 * so the answer depends only on the GUID passed in and on the row order.
 */
#include "dshow/guid_names.h"

#include "com/dispatch.h"
#include "com/moniker.h"
#include "com/property_bag.h"
#include "com/unknwn.h"
#include "dshow/async_io.h"
#include "dshow/clock.h"
#include "dshow/filter_mapper.h"
#include "dshow/filters.h"
#include "dshow/formats.h"
#include "dshow/graph.h"
#include "dshow/media_types.h"
#include "dshow/samples.h"
#include "dshow/stock_classes.h"

namespace {

// One row of the lookup table. Both members are plain pointers to objects that outlive the table,
// so a row owns nothing and needs no cleanup. A new row must spell the same identifier twice, once
// as an address and once as text, because the compiler does not check that the two agree.
struct NamedGuid {
    // Points at the constant instead of copying its sixteen bytes, so the value is read when a
    // lookup runs, not when the table is built. It must not be null, since the lookup dereferences
    // it without a test.
    const GUID* guid;
    // A string literal, handed to callers as it is; it stays valid for the whole run of the
    // program and must not be freed or written to.
    const char* name;
};

// Generated from the identifiers the headers define; the first of equal values names it.
const NamedGuid kNames[] = {
    {&IID_IAsyncReader, "IID_IAsyncReader"},
    {&IID_IFileSourceFilter, "IID_IFileSourceFilter"},
    {&IID_IReferenceClock, "IID_IReferenceClock"},
    {&CLSID_SystemClock, "CLSID_SystemClock"},
    {&CLSID_FilterMapper2, "CLSID_FilterMapper2"},
    {&IID_IFilterMapper2, "IID_IFilterMapper2"},
    {&IID_IAMFilterData, "IID_IAMFilterData"},
    {&CLSID_SystemDeviceEnum, "CLSID_SystemDeviceEnum"},
    {&IID_ICreateDevEnum, "IID_ICreateDevEnum"},
    {&CLSID_LegacyAmFilterCategory, "CLSID_LegacyAmFilterCategory"},
    {&CLSID_AudioRendererCategory, "CLSID_AudioRendererCategory"},
    {&CLSID_VideoInputDeviceCategory, "CLSID_VideoInputDeviceCategory"},
    {&IID_IMediaFilter, "IID_IMediaFilter"},
    {&IID_IBaseFilter, "IID_IBaseFilter"},
    {&IID_IPin, "IID_IPin"},
    {&IID_IEnumPins, "IID_IEnumPins"},
    {&IID_IEnumFilters, "IID_IEnumFilters"},
    {&IID_IEnumMediaTypes, "IID_IEnumMediaTypes"},
    {&IID_IFilterGraph, "IID_IFilterGraph"},
    {&KSDATAFORMAT_SUBTYPE_PCM, "KSDATAFORMAT_SUBTYPE_PCM"},
    {&KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, "KSDATAFORMAT_SUBTYPE_IEEE_FLOAT"},
    {&IID_IGraphBuilder, "IID_IGraphBuilder"},
    {&IID_IFilterGraph2, "IID_IFilterGraph2"},
    {&IID_IMediaControl, "IID_IMediaControl"},
    {&IID_IMediaEvent, "IID_IMediaEvent"},
    {&IID_IMediaEventEx, "IID_IMediaEventEx"},
    {&IID_IMediaEventSink, "IID_IMediaEventSink"},
    {&IID_IMediaSeeking, "IID_IMediaSeeking"},
    {&IID_IMediaPosition, "IID_IMediaPosition"},
    {&IID_IBasicAudio, "IID_IBasicAudio"},
    {&IID_IQualityControl, "IID_IQualityControl"},
    {&IID_IGraphConfig, "IID_IGraphConfig"},
    {&IID_IAMFilterMiscFlags, "IID_IAMFilterMiscFlags"},
    {&CLSID_FilterGraph, "CLSID_FilterGraph"},
    {&CLSID_FilterGraphNoThread, "CLSID_FilterGraphNoThread"},
    {&TIME_FORMAT_NONE, "TIME_FORMAT_NONE"},
    {&TIME_FORMAT_FRAME, "TIME_FORMAT_FRAME"},
    {&TIME_FORMAT_BYTE, "TIME_FORMAT_BYTE"},
    {&TIME_FORMAT_SAMPLE, "TIME_FORMAT_SAMPLE"},
    {&TIME_FORMAT_FIELD, "TIME_FORMAT_FIELD"},
    {&TIME_FORMAT_MEDIA_TIME, "TIME_FORMAT_MEDIA_TIME"},
    {&MEDIATYPE_Video, "MEDIATYPE_Video"},
    {&MEDIATYPE_Audio, "MEDIATYPE_Audio"},
    {&MEDIATYPE_Text, "MEDIATYPE_Text"},
    {&MEDIATYPE_Midi, "MEDIATYPE_Midi"},
    {&MEDIATYPE_Stream, "MEDIATYPE_Stream"},
    {&MEDIATYPE_Interleaved, "MEDIATYPE_Interleaved"},
    {&MEDIATYPE_File, "MEDIATYPE_File"},
    {&MEDIATYPE_ScriptCommand, "MEDIATYPE_ScriptCommand"},
    {&MEDIATYPE_AUXLine21Data, "MEDIATYPE_AUXLine21Data"},
    {&MEDIATYPE_Subtitle, "MEDIATYPE_Subtitle"},
    {&MEDIATYPE_MPEG2_PES, "MEDIATYPE_MPEG2_PES"},
    {&MEDIATYPE_MPEG2_PACK, "MEDIATYPE_MPEG2_PACK"},
    {&MEDIATYPE_DVD_ENCRYPTED_PACK, "MEDIATYPE_DVD_ENCRYPTED_PACK"},
    {&MEDIASUBTYPE_None, "MEDIASUBTYPE_None"},
    {&MEDIASUBTYPE_PCM, "MEDIASUBTYPE_PCM"},
    {&MEDIASUBTYPE_IEEE_FLOAT, "MEDIASUBTYPE_IEEE_FLOAT"},
    {&MEDIASUBTYPE_DOLBY_AC3_SPDIF, "MEDIASUBTYPE_DOLBY_AC3_SPDIF"},
    {&MEDIASUBTYPE_RGB24, "MEDIASUBTYPE_RGB24"},
    {&MEDIASUBTYPE_RGB32, "MEDIASUBTYPE_RGB32"},
    {&MEDIASUBTYPE_ARGB32, "MEDIASUBTYPE_ARGB32"},
    {&MEDIASUBTYPE_RGB565, "MEDIASUBTYPE_RGB565"},
    {&MEDIASUBTYPE_RGB555, "MEDIASUBTYPE_RGB555"},
    {&MEDIASUBTYPE_YUY2, "MEDIASUBTYPE_YUY2"},
    {&MEDIASUBTYPE_UYVY, "MEDIASUBTYPE_UYVY"},
    {&MEDIASUBTYPE_YV12, "MEDIASUBTYPE_YV12"},
    {&MEDIASUBTYPE_I420, "MEDIASUBTYPE_I420"},
    {&MEDIASUBTYPE_IYUV, "MEDIASUBTYPE_IYUV"},
    {&MEDIASUBTYPE_NV12, "MEDIASUBTYPE_NV12"},
    {&MEDIASUBTYPE_P010, "MEDIASUBTYPE_P010"},
    {&MEDIASUBTYPE_AYUV, "MEDIASUBTYPE_AYUV"},
    {&MEDIASUBTYPE_Avi, "MEDIASUBTYPE_Avi"},
    {&MEDIASUBTYPE_Asf, "MEDIASUBTYPE_Asf"},
    {&MEDIASUBTYPE_MPEG1System, "MEDIASUBTYPE_MPEG1System"},
    {&MEDIASUBTYPE_MPEG1Video, "MEDIASUBTYPE_MPEG1Video"},
    {&MEDIASUBTYPE_MPEG1Payload, "MEDIASUBTYPE_MPEG1Payload"},
    {&MEDIASUBTYPE_MPEG1Packet, "MEDIASUBTYPE_MPEG1Packet"},
    {&MEDIASUBTYPE_MPEG1AudioPayload, "MEDIASUBTYPE_MPEG1AudioPayload"},
    {&MEDIASUBTYPE_MPEG2_VIDEO, "MEDIASUBTYPE_MPEG2_VIDEO"},
    {&MEDIASUBTYPE_MPEG2_AUDIO, "MEDIASUBTYPE_MPEG2_AUDIO"},
    {&MEDIASUBTYPE_MPEG2_PROGRAM, "MEDIASUBTYPE_MPEG2_PROGRAM"},
    {&MEDIASUBTYPE_MPEG2_TRANSPORT, "MEDIASUBTYPE_MPEG2_TRANSPORT"},
    {&MEDIASUBTYPE_DOLBY_AC3, "MEDIASUBTYPE_DOLBY_AC3"},
    {&MEDIASUBTYPE_DVD_LPCM_AUDIO, "MEDIASUBTYPE_DVD_LPCM_AUDIO"},
    {&MEDIASUBTYPE_DVD_SUBPICTURE, "MEDIASUBTYPE_DVD_SUBPICTURE"},
    {&MEDIASUBTYPE_H264, "MEDIASUBTYPE_H264"},
    {&MEDIASUBTYPE_AVC1, "MEDIASUBTYPE_AVC1"},
    {&FORMAT_None, "FORMAT_None"},
    {&FORMAT_VideoInfo, "FORMAT_VideoInfo"},
    {&FORMAT_VideoInfo2, "FORMAT_VideoInfo2"},
    {&FORMAT_WaveFormatEx, "FORMAT_WaveFormatEx"},
    {&FORMAT_MPEGVideo, "FORMAT_MPEGVideo"},
    {&FORMAT_MPEGStreams, "FORMAT_MPEGStreams"},
    {&FORMAT_DvInfo, "FORMAT_DvInfo"},
    {&FORMAT_MPEG2Video, "FORMAT_MPEG2Video"},
    {&FORMAT_MPEG2_VIDEO, "FORMAT_MPEG2_VIDEO"},
    {&IID_IMediaSample, "IID_IMediaSample"},
    {&IID_IMediaSample2, "IID_IMediaSample2"},
    {&IID_IMemAllocator, "IID_IMemAllocator"},
    {&IID_IMemInputPin, "IID_IMemInputPin"},
    {&CLSID_MemoryAllocator, "CLSID_MemoryAllocator"},
    {&CLSID_NullRenderer, "CLSID_NullRenderer"},
    {&CLSID_AsyncReader, "CLSID_AsyncReader"},
    {&IID_IUnknown, "IID_IUnknown"},
    {&IID_IClassFactory, "IID_IClassFactory"},
    {&IID_IPersist, "IID_IPersist"},
    {&IID_IDispatch, "IID_IDispatch"},
    {&IID_IPropertyBag, "IID_IPropertyBag"},
    {&IID_IPropertyBag2, "IID_IPropertyBag2"},
    {&IID_IErrorLog, "IID_IErrorLog"},
    {&IID_IPersistStream, "IID_IPersistStream"},
    {&IID_IMoniker, "IID_IMoniker"},
    {&IID_IBindCtx, "IID_IBindCtx"},
    {&IID_IEnumMoniker, "IID_IEnumMoniker"},
    {&IID_IRunningObjectTable, "IID_IRunningObjectTable"},
};

} // namespace

// The instance that callers index, as in GuidNames[MEDIATYPE_Video], which yields
// "MEDIATYPE_Video". The lookup reads nothing from the object itself, only the table above.
CGuidNameList GuidNames;

// Takes any GUID and hands back a string that is never null, so the result can go straight into a
// log or format call. The caller does not own the text.
const char* CGuidNameList::operator[](const GUID& guid) const
{
    // Row order decides between constants with equal values. In the Windows SDK,
    // KSDATAFORMAT_SUBTYPE_PCM and MEDIASUBTYPE_PCM are the same GUID; with those values, looking
    // up either one stops at the KSDATAFORMAT row, which comes earlier. Moving rows can therefore
    // change the reported name. The scan is linear: IID_IAsyncReader is found on the first
    // comparison, while an unlisted GUID is compared with every row.
    for (const NamedGuid& entry : kNames)
        if (*entry.guid == guid)
            return entry.name;
    // A GUID without a row is not an error. Callers that must tell this case apart have to compare
    // the text, as there is no separate status.
    return "Unknown GUID Name";
}
