// Media Foundation objects as the presenters use them: attribute stores, media types, video
// samples over Direct3D 9 surfaces.
// Keeps: IMFAttributes with the published value kinds (UINT32, UINT64, double, GUID, string,
// blob, IUnknown), typed getters that answer MF_E_INVALIDTYPE for another kind and
// MF_E_ATTRIBUTENOTFOUND for a missing key, items in the order they were first set; media
// types with GetRepresentation for FORMAT_VideoInfo, FORMAT_VideoInfo2 and
// FORMAT_MFVideoFormat (an AM_MEDIA_TYPE with the matching format block, freed by
// FreeRepresentation); video media types from an MFVIDEOFORMAT; samples with a time, a
// duration and buffers; a surface buffer whose IMFGetService answers MR_BUFFER_SERVICE with
// the surface, and whose Lock locks it (contiguous, the surface's pitch).
// Leaves out: audio media types, the work queues and asynchronous results, byte streams,
// sources and sinks, and attribute serialisation.
#pragma once

#include "com/oleauto.h"
#include "com/unknwn.h"
#include "d3d9/d3d9.h"
#include "dshow/formats.h"
#include "dshow/media_types.h"

#pragma GCC visibility push(default)

using UINT8 = uint8_t;
using UINT32 = uint32_t;
using UINT64 = uint64_t;

#ifndef E_NOT_SUFFICIENT_BUFFER
// The Win32 error 122 (0x7A) wrapped as an HRESULT. The guard lets a definition from an earlier
// header stand.
#define E_NOT_SUFFICIENT_BUFFER ((HRESULT)0x8007007AL)
#endif
#define MF_E_INVALIDMEDIATYPE ((HRESULT)0xC00D36B4L)
#define MF_E_UNSUPPORTED_REPRESENTATION ((HRESULT)0xC00D36B7L)
// Concerns the kind of one attribute's value, whereas MF_E_INVALIDMEDIATYPE rejects a whole media
// type. The names are easy to swap.
#define MF_E_INVALIDTYPE ((HRESULT)0xC00D36BDL)
#define MF_E_ATTRIBUTENOTFOUND ((HRESULT)0xC00D36E6L)
#define MF_E_NO_SAMPLE_TIMESTAMP ((HRESULT)0xC00D36C8L)
#define MF_E_NO_SAMPLE_DURATION ((HRESULT)0xC00D36C9L)

// The property value of the attribute store (the kinds it stores).
struct PROPVARIANT {
    // Selects the union member that is valid. It must be set together with the value, since
    // reading or clearing goes by it.
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    // The members share storage. The pointer members refer to data outside the structure, so a
    // bitwise copy duplicates the pointer and not the data, and clearing both copies would free it
    // twice.
    union {
        ULONG ulVal;
        ULARGE_INTEGER uhVal;
        double dblVal;
        CLSID* puuid;
        LPWSTR pwszVal;
        IUnknown* punkVal;
        struct {
            // Counts elements, which are bytes here, so it is the blob's size.
            ULONG cElems;
            BYTE* pElems;
        } caub;
    };
};
#define VT_CLSID 72
// A flag added to an element type. With VT_UI1 (0x11) it gives 0x1011, the value of
// MF_ATTRIBUTE_BLOB.
#define VT_VECTOR 0x1000
// Overwrites the value without freeing anything, so it suits fresh storage. Using it on a filled
// value loses the memory or reference held there; PropVariantClear is for that case. Afterwards vt
// is 0, which is VT_EMPTY.
inline void PropVariantInit(PROPVARIANT* value)
{
    *value = PROPVARIANT{};
}
HRESULT PropVariantClear(PROPVARIANT* value);

