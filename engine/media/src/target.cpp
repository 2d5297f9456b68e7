// Television targets: "pal-", "ntsc-" or "film-" followed by "dvd" or a "dv" variant.
// Without a prefix the norm is guessed from the frame rate or the sources' time bases.
#include "engine/media/conversion_error.h"
#include "engine/media/transcoder.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdlib>
#include <string_view>

namespace {

enum class Norm { kUnknown, kPal, kNtsc, kFilm };

Norm NormOfRate(int64_t millihertz) {
    if (millihertz == 25000)
        return Norm::kPal;
    if (millihertz == 29970 || millihertz == 23976)
        return Norm::kNtsc;
    return Norm::kUnknown;
}

double RateOf(Norm norm) {
    switch (norm) {
    case Norm::kPal: return 25.0;
    case Norm::kFilm: return 23.976;
    default: return 29.97;
    }
}

bool TakePrefix(std::string_view& text, std::string_view prefix) {
    if (text.substr(0, prefix.size()) != prefix)
        return false;
    text.remove_prefix(prefix.size());
    return true;
}

} // namespace

void CTranscoder::ApplyTarget(const std::string& target) {
    std::string_view rest = target;
    Norm norm = Norm::kUnknown;
    if (TakePrefix(rest, "pal-"))
        norm = Norm::kPal;
    else if (TakePrefix(rest, "ntsc-"))
        norm = Norm::kNtsc;
    else if (TakePrefix(rest, "film-"))
        norm = Norm::kFilm;
    if (norm == Norm::kUnknown) {
        const double rate = std::strtod(m_options.frameRateText.c_str(), nullptr);
        norm = NormOfRate(static_cast<int64_t>(rate * 1000.0));
        for (const AVRational& tb : m_options.source.videoTimeBases) {
            if (norm != Norm::kUnknown)
                break;
            if (tb.num != 0)
                norm = NormOfRate(static_cast<int64_t>(tb.den) * 1000 / tb.num);
        }
        if (norm != Norm::kUnknown)
            av_log(nullptr, AV_LOG_INFO, "Assuming %s for target.\n", norm == Norm::kPal ? "PAL" : "NTSC");
    }
    if (norm == Norm::kUnknown) {
        av_log(nullptr, AV_LOG_FATAL, "Could not determine norm (PAL/NTSC/NTSC-Film) for target.\n");
        av_log(nullptr, AV_LOG_FATAL, "Please prefix target with \"pal-\", \"ntsc-\" or \"film-\",\n");
        av_log(nullptr, AV_LOG_FATAL, "or set a framerate with \"-r xxx\".\n");
        media::RaiseConversionError(media::kErrorStage);
    }
    const bool pal = norm == Norm::kPal;
    if (rest == "dvd") {
        SetVideoEncoderName("mpeg2video");
        SetAudioEncoderName("ac3");
        SetOutputFormatName("dvd");
        SetFrameSize(720, pal ? 576 : 480);
        SetFrameRate(RateOf(norm));
        m_options.codecOptions["b:v"] = "6000000";
        m_options.codecOptions["b:a"] = "448000";
        // DVD-Video's limits: a video buffer of 224 KiB filled at most at 9 Mbit/s, packs
        // of 2048 bytes at 10.08 Mbit/s. Left to itself the muxer derives a lower rate from
        // the streams' and its buffer model underflows.
        m_options.codecOptions["maxrate:v"] = "9000000";
        m_options.codecOptions["minrate:v"] = "0";
        m_options.codecOptions["bufsize:v"] = "1835008";
        m_options.formatOptions["muxrate"] = "10080000";
        m_options.formatOptions["packetsize"] = "2048";
        SetSampleRate(48000);
    } else if (rest.substr(0, 2) == "dv") {
        SetOutputFormatName("dv");
        SetFrameSize(720, pal ? 576 : 480);
        if (rest.substr(0, 4) == "dv50")
            SetPixelFormat("yuv422p");
        else
            SetPixelFormat(pal ? "yuv420p" : "yuv411p");
        SetFrameRate(RateOf(norm));
        SetChannels(2);
        SetSampleRate(48000);
    }
}
