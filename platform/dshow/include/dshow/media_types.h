// Media types and the identifiers of major types, subtypes and format blocks.
// Keeps: AM_MEDIA_TYPE's layout and ownership (the format block and pUnk belong to the
// type and are freed with it, FreeMediaType/DeleteMediaType); the published identifiers,
// FOURCC subtypes as {fourcc-0000-0010-8000-00AA00389B71}.
#pragma once

#include "com/task_mem.h"
#include "com/unknwn.h"

#pragma GCC visibility push(default)

using REFERENCE_TIME = LONGLONG;
using LONGLONG_REF = LONGLONG;
using FOURCC = DWORD;

// Puts the first character in the lowest byte, so a little-endian DWORD lies in memory in reading
// order. It is constexpr because the identifiers below are built from it at compile time.
constexpr FOURCC MAKEFOURCC(char a, char b, char c, char d)
{
    // Each char goes through BYTE first because char may be signed: a value of 0x80 or more would
    // otherwise sign-extend and set all the higher bytes. Widening to DWORD before the shift keeps
    // the top byte out of an int's sign bit. 'v','i','d','s' (0x76, 0x69, 0x64, 0x73) gives
    // 0x73646976.
    return static_cast<DWORD>(static_cast<BYTE>(a)) | (static_cast<DWORD>(static_cast<BYTE>(b)) << 8) |
           (static_cast<DWORD>(static_cast<BYTE>(c)) << 16) | (static_cast<DWORD>(static_cast<BYTE>(d)) << 24);
}
// The multimedia spelling of the same packing; it forwards, so codes made by either name compare
// equal.
#define mmioFOURCC(a, b, c, d) MAKEFOURCC(a, b, c, d)

