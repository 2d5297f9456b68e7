/*
 * Negotiates picture formats for a video transform filter and supplies output buffers that fit the
 * current picture. CheckInputType and CheckTransform decide which subtypes may meet, and
 * GetMediaType builds output proposals from a format table. SetMediaType keeps the input picture
 * in m_inputPicture and the picture to be output in m_currentPicture. While streaming, Receive
 * calls Transform, and AcquireOutputSample runs RenegotiateOutput before it takes a buffer, so
 * that downstream agrees to a new size first. m_announcedPicture remembers what downstream has
 * been told, and m_typeToCarry marks that the next sample must carry the type.
 */
#include "decoders/base_video_filter.h"

#include "api/dshow_util.h"
#include "decoders/decoder_filters.h"

#include <cstdlib>
#include <cstring>

namespace {

bool IsOneOf(const GUID& subtype, std::initializer_list<const GUID*> list)
{
    for (const GUID* g : list)
        if (subtype == *g)
            return true;
    return false;
}

// The first 48 bytes (rectangles, bit rates, frame duration) lay out alike in every video
// format block.
struct VideoFormatPrefix {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
};
// 16 + 16 + 4 + 4 + 8 bytes. Padding would shift AvgTimePerFrame when GetMediaType copies it
// between blocks of different format types.
static_assert(sizeof(VideoFormatPrefix) == 48);

bool IsVideoFormat(const GUID& formatType)
{
    return formatType == FORMAT_VideoInfo || formatType == FORMAT_VideoInfo2 || formatType == FORMAT_MPEGVideo ||
           formatType == FORMAT_MPEG2Video;
}

// Returns a pointer into the type's own format block, so a write through it changes the type
// itself. The length tests keep a short block from being read past its end, and other format types
// give null.
BITMAPINFOHEADER* OwnBitmapHeader(CMediaType& type)
{
    if (*type.FormatType() == FORMAT_VideoInfo && type.FormatLength() >= sizeof(VIDEOINFOHEADER))
        return &reinterpret_cast<VIDEOINFOHEADER*>(type.Format())->bmiHeader;
    if (*type.FormatType() == FORMAT_VideoInfo2 && type.FormatLength() >= sizeof(VIDEOINFOHEADER2))
        return &reinterpret_cast<VIDEOINFOHEADER2*>(type.Format())->bmiHeader;
    return nullptr;
}

} // namespace

// Row order is the order of preference, since GetMediaType walks the table from index 0. A row
// holds subtype, planes, bits per pixel and compression; the RGB subtypes appear first with BI_RGB
// and again with BI_BITFIELDS. ListOutputFormats repeats the length 14, so both numbers must
// change together.
const VideoOutputFormat VideoOutputFormats[14] = {
    {&MEDIASUBTYPE_YV12, 3, 12, MAKEFOURCC('Y', 'V', '1', '2')},
    {&MEDIASUBTYPE_I420, 3, 12, MAKEFOURCC('I', '4', '2', '0')},
    {&MEDIASUBTYPE_IYUV, 3, 12, MAKEFOURCC('I', 'Y', 'U', 'V')},
    {&MEDIASUBTYPE_YUY2, 1, 16, MAKEFOURCC('Y', 'U', 'Y', '2')},
    {&MEDIASUBTYPE_ARGB32, 1, 32, BI_RGB},
    {&MEDIASUBTYPE_RGB32, 1, 32, BI_RGB},
    {&MEDIASUBTYPE_RGB24, 1, 24, BI_RGB},
    {&MEDIASUBTYPE_RGB565, 1, 16, BI_RGB},
    {&MEDIASUBTYPE_RGB555, 1, 16, BI_RGB},
    {&MEDIASUBTYPE_ARGB32, 1, 32, BI_BITFIELDS},
    {&MEDIASUBTYPE_RGB32, 1, 32, BI_BITFIELDS},
    {&MEDIASUBTYPE_RGB24, 1, 24, BI_BITFIELDS},
    {&MEDIASUBTYPE_RGB565, 1, 16, BI_BITFIELDS},
    {&MEDIASUBTYPE_RGB555, 1, 16, BI_BITFIELDS},
};

