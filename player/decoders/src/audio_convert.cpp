/*
 * Turns float samples into one of four packed output formats and wraps compressed frames as IEC
 * 61937 bursts. The functions keep no state and allocate nothing: the caller sizes the target,
 * from OutputBits for samples and from BurstLength for bursts. For DTS, DtsDataType comes first,
 * since BurstLength and WriteBurst take its result. WriteBurst does not check the size itself, so
 * a BurstLength of 0 must stop the caller.
 */
#include "audio_convert.h"

#include <cstring>

namespace mpadec {
namespace {

// Scales, rounds half away from zero and truncates, as the output formats want.
int64_t Scale(float value, double cap, double scale)
{
    // The cap lies one step below 1.0 because the positive range is one shorter: in 16 bits +1.0
    // gives 32767 and -1.0 gives -32768. Uncapped, +1.0 would wrap to the negative end.
    double v = value < -1.0f ? -1.0 : static_cast<double>(value);
    if (v > cap)
        v = cap;
    v *= scale;
    v += v > 0 ? 0.5 : -0.5;
    return static_cast<int64_t>(v);
}

} // namespace

int OutputBits(int format)
{
    switch (format) {
    case 1:
        return 24;
    case 2:
    case 3:
        return 32;
    default:
        return 16;
    }
}

void ConvertSamples(const float* samples, size_t count, int format, uint8_t* out)
{
    switch (format) {
    case 1:
        for (size_t i = 0; i < count; ++i, out += 3) {
            const int64_t v = Scale(samples[i], 8388607.0 / 8388608.0, 8388608.0);
            out[0] = static_cast<uint8_t>(v);
            out[1] = static_cast<uint8_t>(v >> 8);
            out[2] = static_cast<uint8_t>(v >> 16);
        }
        break;
    case 2:
        for (size_t i = 0; i < count; ++i, out += 4) {
            const int32_t v = static_cast<int32_t>(Scale(samples[i], 2147483647.0 / 2147483648.0, 2147483648.0));
            std::memcpy(out, &v, 4);
        }
        break;
    case 3:
        for (size_t i = 0; i < count; ++i, out += 4) {
            float v = samples[i] < -1.0f ? -1.0f : samples[i] > 1.0f ? 1.0f : samples[i];
            std::memcpy(out, &v, 4);
        }
        break;
    default:
        for (size_t i = 0; i < count; ++i, out += 2) {
            const int16_t v = static_cast<int16_t>(Scale(samples[i], 32767.0 / 32768.0, 32768.0));
            std::memcpy(out, &v, 2);
        }
        break;
    }
}

int DtsDataType(int samplesPerFrame)
{
    switch (samplesPerFrame) {
    case 512:
        return 11;
    case 1024:
        return 12;
    case 2048:
        return 13;
    default:
        return 0;
    }
}

size_t BurstLength(int dataType, size_t frameBytes, int samplesPerFrame)
{
    const size_t length = dataType == 1 ? 1536 * 4 : static_cast<size_t>(samplesPerFrame) * 4;
    // Eight bytes of preamble before the payload.
    return frameBytes + 8 <= length ? length : 0;
}

void WriteBurst(const uint8_t* frame, size_t frameBytes, int dataType, uint8_t* out, size_t burstBytes)
{
    // The payload length is given in bits and must fit 16 of them: the largest DTS burst, 8192
    // bytes, leaves 8184, or 65472 bits.
    const uint16_t preamble[4] = {0xF872, 0x4E1F, static_cast<uint16_t>(dataType),
                                  static_cast<uint16_t>(frameBytes * 8)};
    for (int i = 0; i < 4; ++i) {
        out[2 * i] = static_cast<uint8_t>(preamble[i]);
        out[2 * i + 1] = static_cast<uint8_t>(preamble[i] >> 8);
    }
    uint8_t* payload = out + 8;
    for (size_t i = 0; i + 1 < frameBytes; i += 2) {
        payload[i] = frame[i + 1];
        payload[i + 1] = frame[i];
    }
    // The last byte of an odd frame still takes the second place of its swapped pair, with a zero
    // before it. Burst lengths are multiples of four, so a frame that passed BurstLength has room
    // for this extra byte.
    if (frameBytes % 2) {
        payload[frameBytes - 1] = 0;
        payload[frameBytes] = frame[frameBytes - 1];
    }
    const size_t used = 8 + frameBytes + (frameBytes % 2);
    std::memset(out + used, 0, burstBytes - used);
}

} // namespace mpadec
