// Channel rules of the RGB packings, one pixel at a time.
#pragma once

#include <cstdint>
#include <cstring>

namespace pixmap::rgb {

// Repeats the top bits below the value so that the ends of the range stay exact: 0 gives 0, 16
// gives 132 and 31 gives 255.
inline uint32_t Widen5(uint32_t v) { return (v << 3) | (v >> 2); }
inline uint32_t Widen6(uint32_t v) { return (v << 2) | (v >> 4); }

inline uint16_t Load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void Store16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  // The copy puts no alignment demand on p.
  std::memcpy(&v, p, 4);
  return v;
}
inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

inline uint32_t X1555To565(uint32_t p) {
  // Green 16 widens to 33, and 31 to 63.
  const uint32_t g = (p >> 5) & 31;
  return ((p & 0x7C00) << 1) | (((g << 1) | (g >> 4)) << 5) | (p & 31);
}
inline uint32_t X1555To8888(uint32_t p) {
  return (Widen5((p >> 10) & 31) << 16) | (Widen5((p >> 5) & 31) << 8) | Widen5(p & 31);
}
// Green loses its lowest bit, so 33 becomes 16.
inline uint32_t R565ToX1555(uint32_t p) { return ((p >> 1) & 0x7FE0) | (p & 31); }
// Red is not masked, so p must have no bits above 15; Load16 ensures that.
inline uint32_t R565To8888(uint32_t p) {
  return (Widen5(p >> 11) << 16) | (Widen6((p >> 5) & 63) << 8) | Widen5(p & 31);
}
// Channels are truncated, not rounded: 7 gives 0 and 255 gives 31.
inline uint32_t X8888ToX1555(uint32_t p) {
  return ((p >> 9) & 0x7C00) | ((p >> 6) & 0x03E0) | ((p >> 3) & 0x1F);
}
inline uint32_t X8888To565(uint32_t p) {
  return ((p >> 8) & 0xF800) | ((p >> 5) & 0x07E0) | ((p >> 3) & 0x1F);
}

}  // namespace pixmap::rgb