CBaseVideoFilter::CBaseVideoFilter(LPCWSTR name, IUnknown* outer, HRESULT* hr, REFCLSID clsid, long outputBuffers)
    : CTransformFilter(name, outer, clsid), m_outputBuffers(outputBuffers)
{
    HRESULT result = S_OK;
    m_pInput = new (std::nothrow) CBaseVideoInputPin(L"CBaseVideoInputPin", this, &result, L"Video");
    if (m_pInput)
        m_pOutput = new (std::nothrow) CBaseVideoOutputPin(L"CBaseVideoOutputPin", this, &result, L"Output");
    // The output pin is only tried once the input pin exists, so at this point the input pin is
    // the only one that can need deleting.
    if (!m_pInput || !m_pOutput) {
        delete m_pInput;
        m_pInput = nullptr;
        result = E_OUTOFMEMORY;
    }
    if (hr)
        *hr = result;
}

CBaseVideoFilter::~CBaseVideoFilter() = default;

CBasePin* CBaseVideoFilter::GetPin(int n)
{
    if (n == 0)
        return m_pInput;
    if (n == 1)
        return m_pOutput;
    return nullptr;
}

// Takes ownership of the pin and destroys the previous one. RenegotiateOutput casts the output pin
// to CBaseVideoOutputPin, so a replacement has to be of that class or derived from it.
void CBaseVideoFilter::ReplaceOutputPin(CTransformOutputPin* pin)
{
    delete m_pOutput;
    m_pOutput = pin;
}

// The header starts zeroed and the tests short-circuit, so it is read only for a video type with a
// listed subtype and format. A positive biHeight is required, which turns away top-down RGB
// pictures and empty ones.
HRESULT CBaseVideoFilter::CheckInputType(const CMediaType* type)
{
    BITMAPINFOHEADER header{};
    bool accepted = *type->Type() == MEDIATYPE_Video &&
                    IsOneOf(*type->Subtype(), {&MEDIASUBTYPE_YV12, &MEDIASUBTYPE_I420, &MEDIASUBTYPE_IYUV,
                                               &MEDIASUBTYPE_YUY2, &MEDIASUBTYPE_ARGB32, &MEDIASUBTYPE_RGB32,
                                               &MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB565}) &&
                    (*type->FormatType() == FORMAT_VideoInfo || *type->FormatType() == FORMAT_VideoInfo2) &&
                    GetBitmapInfoHeader(type, &header) && header.biHeight > 0;
    return accepted ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Conversions run one way: planar 4:2:0 may become planar, YUY2 or RGB, YUY2 may stay or become
// RGB, and RGB may only become RGB. For example, YV12 to YUY2 passes but RGB32 to YUY2 is refused.
HRESULT CBaseVideoFilter::CheckTransform(const CMediaType* in, const CMediaType* out)
{
    if (FAILED(CheckInputType(in)) || *out->Type() != MEDIATYPE_Video)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const GUID& from = *in->Subtype();
    const GUID& to = *out->Subtype();
    const std::initializer_list<const GUID*> rgb = {&MEDIASUBTYPE_ARGB32, &MEDIASUBTYPE_RGB32, &MEDIASUBTYPE_RGB24,
                                                    &MEDIASUBTYPE_RGB565};
    if (IsOneOf(from, {&MEDIASUBTYPE_YV12, &MEDIASUBTYPE_I420, &MEDIASUBTYPE_IYUV}))
        return IsOneOf(to, {&MEDIASUBTYPE_YV12, &MEDIASUBTYPE_I420, &MEDIASUBTYPE_IYUV, &MEDIASUBTYPE_YUY2}) ||
                       IsOneOf(to, rgb)
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    if (from == MEDIASUBTYPE_YUY2)
        return to == MEDIASUBTYPE_YUY2 || IsOneOf(to, rgb) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    if (IsOneOf(from, rgb))
        return IsOneOf(to, rgb) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    // The eight subtypes of this class's CheckInputType are all handled above, so this is reached
    // only when an override accepts a further input subtype. Such a class must do its own check of
    // the output.
    return S_OK;
}

// Sizes the buffers from the type already set on the output pin, so the output type must be agreed
// before this runs.
HRESULT CBaseVideoFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    if (!m_pInput->IsConnected())
        return E_UNEXPECTED;
    BITMAPINFOHEADER header{};
    GetBitmapInfoHeader(&m_pOutput->CurrentMediaType(), &header);
    return RequestBuffers(allocator, request, m_outputBuffers, static_cast<LONG>(header.biSizeImage));
}

