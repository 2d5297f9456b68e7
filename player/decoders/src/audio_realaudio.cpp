/*
 * Reads the RealAudio stream header and undoes the interleaving of its coded packets.
 * ParseRealAudioHeader fills the parameters and codec data from untested header fields.
 * RealAudioUsable has to accept those parameters before Deinterleave runs, because Deinterleave
 * divides by them and copies SuperBlockSize bytes without checks of its own.
 */
#include "audio_realaudio.h"

#include "audio_formats.h"

#include <cstring>

namespace mpadec {
namespace {

// Height and frame size come from the header and could multiply to terabytes; 16 MiB caps the
// allocation.
constexpr size_t kLargestSuperBlock = 16u << 20;

class HeaderReader {
public:
    // Keeps a reference, so the vector must outlive the reader.
    explicit HeaderReader(const std::vector<uint8_t>& data) : m_data(data) {}
    // Written as a subtraction because at + count could wrap around and pass.
    bool Has(size_t at, size_t count) const { return at <= m_data.size() && count <= m_data.size() - at; }
    bool U8(size_t at, uint32_t& v) const { return Read(at, 1, v); }
    bool U16(size_t at, uint32_t& v) const { return Read(at, 2, v); }
    bool U32(size_t at, uint32_t& v) const { return Read(at, 4, v); }
    const uint8_t* At(size_t at) const { return m_data.data() + at; }

private:
    bool Read(size_t at, size_t count, uint32_t& v) const
    {
        if (!Has(at, count))
            return false;
        v = 0;
        // Big-endian: 00 05 reads as 5.
        for (size_t i = 0; i < count; ++i)
            v = (v << 8) | m_data[at + i];
        return true;
    }
    const std::vector<uint8_t>& m_data;
};

} // namespace

// On false, params may already be partly filled, so they must not be used then.
bool ParseRealAudioHeader(const std::vector<uint8_t>& header, RealAudioParams& params, std::vector<uint8_t>& codecData)
{
    HeaderReader r(header);
    uint32_t version = 0, flavor = 0, frameSize = 0, height = 0, subSize = 0;
    if (!r.U16(4, version) || !(version == 4 || (version == 5 && header.size() > 50)))
        return false;
    if (!r.U16(22, flavor) || !r.U32(24, frameSize) || !r.U16(40, height) || !r.U16(44, subSize))
        return false;
    params.flavor = static_cast<int>(flavor);
    // A frame size that does not fit an int becomes 0, which RealAudioUsable refuses for the
    // interleaved kinds.
    params.codedFrameSize = static_cast<int>(frameSize > 0x7FFFFFFF ? 0 : frameSize);
    params.subPacketHeight = static_cast<int>(height);
    params.subPacketSize = static_cast<int>(subSize);
    size_t pos = 0;
    if (version == 4) {
        uint32_t length = 0, second = 0;
        if (!r.U8(56, length) || !r.U32(57, params.interleaver))
            return false;
        // Version 4 has two fields with a length byte before each. With both lengths 4, the second
        // length is at 61, the data length at 69 and the codec data at 73.
        pos = 57 + length;
        if (!r.U8(pos, second))
            return false;
        pos += 1 + second + 3;
    } else {
        if (!r.U32(62, params.interleaver))
            return false;
        pos = 62 + 8 + 4;
    }
    uint32_t dataLength = 0;
    if (!r.U32(pos, dataLength))
        return false;
    pos += 4;
    codecData.clear();
    if (dataLength > 0) {
        // Checked before the copy, so a length beyond the header's end fails instead of reading
        // past it.
        if (!r.Has(pos, dataLength))
            return false;
        codecData.assign(r.At(pos), r.At(pos) + dataLength);
    }
    return true;
}

bool IsInterleaved(const RealAudioParams& p)
{
    return p.interleaver == kInterleaverGenr || p.interleaver == kInterleaverSipr;
}

size_t SuperBlockSize(const RealAudioParams& p)
{
    return static_cast<size_t>(p.subPacketHeight) * static_cast<size_t>(p.codedFrameSize);
}

bool RealAudioUsable(const RealAudioParams& p)
{
    if (!IsInterleaved(p))
        return true;
    // The signs are tested first, since a negative value would turn huge in SuperBlockSize's
    // unsigned product.
    if (p.subPacketHeight <= 0 || p.codedFrameSize <= 0 || SuperBlockSize(p) > kLargestSuperBlock)
        return false;
    if (p.interleaver == kInterleaverGenr)
        return p.subPacketSize > 0 && p.codedFrameSize % p.subPacketSize == 0;
    return true;
}

void Deinterleave(const RealAudioParams& p, const uint8_t* data, std::vector<uint8_t>& out)
{
    const size_t total = SuperBlockSize(p);
    out.assign(total, 0);
    if (p.interleaver == kInterleaverGenr) {
        const size_t s = static_cast<size_t>(p.subPacketSize);
        const size_t h = static_cast<size_t>(p.subPacketHeight);
        const size_t w = static_cast<size_t>(p.codedFrameSize);
        for (size_t r = 0; r < h; ++r)
            for (size_t j = 0; j < w / s; ++j) {
                // Even rows fill the first half of a group of h sub-packets and odd rows the
                // second: with h = 4, rows 0, 1, 2, 3 go to places 0, 2, 1, 3, and the next j adds
                // 4.
                const size_t to = s * (h * j + ((h + 1) / 2) * (r % 2) + r / 2);
                std::memcpy(out.data() + to, data, s);
                data += s;
            }
        return;
    }
    std::memcpy(out.data(), data, total);
    // Counted in nibbles, two a byte, over 96 blocks: 960 bytes give blocks of 20 nibbles.
    const size_t block = total * 2 / 96;
    auto nibble = [&](size_t k) { return (k & 1) ? out[k / 2] >> 4 : out[k / 2] & 0xF; };
    auto setNibble = [&](size_t k, int v) {
        uint8_t& b = out[k / 2];
        b = (k & 1) ? static_cast<uint8_t>((b & 0x0F) | (v << 4)) : static_cast<uint8_t>((b & 0xF0) | v);
    };
    for (const auto& pair : SiprSwaps())
        for (size_t n = 0; n < block; ++n) {
            const size_t a = pair[0] * block + n, c = pair[1] * block + n;
            // Both nibbles are read before either is written, or the swap would lose one.
            const int va = nibble(a), vc = nibble(c);
            setNibble(a, vc);
            setNibble(c, va);
        }
}

} // namespace mpadec
