/*
 * Portable integer kernels that resample a row of 8-bit chroma horizontally or blend several rows
 * into one. Filter weights add up to a power of two and half of that is added before the shift, so
 * results round to nearest and flat areas keep their value. Where a horizontal filter would reach
 * past the row, the edge sample stands in. SelectChromaKernels starts from the plain forms and
 * swaps in processor-specific ones, which finish their row ends by the same arithmetic.
 */
#include "chroma_kernels.h"

#include <cstring>

#include "pixmap/pixmap.h"

namespace pixmap {
namespace {

inline int Clamp(int i, int n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); }

}  // namespace

// Even outputs copy a source sample and odd ones average it with the next. With n = 4 there are
// two inputs, so output 3 has no right neighbour and repeats src[1]. Starting at out / 2 requires
// an even out.
void ChromaUp2Tail(uint8_t* dst, const uint8_t* src, int32_t n, int32_t out) {
  const int32_t inCount = (n + 1) / 2;
  for (int32_t k = out / 2; 2 * k < n; ++k) {
    dst[2 * k] = src[k];
    if (2 * k + 1 < n)
      dst[2 * k + 1] =
          k + 1 < inCount ? static_cast<uint8_t>((src[k] + src[k + 1] + 1) >> 1) : src[k];
  }
}

void ChromaUp2(uint8_t* dst, const uint8_t* src, int32_t n) { ChromaUp2Tail(dst, src, n, 0); }

void ChromaUp4Tail(uint8_t* dst, const uint8_t* src, int32_t n, int32_t out) {
  int32_t k = out / 4;
  // Runs only while more than four outputs remain, which guarantees that src[k + 1] exists. For a
  // = 0 and b = 100 the outputs are 0, 25, 50 and 75; the last one to four outputs of the row
  // repeat the final sample.
  for (; n - out > 4; ++k, out += 4) {
    const int a = src[k], b = src[k + 1];
    dst[out] = static_cast<uint8_t>(a);
    dst[out + 1] = static_cast<uint8_t>((3 * a + b + 2) >> 2);
    dst[out + 2] = static_cast<uint8_t>((a + b + 1) >> 1);
    dst[out + 3] = static_cast<uint8_t>((a + 3 * b + 2) >> 2);
  }
  for (; out < n; ++out) dst[out] = src[k];
}

void ChromaUp4(uint8_t* dst, const uint8_t* src, int32_t n) { ChromaUp4Tail(dst, src, n, 0); }

void ChromaUp2Centred(uint8_t* dst, const uint8_t* src, int32_t n) {
  dst[0] = src[0];
  int32_t k = 0;
  for (; 2 * k + 2 < n; ++k) {
    dst[2 * k + 1] = static_cast<uint8_t>((3 * src[k] + src[k + 1] + 2) >> 2);
    dst[2 * k + 2] = static_cast<uint8_t>((src[k] + 3 * src[k + 1] + 2) >> 2);
  }
  // For even n the last output has no source sample to its right and repeats the last one; for odd
  // n the loop has already written the whole row.
  if (n % 2 == 0) dst[n - 1] = src[n / 2 - 1];
}

void ChromaDown2(uint8_t* dst, const uint8_t* src, int32_t n) {
  for (int32_t j = 0; 2 * j < n; ++j)
    dst[j] = static_cast<uint8_t>(
        (src[Clamp(2 * j - 1, n)] + 2 * src[Clamp(2 * j, n)] + src[Clamp(2 * j + 1, n)] + 2) >> 2);
}

void ChromaDown2Centred(uint8_t* dst, const uint8_t* src, int32_t n) {
  for (int32_t j = 0; 2 * j < n; ++j)
    dst[j] = static_cast<uint8_t>((src[Clamp(2 * j - 1, n)] + 3 * src[Clamp(2 * j, n)] +
                                   3 * src[Clamp(2 * j + 1, n)] + src[Clamp(2 * j + 2, n)] + 4) >>
                                  3);
}

void ChromaDown4(uint8_t* dst, const uint8_t* src, int32_t n) {
  for (int32_t j = 0; 4 * j < n; ++j)
    dst[j] = static_cast<uint8_t>(
        (src[Clamp(4 * j - 2, n)] + 4 * src[Clamp(4 * j - 1, n)] + 6 * src[Clamp(4 * j, n)] +
         4 * src[Clamp(4 * j + 1, n)] + src[Clamp(4 * j + 2, n)] + 8) >>
        4);
}