// The numbers equal the variant tags, such as 19 for VT_UI4, 21 for VT_UI8 and 31 for VT_LPWSTR. A
// PROPVARIANT's vt can thus be compared with them directly, and renumbering would break that.
enum MF_ATTRIBUTE_TYPE : DWORD {
    MF_ATTRIBUTE_UINT32 = 19,
    MF_ATTRIBUTE_UINT64 = 21,
    MF_ATTRIBUTE_DOUBLE = 5,
    MF_ATTRIBUTE_GUID = 72,
    MF_ATTRIBUTE_STRING = 31,
    MF_ATTRIBUTE_BLOB = 0x1011,
    MF_ATTRIBUTE_IUNKNOWN = 13,
};
// Says which side's items have to be present and equal on the other side. If ours holds A and B
// and theirs holds an equal A, then OUR_ITEMS and ALL_ITEMS fail, while THEIR_ITEMS, INTERSECTION
// and SMALLER match.
enum MF_ATTRIBUTES_MATCH_TYPE : DWORD {
    MF_ATTRIBUTES_MATCH_OUR_ITEMS = 0,
    MF_ATTRIBUTES_MATCH_THEIR_ITEMS = 1,
    MF_ATTRIBUTES_MATCH_ALL_ITEMS = 2,
    MF_ATTRIBUTES_MATCH_INTERSECTION = 3,
    MF_ATTRIBUTES_MATCH_SMALLER = 4,
};
// Bits that IsEqual sets for the parts that agree. Full agreement is 1 + 2 + 4 + 8 = 0xF.
#define MF_MEDIATYPE_EQUAL_MAJOR_TYPES 0x1
#define MF_MEDIATYPE_EQUAL_FORMAT_TYPES 0x2
#define MF_MEDIATYPE_EQUAL_FORMAT_DATA 0x4
#define MF_MEDIATYPE_EQUAL_FORMAT_USER_DATA 0x8

// The value 1 is not used. Interleaved modes hold both fields in one buffer and name the one that
// comes first, while the single modes hold one field per buffer.
enum MFVideoInterlaceMode : DWORD {
    MFVideoInterlace_Unknown = 0,
    MFVideoInterlace_Progressive = 2,
    MFVideoInterlace_FieldInterleavedUpperFirst = 3,
    MFVideoInterlace_FieldInterleavedLowerFirst = 4,
    MFVideoInterlace_FieldSingleUpper = 5,
    MFVideoInterlace_FieldSingleLower = 6,
    MFVideoInterlace_MixedInterlaceOrProgressive = 7,
};
enum MFNominalRange : DWORD { MFNominalRange_Unknown = 0, MFNominalRange_0_255 = 1, MFNominalRange_16_235 = 2 };

// A fraction keeps rates exact: 30000/1001 is the 29.97 frame rate, which a rounded decimal would
// let drift.
struct MFRatio {
    DWORD Numerator;
    DWORD Denominator;
};
// A fixed-point number equal to value + fract / 65536. With value 10 and fract 32768 it is 10.5.
// The fraction is added for negative values too, so -1 with 32768 is -0.5.
struct MFOffset {
    WORD fract;
    short value;
};
// The offset can fall between pixels, but the size is in whole pixels. The structure is 16 bytes,
// and the aperture attributes store it as a blob, so its layout must not change.
struct MFVideoArea {
    MFOffset OffsetX;
    MFOffset OffsetY;
    SIZE Area;
};
// Width and height describe the whole stored frame, and the apertures mark parts of it. A
// 1920x1088 frame can have a display aperture of 1920x1080, which leaves out the 8 padding rows.
struct MFVideoInfo {
    DWORD dwWidth;
    DWORD dwHeight;
    MFRatio PixelAspectRatio;
    DWORD SourceChromaSubsampling;
    // Holds an MFVideoInterlaceMode value as a plain DWORD, which fixes the field's width.
    DWORD InterlaceMode;
    DWORD TransferFunction;
    DWORD ColorPrimaries;
    DWORD TransferMatrix;
    DWORD SourceLighting;
    MFRatio FramesPerSecond;
    DWORD NominalRange;
    MFVideoArea GeometricAperture;
    MFVideoArea MinimumDisplayAperture;
    MFVideoArea PanScanAperture;
    ULONGLONG VideoFlags;
};
struct MFVideoCompressedInfo {
    LONGLONG AvgBitrate;
    LONGLONG AvgBitErrorRate;
    DWORD MaxKeyFrameSpacing;
};
struct MFPaletteEntry {
    BYTE b, g, r, a;
};
struct MFVideoSurfaceInfo {
    DWORD Format;
    DWORD PaletteEntries;
    // The first entry of a tail that may be longer than declared. A palette of 256 entries needs
    // 255 * 4 = 1020 bytes beyond sizeof, so copying the structure by value loses the rest.
    MFPaletteEntry Palette[1];
};
struct MFVIDEOFORMAT {
    // The size in bytes of the whole block, including any palette entries past the first. It can
    // therefore exceed sizeof(MFVIDEOFORMAT).
    DWORD dwSize;
    MFVideoInfo videoInfo;
    GUID guidFormat;
    MFVideoCompressedInfo compressedInfo;
    // Has to stay the last member, because its palette may run on past the end of the structure.
    MFVideoSurfaceInfo surfaceInfo;
};
// A bit of MFVideoInfo::VideoFlags, to be tested with a mask since other flags can share the
// field.
#define MFVideoFlag_PanScanEnabled 0x20000

