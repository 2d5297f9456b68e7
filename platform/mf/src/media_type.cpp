// Media types: attributes, the video format they describe, and their DirectShow representations.
#include "attributes.h"

#include "com/ref_object.h"
#include "com/task_mem.h"

#include <cstring>
#include <numeric>

namespace mf {

namespace {

// What an uncompressed format needs for size and stride sums. The bits are an average over the
// frame, chroma included, so a 1920x1080 NV12 frame takes 1920 * 1080 * 12 / 8 = 3110400 bytes.
// Zero bits mark a format with no known layout, and the creating functions then leave size and
// stride out.
struct FormatFacts {
    DWORD code;
    WORD bits;
    bool rgb;
    // Users multiply by the width first and halve last: 8 stands for 4 bytes a pixel, 4 for 2
    // bytes, 2 for 1 byte.
    int strideBytesPerPixelTimes2; // luma (or RGB) row bytes per pixel, doubled
};

// Looks only at the first field of the GUID, which in Media Foundation's video subtypes holds the
// D3DFORMAT or FOURCC code.
FormatFacts Facts(const GUID& subtype)
{
    switch (subtype.Data1) {
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8R8G8B8:
        return {subtype.Data1, 32, true, 8};
    case D3DFMT_YUY2:
    case D3DFMT_UYVY:
        return {subtype.Data1, 16, false, 4};
    case D3DFMT_NV12:
    case D3DFMT_YV12:
    case MAKEFOURCC('I', '4', '2', '0'):
    case MAKEFOURCC('I', 'Y', 'U', 'V'):
        return {subtype.Data1, 12, false, 2};
    default:
        // The code is kept even here, because GetVideoRepresentation still writes it to
        // biCompression.
        return {subtype.Data1, 0, false, 0};
    }
}

// The layout of size and ratio attributes: width or numerator in the upper half, so 1920x1080
// becomes 0x0000078000000438. The cast must come before the shift, since a 32-bit value cannot be
// shifted by 32.
UINT64 Pack(UINT32 high, UINT32 low)
{
    return (static_cast<UINT64>(high) << 32) | low;
}

// The attribute store is the only state that counts. The video format and the DirectShow views are
// worked out from it at each call, so a changed attribute shows up in the next one.
class MediaType final : public Attributes<com::RefObject<IMFVideoMediaType, IMFMediaType, IMFAttributes>> {
public:
    HRESULT GetMajorType(GUID* major) override
    {
        HRESULT hr = GetGUID(MF_MT_MAJOR_TYPE, major);
        // A type without a major type is reported as an invalid type; other errors pass through
        // unchanged.
        return hr == MF_E_ATTRIBUTENOTFOUND ? MF_E_INVALIDMEDIATYPE : hr;
    }
    HRESULT IsCompressedFormat(BOOL* compressed) override
    {
        if (!compressed)
            return E_POINTER;
        // A missing attribute counts as compressed, the same as one stored as 0.
        UINT32 independent = 0;
        *compressed = FAILED(GetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, &independent)) || !independent;
        return S_OK;
    }
    HRESULT IsEqual(IMFMediaType* other, DWORD* flags) override
    {
        if (!other || !flags)
            return E_POINTER;
        *flags = 0;
        GUID a{}, b{};
        // A major type missing on either side leaves the bit clear, so two empty types do not
        // match here. The subtype test below works the same way.
        if (SUCCEEDED(GetMajorType(&a)) && SUCCEEDED(other->GetMajorType(&b)) && a == b)
            *flags |= MF_MEDIATYPE_EQUAL_MAJOR_TYPES;
        GUID sa{}, sb{};
        if (SUCCEEDED(GetGUID(MF_MT_SUBTYPE, &sa)) && SUCCEEDED(other->GetGUID(MF_MT_SUBTYPE, &sb)) && sa == sb)
            *flags |= MF_MEDIATYPE_EQUAL_FORMAT_TYPES;
        BOOL same = FALSE;
        // One comparison decides both data bits, so a single differing or extra attribute on
        // either side clears the two together.
        if (SUCCEEDED(Compare(other, MF_ATTRIBUTES_MATCH_ALL_ITEMS, &same)) && same)
            *flags |= MF_MEDIATYPE_EQUAL_FORMAT_DATA | MF_MEDIATYPE_EQUAL_FORMAT_USER_DATA;
        const DWORD all = MF_MEDIATYPE_EQUAL_MAJOR_TYPES | MF_MEDIATYPE_EQUAL_FORMAT_TYPES |
                          MF_MEDIATYPE_EQUAL_FORMAT_DATA | MF_MEDIATYPE_EQUAL_FORMAT_USER_DATA;
        // S_FALSE is a success code, so a caller that tests only with SUCCEEDED cannot tell a
        // partial match from a full one.
        return *flags == all ? S_OK : S_FALSE;
    }
    HRESULT GetRepresentation(GUID representation, LPVOID* result) override
    {
        // A stride of 0 means that the caller names none, and the stored default stride is used.
        return GetVideoRepresentation(representation, result, 0);
    }
    HRESULT FreeRepresentation(GUID, LPVOID value) override
    {
        // The GUID is not needed: each representation is an AM_MEDIA_TYPE on the outside, with its
        // format block hanging from it.
        DeleteMediaType(static_cast<AM_MEDIA_TYPE*>(value));
        return S_OK;
    }
    const MFVIDEOFORMAT* GetVideoFormat() override
    {
        // The pointer leads into this object, so it ends with the object, and the next call
        // overwrites what it shows.
        m_format = BuildFormat();
        return &m_format;
    }
    HRESULT GetVideoRepresentation(GUID representation, LPVOID* result, LONG stride) override;

private:
    MFVIDEOFORMAT BuildFormat();
    MFVIDEOFORMAT m_format{};
};

// Reads the attributes into a zeroed structure. An optional attribute that is absent leaves its
// field at 0, except for the pixel shape, which becomes 1:1.
MFVIDEOFORMAT MediaType::BuildFormat()
{
    MFVIDEOFORMAT f{};
    f.dwSize = sizeof(f);
    UINT32 w = 0, h = 0;
    MFGetAttributeSize(this, MF_MT_FRAME_SIZE, &w, &h);
    f.videoInfo.dwWidth = w;
    f.videoInfo.dwHeight = h;
    UINT32 n = 1, d = 1;
    // A missing ratio or one with a zero side becomes square pixels, so the picture shape worked
    // out later never has a zero factor from here.
    if (FAILED(MFGetAttributeRatio(this, MF_MT_PIXEL_ASPECT_RATIO, &n, &d)) || !n || !d)
        n = d = 1;
    f.videoInfo.PixelAspectRatio = {n, d};
    UINT32 fn = 0, fd = 0;
    if (SUCCEEDED(MFGetAttributeRatio(this, MF_MT_FRAME_RATE, &fn, &fd)))
        f.videoInfo.FramesPerSecond = {fn, fd};
    // Shared by the reads below; each uses it only after its own success, so a value left from an
    // earlier read is not taken.
    UINT32 value = 0;
    if (SUCCEEDED(GetUINT32(MF_MT_INTERLACE_MODE, &value)))
        f.videoInfo.InterlaceMode = value;
    if (SUCCEEDED(GetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, &value)))
        f.videoInfo.NominalRange = value;
    if (SUCCEEDED(GetUINT32(MF_MT_YUV_MATRIX, &value)))
        f.videoInfo.TransferMatrix = value;
    if (SUCCEEDED(GetUINT32(MF_MT_PAN_SCAN_ENABLED, &value)) && value)
        f.videoInfo.VideoFlags |= MFVideoFlag_PanScanEnabled;
    // The result is not checked because apertures are optional.
    auto area = [&](REFGUID key, MFVideoArea& out) {
        UINT32 size = 0;
        GetBlob(key, reinterpret_cast<UINT8*>(&out), sizeof(out), &size);
    };
    area(MF_MT_GEOMETRIC_APERTURE, f.videoInfo.GeometricAperture);
    area(MF_MT_MINIMUM_DISPLAY_APERTURE, f.videoInfo.MinimumDisplayAperture);
    area(MF_MT_PAN_SCAN_APERTURE, f.videoInfo.PanScanAperture);
    GetGUID(MF_MT_SUBTYPE, &f.guidFormat);
    f.surfaceInfo.Format = f.guidFormat.Data1;
    return f;
}

