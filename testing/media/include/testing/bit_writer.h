// Bit-level writing of crafted elementary-stream headers (H.264 and its kin): fixed-width
// fields, Exp-Golomb codes, the stop bit, and the emulation prevention of NAL units.
#pragma once

#include <cstdint>
#include <vector>

namespace test_media {

class BitWriter {
public:
    // The low `count` bits of `value`, most significant first.
    void Bits(uint64_t value, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            if (m_bit % 8 == 0)
                bytes.push_back(0);
            if ((value >> i) & 1)
                bytes.back() |= static_cast<uint8_t>(0x80 >> (m_bit % 8));
            ++m_bit;
        }
    }
    void Ue(uint32_t value)
    {
        const uint64_t code = uint64_t{value} + 1;
        int length = 0;
        while ((code >> length) > 1)
            ++length;
        Bits(0, length);
        Bits(code, length + 1);
    }
    void Se(int32_t value)
    {
        Ue(value > 0 ? static_cast<uint32_t>(2 * value - 1) : static_cast<uint32_t>(-2 * static_cast<int64_t>(value)));
    }
    // A 1 bit and zeros up to the byte boundary.
    void Trailing()
    {
        Bits(1, 1);
        AlignZero();
    }
    void AlignZero()
    {
        while (m_bit % 8)
            Bits(0, 1);
    }

    std::vector<uint8_t> bytes;

private:
    int m_bit = 0;
};

// Adds emulation prevention bytes (00 00 0x -> 00 00 03 0x for x <= 3).
inline std::vector<uint8_t> Escape(const std::vector<uint8_t>& rbsp)
{
    std::vector<uint8_t> out;
    int zeros = 0;
    for (uint8_t b : rbsp) {
        if (zeros >= 2 && b <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

} // namespace test_media