// {XXXXXXXX-0000-0010-8000-00AA00389B71} with a FourCC or a D3DFORMAT in front.
constexpr GUID MFVideoFormatGuid(DWORD code)
{
    // The code becomes the first field of the GUID. For NV12 the characters are stored low byte
    // first, which gives 0x3231564E.
    return FourCCGuid(code);
}
inline constexpr GUID MFMediaType_Video = MEDIATYPE_Video;
// Built from the Direct3D format number, 22, and so not equal to DirectShow's MEDIASUBTYPE_RGB32.
// Code that passes types between the two has to translate the subtype instead of copying it.
inline constexpr GUID MFVideoFormat_RGB32 = MFVideoFormatGuid(D3DFMT_X8R8G8B8);
inline constexpr GUID MFVideoFormat_ARGB32 = MFVideoFormatGuid(D3DFMT_A8R8G8B8);
inline constexpr GUID MFVideoFormat_NV12 = MFVideoFormatGuid(MAKEFOURCC('N', 'V', '1', '2'));
inline constexpr GUID MFVideoFormat_YV12 = MFVideoFormatGuid(MAKEFOURCC('Y', 'V', '1', '2'));
inline constexpr GUID MFVideoFormat_YUY2 = MFVideoFormatGuid(MAKEFOURCC('Y', 'U', 'Y', '2'));
inline constexpr GUID FORMAT_MFVideoFormat = {0xAED4AB2D, 0x7326, 0x43CB, {0x94, 0x64, 0xC8, 0x79, 0xCA, 0xB9, 0xC4, 0x3D}};

