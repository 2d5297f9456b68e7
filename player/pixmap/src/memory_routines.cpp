/*
 * Copies, fills and swaps raw bytes in picture memory, converts between 32-bit and 16-bit floats
 * on their bit patterns, and hands out aligned heap blocks. The row routines step by a signed
 * pitch, so a negative one walks a bottom-up picture. AlignedAlloc does not return null, because a
 * failed request leaves through ThrowOutOfMemory.
 */
#include "memory_routines.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "pixmap/pixmap.h"

namespace pixmap {

// One portable copy serves every row of the fast-copy choice: the C library's
// copy already picks the processor's best instructions.
void CopyRect(void* dst, ptrdiff_t dstPitch, const void* src, ptrdiff_t srcPitch, size_t rowBytes,
              size_t rows) {
  // Must come before rows - 1 below, which would wrap around for zero rows.
  if (rowBytes == 0 || rows == 0) return;
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  const auto bytes = static_cast<ptrdiff_t>(rowBytes);
  if (bytes == srcPitch && bytes == dstPitch) {
    std::memcpy(d, s, rowBytes * rows);
    return;
  }
  // With 12-byte rows, pitches of -12 and 3 rows, the last row starts the block, 24 bytes below d
  // and s.
  if (bytes == -srcPitch && bytes == -dstPitch) {
    const auto last = static_cast<ptrdiff_t>(rows - 1);
    std::memcpy(d + dstPitch * last, s + srcPitch * last, rowBytes * rows);
    return;
  }
  for (size_t y = 0; y < rows; ++y) {
    std::memcpy(d, s, rowBytes);
    d += dstPitch;
    s += srcPitch;
  }
}

void FillRect8(void* dst, ptrdiff_t pitch, uint8_t value, size_t rowBytes, size_t rows) {
  if (rowBytes == 0 || rows == 0) return;
  auto* d = static_cast<uint8_t*>(dst);
  for (size_t y = 0; y < rows; ++y, d += pitch) std::memset(d, value, rowBytes);
}

void Fill8(uint8_t* dst, uint8_t value, size_t n) {
  if (n) std::memset(dst, value, n);
}

void Fill32(uint32_t* dst, uint32_t value, size_t n) {
  for (size_t i = 0; i < n; ++i) dst[i] = value;
}

// The pattern is copied to a local first, so value16 may point into the filled area.
void Fill128(void* dst, const void* value16, size_t n) {
  uint8_t value[16];
  std::memcpy(value, value16, 16);
  auto* d = static_cast<uint8_t*>(dst);
  for (size_t i = 0; i < n; ++i) std::memcpy(d + i * 16, value, 16);
}

void SwapBlocks(void* a, void* b, size_t n) {
  auto* pa = static_cast<uint8_t*>(a);
  auto* pb = static_cast<uint8_t*>(b);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t t = pa[i];
    pa[i] = pb[i];
    pb[i] = t;
  }
}

int RoundToInt(double x) { return static_cast<int>(std::floor(x + 0.5)); }

uint16_t FloatToHalf(const float* x) {
  const auto bits = std::bit_cast<uint32_t>(*x);
  const uint32_t s = (bits >> 16) & 0x8000u;
  const uint32_t a = bits & 0x7FFFFFFFu;
  // A set low mantissa bit keeps a NaN from turning into infinity; float bit 22 moves to half bit
  // 9.
  if (a > 0x7F800000u) return static_cast<uint16_t>(s | 0x7D00u | ((a & 0x400000u) ? 0x0200u : 0u));
  if (a > 0x47800000u) return static_cast<uint16_t>(s | 0x7C00u);
  if (a < 0x33800000u) return static_cast<uint16_t>(s);
  // Results below 2^-14 become half subnormals: the mantissa with its implicit bit is shifted by
  // k, and sticky remembers lost bits so that only true ties round to even. For 2^-24, k is 10 and
  // the result 1.
  if (a < 0x38800000u) {
    uint32_t m = (a & 0x7FFFFFu) | 0x800000u;
    const uint32_t k = 113u - (a >> 23);
    const uint32_t sticky = (m & ((1u << k) - 1u)) ? 1u : 0u;
    m >>= k;
    return static_cast<uint16_t>(s | ((m + 0xFFFu + (((m >> 13) & 1u) | sticky)) >> 13));
  }
  // Moves the exponent bias from 127 to 15 and rounds ties to even: 1.0 (0x3F800000) gives 0x3C00.
  return static_cast<uint16_t>(s | (((a | ((a >> 13) & 1u)) + 0xFFFu - 0x38000000u) >> 13));
}

void HalfToFloat(uint16_t h, uint32_t* out) {
  const uint32_t s = static_cast<uint32_t>(h & 0x8000u) << 16;
  uint32_t e = h & 0x7FFFu;
  if (e >= 0x7C00u) {
    *out = ((e + 0x38000u) << 13) + s;
  } else if (e >= 0x400u) {
    *out = ((e + 0x1C000u) << 13) + s;
  } else if (e != 0) {
    // Normalizes a half subnormal; the bit reaching position 23 then adds one to the exponent. For
    // h = 1, ten shifts give 0x33800000, which is 2^-24.
    uint32_t m = (e & 0x3FFu) << 13;
    uint32_t exponent = 0x38000000u;
    while (!(m & 0x800000u)) {
      m <<= 1;
      exponent -= 0x800000u;
    }
    *out = m + exponent + s;
  } else {
    *out = s;
  }
}

void* AlignedAlloc(size_t bytes, size_t alignment) {
  // aligned_alloc wants a size that is a multiple of the alignment.
  const size_t rounded = (bytes + alignment - 1) / alignment * alignment;
  // A zero-byte request still takes one alignment unit, since a zero size may yield null.
  void* p = std::aligned_alloc(alignment, rounded ? rounded : alignment);
  if (!p) ThrowOutOfMemory();
  return p;
}

void AlignedFree(void* p) { std::free(p); }

void ThrowOutOfMemory() { throw MyMemoryError(); }

}  // namespace pixmap