// The DirectShow views: an AM_MEDIA_TYPE (CoTaskMem, freed by FreeRepresentation) with a
// VIDEOINFOHEADER, a VIDEOINFOHEADER2 or the MFVIDEOFORMAT itself as its format block.
HRESULT MediaType::GetVideoRepresentation(GUID representation, LPVOID* result, LONG stride)
{
    if (!result)
        return E_POINTER;
    *result = nullptr;
    // The arguments and the major type are checked before anything is allocated, so these early
    // returns have nothing to free.
    if (representation != FORMAT_VideoInfo && representation != FORMAT_VideoInfo2 &&
        representation != FORMAT_MFVideoFormat)
        return MF_E_UNSUPPORTED_REPRESENTATION;
    GUID major{};
    if (FAILED(GetMajorType(&major)) || major != MFMediaType_Video)
        return MF_E_INVALIDMEDIATYPE;
    // A local copy, so this call does not disturb the structure that GetVideoFormat handed out.
    MFVIDEOFORMAT f = BuildFormat();
    FormatFacts facts = Facts(f.guidFormat);
    // Task memory, because FreeRepresentation releases it through DeleteMediaType.
    auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!type)
        return E_OUTOFMEMORY;
    *type = AM_MEDIA_TYPE{};
    type->majortype = major;
    type->subtype = f.guidFormat;
    type->formattype = representation;
    UINT32 flag = 0;
    type->bFixedSizeSamples = SUCCEEDED(GetUINT32(MF_MT_FIXED_SIZE_SAMPLES, &flag)) && flag;
    // Without the attribute the samples are taken to depend on each other, which matches
    // IsCompressedFormat.
    type->bTemporalCompression = !(SUCCEEDED(GetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, &flag)) && flag);
    UINT32 sampleSize = 0;
    // Worked out only when no size is stored: 640x480 YUY2 gives 640 * 480 * 16 / 8 = 614400, and
    // an unknown format gives 0.
    if (FAILED(GetUINT32(MF_MT_SAMPLE_SIZE, &sampleSize)))
        sampleSize = f.videoInfo.dwWidth * f.videoInfo.dwHeight * facts.bits / 8;
    type->lSampleSize = sampleSize;

    // This view carries the structure as it is, so the stride argument has no effect on it.
    if (representation == FORMAT_MFVideoFormat) {
        type->cbFormat = sizeof(MFVIDEOFORMAT);
        type->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(type->cbFormat));
        std::memcpy(type->pbFormat, &f, sizeof(f));
        *result = type;
        return S_OK;
    }

    LONG width = static_cast<LONG>(f.videoInfo.dwWidth), height = static_cast<LONG>(f.videoInfo.dwHeight);
    BITMAPINFOHEADER bih{};
    bih.biSize = sizeof(BITMAPINFOHEADER);
    bih.biWidth = width;
    // RGB rows run top-down unless the stride says bottom-up (a negative stride).
    LONG defaultStride = 0;
    // The attribute is unsigned but holds a signed number: 0xFFFFF600 reads back as -2560.
    UINT32 storedStride = 0;
    if (SUCCEEDED(GetUINT32(MF_MT_DEFAULT_STRIDE, &storedStride)))
        defaultStride = static_cast<LONG>(static_cast<int32_t>(storedStride));
    LONG rows = stride ? stride : defaultStride;
    // In a bitmap header a positive RGB height means bottom-up rows. A 480-row RGB type gets -480
    // for a stride of 2560 or 0 and +480 for -2560; YUV keeps +480 either way.
    bih.biHeight = facts.rgb && rows >= 0 ? -height : height;
    bih.biPlanes = 1;
    bih.biBitCount = facts.bits;
    bih.biCompression = facts.rgb ? BI_RGB : facts.code;
    bih.biSizeImage = sampleSize;
    RECT frame{0, 0, width, height};
    // The frame's duration in 100 ns units, rounded down: 30000/1001 gives 10000000 * 1001 / 30000
    // = 333666. The product is formed in 64 bits, and a zero numerator gives 0 instead of a
    // division by zero.
    REFERENCE_TIME perFrame =
        f.videoInfo.FramesPerSecond.Numerator
            ? static_cast<REFERENCE_TIME>(10000000LL * f.videoInfo.FramesPerSecond.Denominator / f.videoInfo.FramesPerSecond.Numerator)
            : 0;
    if (representation == FORMAT_VideoInfo) {
        auto* vih = static_cast<VIDEOINFOHEADER*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
        *vih = VIDEOINFOHEADER{};
        // Both rectangles cover the whole frame; the apertures in f are not carried into this
        // view.
        vih->rcSource = vih->rcTarget = frame;
        vih->AvgTimePerFrame = perFrame;
        vih->bmiHeader = bih;
        type->cbFormat = sizeof(VIDEOINFOHEADER);
        type->pbFormat = reinterpret_cast<BYTE*>(vih);
    } else {
        auto* vih = static_cast<VIDEOINFOHEADER2*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER2)));
        *vih = VIDEOINFOHEADER2{};
        vih->rcSource = vih->rcTarget = frame;
        vih->AvgTimePerFrame = perFrame;
        // Only the field order is carried over. Progressive and the remaining modes leave the
        // flags at 0.
        DWORD mode = f.videoInfo.InterlaceMode;
        if (mode == MFVideoInterlace_FieldInterleavedUpperFirst || mode == MFVideoInterlace_FieldSingleUpper)
            vih->dwInterlaceFlags = AMINTERLACE_IsInterlaced | AMINTERLACE_Field1First;
        else if (mode == MFVideoInterlace_FieldInterleavedLowerFirst || mode == MFVideoInterlace_FieldSingleLower)
            vih->dwInterlaceFlags = AMINTERLACE_IsInterlaced;
        // The picture's shape: the frame times the pixel shape, in lowest terms.
        unsigned long long ax = static_cast<unsigned long long>(width) * f.videoInfo.PixelAspectRatio.Numerator;
        unsigned long long ay = static_cast<unsigned long long>(height) * f.videoInfo.PixelAspectRatio.Denominator;
        // For 720x576 with 16:15 pixels the products are 11520 and 8640, their divisor is 2880,
        // and the shape comes out as 4:3.
        unsigned long long g = std::gcd(ax, ay);
        // The divisor is 0 only when width and height are both 0; the shape then stays 0:0.
        if (g) {
            vih->dwPictAspectRatioX = static_cast<DWORD>(ax / g);
            vih->dwPictAspectRatioY = static_cast<DWORD>(ay / g);
        }
        vih->bmiHeader = bih;
        type->cbFormat = sizeof(VIDEOINFOHEADER2);
        type->pbFormat = reinterpret_cast<BYTE*>(vih);
    }
    *result = type;
    return S_OK;
}

} // namespace

