// Filling the values a task leaves open: from the source's streams, or from the
// container and codec rules of the profiles.
#include "engine/media/transcoder.h"

#include <array>
#include <cmath>
#include <cstdlib>

namespace {

struct PictureSize {
    int width;
    int height;
};

constexpr std::array<PictureSize, 5> kH263Sizes = {{{128, 96}, {176, 144}, {352, 288}, {704, 576}, {1408, 1152}}};
constexpr std::array<float, 8> kAmrNbRates = {4.75f, 5.15f, 5.9f, 6.7f, 7.4f, 7.95f, 10.2f, 12.2f};
constexpr std::array<int, 3> kFlvSampleRates = {11025, 22050, 44100};
constexpr std::array<int, 3> kMpeg1SampleRates = {44100, 48000, 32000};
// The leading 0 is the lower bound for rates under the first real entry, and it also makes an
// unknown source rate count as listed in FitLayer2Rate.
constexpr std::array<int, 15> kLayer2RatesMpeg1 = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
constexpr std::array<int, 15> kLayer2RatesMpeg2 = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};

// The first entry nearest to value.
template <typename T, size_t N>
T Nearest(const std::array<T, N>& values, double value) {
    T best = values[0];
    // The strict comparison keeps the earlier entry on a tie: 33075 lies 11025 from both 22050 and
    // 44100, and gives 22050.
    for (T candidate : values)
        if (std::fabs(candidate - value) < std::fabs(best - value))
            best = candidate;
    return best;
}

// Only the width is compared, and the height follows from the entry. A width of 640 is 64 from 704
// and gives 704x576; -1, for no video, gives 128x96.
PictureSize NearestH263Size(int width) {
    PictureSize best = kH263Sizes[0];
    for (const PictureSize& size : kH263Sizes)
        if (std::abs(size.width - width) < std::abs(best.width - width))
            best = size;
    return best;
}

// Odd whole kbit/s figures are taken to the nearest multiple of four (127.5 -> 128).
float EvenAudioRate(int64_t bitsPerSecond) {
    float kbits = static_cast<float>(bitsPerSecond) / 1000.0f;
    const int whole = static_cast<int>(kbits);
    if (whole % 2 != 0) {
        // For 129 the half is 64, even, giving 128; for 131 it is 65, odd, giving 132. An even
        // whole part skips this and keeps its fraction, so 128.5 stays 128.5.
        const int half = whole / 2;
        kbits = static_cast<float>(half % 2 == 0 ? 2 * half : 2 * half + 2);
    }
    return kbits;
}

// The whole quotient of a rate, 0 when unknown.
int WholeFrameRate(AVRational rate) {
    if (rate.num == 0 || rate.den == 0)
        return 0;
    // Integer division drops the fraction: 30000/1001 becomes 29.
    return rate.num / rate.den;
}

template <size_t N>
bool Contains(const std::array<int, N>& values, int value) {
    for (int candidate : values)
        if (candidate == value)
            return true;
    return false;
}

// The Layer II rule of AVI output: keep a listed rate, else take the next one up.
void FitLayer2Rate(const std::array<int, 15>& row, int64_t sourceBitRate, float& audioBitRate) {
    const int kbits = static_cast<int>(static_cast<double>(sourceBitRate) / 1000.0);
    // A listed rate leaves audioBitRate as the caller passed it.
    if (Contains(row, kbits))
        return;
    // Stays in force for a rate above the last entry, since no pair encloses it. A rate of 100
    // lies between 96 and 112 in the MPEG-1 row and gives 112.
    audioBitRate = 64.0f;
    for (size_t i = 0; i + 1 < row.size(); ++i)
        if (kbits > row[i] && kbits < row[i + 1])
            audioBitRate = static_cast<float>(row[i + 1]);
}

// Whether AAC output should take the profile's AAC defaults.
bool AacCheck(const media::SourceFacts& source) {
    // This comes to six bits for each sample: 44100 Hz gives 264600 bits per second.
    const double limit = std::round(source.sampleRate * 6144.0 / 1024.0);
    if (source.audioBitRate != 0)
        return static_cast<double>(source.audioBitRate) * 1000.0 > limit;
    // Without a stated bit rate only low sample rates qualify: 8000 Hz gives 48000 and returns
    // true, 11025 Hz gives 66150 and returns false. A sample rate of 0 also returns true.
    return limit < 64000.0;
}

} // namespace

void CTranscoder::FillFromSource(int& width, int& height, int& sampleRate, float& audioBitRate,
                                 double& frameRate) {
    const media::SourceFacts& source = m_options.source;
    if (!source.hasVideo) {
        // FillCodecDefaults reads a width of -1 as still open.
        width = height = -1;
    } else if (source.width != 0 || source.height != 0) {
        width = source.width;
        height = source.height;
    }
    // An unknown source value leaves the caller's value untouched.
    if (source.hasAudio && source.sampleRate != 0)
        sampleRate = source.sampleRate;
    if (source.hasAudio && source.audioBitRate != 0)
        audioBitRate = EvenAudioRate(source.audioBitRate);
    frameRate = 29.97;
}

