/*
 * Unpacks several PCM layouts and PS2 ADPCM into interleaved floats and sends them on. The
 * filter's Process methods read rate, channels and bits from the input pin's type, convert whole
 * units from the front of m_buffer into m_floats, pass those to DeliverSamples and report the
 * bytes used to Consume, so that a trailing part can wait for more input. The PS2 path works block
 * by block and also keeps state between calls: m_ps2Sync, set once a data tag is met, and
 * m_ps2History, the last two ADPCM samples of each channel.
 */
#include "audio_pcm.h"

#include "decoders/audio_decoder.h"

#include "api/dshow_util.h"

#include <algorithm>
#include <cstring>

using namespace mpadec;

namespace mpadec {
namespace {

// The cast to int16_t brings in the sign before widening: FF FE gives -2, not 65534.
int32_t Be16(const uint8_t* p) { return static_cast<int16_t>((p[0] << 8) | p[1]); }
int32_t Le16(const uint8_t* p) { return static_cast<int16_t>((p[1] << 8) | p[0]); }
int32_t Be32(const uint8_t* p)
{
    // The bytes are widened to unsigned first, since a top byte of 0x80 or more shifted by 24
    // would not fit a signed int.
    return static_cast<int32_t>((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]);
}
int32_t Le32(const uint8_t* p)
{
    return static_cast<int32_t>((uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0]);
}

// These are reciprocals: multiplying by them brings 24-bit and 32-bit integers into the range from
// -1 up to, but not including, 1.
constexpr double k2Pow23 = 1.0 / 8388608.0;
constexpr double k2Pow31 = 1.0 / 2147483648.0;

} // namespace

// An unknown channel count or sample size returns 0 with `out` empty, so the caller consumes
// nothing.
size_t UnpackDvdLpcm(const uint8_t* data, size_t size, int channels, int bits, std::vector<float>& out)
{
    out.clear();
    const ChannelLayout* row = DefaultLayout(channels);
    if (!row || (bits != 16 && bits != 20 && bits != 24))
        return 0;
    const size_t ch = static_cast<size_t>(channels);
    // Two frames are the smallest unit that ends on a byte in all three sizes: in stereo 8 bytes
    // at 16 bits, 10 at 20 bits and 12 at 24 bits.
    const size_t group = ch * static_cast<size_t>(bits) / 4; // two frames
    const size_t groups = size / group;
    // 20 and 24 bits come in runs of four samples (two with an odd channel count): their
    // high 16 bits, then their low bits (a byte each, or a nibble each, first one high).
    const size_t run = ch % 2 == 0 ? 4 : 2;
    // The runs fill the group exactly. Three channels of 20 bits make a 15-byte group, which is
    // three runs of two samples in 5 bytes.
    const size_t runBytes = bits == 24 ? run * 3 : bits == 20 ? run * 5 / 2 : run * 2;
    out.resize(groups * 2 * ch);
    // A stereo run of four samples spans both frames, so the pair is gathered in stream order
    // first and the channels are reordered afterwards.
    std::vector<float> pair(2 * ch);
    float* o = out.data();
    for (size_t g = 0; g < groups; ++g) {
        const uint8_t* p = data + g * group;
        for (size_t first = 0; first < 2 * ch; first += run, p += runBytes)
            for (size_t k = 0; k < run; ++k) {
                const int32_t high = Be16(p + 2 * k);
                int32_t low = 0;
                if (bits == 24)
                    low = p[2 * run + k];
                else if (bits == 20)
                    low = ((k % 2 == 0) ? p[2 * run + k / 2] >> 4 : p[2 * run + k / 2] & 0xF) << 4;
                // A 20-bit sample is placed at the top of 24 bits: high 0x1234 with low nibble 5
                // becomes 0x123450. The high part is multiplied, not shifted, because it may be
                // negative.
                pair[first + k] = bits == 16 ? static_cast<float>(high / 32768.0)
                                             : static_cast<float>((high * 256 + low) * k2Pow23);
            }
        for (size_t f = 0; f < 2; ++f)
            for (size_t c = 0; c < ch; ++c)
                *o++ = pair[f * ch + row->order[c]];
    }
    return groups * group;
}

size_t UnpackHdmvLpcm(const uint8_t* data, size_t size, int bits, const ChannelLayout& row, std::vector<float>& out)
{
    out.clear();
    const size_t bytes = static_cast<size_t>((bits + 7) / 8);
    // An odd channel count is padded with one slot: 3 channels at 24 bits take 4 slots, or 12
    // bytes a frame. The padding counts towards the frame size, but just row.channels samples are
    // written.
    const size_t slots = static_cast<size_t>((row.channels + 1) & ~1);
    const size_t frameSize = bytes * slots;
    // 20 bits were rounded up to 3 bytes above and pass; 8-bit and 32-bit samples are refused.
    if (bytes < 2 || bytes > 3 || frameSize == 0)
        return 0;
    const size_t frames = size / frameSize;
    out.resize(frames * static_cast<size_t>(row.channels));
    float* o = out.data();
    for (size_t f = 0; f < frames; ++f) {
        const uint8_t* p = data + f * frameSize;
        for (int c = 0; c < row.channels; ++c) {
            const uint8_t* s = p + bytes * row.order[static_cast<size_t>(c)];
            if (bytes == 2)
                *o++ = static_cast<float>(Be16(s) / 32768.0);
            else
                *o++ = static_cast<float>(static_cast<int32_t>((uint32_t(s[0]) << 24) | (uint32_t(s[1]) << 16) |
                                                               (uint32_t(s[2]) << 8)) *
                                          k2Pow31);
        }
    }
    return frames * frameSize;
}

// Leaves `kind` untouched when it returns false, so the result has to be tested before `kind` is
// used.
bool QuickTimeKindOf(const GUID& subtype, QuickTimeKind& kind)
{
    if (subtype == CodeGuid("NONE") || subtype == CodeGuid("raw "))
        kind = QuickTimeKind::Raw;
    else if (subtype == CodeGuid("twos") || subtype == CodeGuid("in24") || subtype == CodeGuid("in32"))
        kind = QuickTimeKind::BigEndian;
    else if (subtype == CodeGuid("sowt"))
        kind = QuickTimeKind::LittleEndian;
    else if (subtype == CodeGuid("fl32") || subtype == CodeGuid("fl64"))
        kind = QuickTimeKind::FloatBigEndian;
    else if (subtype == MEDIASUBTYPE_IEEE_FLOAT)
        kind = QuickTimeKind::Float64LittleEndian;
    else
        return false;
    return true;
}

size_t UnpackQuickTime(QuickTimeKind kind, int bits, const uint8_t* data, size_t size, std::vector<float>& out)
{
    out.clear();
    if (bits <= 0 || bits % 8 != 0 || bits > 64)
        return 0;
    const size_t step = static_cast<size_t>(bits / 8);
    const size_t count = size / step;
    // A size that passed the test above but has no case below keeps v at 0.0. Its bytes still
    // count as used, so the stream keeps its timing.
    out.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = data + i * step;
        double v = 0.0;
        switch (kind) {
        case QuickTimeKind::Raw:
            // Raw 8-bit samples are unsigned around 128: 0 gives -1.0 and 128 gives silence. The
            // twos-complement kinds below read the same byte as signed.
            if (bits == 8)
                v = (p[0] - 128) / 128.0;
            else if (bits == 16)
                v = Be16(p) / 32768.0;
            break;
        case QuickTimeKind::BigEndian:
        case QuickTimeKind::LittleEndian: {
            const bool big = kind == QuickTimeKind::BigEndian;
            if (bits == 8)
                v = static_cast<int8_t>(p[0]) / 128.0;
            else if (bits == 16)
                v = (big ? Be16(p) : Le16(p)) / 32768.0;
            else if (bits == 24) {
                // The bytes are put in big-endian order and shifted to the top of 32 bits, so the
                // sign lands in bit 31 and the 2^31 scale applies.
                const uint8_t b[3] = {big ? p[0] : p[2], p[1], big ? p[2] : p[0]};
                v = static_cast<int32_t>((uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8)) *
                    k2Pow31;
            } else if (bits == 32)
                v = (big ? Be32(p) : Le32(p)) * k2Pow31;
            break;
        }
        case QuickTimeKind::FloatBigEndian:
            if (bits == 32) {
                // The value is assembled as an integer and its bits are copied with memcpy, which
                // avoids an aliasing violation and needs no alignment of the input.
                const uint32_t u = static_cast<uint32_t>(Be32(p));
                float f;
                std::memcpy(&f, &u, 4);
                v = f;
            } else if (bits == 64) {
                uint64_t u = (uint64_t(static_cast<uint32_t>(Be32(p))) << 32) | static_cast<uint32_t>(Be32(p + 4));
                std::memcpy(&v, &u, 8);
            }
            break;
        case QuickTimeKind::Float64LittleEndian:
            if (bits == 32) {
                float f;
                std::memcpy(&f, p, 4);
                v = f;
            } else if (bits == 64) {
                std::memcpy(&v, p, 8);
            }
            break;
        }
        out[i] = static_cast<float>(v);
    }
    return count * step;
}