void ChromaToCentred(uint8_t* dst, const uint8_t* src, int32_t n) {
  // Going forwards reads src[k + 1] before that index is written, so dst may equal src here too.
  for (int32_t k = 0; k + 1 < n; ++k)
    dst[k] = static_cast<uint8_t>((3 * src[k] + src[k + 1] + 2) >> 2);
  dst[n - 1] = src[n - 1];
}

void ChromaToCosited(uint8_t* dst, const uint8_t* src, int32_t n) {
  // Backwards, so that dst may equal src.
  for (int32_t k = n - 1; k > 0; --k)
    dst[k] = static_cast<uint8_t>((src[k - 1] + 3 * src[k] + 2) >> 2);
  dst[0] = src[0];
}

void ChromaRowsBlend8ths(uint8_t* dst, const uint8_t* const* rows, int32_t n, uint8_t phase) {
  static constexpr int kWeight0[4] = {7, 5, 3, 1};
  // The top two phase bits choose the weights: phase 160 gives p = 2, so 3/8 of rows[0] and 5/8 of
  // rows[1].
  const int p = (phase >> 6) & 3;
  const int w0 = kWeight0[p], w1 = 8 - w0;
  const uint8_t* r0 = rows[0];
  const uint8_t* r1 = rows[1];
  for (int32_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>((w0 * r0[i] + w1 * r1[i] + 4) >> 3);
}

void ChromaRowsBlend4ths(uint8_t* dst, const uint8_t* const* rows, int32_t n, uint8_t phase) {
  const uint8_t* h = (phase & 0x80) ? rows[1] : rows[0];
  const uint8_t* l = (phase & 0x80) ? rows[0] : rows[1];
  for (int32_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>((3 * h[i] + l[i] + 2) >> 2);
}

void RowAverage(uint8_t* dst, const uint8_t* const* rows, int32_t n) {
  const uint8_t* a = rows[0];
  const uint8_t* b = rows[1];
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    uint32_t wa, wb;
    std::memcpy(&wa, a + i, 4);
    std::memcpy(&wb, b + i, 4);
    // Four rounded-up byte averages at once, as a | b minus half of a ^ b: for 5 and 8 that is 13
    // - 6 = 7. The mask drops the bit that each byte's shift would push into its lower neighbour,
    // and no byte borrows from the next.
    const uint32_t v = (wa | wb) - (((wa ^ wb) >> 1) & 0x7F7F7F7Fu);
    std::memcpy(dst + i, &v, 4);
  }
  for (; i < n; ++i) dst[i] = static_cast<uint8_t>((a[i] + b[i] + 1) >> 1);
}

void ChromaRowsDown2(uint8_t* dst, const uint8_t* const* rows, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    dst[i] = static_cast<uint8_t>(
        (rows[0][i] + 3 * rows[1][i] + 3 * rows[2][i] + rows[3][i] + 4) >> 3);
}

void ChromaRowsDown4(uint8_t* dst, const uint8_t* const* rows, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    dst[i] = static_cast<uint8_t>((rows[0][i] + 7 * rows[1][i] + 21 * rows[2][i] +
                                   35 * rows[3][i] + 35 * rows[4][i] + 21 * rows[5][i] +
                                   7 * rows[6][i] + rows[7][i] + 64) >>
                                  7);
}

ChromaKernels SelectChromaKernels(uint32_t cpuFeatures) {
  ChromaKernels k{ChromaUp2, ChromaUp4, ChromaRowsBlend8ths, ChromaRowsBlend4ths, ChromaDown2, ChromaRowsDown2};
#if defined(__x86_64__)
  // Each feature bit replaces only its own kernels, so a word with Sse2 but not Mmx still gets the
  // plain up4.
  if (cpuFeatures & CpuFeatureFlags::IntegerSse) {
    k.up2 = ChromaUp2_ISSE;
    k.blend8ths = ChromaRowsBlend8ths_ISSE;
    k.blend4ths = ChromaRowsBlend4ths_ISSE;
  }
  if (cpuFeatures & CpuFeatureFlags::Mmx) k.up4 = ChromaUp4_MMX;
  if (cpuFeatures & CpuFeatureFlags::Sse2) {
    k.down2 = ChromaDown2_SSE2;
    k.rowsDown2 = ChromaRowsDown2_SSE2;
  }
#else
  (void)cpuFeatures;
#endif
  return k;
}

}  // namespace pixmap