// The blocks run in order and a later one may overwrite an earlier one's values, so moving them
// changes results. Several also replace values the caller had already chosen.
void CTranscoder::FillCodecDefaults(const std::string& container, std::string& videoEncoder,
                                    std::string& audioEncoder, int& width, int& height,
                                    int& sampleRate, int& channels, float& audioBitRate,
                                    double& frameRate, int& videoBitRate) {
    const media::SourceFacts& source = m_options.source;
    const int sourceWidth = source.hasVideo ? source.width : -1;
    const int sourceHeight = source.hasVideo ? source.height : -1;
    const int64_t sourceVideoBitRate = source.hasVideo ? source.videoBitRate : -1;
    // The stated rate guards against absurd ones; a rate taken over is the one it plays at,
    // by the same rule as the filter graph's (a variable-rate file states its time base).
    const int sourceFrameRate = source.hasVideo ? WholeFrameRate(source.realFrameRate) : 0;
    const int playingFrameRate = source.hasVideo ? WholeFrameRate(source.playingFrameRate) : 0;
    const int64_t sourceAudioBitRate = source.hasAudio ? source.audioBitRate : 0;
    const int sourceSampleRate = source.hasAudio ? source.sampleRate : 0;
    const bool mp4Family = container == "mp4" || container == "mov";

    // Must come before the general width rule below, which would fill the -1 from the source. If a
    // width was given, this whole block is skipped, the 8000 Hz mono audio settings included.
    if (container == "3gp" && width == -1) {
        const PictureSize size = NearestH263Size(sourceWidth);
        width = size.width;
        height = size.height;
        audioBitRate = Nearest(kAmrNbRates, 12.2);
        sampleRate = 8000;
        channels = 1;
    }
    if (mp4Family && sourceFrameRate > 65535) {
        frameRate = 15.0;
        videoBitRate = 384;
        audioBitRate = Nearest(kAmrNbRates, static_cast<double>(sourceAudioBitRate));
    }
    if (container == "flv") {
        // Replaces a requested rate too: a 48000 Hz source gives 44100, and an unknown rate of 0
        // gives 11025.
        sampleRate = Nearest(kFlvSampleRates, sourceSampleRate);
        SetSampleRate(sampleRate);
    }
    if (container == "asf") {
        videoEncoder = "wmv2";
        audioEncoder = "wmav2";
        frameRate = 15.0;
        videoBitRate = 384;
        audioBitRate = 64.0f;
        sampleRate = 44100;
        SetAudioBitrate(audioBitRate);
        SetSampleRate(sampleRate);
    }
    // Runs after the frame rate guard above, so its audio bit rate wins when both apply.
    if (mp4Family && AacCheck(source)) {
        audioBitRate = container == "mp4" ? 128.0f : 48.0f;
        sampleRate = 44100;
        SetAudioBitrate(audioBitRate);
        SetSampleRate(sampleRate);
    }
    if (container == "avi") {
        bool mpeg1 = true;
        // The source's sample rate selects the table: 44100, 48000 and 32000 use the MPEG-1 row,
        // their halves such as 22050 the MPEG-2 row. Other rates are resampled to 44100, so they
        // keep the MPEG-1 row.
        if (Contains(kMpeg1SampleRates, sourceSampleRate)) {
            mpeg1 = true;
        } else if (Contains(kMpeg1SampleRates, sourceSampleRate * 2) && sourceSampleRate % 2 == 0) {
            mpeg1 = false;
        } else {
            sampleRate = 44100;
        }
        if (sourceFrameRate > 65535)
            frameRate = 15.0;
        FitLayer2Rate(mpeg1 ? kLayer2RatesMpeg1 : kLayer2RatesMpeg2, sourceAudioBitRate, audioBitRate);
    }
    // Without video the source size is -1 as well, so the width stays open.
    if (width == -1) {
        width = sourceWidth;
        height = sourceHeight;
    }
    // The source's rate is in bits and the result in kbit/s: 2500000 gives 2500. A source rate of
    // 1000 or less, or none, gives 800.
    if (videoEncoder == "libx264" && videoBitRate <= 0)
        videoBitRate = sourceVideoBitRate > 1000 ? static_cast<int>(sourceVideoBitRate / 1000) : 800;
    // A whole playing rate above 10 is taken over, so 25 stays 25; 10 or less, or unknown, gives
    // 29.97.
    if (videoEncoder == "libx264" && frameRate <= 0.0)
        frameRate = playingFrameRate > 10 ? playingFrameRate : 29.97;
    // Comes last, so these values override whatever the container rules or the caller chose.
    if (audioEncoder == "libvorbis") {
        channels = 2;
        sampleRate = 44100;
        audioBitRate = 360.0f;
    }
}