inline constexpr GUID MF_MT_MAJOR_TYPE = {0x48EBA18E, 0xF8C9, 0x4687, {0xBF, 0x11, 0x0A, 0x74, 0xC9, 0xF9, 0x6A, 0x8F}};
inline constexpr GUID MF_MT_SUBTYPE = {0xF7E34C9A, 0x42E8, 0x4714, {0xB7, 0x4B, 0xCB, 0x29, 0xD7, 0x2C, 0x35, 0xE5}};
// Yes-or-no attributes such as this one are stored as UINT32, zero meaning no, because the store
// has no boolean kind.
inline constexpr GUID MF_MT_ALL_SAMPLES_INDEPENDENT = {0xC9173739, 0x5E56, 0x461C, {0xB7, 0x13, 0x46, 0xFB, 0x99, 0x5C, 0xB9, 0x5F}};
inline constexpr GUID MF_MT_FIXED_SIZE_SAMPLES = {0xB8EBEFAF, 0xB718, 0x4E04, {0xB0, 0xA9, 0x11, 0x67, 0x75, 0xE3, 0x32, 0x1B}};
inline constexpr GUID MF_MT_SAMPLE_SIZE = {0xDAD3AB78, 0x1990, 0x408B, {0xBC, 0xE2, 0xEB, 0xA6, 0x73, 0xDA, 0xCC, 0x10}};
// A UINT64 with the width in the high half and the height in the low half. Use MFSetAttributeSize
// and MFGetAttributeSize, which keep that order.
inline constexpr GUID MF_MT_FRAME_SIZE = {0x1652C33D, 0xD6B2, 0x4012, {0xB8, 0x34, 0x72, 0x03, 0x08, 0x49, 0xA3, 0x7D}};
inline constexpr GUID MF_MT_FRAME_RATE = {0xC459A2E8, 0x3D2C, 0x4E44, {0xB1, 0x32, 0xFE, 0xE5, 0x15, 0x6C, 0x7B, 0xB0}};
// The shape of one pixel, not of the picture. A 720x576 frame with ratio 16:15 is shown 720 * 16 /
// 15 = 768 wide.
inline constexpr GUID MF_MT_PIXEL_ASPECT_RATIO = {0xC6376A1E, 0x8D0A, 0x4027, {0xBE, 0x45, 0x6D, 0x9A, 0x0A, 0xD3, 0x9B, 0xB6}};
inline constexpr GUID MF_MT_INTERLACE_MODE = {0xE2724BB8, 0xE676, 0x4806, {0xB4, 0xB2, 0xA8, 0xD6, 0xEF, 0xB4, 0x4C, 0xCD}};
inline constexpr GUID MF_MT_VIDEO_NOMINAL_RANGE = {0xC21B8EE5, 0xB956, 0x4071, {0x8D, 0xAF, 0x32, 0x5E, 0xDF, 0x5C, 0xAB, 0x11}};
// The three aperture attributes hold an MFVideoArea as a blob, so they are read with GetBlob and a
// 16-byte buffer.
inline constexpr GUID MF_MT_GEOMETRIC_APERTURE = {0x66758743, 0x7E5F, 0x400D, {0x98, 0x0A, 0xAA, 0x85, 0x96, 0xC8, 0x56, 0x96}};
inline constexpr GUID MF_MT_MINIMUM_DISPLAY_APERTURE = {0xD7388766, 0x18FE, 0x48C6, {0xA1, 0x77, 0xEE, 0x89, 0x48, 0x67, 0xC8, 0xC4}};
inline constexpr GUID MF_MT_PAN_SCAN_APERTURE = {0x79614DDE, 0x9187, 0x48FB, {0xB8, 0xC7, 0x4D, 0x52, 0x68, 0x9D, 0xE6, 0x49}};
// Tells whether the pan-scan aperture is to be applied. Its presence alone does not ask for
// cropping.
inline constexpr GUID MF_MT_PAN_SCAN_ENABLED = {0x4B7F6BC3, 0x8B13, 0x40B2, {0xA9, 0x93, 0xAB, 0xF6, 0x30, 0xB8, 0x20, 0x4E}};
// A signed stride kept in a UINT32: -2560, for a bottom-up picture, is stored as 0xFFFFF600. Cast
// it back to a signed 32-bit value before widening or doing arithmetic.
inline constexpr GUID MF_MT_DEFAULT_STRIDE = {0x644B4E48, 0x1E02, 0x4516, {0xB0, 0xEB, 0xC0, 0x1C, 0xA9, 0xD4, 0x9A, 0xC6}};
inline constexpr GUID MF_MT_YUV_MATRIX = {0x3E23D450, 0x2C75, 0x4D25, {0xA0, 0x0E, 0xB9, 0x16, 0x70, 0xD1, 0x23, 0x27}};
inline constexpr GUID MF_MT_VIDEO_CHROMA_SITING = {0x65DF2370, 0xC773, 0x4C33, {0xAA, 0x64, 0x84, 0x3E, 0x06, 0x8E, 0xFB, 0x0C}};
inline constexpr GUID MF_MT_TRANSFER_FUNCTION = {0x5FB0FCE9, 0xBE5C, 0x4935, {0xA8, 0x11, 0xEC, 0x83, 0x8F, 0x8E, 0xED, 0x93}};
inline constexpr GUID MF_MT_VIDEO_PRIMARIES = {0xDBFBE4D7, 0x0740, 0x4EE0, {0x81, 0x92, 0x85, 0x0A, 0xB0, 0xE2, 0x19, 0x35}};
inline constexpr GUID MF_MT_VIDEO_LIGHTING = {0x53A0529C, 0x890B, 0x4216, {0x8B, 0xF9, 0x59, 0x93, 0x67, 0xAD, 0x6D, 0x20}};
inline constexpr GUID MR_BUFFER_SERVICE = {0xA562248C, 0x9AC6, 0x4FFC, {0x9F, 0xBA, 0x3A, 0xF8, 0xF8, 0xAD, 0x1A, 0x4D}};