// The caller owns the reference that the new object starts with.
IMFVideoMediaType* NewMediaType()
{
    return new MediaType;
}

} // namespace mf

extern "C" HRESULT MFCreateMediaType(IMFMediaType** type)
{
    if (!type)
        return E_POINTER;
    *type = mf::NewMediaType();
    return S_OK;
}

// The reverse of BuildFormat. Most zero fields are left out rather than stored, so that they later
// read as missing and take the usual defaults.
extern "C" HRESULT MFCreateVideoMediaType(const MFVIDEOFORMAT* format, IMFVideoMediaType** type)
{
    if (!format || !type)
        return E_POINTER;
    *type = nullptr;
    // The structure ends in a one-entry palette, and a caller may give a size that leaves that
    // entry out.
    if (format->dwSize < sizeof(MFVIDEOFORMAT) - sizeof(MFPaletteEntry))
        return E_INVALIDARG;
    IMFVideoMediaType* made = mf::NewMediaType();
    const MFVideoInfo& v = format->videoInfo;
    made->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    made->SetGUID(MF_MT_SUBTYPE, format->guidFormat);
    made->SetUINT64(MF_MT_FRAME_SIZE, mf::Pack(v.dwWidth, v.dwHeight));
    if (v.PixelAspectRatio.Numerator && v.PixelAspectRatio.Denominator)
        made->SetUINT64(MF_MT_PIXEL_ASPECT_RATIO, mf::Pack(v.PixelAspectRatio.Numerator, v.PixelAspectRatio.Denominator));
    if (v.FramesPerSecond.Numerator && v.FramesPerSecond.Denominator)
        made->SetUINT64(MF_MT_FRAME_RATE, mf::Pack(v.FramesPerSecond.Numerator, v.FramesPerSecond.Denominator));
    if (v.InterlaceMode)
        made->SetUINT32(MF_MT_INTERLACE_MODE, v.InterlaceMode);
    if (v.NominalRange)
        made->SetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, v.NominalRange);
    if (v.TransferMatrix)
        made->SetUINT32(MF_MT_YUV_MATRIX, v.TransferMatrix);
    // An empty area is not stored, since it would otherwise read as an aperture that shows
    // nothing.
    auto area = [&](REFGUID key, const MFVideoArea& a) {
        if (a.Area.cx && a.Area.cy)
            made->SetBlob(key, reinterpret_cast<const UINT8*>(&a), sizeof(a));
    };
    area(MF_MT_GEOMETRIC_APERTURE, v.GeometricAperture);
    area(MF_MT_MINIMUM_DISPLAY_APERTURE, v.MinimumDisplayAperture);
    area(MF_MT_PAN_SCAN_APERTURE, v.PanScanAperture);
    // Written even when off, unlike the optional fields above.
    made->SetUINT32(MF_MT_PAN_SCAN_ENABLED, (v.VideoFlags & MFVideoFlag_PanScanEnabled) ? 1 : 0);
    mf::FormatFacts facts = mf::Facts(format->guidFormat);
    // A format without known bits gets none of these four, so IsCompressedFormat reports it as
    // compressed.
    if (facts.bits) {
        made->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, 1);
        made->SetUINT32(MF_MT_FIXED_SIZE_SAMPLES, 1);
        // Positive, so top-down rows: 640 pixels of X8R8G8B8 give 640 * 8 / 2 = 2560 bytes, and of
        // NV12 640 * 2 / 2 = 640.
        made->SetUINT32(MF_MT_DEFAULT_STRIDE, v.dwWidth * facts.strideBytesPerPixelTimes2 / 2);
        made->SetUINT32(MF_MT_SAMPLE_SIZE, v.dwWidth * v.dwHeight * facts.bits / 8);
    }
    *type = made;
    return S_OK;
}

