// Format blocks: video and audio descriptions carried by media types.
// Keeps: the published byte layouts (checked below), WAVEFORMATEX byte-packed at 18 bytes.
#pragma once

#include "dshow/media_types.h"
#include "gui/gdi.h"
#include "gui/types.h"

#include <cstddef>

#pragma GCC visibility push(default)

// Lays out the format blocks that a media type carries for video and audio. The structures are
// placed over raw bytes, so member order, width and packing are the contract, and the
// static_asserts stop the build when one shifts. Blocks of variable length end in a one-element
// array or are followed by extra bytes, with the true length in a count member. Code that holds a
// media type should go through FormatBlockIf or VideoBitmapHeader, which check the format type and
// size before handing out a pointer.
struct VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(VIDEOINFOHEADER) == 88);
static_assert(offsetof(VIDEOINFOHEADER, bmiHeader) == 48);

struct VIDEOINFOHEADER2 {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    DWORD dwInterlaceFlags;
    DWORD dwCopyProtectFlags;
    DWORD dwPictAspectRatioX;
    DWORD dwPictAspectRatioY;
    union {
        DWORD dwControlFlags;
        DWORD dwReserved1;
    };
    DWORD dwReserved2;
    BITMAPINFOHEADER bmiHeader;
};
// Up to AvgTimePerFrame the layout matches VIDEOINFOHEADER at 48 bytes; six DWORDs then put
// bmiHeader at 72, and its 40 bytes make 112. The bitmap header thus sits at a different offset in
// each structure, and a cast to the wrong one reads garbage.
static_assert(sizeof(VIDEOINFOHEADER2) == 112);
static_assert(offsetof(VIDEOINFOHEADER2, bmiHeader) == 72);

#define AMINTERLACE_IsInterlaced 0x00000001
#define AMINTERLACE_1FieldPerSample 0x00000002
#define AMINTERLACE_Field1First 0x00000004
// This mask and the next cover two-bit fields: mask first and compare the whole value, as a test
// of one bit confuses the modes.
#define AMINTERLACE_FieldPatternMask 0x00000030
#define AMINTERLACE_DisplayModeMask 0x000000C0
#define AMCONTROL_USED 0x00000001
#define AMCONTROL_PAD_TO_4x3 0x00000002
#define AMCONTROL_PAD_TO_16x9 0x00000004
#define AMCONTROL_COLORINFO_PRESENT 0x00000080

struct MPEG1VIDEOINFO {
    VIDEOINFOHEADER hdr;
    DWORD dwStartTimeCode;
    DWORD cbSequenceHeader;
    BYTE bSequenceHeader[1];
};
// 88 bytes of header and two DWORDs give 96. sizeof is larger because of the array element and
// tail padding, so it must not serve as the minimum block size.
static_assert(offsetof(MPEG1VIDEOINFO, bSequenceHeader) == 96);

struct MPEG2VIDEOINFO {
    VIDEOINFOHEADER2 hdr;
    DWORD dwStartTimeCode;
    DWORD cbSequenceHeader;
    DWORD dwProfile;
    DWORD dwLevel;
    DWORD dwFlags;
    DWORD dwSequenceHeader[1];
};
static_assert(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) == 132);

// Measures from the array's offset: a 12-byte sequence header gives 96 + 12 = 108. It reads
// cbSequenceHeader through `p`, so the fixed part must be known to be present first.
#define SIZE_MPEG1VIDEOINFO(p) (offsetof(MPEG1VIDEOINFO, bSequenceHeader) + (p)->cbSequenceHeader)
#define MPEG1_SEQUENCE_INFO(p) (reinterpret_cast<const BYTE*>((p)->bSequenceHeader))
// cbSequenceHeader counts bytes although the array is of DWORDs: 150 bytes give 132 + 150 = 282.
#define SIZE_MPEG2VIDEOINFO(p) (offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + (p)->cbSequenceHeader)
#define MPEG2_SEQUENCE_INFO(p) (reinterpret_cast<BYTE*>((p)->dwSequenceHeader))

#define WAVE_FORMAT_PCM 0x0001
#define WAVE_FORMAT_IEEE_FLOAT 0x0003
#define WAVE_FORMAT_DOLBY_AC3_SPDIF 0x0092
#define WAVE_FORMAT_EXTENSIBLE 0xFFFE

#pragma pack(push, 1)
// Without the byte packing the compiler would pad this to 20 bytes and move whatever follows it.
// cbSize counts only the bytes after these 18.
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};

// The extension adds 22 bytes, so cbSize must be at least 22 before the members after Format are
// read.
struct WAVEFORMATEXTENSIBLE {
    WAVEFORMATEX Format;
    union {
        WORD wValidBitsPerSample;
        WORD wSamplesPerBlock;
        WORD wReserved;
    } Samples;
    DWORD dwChannelMask;
    GUID SubFormat;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40);
using LPWAVEFORMATEX = WAVEFORMATEX*;
using LPCWAVEFORMATEX = const WAVEFORMATEX*;
using PWAVEFORMATEXTENSIBLE = WAVEFORMATEXTENSIBLE*;

inline constexpr GUID KSDATAFORMAT_SUBTYPE_PCM = FourCCGuid(WAVE_FORMAT_PCM);
inline constexpr GUID KSDATAFORMAT_SUBTYPE_IEEE_FLOAT = FourCCGuid(WAVE_FORMAT_IEEE_FLOAT);

// One bit per speaker, with channels interleaved in rising bit order: front left, right, centre,
// low frequency and both back speakers add up to 0x3F.
#define SPEAKER_FRONT_LEFT 0x1
#define SPEAKER_FRONT_RIGHT 0x2
#define SPEAKER_FRONT_CENTER 0x4
#define SPEAKER_LOW_FREQUENCY 0x8
#define SPEAKER_BACK_LEFT 0x10
#define SPEAKER_BACK_RIGHT 0x20
#define SPEAKER_FRONT_LEFT_OF_CENTER 0x40
#define SPEAKER_FRONT_RIGHT_OF_CENTER 0x80
#define SPEAKER_BACK_CENTER 0x100
#define SPEAKER_SIDE_LEFT 0x200
#define SPEAKER_SIDE_RIGHT 0x400

// Checked access to a format block: null unless the type carries `formattype` and a block
// of at least `size` bytes (a short or missing block is never read).
const BYTE* FormatBlockIf(const AM_MEDIA_TYPE& type, REFGUID formattype, size_t size);
// The BITMAPINFOHEADER of a FORMAT_VideoInfo, VideoInfo2, MPEGVideo or MPEG2Video block, or null.
const BITMAPINFOHEADER* VideoBitmapHeader(const AM_MEDIA_TYPE& type);

#pragma GCC visibility pop
