// The attribute word tables (index 0 is the empty word; the index is the stored code).
#pragma once

#include "dvd_ifo/attributes.h"

namespace dvd::words
{

// Spells out stored attribute codes as words: a code is simply a position, so 2 in kStandard reads
// "pal". Appending a word keeps existing codes, while inserting or reordering renumbers those
// behind it.
inline constexpr const char* kMpeg[] = {"", "mpeg1", "mpeg2"};
inline constexpr const char* kResolution[] = {"", "720xfull", "704xfull", "352xfull", "352xhalf"};
inline constexpr const char* kStandard[] = {"", "ntsc", "pal"};
inline constexpr const char* kAspect[] = {"", "4:3", "16:9"};
inline constexpr const char* kWidescreen[] = {"", "noletterbox", "nopanscan"};
inline constexpr const char* kFrameRate[] = {
    "",
    "24000.0/1001.0 (NTSC 3:2 pulldown converted FILM)",
    "24.0 (NATIVE FILM)",
    "25.0 (PAL/SECAM VIDEO / converted FILM)",
    "30000.0/1001.0 (NTSC VIDEO)",
    "30.0",
    "50.0 (PAL FIELD RATE)",
    "60000.0/1001.0 (NTSC FIELD RATE)",
    "60.0"};
// Matched by exact spelling, these words must agree with the strings the header scanners pass to
// SetAudioOption.
inline constexpr const char* kAudioFormat[] = {"", "ac3", "mp2", "pcm", "dts"};
inline constexpr const char* kQuantisation[] = {"", "16bps", "20bps", "24bps", "drc"};
inline constexpr const char* kSurround[] = {"", "surround"};
inline constexpr const char* kLanguage[] = {"", "nolang", "lang"};
// The empty word at 0 makes the index equal the channel count: "6ch" is code 6.
inline constexpr const char* kChannels[] = {"", "1ch", "2ch", "3ch", "4ch", "5ch", "6ch", "7ch", "8ch"};
inline constexpr const char* kSampling[] = {"", "48khz", "96khz"};

} // namespace dvd::words