inline constexpr IID IID_IMFAttributes = {0x2CD2D921, 0xC447, 0x44A7, {0xA1, 0x3C, 0x4A, 0xDA, 0xBF, 0xC2, 0x47, 0xE3}};
inline constexpr IID IID_IMFMediaType = {0x44AE0FA8, 0xEA31, 0x4109, {0x8D, 0x2E, 0x4C, 0xAE, 0x49, 0x97, 0xC5, 0x55}};
inline constexpr IID IID_IMFVideoMediaType = {0xB99F381F, 0xA8F9, 0x47A2, {0xA5, 0xAF, 0xCA, 0x3A, 0x22, 0x5A, 0x38, 0x90}};
inline constexpr IID IID_IMFSample = {0xC40A00F2, 0xB93A, 0x4D80, {0xAE, 0x8C, 0x5A, 0x1C, 0x63, 0x4F, 0x58, 0xE4}};
inline constexpr IID IID_IMFMediaBuffer = {0x045FA593, 0x8799, 0x42B8, {0xBC, 0x8D, 0x89, 0x68, 0xC6, 0x45, 0x35, 0x07}};
inline constexpr IID IID_IMFGetService = {0xFA993888, 0x4383, 0x415A, {0xA9, 0x30, 0xDD, 0x47, 0x2A, 0x8C, 0xF6, 0xF7}};

// The declaration order is the vtable order, and the media type and sample interfaces continue
// after these methods. Inserting, removing or reordering one shifts the later slots for binaries
// already built against them.
struct IMFAttributes : IUnknown {
    virtual HRESULT GetItem(REFGUID key, PROPVARIANT* value) = 0;
    virtual HRESULT GetItemType(REFGUID key, MF_ATTRIBUTE_TYPE* type) = 0;
    virtual HRESULT CompareItem(REFGUID key, const PROPVARIANT& value, BOOL* result) = 0;
    virtual HRESULT Compare(IMFAttributes* theirs, MF_ATTRIBUTES_MATCH_TYPE matchType, BOOL* result) = 0;
    virtual HRESULT GetUINT32(REFGUID key, UINT32* value) = 0;
    virtual HRESULT GetUINT64(REFGUID key, UINT64* value) = 0;
    virtual HRESULT GetDouble(REFGUID key, double* value) = 0;
    virtual HRESULT GetGUID(REFGUID key, GUID* value) = 0;
    virtual HRESULT GetStringLength(REFGUID key, UINT32* length) = 0;
    // `size` is the buffer's room in characters with the terminating null, while `length` comes
    // back without it. For "abc" the length is 3 and the buffer needs 4, so allocate
    // GetStringLength plus one.
    virtual HRESULT GetString(REFGUID key, LPWSTR value, UINT32 size, UINT32* length) = 0;
    // The caller owns the returned memory and frees it with CoTaskMemFree. The same holds for
    // GetAllocatedBlob.
    virtual HRESULT GetAllocatedString(REFGUID key, LPWSTR* value, UINT32* length) = 0;
    virtual HRESULT GetBlobSize(REFGUID key, UINT32* size) = 0;
    virtual HRESULT GetBlob(REFGUID key, UINT8* buffer, UINT32 size, UINT32* blobSize) = 0;
    virtual HRESULT GetAllocatedBlob(REFGUID key, UINT8** buffer, UINT32* size) = 0;
    virtual HRESULT GetUnknown(REFGUID key, REFIID riid, LPVOID* object) = 0;
    virtual HRESULT SetItem(REFGUID key, const PROPVARIANT& value) = 0;
    virtual HRESULT DeleteItem(REFGUID key) = 0;
    virtual HRESULT DeleteAllItems() = 0;
    virtual HRESULT SetUINT32(REFGUID key, UINT32 value) = 0;
    virtual HRESULT SetUINT64(REFGUID key, UINT64 value) = 0;
    virtual HRESULT SetDouble(REFGUID key, double value) = 0;
    virtual HRESULT SetGUID(REFGUID key, REFGUID value) = 0;
    virtual HRESULT SetString(REFGUID key, LPCWSTR value) = 0;
    virtual HRESULT SetBlob(REFGUID key, const UINT8* buffer, UINT32 size) = 0;
    virtual HRESULT SetUnknown(REFGUID key, IUnknown* object) = 0;
    // Each lock needs its own UnlockStore on every path out. Holding it keeps the count and
    // indexes steady while walking the items from several calls.
    virtual HRESULT LockStore() = 0;
    virtual HRESULT UnlockStore() = 0;
    virtual HRESULT GetCount(UINT32* items) = 0;
    virtual HRESULT GetItemByIndex(UINT32 index, GUID* key, PROPVARIANT* value) = 0;
    virtual HRESULT CopyAllItems(IMFAttributes* destination) = 0;
};