// Byte 0 holds the predictor in its high nibble and the shift in its low one; byte 1 is not read,
// and the 28 samples sit in bytes 2 to 15, low nibble first. s1 is the latest sample and s2 the
// one before it, and both carry over to the channel's next frame.
void DecodePs2AdpcmFrame(const uint8_t* frame, int32_t& s1, int32_t& s2, float* out)
{
    static constexpr int kFilters[5][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};
    const int predictor = frame[0] >> 4, shift = frame[0] & 0xF;
    if (predictor > 4) {
        std::fill(out, out + 28, 0.0f);
        return;
    }
    for (int n = 0; n < 28; ++n) {
        const uint8_t byte = frame[2 + n / 2];
        const int nibble = (n & 1) ? byte >> 4 : byte & 0xF;
        // Moving the nibble to the top of 16 bits gives it its sign: nibble 8 becomes -32768, and
        // a shift of 4 makes that -2048.
        const int32_t v = static_cast<int16_t>(nibble << 12) >> (shift > 15 ? 15 : shift);
        // The filter weights are in 64ths: with predictor 1 and s1 at 6400, the prediction is 6400
        // * 60 / 64 = 6000.
        int64_t s = v + (int64_t(s1) * kFilters[predictor][0] + int64_t(s2) * kFilters[predictor][1]) / 64;
        // The history is kept unclipped, as the stream's own encoder predicts; bounded so
        // that damaged data cannot overflow it.
        s = std::clamp<int64_t>(s, -(1 << 24), 1 << 24);
        s2 = s1;
        s1 = static_cast<int32_t>(s);
        out[n] = static_cast<float>(std::clamp<int64_t>(s, -32768, 32767) / 32768.0);
    }
}

} // namespace mpadec