HRESULT CBaseVideoFilter::RequestBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request, long count, LONG size)
{
    request->cBuffers = count;
    request->cbBuffer = size;
    request->cbAlign = 1;
    request->cbPrefix = 0;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr))
        return hr;
    // An allocator may succeed and still grant less than was asked, so the granted count and size
    // are compared with the request.
    return actual.cBuffers < request->cBuffers || actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

// Climbs from filter to filter through the first input pin of each. The step comes before the
// test, so this filter itself is not compared, and the walk ends when nothing is connected
// upstream.
bool CBaseVideoFilter::DvdNavigatorUpstream()
{
    IBaseFilter* filter = this;
    while ((filter = GetUpstreamFilter(filter, GetFirstPin(filter, PINDIR_INPUT))) != nullptr)
        if (GetFilterClsid(filter) == CLSID_DVDNavigator)
            return true;
    return false;
}

void CBaseVideoFilter::ListOutputFormats(int& count, const VideoOutputFormat*& formats)
{
    count = 14;
    formats = VideoOutputFormats;
}

// Each table row yields two proposals: an even position gives VIDEOINFOHEADER2 and the odd one
// after it VIDEOINFOHEADER. Position 5 is thus row 2, IYUV, with VIDEOINFOHEADER. Fourteen rows
// make positions 0 to 27 valid.
HRESULT CBaseVideoFilter::GetMediaType(int position, CMediaType* type)
{
    if (!m_pInput->IsConnected())
        return E_UNEXPECTED;
    const CMediaType& input = m_pInput->CurrentMediaType();
    // Doubling leaves only even positions, so just VIDEOINFOHEADER2 is offered and its aspect and
    // interlace fields are kept. Position 3 becomes 6, which is row 3, YUY2, and the list ends
    // after 14 proposals.
    if (DvdNavigatorUpstream() || *input.FormatType() == FORMAT_VideoInfo2)
        position *= 2;
    int count = 0;
    const VideoOutputFormat* formats = nullptr;
    ListOutputFormats(count, formats);
    if (position < 0)
        return E_INVALIDARG;
    if (position >= 2 * count)
        return VFW_S_NO_MORE_ITEMS;
    const VideoOutputFormat& format = formats[position / 2];

    type->ResetFormatBuffer(); // a type handed in again keeps no block of the last proposal
    type->InitMediaType();
    type->SetType(&MEDIATYPE_Video);
    type->SetSubtype(format.subtype);
    // Starts from the untouched input picture, not m_currentPicture, because QueryOutputSize has
    // already been applied to that one and would be applied twice.
    int width = m_inputPicture.width, height = m_inputPicture.height;
    int aspectX = m_inputPicture.aspectX, aspectY = m_inputPicture.aspectY;
    int realWidth = -1, realHeight = -1, keepRects = 0;
    QueryOutputSize(width, height, aspectX, aspectY, realWidth, realHeight, keepRects);

    BITMAPINFOHEADER header{};
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = format.planes;
    header.biBitCount = format.bitCount;
    header.biCompression = format.compression;
    // A 720x480 picture at 12 bits per pixel gives 720 * 480 * 12 / 8 = 518400 bytes.
    header.biSizeImage = static_cast<DWORD>(width * height * format.bitCount / 8);

    if (position & 1) {
        type->SetFormatType(&FORMAT_VideoInfo);
        auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(type->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
        if (!vih)
            return E_OUTOFMEMORY;
        vih->bmiHeader = header;
        // VIDEOINFOHEADER has no aspect fields, so the display aspect is expressed as pixel
        // densities. For 720x576 shown at 4:3 this gives 2160 across and 2304 down, a pixel shape
        // of 2304:2160, or 16:15.
        vih->bmiHeader.biXPelsPerMeter = width * aspectY;
        vih->bmiHeader.biYPelsPerMeter = height * aspectX;
    } else {
        type->SetFormatType(&FORMAT_VideoInfo2);
        auto* vih = reinterpret_cast<VIDEOINFOHEADER2*>(type->AllocFormatBuffer(sizeof(VIDEOINFOHEADER2)));
        if (!vih)
            return E_OUTOFMEMORY;
        vih->bmiHeader = header;
        vih->dwPictAspectRatioX = aspectX;
        vih->dwPictAspectRatioY = aspectY;
        if (IsInterlacedSource())
            vih->dwInterlaceFlags = AMINTERLACE_IsInterlaced | 0x80; // bob or weave
    }
    type->SetSampleSize(header.biSizeImage);
    type->SetTemporalCompression(FALSE);

    // Bit rates and frame duration can be copied from MPEG blocks as well, since the prefix is the
    // same there. A block shorter than the prefix is treated as having none.
    const bool inputHasPrefix = IsVideoFormat(*input.FormatType()) && input.FormatLength() >= sizeof(VideoFormatPrefix);
    auto* out = reinterpret_cast<VideoFormatPrefix*>(type->Format());
    const auto* in = inputHasPrefix ? reinterpret_cast<const VideoFormatPrefix*>(input.Format()) : nullptr;
    if (in) {
        out->dwBitRate = in->dwBitRate;
        out->dwBitErrorRate = in->dwBitErrorRate;
        out->AvgTimePerFrame = in->AvgTimePerFrame;
    }

    ApplyVideoFormatTemplate(type);
    // The pointer is fetched again in case the template call replaced the format block.
    out = reinterpret_cast<VideoFormatPrefix*>(type->Format());

    if (!keepRects) {
        // A source rectangle with a zero right or bottom edge counts as unset, and the full input
        // picture is used in its place.
        if (in && in->rcSource.right && in->rcSource.bottom) {
            out->rcSource = in->rcSource;
            out->rcTarget = in->rcTarget;
        } else {
            out->rcSource = out->rcTarget = RECT{0, 0, m_inputPicture.width, m_inputPicture.height};
        }
        // The real size can only shrink the source rectangle. With a coded height of 1088 and a
        // real height of 1080, bottom goes from 1088 to 1080 and the padding rows stay hidden; -1
        // leaves the edge alone.
        if (realWidth > 0 && realWidth < out->rcSource.right)
            out->rcSource.right = realWidth;
        if (realHeight > 0 && realHeight < out->rcSource.bottom)
            out->rcSource.bottom = realHeight;
    }
    return S_OK;
}

// An input type resets both pictures, and m_currentPicture then gets the size and aspect chosen by
// QueryOutputSize. An output type changes neither; if it matches the current picture it is noted
// as announced, which spares a needless renegotiation later.
HRESULT CBaseVideoFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType* type)
{
    Picture picture;
    GetVideoSizeAndAspect(type, picture.width, picture.height, picture.aspectX, picture.aspectY);
    if (direction == PINDIR_INPUT) {
        m_currentPicture = picture;
        m_inputPicture = picture;
        int realWidth = -1, realHeight = -1, keepRects = 0;
        QueryOutputSize(m_currentPicture.width, m_currentPicture.height, m_currentPicture.aspectX,
                        m_currentPicture.aspectY, realWidth, realHeight, keepRects);
        int a = m_currentPicture.aspectX, b = m_currentPicture.aspectY;
        // Euclid's algorithm: for 16:12 the pair goes (16,12), (12,4), (4,0), so both are divided
        // by 4 and give 4:3. An aspect of 0:0 ends with a = 0 and skips the division.
        while (b != 0) {
            int r = a % b;
            a = b;
            b = r;
        }
        if (a != 0) {
            m_currentPicture.aspectX /= a;
            m_currentPicture.aspectY /= a;
        }
    } else if (picture == m_currentPicture) {
        m_announcedPicture = picture;
    }
    return CTransformFilter::SetMediaType(direction, type);
}