struct IMFMediaType : IMFAttributes {
    virtual HRESULT GetMajorType(GUID* majorType) = 0;
    virtual HRESULT IsCompressedFormat(BOOL* compressed) = 0;
    // Types that differ give S_FALSE, which still passes SUCCEEDED. Compare the result with S_OK,
    // or look at the flags to learn which parts agree.
    virtual HRESULT IsEqual(IMFMediaType* other, DWORD* flags) = 0;
    virtual HRESULT GetRepresentation(GUID representation, LPVOID* result) = 0;
    // Takes the same GUID that was given to GetRepresentation, since that tells how the block was
    // built.
    virtual HRESULT FreeRepresentation(GUID representation, LPVOID value) = 0;
};

struct IMFVideoMediaType : IMFMediaType {
    // The pointer refers to data owned by the media type. The caller does not free it and must not
    // use it after releasing the type.
    virtual const MFVIDEOFORMAT* GetVideoFormat() = 0;
    virtual HRESULT GetVideoRepresentation(GUID representation, LPVOID* result, LONG stride) = 0;
};

struct IMFMediaBuffer : IUnknown {
    // The pointer is valid until the matching Unlock. `maxLength` is the room and `currentLength`
    // the bytes in use; a writer reports what it wrote through SetCurrentLength, because locking
    // does not track it.
    virtual HRESULT Lock(BYTE** buffer, DWORD* maxLength, DWORD* currentLength) = 0;
    virtual HRESULT Unlock() = 0;
    virtual HRESULT GetCurrentLength(DWORD* length) = 0;
    virtual HRESULT SetCurrentLength(DWORD length) = 0;
    virtual HRESULT GetMaxLength(DWORD* length) = 0;
};

