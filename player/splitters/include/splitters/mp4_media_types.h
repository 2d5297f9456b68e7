// The media types of an MP4/MOV track: from its sample description or sample entry to the
// list of DirectShow types its pin offers (preferred first), and the subtitle types and
// format block that the splitters share.
#pragma once

#include "dshow/media_type_class.h"
#include "dshow/media_types.h"

#include <string>
#include <vector>

class MP4_Track;
class MP4_SampleInfo;
class CBaseSplitterFileEx;

#pragma GCC visibility push(default)

inline constexpr GUID SubtitleMajorType = {0xE487EB08, 0x6B26, 0x4BE9, {0x9D, 0xD3, 0x99, 0x34, 0x34, 0xD3, 0x13, 0xFD}};
inline constexpr GUID VobSubSubtitleSubtype = {0xF7239E31, 0x9599, 0x4E43, {0x8D, 0xD5, 0xFB, 0xAF, 0x75, 0xCF, 0x37, 0xF1}};
inline constexpr GUID SsaSubtitleSubtype = {0x370689E7, 0xB226, 0x4F67, {0x97, 0x8D, 0xF1, 0x0B, 0xC1, 0xA9, 0xC6, 0xAE}};
inline constexpr GUID Utf8SubtitleSubtype = {0x87C0B230, 0x03A8, 0x4FDF, {0x80, 0x10, 0xB2, 0x7A, 0x58, 0x48, 0x20, 0x0D}};
inline constexpr GUID SubtitleInfoFormat = {0xA33D2F7D, 0x96BC, 0x4337, {0xB2, 0x3B, 0xA8, 0xB9, 0xFB, 0xC2, 0x95, 0xE9}};

// The subtitle format block: data offset (520), language (three characters and a zero),
// track name (256 UTF-16 units, zero-terminated), then the header text.
constexpr size_t kSubtitleInfoSize = 520;
constexpr size_t kSubtitleInfoNameOffset = 8;
constexpr size_t kSubtitleInfoNameUnits = 256;

// `name` with " - " and `word` appended, or `word` when `name` is empty.
void AppendTrackName(std::wstring& name, const std::wstring& word);

struct Mp4TrackTypeInput {
    MP4_Track* track = nullptr;
    const MP4_SampleInfo* firstSample = nullptr;
    std::string language;          // three characters or empty
    CBaseSplitterFileEx* file = nullptr; // positioned at the first sample for header readers
    int frameWidth = 640, frameHeight = 480;
};

// The track's media types, preferred first; words may be appended to `name`. Empty when
// the track cannot be described.
std::vector<CMediaType> BuildMp4TrackMediaTypes(const Mp4TrackTypeInput& input, std::wstring& name);

// The VobSub palette text of one entry (Y, Cb, Cr): "rrggbb".
std::string VobSubPaletteEntry(int y, int cb, int cr);

#pragma GCC visibility pop