// The identifier of a FOURCC or format-tag subtype.
constexpr GUID FourCCGuid(DWORD code)
{
    // Only the first field varies, so the code can be read back from it. YUY2 packs to 0x32595559
    // and becomes {32595559-0000-0010-8000-00AA00389B71}.
    return GUID{code, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

// A plain struct without a destructor: assigning one to another copies pbFormat and pUnk as bare
// pointers, leaving two owners of one block. Use CopyMediaType or CMediaType when both are to live
// on and be freed.
struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    // Meaningful only while bFixedSizeSamples is set. CMediaType::SetVariableSize clears just the
    // flag, so an old size can remain here; GetSampleSize then reports 0.
    ULONG lSampleSize;
    // Says which structure pbFormat holds. Check it, and that cbFormat is large enough, before
    // casting the block.
    GUID formattype;
    IUnknown* pUnk;
    // Byte length of the block at pbFormat; the two must change together, since a deep copy
    // depends on both.
    ULONG cbFormat;
    BYTE* pbFormat;
};
// With 4-byte BOOL and ULONG, the fields up to formattype end at 60, padding puts pUnk at 64,
// cbFormat sits at 72 and pbFormat at 80, making 88. Only the total is checked: swapping two GUIDs
// would still compile.
static_assert(sizeof(AM_MEDIA_TYPE) == 88, "64-bit layout");

// Being inline, each identifier is one object across the program, and its address can be passed to
// calls such as CMediaType::SetType.
inline constexpr GUID MEDIATYPE_Video = FourCCGuid(MAKEFOURCC('v', 'i', 'd', 's'));
inline constexpr GUID MEDIATYPE_Audio = FourCCGuid(MAKEFOURCC('a', 'u', 'd', 's'));
inline constexpr GUID MEDIATYPE_Text = FourCCGuid(MAKEFOURCC('t', 'x', 't', 's'));
inline constexpr GUID MEDIATYPE_Midi = FourCCGuid(MAKEFOURCC('m', 'i', 'd', 's'));
inline constexpr GUID MEDIATYPE_Stream = {0xE436EB83, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID MEDIATYPE_Interleaved = FourCCGuid(MAKEFOURCC('i', 'a', 'v', 's'));
inline constexpr GUID MEDIATYPE_File = FourCCGuid(MAKEFOURCC('f', 'i', 'l', 'e'));
inline constexpr GUID MEDIATYPE_ScriptCommand = FourCCGuid(MAKEFOURCC('s', 'c', 'm', 'd'));
inline constexpr GUID MEDIATYPE_AUXLine21Data = FourCCGuid(MAKEFOURCC('l', '2', '1', 'd'));
inline constexpr GUID MEDIATYPE_Subtitle = {0xE487EB08, 0x6B26, 0x4BE9, {0x9D, 0xD3, 0x99, 0x34, 0x34, 0xD3, 0x13, 0xFD}};
inline constexpr GUID MEDIATYPE_MPEG2_PES = {0xE06D8020, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
inline constexpr GUID MEDIATYPE_MPEG2_PACK = {0x36523B13, 0x8EE5, 0x11D1, {0x8C, 0xA3, 0x00, 0x60, 0xB0, 0x57, 0x66, 0x4A}};
inline constexpr GUID MEDIATYPE_DVD_ENCRYPTED_PACK = {0xED0B916A, 0x044D, 0x11D1, {0xAA, 0x78, 0x00, 0xC0, 0x4F, 0xC3, 0x1D, 0x60}};

// A real identifier, not GUID_NULL: a type carrying it counts as specified in
// IsPartiallySpecified, and it is no wildcard in MatchesPartial.
inline constexpr GUID MEDIASUBTYPE_None = {0xE436EB8E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// For audio, the wave format tag itself takes the place of the FOURCC, here giving
// {00000001-0000-0010-8000-00AA00389B71}.
inline constexpr GUID MEDIASUBTYPE_PCM = FourCCGuid(0x0001);
inline constexpr GUID MEDIASUBTYPE_IEEE_FLOAT = FourCCGuid(0x0003);
inline constexpr GUID MEDIASUBTYPE_DOLBY_AC3_SPDIF = FourCCGuid(0x0092);
// The RGB subtypes are separate published GUIDs, so their first field is not a FOURCC and must not
// be read as one.
inline constexpr GUID MEDIASUBTYPE_RGB24 = {0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_RGB32 = {0xE436EB7E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_ARGB32 = {0x773C9AC0, 0x3274, 0x11D0, {0xB7, 0x24, 0x00, 0xAA, 0x00, 0x6C, 0x1A, 0x01}};
inline constexpr GUID MEDIASUBTYPE_RGB565 = {0xE436EB7B, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_RGB555 = {0xE436EB7C, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_YUY2 = FourCCGuid(MAKEFOURCC('Y', 'U', 'Y', '2'));
inline constexpr GUID MEDIASUBTYPE_UYVY = FourCCGuid(MAKEFOURCC('U', 'Y', 'V', 'Y'));
inline constexpr GUID MEDIASUBTYPE_YV12 = FourCCGuid(MAKEFOURCC('Y', 'V', '1', '2'));
inline constexpr GUID MEDIASUBTYPE_I420 = FourCCGuid(MAKEFOURCC('I', '4', '2', '0'));
// Same plane order as I420 (Y, U, V) under another code, so the two compare unequal and a consumer
// has to test for both. YV12 stores V before U.
inline constexpr GUID MEDIASUBTYPE_IYUV = FourCCGuid(MAKEFOURCC('I', 'Y', 'U', 'V'));
inline constexpr GUID MEDIASUBTYPE_NV12 = FourCCGuid(MAKEFOURCC('N', 'V', '1', '2'));
inline constexpr GUID MEDIASUBTYPE_P010 = FourCCGuid(MAKEFOURCC('P', '0', '1', '0'));
inline constexpr GUID MEDIASUBTYPE_AYUV = FourCCGuid(MAKEFOURCC('A', 'Y', 'U', 'V'));
inline constexpr GUID MEDIASUBTYPE_Avi = {0xE436EB88, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_Asf = {0x3DB80F90, 0x9412, 0x11D1, {0xAD, 0xED, 0x00, 0x00, 0xF8, 0x75, 0x4B, 0x99}};
inline constexpr GUID MEDIASUBTYPE_MPEG1System = {0xE436EB84, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_MPEG1Video = {0xE436EB86, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_MPEG1Payload = {0xE436EB81, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_MPEG1Packet = {0xE436EB80, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_MPEG1AudioPayload = FourCCGuid(0x0050);
inline constexpr GUID MEDIASUBTYPE_MPEG2_VIDEO = {0xE06D8026, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
inline constexpr GUID MEDIASUBTYPE_MPEG2_AUDIO = {0xE06D802B, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
inline constexpr GUID MEDIASUBTYPE_MPEG2_PROGRAM = {0xE06D8022, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
inline constexpr GUID MEDIASUBTYPE_MPEG2_TRANSPORT = {0xE06D8023, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
inline constexpr GUID MEDIASUBTYPE_DOLBY_AC3 = {0xE06D802C, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
inline constexpr GUID MEDIASUBTYPE_DVD_LPCM_AUDIO = {0xE06D8032, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
inline constexpr GUID MEDIASUBTYPE_DVD_SUBPICTURE = {0xE06D802D, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
inline constexpr GUID MEDIASUBTYPE_H264 = FourCCGuid(MAKEFOURCC('H', '2', '6', '4'));
// Case counts: 'AVC1' packs to 0x31435641, while 'avc1' would give 0x31637661 and a different
// identifier.
inline constexpr GUID MEDIASUBTYPE_AVC1 = FourCCGuid(MAKEFOURCC('A', 'V', 'C', '1'));

inline constexpr GUID FORMAT_None = {0x0F6417D6, 0xC318, 0x11D0, {0xA4, 0x3F, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
inline constexpr GUID FORMAT_VideoInfo = {0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr GUID FORMAT_VideoInfo2 = {0xF72A76A0, 0xEB0A, 0x11D0, {0xAC, 0xE4, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};
inline constexpr GUID FORMAT_WaveFormatEx = {0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr GUID FORMAT_MPEGVideo = {0x05589F82, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr GUID FORMAT_MPEGStreams = {0x05589F83, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr GUID FORMAT_DvInfo = {0x05589F84, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr GUID FORMAT_MPEG2Video = {0xE06D80E3, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
// An alias by value, so either spelling matches the other in comparisons.
inline constexpr GUID FORMAT_MPEG2_VIDEO = FORMAT_MPEG2Video;

// The type's own storage: FreeMediaType frees the format block and releases pUnk;
// DeleteMediaType also frees a CoTaskMemAlloc'ed AM_MEDIA_TYPE itself.
void FreeMediaType(AM_MEDIA_TYPE& type);
// Not for a type on the stack or inside another object, whose memory the task allocator did not
// supply; those take FreeMediaType.
void DeleteMediaType(AM_MEDIA_TYPE* type);
// A deep copy (format block duplicated, pUnk referenced); E_OUTOFMEMORY leaves target empty.
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source);
// Allocates the struct as well as its contents. The caller hands the result to DeleteMediaType, as
// FreeMediaType alone would leak the struct.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source);

#pragma GCC visibility pop