struct IMFSample : IMFAttributes {
    virtual HRESULT GetSampleFlags(DWORD* flags) = 0;
    virtual HRESULT SetSampleFlags(DWORD flags) = 0;
    // A missing time is reported by MF_E_NO_SAMPLE_TIMESTAMP and not by a special value, as 0 is a
    // valid time. Times and durations are in 100 ns units, so 400000 is 40 ms.
    virtual HRESULT GetSampleTime(LONGLONG* time) = 0;
    virtual HRESULT SetSampleTime(LONGLONG time) = 0;
    virtual HRESULT GetSampleDuration(LONGLONG* duration) = 0;
    virtual HRESULT SetSampleDuration(LONGLONG duration) = 0;
    virtual HRESULT GetBufferCount(DWORD* count) = 0;
    // The buffer comes back with a reference that the caller must release, as it does from
    // ConvertToContiguousBuffer.
    virtual HRESULT GetBufferByIndex(DWORD index, IMFMediaBuffer** buffer) = 0;
    virtual HRESULT ConvertToContiguousBuffer(IMFMediaBuffer** buffer) = 0;
    virtual HRESULT AddBuffer(IMFMediaBuffer* buffer) = 0;
    virtual HRESULT RemoveBufferByIndex(DWORD index) = 0;
    virtual HRESULT RemoveAllBuffers() = 0;
    virtual HRESULT GetTotalLength(DWORD* length) = 0;
    virtual HRESULT CopyToBuffer(IMFMediaBuffer* buffer) = 0;
};

struct IMFGetService : IUnknown {
    // Unlike QueryInterface, this may return a different object, so the result need not share the
    // identity of the one asked.
    virtual HRESULT GetService(REFGUID service, REFIID riid, LPVOID* object) = 0;
};

COM_DECLARE_IID(IMFAttributes, IID_IMFAttributes);
COM_DECLARE_IID(IMFMediaType, IID_IMFMediaType);
COM_DECLARE_IID(IMFVideoMediaType, IID_IMFVideoMediaType);
COM_DECLARE_IID(IMFSample, IID_IMFSample);
COM_DECLARE_IID(IMFMediaBuffer, IID_IMFMediaBuffer);
COM_DECLARE_IID(IMFGetService, IID_IMFGetService);

// A pair of 32-bit values packed in one UINT64 attribute (sizes and ratios), high first.
inline HRESULT MFSetAttributeSize(IMFAttributes* attributes, REFGUID key, UINT32 high, UINT32 low)
{
    // The cast has to come before the shift, since shifting a 32-bit value by 32 is undefined. For
    // 1920 and 1080 the result is 0x0000078000000438.
    return attributes->SetUINT64(key, (static_cast<UINT64>(high) << 32) | low);
}
inline HRESULT MFGetAttributeSize(IMFAttributes* attributes, REFGUID key, UINT32* high, UINT32* low)
{
    UINT64 packed = 0;
    HRESULT hr = attributes->GetUINT64(key, &packed);
    // On failure, be it a missing key or another kind of value, both outputs stay untouched. A
    // caller can therefore set defaults first and keep them.
    if (SUCCEEDED(hr)) {
        *high = static_cast<UINT32>(packed >> 32);
        *low = static_cast<UINT32>(packed);
    }
    return hr;
}
inline HRESULT MFSetAttributeRatio(IMFAttributes* attributes, REFGUID key, UINT32 numerator, UINT32 denominator)
{
    // The pair is stored as given, without reducing it: 60/2 and 30/1 are different values to a
    // comparison of attributes.
    return MFSetAttributeSize(attributes, key, numerator, denominator);
}
inline HRESULT MFGetAttributeRatio(IMFAttributes* attributes, REFGUID key, UINT32* numerator, UINT32* denominator)
{
    // Nothing here checks for a zero denominator, so callers test it before dividing.
    return MFGetAttributeSize(attributes, key, numerator, denominator);
}

// The module's entries, C names so that GetProcAddress of "evr.dll" finds them.
extern "C" {
// `initialSize` is a starting capacity and not a limit. As with the other creators here, the new
// object is returned with a reference the caller releases.
HRESULT MFCreateAttributes(IMFAttributes** attributes, UINT32 initialSize);
HRESULT MFCreateMediaType(IMFMediaType** type);
HRESULT MFCreateVideoMediaType(const MFVIDEOFORMAT* format, IMFVideoMediaType** type);
HRESULT MFCreateVideoSampleFromSurface(IUnknown* surface, IMFSample** sample);
HRESULT MFCreateDXSurfaceBuffer(REFIID riid, IUnknown* surface, BOOL bottomUpWhenLinear, IMFMediaBuffer** buffer);
}

#pragma GCC visibility pop