HRESULT CBaseVideoFilter::Receive(IMediaSample* sample)
{
    // The platform's input pin holds the receive lock and has already applied a type the
    // sample carries.
    CAutoLock lock(&m_csReceive);
    // Samples of other streams are no pictures for Transform and pass downstream unchanged.
    if (m_pInput->SampleProps()->dwStreamId != AM_STREAM_MEDIA)
        return m_pOutput->Deliver(sample);
    HRESULT hr = Transform(sample);
    // Other success codes become S_OK, because an upstream filter reads S_FALSE from Receive as a
    // request to stop sending.
    return FAILED(hr) ? hr : S_OK;
}

// Only stores the aspect. The flag makes the next RenegotiateOutput compare it with the aspect in
// the output pin's type and announce any difference.
void CBaseVideoFilter::SetDisplayAspect(int aspectX, int aspectY)
{
    m_currentPicture.aspectX = aspectX;
    m_currentPicture.aspectY = aspectY;
    m_displayAspectSet = true;
}

// Judges a type proposed while the output pin is connected. Only the height must match, and its
// sign is ignored so that top-down RGB passes. The width is left free, because a renderer may put
// its stride there.
HRESULT CBaseVideoFilter::CheckReconnectType(const CMediaType* type)
{
    int width = 0, height = 0, aspectX = 0, aspectY = 0;
    GetVideoSizeAndAspect(type, width, height, aspectX, aspectY);
    if (std::abs(height) != m_currentPicture.height || *type->Subtype() == MEDIASUBTYPE_ARGB32)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

// Rewrites size, aspect and rectangles in place, while subtype and bit depth stay as agreed. A
// format block that is neither kind, or too short, fails before anything is written.
HRESULT CBaseVideoFilter::EditOutputType(CMediaType& type, int realWidth, int realHeight)
{
    const Picture& p = m_currentPicture;
    // The real size counts only when both values are positive; AcquireOutputSample passes -1 for
    // both and so gets the full picture.
    RECT rect = realWidth > 0 && realHeight > 0 ? RECT{0, 0, realWidth, realHeight} : RECT{0, 0, p.width, p.height};
    if (*type.FormatType() == FORMAT_VideoInfo && type.FormatLength() >= sizeof(VIDEOINFOHEADER)) {
        auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(type.Format());
        vih->rcSource = vih->rcTarget = rect;
        vih->bmiHeader.biXPelsPerMeter = p.aspectY * p.width;
        vih->bmiHeader.biYPelsPerMeter = p.aspectX * p.height;
    } else if (*type.FormatType() == FORMAT_VideoInfo2 && type.FormatLength() >= sizeof(VIDEOINFOHEADER2)) {
        auto* vih = reinterpret_cast<VIDEOINFOHEADER2*>(type.Format());
        vih->rcSource = vih->rcTarget = rect;
        vih->dwPictAspectRatioX = p.aspectX;
        vih->dwPictAspectRatioY = p.aspectY;
    } else {
        return E_FAIL;
    }
    BITMAPINFOHEADER* header = OwnBitmapHeader(type);
    header->biWidth = p.width;
    header->biHeight = p.height;
    header->biSizeImage = static_cast<DWORD>(p.width * p.height * header->biBitCount / 8);
    type.SetSampleSize(header->biSizeImage);
    return S_OK;
}

// Returns S_FALSE when downstream already knows the current picture. Otherwise the order is fixed:
// downstream accepts the edited type, the output pin takes it, the allocator is resized, and only
// then is the picture recorded as announced.
HRESULT CBaseVideoFilter::RenegotiateOutput(int width, int height, bool sendSample, int realWidth, int realHeight)
{
    CTransformOutputPin* output = m_pOutput;
    bool needed = false;
    if (m_displayAspectSet) {
        int w = 0, h = 0, aspectX = 0, aspectY = 0;
        GetVideoSizeAndAspect(&output->CurrentMediaType(), w, h, aspectX, aspectY);
        needed = aspectX != m_currentPicture.aspectX || aspectY != m_currentPicture.aspectY;
    }
    const Picture previous = m_currentPicture;
    const bool sizeChanged = width != m_currentPicture.width || height != m_currentPicture.height;
    if (sizeChanged) {
        m_currentPicture.width = width;
        m_currentPicture.height = height;
    }
    if (!needed && !sizeChanged && m_currentPicture == m_announcedPicture)
        return S_FALSE;

    IPin* downstream = output->GetConnected();
    if (!downstream) {
        m_currentPicture = previous;
        return VFW_E_NOT_CONNECTED;
    }
    if (GetPinFilterClsid(downstream) == CLSID_VideoRenderer) {
        NotifyEvent(EC_ERRORABORT, 0, 0);
        return E_FAIL;
    }

    // Works on a copy, so the pin keeps its agreed type if downstream refuses the edited one.
    CMediaType type = output->CurrentMediaType();
    if (FAILED(EditOutputType(type, realWidth, realHeight))) {
        m_currentPicture = previous;
        return E_FAIL;
    }
    // A refused type fails here and keeps the old picture: delivering the new size into
    // buffers of the old one would write past them.
    HRESULT hr = downstream->ReceiveConnection(output, &type);
    if (FAILED(hr)) {
        m_currentPicture = previous;
        return hr;
    }
    output->SetMediaType(&type);
    // Buffers of the new size before the first picture of that size.
    if (IMemAllocator* allocator = static_cast<CBaseVideoOutputPin*>(output)->Allocator()) {
        ALLOCATOR_PROPERTIES properties{}, actual{};
        // An allocator refuses SetProperties while it is committed.
        allocator->Decommit();
        allocator->GetProperties(&properties);
        BITMAPINFOHEADER header{};
        GetBitmapInfoHeader(&type, &header);
        // Exactly the picture: the stride is read back from the buffer size below.
        properties.cbBuffer = static_cast<LONG>(header.biSizeImage);
        hr = allocator->SetProperties(&properties, &actual);
        // Commit is tried even if SetProperties failed, and both results are judged together
        // afterwards.
        HRESULT committed = allocator->Commit();
        if (FAILED(hr) || FAILED(committed) || actual.cbBuffer < static_cast<LONG>(header.biSizeImage)) {
            m_currentPicture = previous;
            return E_FAIL;
        }
    }
    if (sendSample) {
        // This sample is never delivered. It is fetched to see whether the renderer attaches a
        // type of its own or, failing that, how large its buffers are.
        IMediaSample* sample = nullptr;
        if (FAILED(output->GetDeliveryBuffer(&sample, nullptr, nullptr, 0))) {
            m_currentPicture.width = previous.width;
            m_currentPicture.height = previous.height;
            return E_FAIL;
        }
        const long size = sample->GetSize();
        if (!AdoptCarriedType(sample) && size > 0) {
            // The downstream stride in pixels.
            CMediaType& current = output->MediaType();
            // With a buffer of 552960 bytes, height 480 and 12 bits per pixel: 552960 / 480 = 1152
            // bytes per row, * 8 / 12 = 768 pixels, even if the picture is 720 wide.
            if (BITMAPINFOHEADER* header = OwnBitmapHeader(current); header && header->biHeight && header->biBitCount)
                header->biWidth = size / std::abs(header->biHeight) * 8 / header->biBitCount;
        }
        sample->Release();
    }
    m_announcedPicture = m_currentPicture;
    m_typeToCarry = true;
    // The event packs the height into the high word and the width into the low word of its first
    // parameter.
    NotifyEvent(EC_VIDEO_SIZE_CHANGED, (static_cast<LONG_PTR>(m_currentPicture.height) << 16) |
                                           (m_currentPicture.width & 0xFFFF), 0);
    return S_OK;
}

// Takes over a type the renderer attached to a buffer, such as one with a new stride. GetMediaType
// allocates the structure for the caller, so it is freed here after the copy; S_FALSE means that
// no type is attached.
bool CBaseVideoFilter::AdoptCarriedType(IMediaSample* sample)
{
    AM_MEDIA_TYPE* carried = nullptr;
    if (sample->GetMediaType(&carried) != S_OK || !carried)
        return false;
    CMediaType own(*carried);
    m_pOutput->SetMediaType(&own);
    DeleteMediaType(carried);
    return true;
}

// On success the caller owns one reference to the sample and must release it. S_FALSE from
// RenegotiateOutput counts as success, so an unchanged picture goes straight on to the buffer.
HRESULT CBaseVideoFilter::AcquireOutputSample(int width, int height, IMediaSample** sample)
{
    if (!sample)
        return E_POINTER;
    *sample = nullptr;
    HRESULT hr = RenegotiateOutput(width, height, true, -1, -1);
    if (FAILED(hr))
        return hr;
    IMediaSample* out = nullptr;
    hr = m_pOutput->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
    if (FAILED(hr))
        return hr;
    // A type from the renderer takes precedence. Otherwise the first sample after a renegotiation
    // carries the current type, and clearing the flag keeps later samples from repeating it.
    if (!AdoptCarriedType(out) && m_typeToCarry) {
        CMediaType current = m_pOutput->CurrentMediaType();
        out->SetMediaType(&current);
    }
    m_typeToCarry = false;
    out->SetDiscontinuity(FALSE);
    out->SetSyncPoint(TRUE);
    if (GetPinFilterClsid(m_pOutput->GetConnected()) == CLSID_OverlayMixer)
        out->SetDiscontinuity(TRUE);
    *sample = out;
    return S_OK;
}
