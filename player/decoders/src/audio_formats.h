// The audio decoder's own data: the subtypes it knows, its input type table, the channel
// layouts of every decoding path, and the RealAudio and codec-id tables.
#pragma once

#include "dshow/dshow.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace mpadec {

constexpr GUID TagGuid(DWORD tag) { return FourCCGuid(tag); }
constexpr GUID CodeGuid(const char (&code)[5])
{
    return FourCCGuid(MAKEFOURCC(code[0], code[1], code[2], code[3]));
}

inline constexpr GUID kSubtypeEac3 = {0xA7FB87AF, 0x2D02, 0x42FB, {0xA4, 0xD4, 0x05, 0xCD, 0x93, 0x84, 0x3B, 0xDD}};
inline constexpr GUID kSubtypeTrueHd = {0xEB27CEC4, 0x163E, 0x4CA3, {0x8B, 0x74, 0x8E, 0x25, 0xF9, 0x1B, 0x51, 0x7E}};
inline constexpr GUID kSubtypeDts = {0xE06D8033, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
inline constexpr GUID kSubtypeHdmvLpcm = {0x949F97FD, 0x56F6, 0x4527, {0xB4, 0xAE, 0xDD, 0xEB, 0x37, 0x5A, 0xB8, 0x0F}};
inline constexpr GUID kSubtypeVorbis = {0x8D2FD10B, 0x5841, 0x4A6B, {0x89, 0x05, 0x58, 0x8F, 0xEC, 0x1A, 0xDE, 0xD9}};
inline constexpr GUID kSubtypeFlacFramed = {0x1541C5C0, 0xCDDF, 0x477D, {0xBC, 0x0A, 0x86, 0xF8, 0xAE, 0x7F, 0x83, 0x54}};

struct InputType {
    const GUID* major;
    GUID subtype;
};

// The 79 pairs CheckInputType accepts, in table order.
std::span<const InputType> InputTypes();

// A decoded channel layout: output channel i takes decoded channel order[i].
struct ChannelLayout {
    int channels;
    std::array<uint8_t, 8> order;
    DWORD mask;
};

// Default row by channel count (1-8); nullptr outside.
const ChannelLayout* DefaultLayout(int channels);
// TrueHD rows for 6 and 8 channels, else the default row.
const ChannelLayout* TrueHdLayout(int channels);
// E-AC-3 row by audio coding mode, with LFE as the A/52 header gives it; nullptr above 7.
// LFE outside 3/2 takes the mode's row with LFE appended at mask bit 0x8.
ChannelLayout Eac3Layout(int acmod, bool lfe, bool* valid);
// liba52 and libdca rows by the output flags those libraries return.
const ChannelLayout& A52Layout(int flags);
const ChannelLayout& DcaLayout(int flags);
// HDMV LPCM row by channel-assignment code; nullptr for codes without channels.
const ChannelLayout* HdmvLayout(int code);

// The codec id table: subtype -> libavcodec codec id (0 when none).
int LookUpCodecId(const GUID& subtype);

// RealAudio tables.
inline constexpr int kSiprBlockAlign[4] = {29, 19, 37, 20};
std::span<const std::array<uint8_t, 2>> SiprSwaps();

} // namespace mpadec
