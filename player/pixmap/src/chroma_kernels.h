// Row kernels that resample 8-bit chroma: horizontal by factors of 2 and 4 and
// quarter-sample shifts, vertical blends of 2, 4 or 8 rows. Edge samples repeat.
#pragma once

#include <cstdint>

namespace pixmap {

// Horizontal kernels (destination, source, n); n as each comment says, n >= 1.
void ChromaUp2(uint8_t* dst, const uint8_t* src, int32_t n);           // n outputs
void ChromaUp4(uint8_t* dst, const uint8_t* src, int32_t n);           // n outputs
void ChromaUp2Centred(uint8_t* dst, const uint8_t* src, int32_t n);    // n outputs
void ChromaDown2(uint8_t* dst, const uint8_t* src, int32_t n);         // n inputs
void ChromaDown2Centred(uint8_t* dst, const uint8_t* src, int32_t n);  // n inputs
void ChromaDown4(uint8_t* dst, const uint8_t* src, int32_t n);         // n inputs
void ChromaToCentred(uint8_t* dst, const uint8_t* src, int32_t n);
void ChromaToCosited(uint8_t* dst, const uint8_t* src, int32_t n);

// Vertical kernels (destination, rows, n bytes[, phase byte]).
void ChromaRowsBlend8ths(uint8_t* dst, const uint8_t* const* rows, int32_t n, uint8_t phase);
void ChromaRowsBlend4ths(uint8_t* dst, const uint8_t* const* rows, int32_t n, uint8_t phase);
void RowAverage(uint8_t* dst, const uint8_t* const* rows, int32_t n);
void ChromaRowsDown2(uint8_t* dst, const uint8_t* const* rows, int32_t n);
void ChromaRowsDown4(uint8_t* dst, const uint8_t* const* rows, int32_t n);

// The plain rules of ChromaUp2 and ChromaUp4 from output `out` on (a multiple
// of 2 or 4), for the processor-specific forms' row ends.
void ChromaUp2Tail(uint8_t* dst, const uint8_t* src, int32_t n, int32_t out);
void ChromaUp4Tail(uint8_t* dst, const uint8_t* src, int32_t n, int32_t out);

#if defined(__x86_64__)
// Processor-specific forms, written with SSE2; same bytes as the kernels above.
void ChromaUp2_ISSE(uint8_t* dst, const uint8_t* src, int32_t n);
void ChromaUp4_MMX(uint8_t* dst, const uint8_t* src, int32_t n);
void ChromaRowsBlend8ths_ISSE(uint8_t* dst, const uint8_t* const* rows, int32_t n, uint8_t phase);
void ChromaRowsBlend4ths_ISSE(uint8_t* dst, const uint8_t* const* rows, int32_t n, uint8_t phase);
// SSE2 forms of kernels that have no processor-specific form of their own; the
// converters use them when the word has the Sse2 bit.
void ChromaDown2_SSE2(uint8_t* dst, const uint8_t* src, int32_t n);
void ChromaRowsDown2_SSE2(uint8_t* dst, const uint8_t* const* rows, int32_t n);
#endif

using ChromaRowKernel = void (*)(uint8_t* dst, const uint8_t* src, int32_t n);
using ChromaBlendKernel = void (*)(uint8_t* dst, const uint8_t* const* rows, int32_t n,
                                   uint8_t phase);

// The kernels with processor-specific forms, chosen from the feature word:
// integer SSE for ChromaUp2 and the blends, MMX for ChromaUp4.
struct ChromaKernels {
  ChromaRowKernel up2;
  ChromaRowKernel up4;
  ChromaBlendKernel blend8ths;
  ChromaBlendKernel blend4ths;
  // SSE2 forms by the Sse2 bit.
  ChromaRowKernel down2;
  void (*rowsDown2)(uint8_t* dst, const uint8_t* const* rows, int32_t n);
};
ChromaKernels SelectChromaKernels(uint32_t cpuFeatures);

}  // namespace pixmap
