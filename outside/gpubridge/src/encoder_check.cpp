// The honest encoder check: a candidate counts only after a tiny trial encode succeeded.
#include "encoder_check.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace gpubridge {

namespace {

// Large enough for every hardware encoder's minimum size.
constexpr int kTrialWidth = 256;
constexpr int kTrialHeight = 144;
constexpr int kTrialPictures = 3;

bool TrialEncode(const EncoderChoice& choice) {
    EncoderSettings settings;
    settings.width = kTrialWidth;
    settings.height = kTrialHeight;
    settings.bitRate = 200000;
    auto encoder = H264Encoder::Open(choice, settings);
    if (!encoder)
        return false;
    std::vector<uint8_t> luma(kTrialWidth * kTrialHeight, 16);
    std::vector<uint8_t> chroma(kTrialWidth * kTrialHeight / 4, 128);
    const uint8_t* planes[3] = {luma.data(), chroma.data(), chroma.data()};
    const int pitches[3] = {kTrialWidth, kTrialWidth / 2, kTrialWidth / 2};
    int packets = 0;
    const PacketSink count = [&packets](const AVPacket& packet) {
        if (packet.size > 0)
            ++packets;
    };
    for (int i = 0; i < kTrialPictures; ++i)
        if (!encoder->Encode(planes, pitches, count))
            return false;
    return encoder->Flush(count) && packets > 0;
}

// A machine without the hardware makes the libraries explain at length why a trial failed;
// that is the expected answer of the check, so the trial runs with their log silenced (and
// the level the program had is back afterwards). One check at a time.
bool QuietTrialEncode(const EncoderChoice& choice) {
    static std::mutex lock;
    std::lock_guard guard(lock);
    const int level = av_log_get_level();
    av_log_set_level(AV_LOG_QUIET);
    const bool worked = TrialEncode(choice);
    av_log_set_level(level);
    return worked;
}

} // namespace

bool SoftwareModeEnabled() {
    const char* value = std::getenv("ORV_GPUBRIDGE_SOFTWARE");
    return value && *value && std::strcmp(value, "0") != 0;
}

std::optional<EncoderChoice> FindWorkingEncoder() {
    std::vector<EncoderChoice> candidates = {
        {EncoderKind::kNvenc, "h264_nvenc", "NVENC H.264 encoder"},
        {EncoderKind::kVaapi, "h264_vaapi", "VA-API H.264 encoder"},
    };
    if (SoftwareModeEnabled())
        candidates.push_back({EncoderKind::kSoftware, "libx264", "Software H.264 encoder (libx264)"});
    for (const EncoderChoice& choice : candidates)
        if (QuietTrialEncode(choice))
            return choice;
    return std::nullopt;
}

} // namespace gpubridge