// The Media Foundation view of a DirectShow video type: the buffer's geometry from the
// bitmap header (FRAME_SIZE, signed DEFAULT_STRIDE), the picture from rcSource when it is a
// part of the frame (MINIMUM_DISPLAY_APERTURE), the rate, interlacing and pixel shape.
extern "C" HRESULT MFInitMediaTypeFromAMMediaType(IMFMediaType* type, const AM_MEDIA_TYPE* from)
{
    if (!type || !from)
        return E_POINTER;
    // These point into the caller's format block and are used only during this call.
    const BITMAPINFOHEADER* bih = nullptr;
    const RECT* source = nullptr;
    REFERENCE_TIME perFrame = 0;
    // A plain VIDEOINFOHEADER has none of these, so they stay 0 and lead to progressive video with
    // square pixels.
    DWORD interlace = 0, pictX = 0, pictY = 0;
    // The block's length is checked before the cast, as the header is read in place.
    if (from->formattype == FORMAT_VideoInfo && from->pbFormat && from->cbFormat >= sizeof(VIDEOINFOHEADER)) {
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(from->pbFormat);
        bih = &vih->bmiHeader;
        source = &vih->rcSource;
        perFrame = vih->AvgTimePerFrame;
    } else if (from->formattype == FORMAT_VideoInfo2 && from->pbFormat && from->cbFormat >= sizeof(VIDEOINFOHEADER2)) {
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(from->pbFormat);
        bih = &vih->bmiHeader;
        source = &vih->rcSource;
        perFrame = vih->AvgTimePerFrame;
        interlace = vih->dwInterlaceFlags;
        pictX = vih->dwPictAspectRatioX;
        pictY = vih->dwPictAspectRatioY;
    } else {
        return MF_E_INVALIDMEDIATYPE;
    }
    // A negative height is valid and means top-down RGB rows; only zero is refused.
    if (from->majortype != MEDIATYPE_Video || bih->biWidth <= 0 || bih->biHeight == 0)
        return MF_E_INVALIDMEDIATYPE;
    // DirectShow's own 32-bit RGB identifiers become the Media Foundation ones (D3DFORMAT codes).
    GUID subtype = from->subtype;
    // The DirectShow identifiers do not carry a D3DFORMAT code in their first field, so without
    // this step Facts would not know them.
    if (subtype == MEDIASUBTYPE_RGB32)
        subtype = MFVideoFormat_RGB32;
    else if (subtype == MEDIASUBTYPE_ARGB32)
        subtype = MFVideoFormat_ARGB32;
    // The old attributes go only after the checks, so a refused input leaves the type as it was.
    type->DeleteAllItems();
    type->SetGUID(MF_MT_MAJOR_TYPE, from->majortype);
    type->SetGUID(MF_MT_SUBTYPE, subtype);
    UINT32 width = static_cast<UINT32>(bih->biWidth);
    // The size takes the height's magnitude; for RGB its sign lives on in the stride.
    UINT32 height = static_cast<UINT32>(bih->biHeight < 0 ? -bih->biHeight : bih->biHeight);
    type->SetUINT64(MF_MT_FRAME_SIZE, mf::Pack(width, height));
    mf::FormatFacts facts = mf::Facts(subtype);
    if (facts.bits) {
        // For 640 pixels of 32-bit RGB the row is 2560 bytes: a height of 480 stores -2560, a
        // height of -480 stores 2560.
        LONG stride = static_cast<LONG>(width) * facts.strideBytesPerPixelTimes2 / 2;
        // Bottom-up RGB rows come with a positive height.
        if (facts.rgb && bih->biHeight > 0)
            stride = -stride;
        type->SetUINT32(MF_MT_DEFAULT_STRIDE, static_cast<UINT32>(stride));
        type->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, 1);
        type->SetUINT32(MF_MT_FIXED_SIZE_SAMPLES, 1);
        // The source's own sample size wins when given, as it may include padding that the sum
        // does not know.
        type->SetUINT32(MF_MT_SAMPLE_SIZE, from->lSampleSize ? from->lSampleSize : width * height * facts.bits / 8);
    }
    LONG pictureWidth = source->right - source->left, pictureHeight = source->bottom - source->top;
    // The rectangle counts only if it is not empty, lies inside the frame and is smaller than it.
    // In a 1920x1088 frame, a source of 1920x1080 becomes an aperture; an empty one means the
    // whole frame.
    bool part = pictureWidth > 0 && pictureHeight > 0 && source->left >= 0 && source->top >= 0 &&
                source->right <= static_cast<LONG>(width) && source->bottom <= static_cast<LONG>(height) &&
                (pictureWidth != static_cast<LONG>(width) || pictureHeight != static_cast<LONG>(height));
    if (part) {
        MFVideoArea area{};
        area.OffsetX.value = static_cast<short>(source->left);
        area.OffsetY.value = static_cast<short>(source->top);
        area.Area = {pictureWidth, pictureHeight};
        type->SetBlob(MF_MT_MINIMUM_DISPLAY_APERTURE, reinterpret_cast<const UINT8*>(&area), sizeof(area));
    } else {
        // The pixel shape below is worked out from the picture, so an unusable rectangle must be
        // replaced by the full frame.
        pictureWidth = static_cast<LONG>(width);
        pictureHeight = static_cast<LONG>(height);
    }
    if (perFrame > 0) {
        unsigned long long n = 10000000ULL, d = static_cast<unsigned long long>(perFrame);
        // 400000 per frame reduces to 25/1. An unknown duration of 0 stores no rate at all.
        unsigned long long g = std::gcd(n, d);
        type->SetUINT64(MF_MT_FRAME_RATE, mf::Pack(static_cast<UINT32>(n / g), static_cast<UINT32>(d / g)));
    }
    DWORD mode = MFVideoInterlace_Progressive;
    if (interlace & AMINTERLACE_IsInterlaced)
        mode = (interlace & AMINTERLACE_Field1First) ? MFVideoInterlace_FieldInterleavedUpperFirst
                                                     : MFVideoInterlace_FieldInterleavedLowerFirst;
    type->SetUINT32(MF_MT_INTERLACE_MODE, mode);
    // The pixel shape that makes the picture the given picture shape.
    unsigned long long parN = 1, parD = 1;
    if (pictX && pictY) {
        parN = static_cast<unsigned long long>(pictX) * static_cast<unsigned long long>(pictureHeight);
        parD = static_cast<unsigned long long>(pictY) * static_cast<unsigned long long>(pictureWidth);
        // A 720x576 picture shown at 4:3 gives 4 * 576 = 2304 to 3 * 720 = 2160, divided by 144 to
        // 16:15. The factors are all positive, so the divisor cannot be 0.
        unsigned long long g = std::gcd(parN, parD);
        parN /= g;
        parD /= g;
    }
    type->SetUINT64(MF_MT_PIXEL_ASPECT_RATIO, mf::Pack(static_cast<UINT32>(parN), static_cast<UINT32>(parD)));
    return S_OK;
}
