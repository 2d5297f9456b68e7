// Reading PCM WAV images into 16-bit samples, with every length checked against the image.
#include "gui/mmsystem.h"

#include <cmath>
#include <cstring>

namespace gui {

namespace {

// Decodes a WAV image held in memory into interleaved 16-bit samples. DecodeWav walks the chunks,
// takes the layout from "fmt " and stops at "data", then validates the layout before Sample
// converts each value. The output is written only after the checks pass, so a false return leaves
// it untouched.
uint32_t Le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t Le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

int16_t Sample(const uint8_t* p, int bits, bool isFloat)
{
    switch (bits) {
    // Eight-bit samples are unsigned with silence at 128: 128 becomes 0, 255 becomes 127 * 256 =
    // 32512, and 0 becomes -32768.
    case 8: return static_cast<int16_t>((static_cast<int>(p[0]) - 128) << 8);
    case 16: return static_cast<int16_t>(Le16(p));
    // Skips the lowest byte and keeps the upper two: 56 34 12 in memory gives 0x1234.
    case 24: return static_cast<int16_t>(Le16(p + 1));
    default:
        if (isFloat) {
            float f;
            uint32_t bitsValue = Le32(p);
            std::memcpy(&f, &bitsValue, sizeof f);
            if (!std::isfinite(f))
                return 0;
            // Clamped before scaling, because a float beyond 1.0 would not fit in 16 bits.
            return static_cast<int16_t>(std::lround(std::fmax(-1.0f, std::fmin(1.0f, f)) * 32767.0f));
        }
        return static_cast<int16_t>(Le32(p) >> 16);
    }
}

} // namespace

bool DecodeWav(const uint8_t* data, size_t size, PcmSound& out)
{
    if (!data || size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
        return false;
    int format = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    const uint8_t* samples = nullptr;
    size_t sampleBytes = 0;
    size_t pos = 12;
    while (pos + 8 <= size) {
        uint32_t length = Le32(data + pos + 4);
        const uint8_t* body = data + pos + 8;
        size_t available = size - pos - 8;
        if (std::memcmp(data + pos, "fmt ", 4) == 0) {
            if (length < 16 || length > available)
                return false;
            format = Le16(body);
            channels = Le16(body + 2);
            rate = Le32(body + 4);
            bits = Le16(body + 14);
            if (format == 0xFFFE && length >= 26) // extensible: the sub-format's first word says which
                format = Le16(body + 24);
        } else if (std::memcmp(data + pos, "data", 4) == 0) {
            samples = body;
            // The walk ends here, so "fmt " must come before "data"; otherwise format is still 0
            // and the check below refuses the image.
            sampleBytes = std::min<size_t>(length, available); // a cut-off file plays what it has
            break;
        }
        if (length > available)
            return false;
        // Chunks are padded to even length: a body of 5 bytes advances 8 + 5 + 1 = 14.
        pos += 8 + length + (length & 1);
    }
    bool isFloat = format == 3;
    if (!samples || (format != 1 && !isFloat) || channels < 1 || channels > 8 || rate < 1000 || rate > 384000)
        return false;
    if (isFloat ? bits != 32 : (bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return false;
    size_t frameBytes = static_cast<size_t>(channels) * static_cast<size_t>(bits / 8);
    // Division drops an incomplete last frame: 10 bytes of 16-bit stereo make 10 / 4 = 2 frames.
    size_t frames = sampleBytes / frameBytes;
    out.rate = static_cast<int>(rate);
    out.channels = channels;
    out.samples.resize(frames * static_cast<size_t>(channels));
    for (size_t i = 0; i < out.samples.size(); ++i)
        out.samples[i] = Sample(samples + i * static_cast<size_t>(bits / 8), bits, isFloat);
    return true;
}

} // namespace gui