namespace {

struct PcmFields {
    DWORD rate = 0;
    WORD channels = 0;
    WORD bits = 0;
};

PcmFields FieldsOf(const CMediaType& type)
{
    PcmFields f;
    WORD blockAlign = 0;
    DWORD bytesPerSecond = 0;
    // The call also fills the block alignment and byte rate, which are not needed here.
    GetAudioFormatFields(type.Format(), type.formattype, &f.rate, &f.channels, &f.bits, &blockAlign, &bytesPerSecond);
    return f;
}

} // namespace

HRESULT CMpaDecFilter::ProcessDvdLpcm()
{
    const PcmFields f = FieldsOf(m_pInput->CurrentMediaType());
    const ChannelLayout* row = DefaultLayout(f.channels);
    if (!row)
        return 50;
    const size_t used = UnpackDvdLpcm(m_buffer.data(), m_buffer.size(), f.channels, f.bits, m_floats);
    HRESULT hr = DeliverSamples(m_floats.data(), m_floats.size(), f.rate, f.channels, row->mask);
    // Consumed whatever the delivery returned, so the same groups are not sent twice.
    Consume(used);
    return hr;
}

HRESULT CMpaDecFilter::ProcessHdmvLpcm(bool syncPoint)
{
    const CMediaType& in = m_pInput->CurrentMediaType();
    const PcmFields f = FieldsOf(in);
    // The channel assignment follows the 18-byte WAVEFORMATEX.
    const ChannelLayout* row = in.FormatLength() > 18 ? HdmvLayout(in.Format()[18]) : DefaultLayout(f.channels);
    // Without a layout the bytes cannot be split into channels, so they are dropped rather than
    // left to pile up.
    if (!row) {
        EmptyBuffer();
        return S_OK;
    }
    const size_t frameSize = static_cast<size_t>((f.bits + 7) / 8) * static_cast<size_t>((row->channels + 1) & ~1);
    // Without a sync point a trailing part of a frame is thrown away: with 12-byte frames 100
    // bytes become 96, and the next buffer is taken to start a frame. With one, the part is kept.
    // The frame size must agree with the one UnpackHdmvLpcm works out.
    if (!syncPoint && frameSize)
        m_buffer.resize(m_buffer.size() / frameSize * frameSize);
    const size_t used = UnpackHdmvLpcm(m_buffer.data(), m_buffer.size(), f.bits, *row, m_floats);
    // Consuming before delivery is possible because m_floats already holds the converted samples.
    Consume(used);
    return DeliverSamples(m_floats.data(), m_floats.size(), f.rate, static_cast<WORD>(row->channels), row->mask);
}

