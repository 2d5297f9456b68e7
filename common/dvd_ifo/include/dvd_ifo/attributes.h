// Stream attributes: the attribute words, set-once values with conflicts reported once,
// the reconciliation after VOB scanning, the IFO attribute block, and the 90 kHz timing
// helpers. Setters return 0 when the value was taken (or equal), 1 when another value was
// kept.
#pragma once

#include "dvd_ifo/model.h"
#include "dvd_ifo/run.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace dvd
{

using WordTable = std::span<const char* const>;

enum VideoKind : int
{
    kVideoAny = 0,
    kVideoMpeg = 1,
    kVideoStandard = 2,
    kVideoAspect = 3,
    kVideoResolution = 4,
    kVideoWidescreen = 5,
    kVideoCaption = 7,
};

enum AudioKind : int
{
    kAudioAny = 0,
    kAudioFormat = 1,
    kAudioQuantisation = 2,
    kAudioSurround = 3,
    kAudioLanguage = 4,
    kAudioChannels = 5,
    kAudioSampling = 6,
};

int SetAttribute(Run& run, int32_t& field, int32_t code, int32_t& warning, const char* name,
                 WordTable words);
int MatchAttributeWord(Run& run, int32_t& field, std::string_view text, int32_t& warning,
                       const char* name, WordTable words);
int SetVideoOption(Run& run, VobSet& set, int kind, std::string_view text);
int SetFrameRate(Run& run, VobSet& set, int code);
int SetAudioOption(Run& run, AudioAttributes& attributes, AudioAttributes& warning, int kind,
                   std::string_view text);
int SetVobSetAudioOption(Run& run, VobSet& set, int kind, std::string_view text, int stream);
int SetSubpictureOption(Run& run, VobSet& set, int kind, std::string_view text, int stream);

void ReconcileAttributes(Run& run, VobSet& set, int domain);
// `block` is zeroed by the caller and at least 0x100 bytes long.
void WriteAttributeBlock(uint8_t* block, const VobSet& set);

uint32_t EncodePlaybackTime(const VobSet& set, int64_t duration);
int FrameRateCode(const VobSet& set);
int64_t FrameDuration(const VobSet& set);
int64_t ClockDenominator(const VobSet& set);

int FindVobuOfCell(const VobFile& vob, int cell);
int FindVobuAtTime(const VobFile& vob, int64_t time, int low, int high);
int64_t VobCellDuration(const VobFile& vob, int cell);
int64_t PgcDuration(const Pgc& pgc);
int AudioSlotOfStream(const VobSet& set, int stream);

} // namespace dvd
