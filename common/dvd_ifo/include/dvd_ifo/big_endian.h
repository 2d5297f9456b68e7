// Big-endian reads and writes of the fixed disc layouts, and the 8-byte VM command writer.
// Every multi-byte number in IFO tables and navigation packs goes through these.
#pragma once

#include <cstdint>

namespace dvd
{

inline void Put16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

inline void Put32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

inline uint32_t Get16(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 8 | p[1];
}

inline uint32_t Get32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// One VM instruction, written as its eight bytes in order.
inline void PutCommand(uint8_t* p, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4,
                       uint8_t b5, uint8_t b6, uint8_t b7)
{
    p[0] = b0;
    p[1] = b1;
    p[2] = b2;
    p[3] = b3;
    p[4] = b4;
    p[5] = b5;
    p[6] = b6;
    p[7] = b7;
}

constexpr int kCommandBytes = 8;

} // namespace dvd