HRESULT CMpaDecFilter::ProcessQuickTimePcm(const GUID& subtype)
{
    QuickTimeKind kind{};
    if (!QuickTimeKindOf(subtype, kind)) {
        EmptyBuffer();
        return S_OK;
    }
    const PcmFields f = FieldsOf(m_pInput->CurrentMediaType());
    // Whole frames only; a trailing part waits for the next buffer.
    const size_t frameBytes = static_cast<size_t>(f.channels) * static_cast<size_t>(f.bits / 8);
    const size_t whole = frameBytes ? m_buffer.size() / frameBytes * frameBytes : 0;
    const size_t used = UnpackQuickTime(kind, f.bits, m_buffer.data(), whole, m_floats);
    // Eight whole frames that yield nothing mean the size itself was refused: 12 bits give a
    // nonzero frameBytes, since 12 / 8 is 1, yet UnpackQuickTime returns 0. Less than one frame is
    // normal and falls through to an empty delivery.
    if (used == 0 && (frameBytes == 0 || m_buffer.size() >= 8 * frameBytes)) {
        // A size the family does not have: nothing will ever come of these bytes.
        EmptyBuffer();
        return S_OK;
    }
    HRESULT hr = DeliverSamples(m_floats.data(), m_floats.size(), f.rate, f.channels, 0);
    // A failed delivery leaves the bytes in the buffer, unlike in the DVD path.
    if (FAILED(hr))
        return hr;
    Consume(used);
    return hr;
}

HRESULT CMpaDecFilter::ProcessPs2(bool adpcm)
{
    const CMediaType& in = m_pInput->CurrentMediaType();
    const PcmFields f = FieldsOf(in);
    uint32_t interleave = 0;
    if (in.FormatLength() >= 24)
        std::memcpy(&interleave, in.Format() + 20, 4);
    const size_t channels = f.channels;
    if (interleave == 0 || channels == 0 || channels > 8)
        return S_OK;
    // Two values a channel, s1 then s2. They start at zero and outlive this call, because the
    // prediction runs on across blocks and buffers.
    if (m_ps2History.size() < 2 * channels)
        m_ps2History.resize(2 * channels, 0);
    // A block holds one interleave run for each channel in turn: 2 channels at 512 bytes make
    // 1024.
    const size_t block = channels * interleave;
    size_t pos = 0;
    HRESULT hr = S_OK;
    auto tagAt = [&](const char* tag) { return m_buffer.size() - pos >= 4 && std::memcmp(&m_buffer[pos], tag, 4) == 0; };
    // Tags are looked for even when less than a block is left, since a header can be shorter than
    // a block. pos never passes the buffer's end, which keeps the unsigned subtraction from
    // wrapping.
    while (m_buffer.size() - pos >= block || tagAt("SShd") || tagAt("SSbd")) {
        if (tagAt("SShd")) {
            // The tag is there but its size field is not complete, so it stays for the next
            // buffer.
            if (m_buffer.size() - pos < 8)
                break;
            // The size counts what follows the 8 bytes of tag and size: 24 skips 32 bytes in all.
            uint32_t size = 0;
            std::memcpy(&size, &m_buffer[pos + 4], 4);
            // A header that claims more than is buffered skips only what is there.
            const size_t skip = 8 + static_cast<size_t>(size);
            if (skip > m_buffer.size() - pos) {
                pos = m_buffer.size();
                break;
            }
            pos += skip;
            continue;
        }
        if (tagAt("SSbd")) {
            if (m_buffer.size() - pos < 8)
                break;
            m_ps2Sync = true;
            pos += 8;
            continue;
        }
        const uint8_t* p = &m_buffer[pos];
        // With 512 bytes a channel, ADPCM gives 32 frames of 28, or 896 samples, and 16-bit PCM
        // gives 256.
        const size_t perChannel = adpcm ? interleave / 16 * 28 : interleave / 2;
        m_floats.assign(perChannel * channels, 0.0f);
        // Until the data tag has been seen, a block goes out as silence of its full length, so
        // time still advances.
        if (m_ps2Sync) {
            float decoded[28];
            for (size_t c = 0; c < channels; ++c) {
                const uint8_t* q = p + c * interleave;
                if (adpcm) {
                    for (size_t k = 0; k < interleave / 16; ++k) {
                        DecodePs2AdpcmFrame(q + 16 * k, m_ps2History[2 * c], m_ps2History[2 * c + 1], decoded);
                        for (size_t n = 0; n < 28; ++n)
                            m_floats[(k * 28 + n) * channels + c] = decoded[n];
                    }
                } else {
                    for (size_t n = 0; n < perChannel; ++n)
                        m_floats[n * channels + c] = static_cast<float>(Le16(q + 2 * n) / 32768.0);
                }
            }
        }
        // Moved on before the delivery, so a block whose delivery fails still counts as used.
        pos += block;
        hr = DeliverSamples(m_floats.data(), m_floats.size(), f.rate, f.channels, 0);
        if (FAILED(hr))
            break;
    }
    // Done once after the loop, because pos is an offset into the buffer as it stood on entry.
    Consume(pos);
    return hr;
}
