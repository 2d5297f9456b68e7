/*
 * Resizes pictures along one axis at a time: a row generator changes the width, a column generator
 * the height, and each pulls its source rows from the generator before it. InitRows or InitColumns
 * picks a stage, the inner loop for one pixel type, filter mode and set of CPU features, from an
 * ordered table, then has ResampleAxis split the outputs into runs by how the filter window meets
 * the source edges. Start comes next, and ComputeRow then walks those runs for each output row.
 * Positions are 16.16 fixed point: the high half is the source sample under the first tap, and the
 * next 8 bits select one of 256 phases in a TapBank. Integer taps carry 14 fraction bits, so the
 * integer table stages start their sums at 8192 and shift right by 14.
 */
#include "resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

#include "chroma_kernels.h"
#include "memory_routines.h"
#include "pixmap/pixmap.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace pixmap {

// ---- filters ---------------------------------------------------------------------------

void IOrvResamplerFilter::GenerateBank(float* dst) const {
  // Fills 256 consecutive groups of GetTapCount() floats, group p holding the taps for an offset
  // of p/256 of a sample. The values are raw kernel samples; the integer and float bank builders
  // scale them afterwards. dst needs room for 256 times the tap count.
  const uint32_t taps = GetTapCount();
  for (int p = 0; p < 256; ++p) GeneratePhase(dst + static_cast<size_t>(p) * taps, p / 256.0);
}

namespace {

// Gives the taps needed to cover the kernel on both sides once it is widened by 1/scale. Linear
// (support 1) at scale 0.5 gives 2 * ceil(2) = 4 taps. The result is always even, which the loops
// over tap pairs and the centring in AxisStart depend on.
uint32_t TapsFor(double support, double scale) {
  return 2 * static_cast<uint32_t>(std::ceil(support / scale));
}

// Samples the kernel at the distance of each tap from the output position. The position lies
// between taps taps/2 - 1 and taps/2, offset of a sample past the former. With 4 taps, scale 1 and
// offset 0.25 the distances are -1.25, -0.25, 0.75 and 1.75.
template <typename Kernel>
void Phase(float* dst, uint32_t taps, double scale, double offset, Kernel kernel) {
  double x = -scale * ((taps / 2.0 - 1.0) + offset);
  for (uint32_t k = 0; k < taps; ++k) {
    dst[k] = static_cast<float>(kernel(x));
    x += scale;
  }
}

double LinearKernel(double x) {
  const double a = 1.0 - std::fabs(x);
  return a + std::fabs(a);
}

// Takes the limit 1 near zero, where sin(s) / s would be 0 / 0.
double Sinc(double s) { return std::fabs(s) < 1e-9 ? 1.0 : std::sin(s) / s; }

// A sinc windowed by a sinc three times as wide; the second factor is pi / 3. It is cut to zero
// from distance 3 on, which matches the support of 3 passed to TapsFor.
double LanczosKernel(double x) {
  const double t = std::fabs(x);
  if (t >= 3.0) return 0.0;
  return Sinc(t * 3.141592653589793) * Sinc(t * 1.0471975511965979);
}

}  // namespace

OrvResamplerLinearFilter::OrvResamplerLinearFilter(double scale)
    : m_scale(scale), m_taps(TapsFor(1.0, scale)) {}
double OrvResamplerLinearFilter::Evaluate(double x) const { return LinearKernel(std::fabs(x) * m_scale); }
void OrvResamplerLinearFilter::GeneratePhase(float* dst, double offset) const {
  Phase(dst, m_taps, m_scale, offset, LinearKernel);
}

// Stores the coefficients of two cubic pieces: m_c[0..2] for distances below 1 and m_c[3..6] for
// distances from 1 to 2. The inner piece has no linear term, so three values are enough for it.
OrvResamplerCubicFilter::OrvResamplerCubicFilter(double scale, double a)
    : m_scale(scale), m_taps(TapsFor(2.0, scale)), m_c{1.0, -3.0 - a, a + 2.0, -4.0 * a, 8.0 * a, -5.0 * a, a} {}
// Evaluates the two pieces by Horner's scheme. They meet at zero at distance 1, and the outer one
// is zero again at 2, so the kernel is continuous for every a. With a = -0.5, distance 0.5 gives
// 0.5625 and distance 1.5 gives -0.0625, so the four taps at half phase add up to 1.
double OrvResamplerCubicFilter::Kernel(double x) const {
  const double t = std::fabs(x);
  if (t < 1.0) return (m_c[2] * t + m_c[1]) * t * t + m_c[0];
  if (t < 2.0) return ((m_c[6] * t + m_c[5]) * t + m_c[4]) * t + m_c[3];
  return 0.0;
}
double OrvResamplerCubicFilter::Evaluate(double x) const { return Kernel(std::fabs(x) * m_scale); }
void OrvResamplerCubicFilter::GeneratePhase(float* dst, double offset) const {
  Phase(dst, m_taps, m_scale, offset, [this](double x) { return Kernel(x); });
}

OrvResamplerLanczos3Filter::OrvResamplerLanczos3Filter(double scale)
    : m_scale(scale), m_taps(TapsFor(3.0, scale)) {}
double OrvResamplerLanczos3Filter::Evaluate(double x) const { return LanczosKernel(m_scale * x); }
void OrvResamplerLanczos3Filter::GeneratePhase(float* dst, double offset) const {
  Phase(dst, m_taps, m_scale, offset, LanczosKernel);
}

// Turns a filter into integer taps where 16384 stands for 1.0. Each phase is scaled by its own
// sum, so flat areas keep their level whatever the height of the kernel. The taps are rounded one
// by one, so the integer sum of a phase can differ slightly from 16384.
void BuildIntegerBank(int32_t* dst, const IOrvResamplerFilter& f) {
  const uint32_t taps = f.GetTapCount();
  const size_t n = static_cast<size_t>(taps) * 256;
  std::unique_ptr<float[]> temp(new (std::nothrow) float[n]);
  if (!temp) ThrowOutOfMemory();
  f.GenerateBank(temp.get());
  for (int p = 0; p < 256; ++p) {
    const float* phase = temp.get() + static_cast<size_t>(p) * taps;
    float sum = 0.0f;
    for (uint32_t k = 0; k < taps; ++k) sum += phase[k];
    const float s = static_cast<float>(16384.0 / sum);
    for (uint32_t k = 0; k < taps; ++k)
      dst[static_cast<size_t>(p) * taps + k] = static_cast<int32_t>(std::nearbyint(phase[k] * s));
  }
}

// The float counterpart works in place, as raw and final values have the same type: each phase is
// divided by its sum and adds up to 1 within float precision.
void BuildFloatBank(float* dst, const IOrvResamplerFilter& f) {
  const uint32_t taps = f.GetTapCount();
  f.GenerateBank(dst);
  for (int p = 0; p < 256; ++p) {
    float* phase = dst + static_cast<size_t>(p) * taps;
    float sum = 0.0f;
    for (uint32_t k = 0; k < taps; ++k) sum += phase[k];
    const float inv = static_cast<float>(1.0 / sum);
    for (uint32_t k = 0; k < taps; ++k) phase[k] = phase[k] * inv;
  }
}

// m_size counts elements, not bytes: 256 phases times the tap count, four bytes each for either
// element type. The floats flag fixes what the memory holds, so a stage has to read the bank
// through the matching accessor, Ints or Floats.
TapBank::TapBank(const IOrvResamplerFilter& f, bool floats)
    : m_size(256 * f.GetTapCount()) {
  m_data = AlignedAlloc(static_cast<size_t>(m_size) * 4, 16);
  if (floats)
    BuildFloatBank(static_cast<float*>(m_data), f);
  else
    BuildIntegerBank(static_cast<int32_t*>(m_data), f);
}

TapBank::~TapBank() { AlignedFree(m_data); }

// Rewrites the integer bank for multiply-add on 16-bit pairs: taps 2j and 2j + 1 go into the low
// and high half of one word, and that word is stored in both slots. Taps 100 and -3 become
// 0xFFFD0064 twice. Indexing by phase and even tap number stays as before, but the plain loops can
// no longer read the bank. Taps outside the signed 16-bit range would lose their upper bits.
void TapBank::PackTapPairs() {
  int32_t* t = static_cast<int32_t*>(m_data);
  for (uint32_t i = 0; i + 1 < m_size; i += 2) {
    const int32_t pair = static_cast<int32_t>((static_cast<uint32_t>(t[i + 1]) << 16) |
                                              (static_cast<uint32_t>(t[i]) & 0xFFFF));
    t[i] = pair;
    t[i + 1] = pair;
  }
  m_packed = true;
}

// ---- axis -------------------------------------------------------------------------------

void ResampleAxis::Init(int32_t n, int32_t s, int32_t w, int32_t taps) {
  // Splits n outputs into consecutive runs by where the window of taps falls. Fill outputs see
  // nothing but one edge sample, clip outputs hang over an edge, and inside outputs read only real
  // samples. The step member is read here, so SetStep must come first.
  count = n;
  start = s;
  leadFillCount = leadClipCount = insideCount = trailClipCount = trailFillCount = bothClipCount = 0;
  const int32_t d = step;
  const int64_t K = static_cast<int64_t>(taps - 1) * 65536;
  const int64_t W = static_cast<int64_t>(w) * 65536;
  // With a zero step every output sits at the same position, so all n fall into a single run, and
  // the divisions by the step below are avoided.
  if (d == 0) {
    const int64_t u = s;
    if (u < -K)
      leadFillCount = n;
    else if (u >= W)
      trailFillCount = n;
    else if (u < 0)
      (u + K < W ? leadClipCount : bothClipCount) = n;
    else if (u + K >= W)
      trailClipCount = n;
    else
      insideCount = n;
    return;
  }
  // For a positive step, the number of outputs with position below a limit L is (L - s + d - 1) /
  // d, and m holds the part common to the four limits. Example: w = 4, n = 8, two taps, d = 32768,
  // s = -32768 gives m = 65535 and a, b, c, e = 1, 1, 7, 7, hence one lead fill, six inside and
  // one trail fill.
  const int64_t m = static_cast<int64_t>(d) - 1 - s;
  // a counts outputs whose last tap is at sample 0 or before it, b those whose first tap lies
  // before the row, c those whose last tap is still in the row, and e those whose first tap is
  // before the last sample.
  int64_t a = (m - K + 65536) / d;
  int64_t b = m / d;
  int64_t c = (m - K + W) / d;
  int64_t e = (m + W - 65536) / d;
  // Forces the borders into ascending order and into 0..n, so that none of the run lengths below
  // is negative and together they add up to n. Lifting a to 0 also absorbs negative quotients,
  // which division rounds towards zero.
  a = std::max<int64_t>(a, 0);
  b = std::max(b, a);
  c = std::max(c, b);
  e = std::max(e, c);
  a = std::min<int64_t>(a, n);
  b = std::min<int64_t>(b, n);
  c = std::min<int64_t>(c, n);
  e = std::min<int64_t>(e, n);
  leadFillCount = static_cast<int32_t>(a);
  leadClipCount = static_cast<int32_t>(b - a);
  insideCount = static_cast<int32_t>(c - b);
  trailClipCount = static_cast<int32_t>(e - c);
  trailFillCount = static_cast<int32_t>(n - e);
  // Moves start past the lead fill: from here on it is the position of the first output that needs
  // filtering. Both ComputeRow methods and Prepare count from that output.
  start = static_cast<int32_t>(s + static_cast<int64_t>(d) * a);
  // When there are more taps than samples, no window fits inside the row and one may hang over
  // both ends at once. The two clip runs are merged, so that ComputeRow extends the row on both
  // sides in one go.
  if (insideCount == 0 && taps > w) {
    bothClipCount = trailClipCount + leadClipCount;
    leadClipCount = trailClipCount = 0;
  }
}

// ---- shared arithmetic ----------------------------------------------------------------------

namespace {

// Expects a sum that already includes the rounding 8192. 4194304 is 256 << 14, the first sum whose
// integer part no longer fits a byte. Negative taps can push the sum past either end.
inline uint8_t ClampTable(int32_t d) {
  return static_cast<uint8_t>(d < 0 ? 0 : (d >= 4194304 ? 255 : d >> 14));
}
inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Blends a towards b by p/256 with rounding, two channels per multiplication. Differences may be
// negative and wrap, but adding a back cancels the borrow between the lanes, and the masks drop
// the stray bits. Channel values 16 and 32 with p = 128 give 16 + ((16 * 128 + 128) >> 8) = 24.
// Neither mask covers the top byte, so it comes out as 0.
uint32_t PackedLinear(uint32_t a, uint32_t b, uint32_t p) {
  const uint32_t rb =
      ((a & 0xFF00FF) + ((((b & 0xFF00FF) - (a & 0xFF00FF)) * p + 0x800080) >> 8)) & 0xFF00FF;
  const uint32_t g = ((a & 0xFF00) + ((((b & 0xFF00) - (a & 0xFF00)) * p + 0x8000) >> 8)) & 0xFF00;
  return rb | g;
}

// The phase is bits 8 to 15 of the position, and the lowest 8 bits are ignored. It goes with u >>
// 16 for negative positions too: -0x4000 means sample -1 with phase 192, a quarter of a sample
// before sample 0.
inline int Phase8(int32_t u) { return (u >> 8) & 0xFF; }

// Sum over T byte-channels of 32-bit pixels: channel c of pixel n + k.
inline int32_t TableSum(const int32_t* taps, int T, const uint8_t* px, int channel) {
  int32_t d = 8192;
  for (int k = 0; k < T; ++k) d += taps[k] * px[4 * k + channel];
  return d;
}

}  // namespace

// ---- row stages ------------------------------------------------------------------------------

void OrvResamplerRowStageSeparablePoint8::Process(void* dst, const void* src, uint32_t count,
                                                  int32_t u, int32_t step) {
  // Row stages do no bounds checks: every sample from u >> 16 up to the last tap, for all count
  // outputs, has to be readable. ComputeRow guarantees this by passing either an inside run or an
  // extended copy of the row's edge.
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  for (uint32_t i = 0; i < count; ++i, u += step) d[i] = s[u >> 16];
}

void OrvResamplerRowStageSeparablePoint32::Process(void* dst, const void* src, uint32_t count,
                                                   int32_t u, int32_t step) {
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  for (uint32_t i = 0; i < count; ++i, u += step) std::memcpy(d + 4 * i, s + 4 * (u >> 16), 4);
}

void OrvResamplerSeparablePointRowStageX86::Process(void* dst, const void* src, uint32_t count,
                                                    int32_t u, int32_t step) {
  auto* d = static_cast<uint32_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  uint32_t i = 0;
  // Gathers four source pixels by their own positions and stores them with one 16-byte copy; the
  // loop after it handles the remaining 0 to 3 pixels.
  for (; i + 4 <= count; i += 4, u += 4 * step) {
    const uint32_t a = Load32(s + 4 * (u >> 16)), b = Load32(s + 4 * ((u + step) >> 16));
    const uint32_t c = Load32(s + 4 * ((u + 2 * step) >> 16)), e = Load32(s + 4 * ((u + 3 * step) >> 16));
    const uint32_t four[4] = {a, b, c, e};
    std::memcpy(d + i, four, 16);
  }
  for (; i < count; ++i, u += step) std::memcpy(d + i, s + 4 * (u >> 16), 4);
}

void OrvResamplerSeparablePointRowStageMMX::Process(void* dst, const void* src, uint32_t count,
                                                    int32_t u, int32_t step) {
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  uint32_t i = 0;
#if defined(__x86_64__)
  // Four positions at once; the loads stay per pixel, the store is one.
  const __m128i steps = _mm_setr_epi32(0, step, 2 * step, 3 * step);
  for (; i + 4 <= count; i += 4, u += 4 * step) {
    alignas(16) int32_t at[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm_srai_epi32(_mm_add_epi32(_mm_set1_epi32(u), steps), 16));
    const __m128i px = _mm_setr_epi32(static_cast<int32_t>(Load32(s + 4 * static_cast<ptrdiff_t>(at[0]))),
                                      static_cast<int32_t>(Load32(s + 4 * static_cast<ptrdiff_t>(at[1]))),
                                      static_cast<int32_t>(Load32(s + 4 * static_cast<ptrdiff_t>(at[2]))),
                                      static_cast<int32_t>(Load32(s + 4 * static_cast<ptrdiff_t>(at[3]))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i), px);
  }
#endif
  for (; i < count; ++i, u += step) std::memcpy(d + 4 * i, s + 4 * (u >> 16), 4);
}

void OrvResamplerRowStageSeparableLinear8::Process(void* dst, const void* src, uint32_t count,
                                                   int32_t u, int32_t step) {
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  for (uint32_t i = 0; i < count; ++i, u += step) {
    // Reads sample n + 1 even when the phase is 0, so a position exactly on the last sample of a
    // row does not count as inside for two taps.
    const int n = u >> 16, p = Phase8(u);
    const int a = s[n], b = s[n + 1];
    d[i] = static_cast<uint8_t>(a + (((b - a) * p + 128) >> 8));
  }
}

void OrvResamplerRowStageSeparableLinear8_phaseZeroStepHalf::Process(void* dst, const void* src,
                                                                     uint32_t count, int32_t,
                                                                     int32_t) {
  // Position and step are ignored, because the result is fixed to phase 0 and a step of half a
  // sample. InitRows chooses this stage only when the request has that form.
  ChromaUp2(static_cast<uint8_t*>(dst), static_cast<const uint8_t*>(src), static_cast<int32_t>(count));
}

void OrvResamplerRowStageSeparableLinear8_phaseZeroStepHalf_ISSE::Process(void* dst,
                                                                          const void* src,
                                                                          uint32_t count, int32_t,
                                                                          int32_t) {
#if defined(__x86_64__)
  ChromaUp2_ISSE(static_cast<uint8_t*>(dst), static_cast<const uint8_t*>(src), static_cast<int32_t>(count));
#else
  ChromaUp2(static_cast<uint8_t*>(dst), static_cast<const uint8_t*>(src), static_cast<int32_t>(count));
#endif
}

void OrvResamplerRowStageSeparableLinear32::Process(void* dst, const void* src, uint32_t count,
                                                    int32_t u, int32_t step) {
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  for (uint32_t i = 0; i < count; ++i, u += step) {
    const int n = u >> 16;
    // PackedLinear clears the fourth byte, so this stage writes 0 there, whereas the SIMD linear
    // stage below interpolates all four bytes.
    Store32(d + 4 * i, PackedLinear(Load32(s + 4 * n), Load32(s + 4 * n + 4), static_cast<uint32_t>(Phase8(u))));
  }
}

// Computes (a * (256 - p) + b * p) >> 8 for all four bytes, without rounding. The plain linear
// stage rounds, so the two can differ by one: a = 10, b = 11, p = 255 gives 2815 >> 8 = 10 here
// and 11 there.
void OrvResamplerSeparableLinearRowStageMMX::Process(void* dst, const void* src, uint32_t count,
                                                     int32_t u, int32_t step) {
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  uint32_t i = 0;
#if defined(__x86_64__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 2 <= count; i += 2) {
    const int32_t u1 = u + step;
    const int n0 = u >> 16, n1 = u1 >> 16;
    const int p0 = Phase8(u), p1 = Phase8(u1);
    // Bytes a0 b0 a1 b1 ... of each pixel pair, widened and multiplied pairwise.
    const __m128i a0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 4 * n0));
    const __m128i a1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 4 * n1));
    // One 8-byte load brings pixels n and n + 1. Shifting by 4 bytes and interleaving puts both
    // values of a channel side by side, so that one multiply-add per 32-bit lane yields the
    // blended channel.
    const __m128i x0 = _mm_unpacklo_epi8(_mm_unpacklo_epi8(a0, _mm_srli_si128(a0, 4)), zero);
    const __m128i x1 = _mm_unpacklo_epi8(_mm_unpacklo_epi8(a1, _mm_srli_si128(a1, 4)), zero);
    // The low half weighs the left pixel and the high half the right one. Both fit a signed 16-bit
    // factor, since the weights lie between 0 and 256.
    const __m128i w0 = _mm_set1_epi32((p0 << 16) | (256 - p0));
    const __m128i w1 = _mm_set1_epi32((p1 << 16) | (256 - p1));
    const __m128i r0 = _mm_srli_epi32(_mm_madd_epi16(x0, w0), 8);
    const __m128i r1 = _mm_srli_epi32(_mm_madd_epi16(x1, w1), 8);
    const __m128i words = _mm_packs_epi32(r0, r1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 4 * i), _mm_packus_epi16(words, words));
    u += 2 * step;
  }
#endif
  // Finishes an odd pixel, or the whole row without SSE2, with the same truncating formula, so the
  // result does not depend on which loop wrote the pixel.
  for (; i < count; ++i, u += step) {
    const int n = u >> 16, p = Phase8(u);
    for (int c = 0; c < 4; ++c)
      d[4 * i + c] = static_cast<uint8_t>((s[4 * n + c] * (256 - p) + s[4 * n + 4 + c] * p) >> 8);
  }
}

void OrvResamplerRowStageSeparableTable8::Process(void* dst, const void* src, uint32_t count,
                                                  int32_t u, int32_t step) {
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  const int T = m_bank.Taps();
  for (uint32_t i = 0; i < count; ++i, u += step) {
    const int32_t* taps = m_bank.Ints(Phase8(u));
    const uint8_t* px = s + (u >> 16);
    // 8192 is half of 16384, so the shift by 14 in ClampTable rounds to nearest.
    int32_t sum = 8192;
    for (int k = 0; k < T; ++k) sum += taps[k] * px[k];
    d[i] = ClampTable(sum);
  }
}

void OrvResamplerRowStageSeparableTable32::Process(void* dst, const void* src, uint32_t count,
                                                   int32_t u, int32_t step) {
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  const int T = m_bank.Taps();
  for (uint32_t i = 0; i < count; ++i, u += step) {
    const int32_t* taps = m_bank.Ints(Phase8(u));
    const uint8_t* px = s + 4 * static_cast<ptrdiff_t>(u >> 16);
    for (int c = 0; c < 3; ++c) d[4 * i + c] = ClampTable(TableSum(taps, T, px, c));
    // Three channels are filtered and the fourth byte is set to 0. The packed-pair stages filter
    // that byte like the others, so its value depends on the stage chosen.
    d[4 * i + 3] = 0;
  }
}

void OrvResamplerRowStageSeparableTable32F::Process(void* dst, const void* src, uint32_t count,
                                                    int32_t u, int32_t step) {
  auto* d = static_cast<float*>(dst);
  const auto* s = static_cast<const float*>(src);
  const int T = m_bank.Taps();
  EndSimdSection();
  for (uint32_t i = 0; i < count; ++i, u += step) {
    const float* taps = m_bank.Floats(Phase8(u));
    const float* px = s + (u >> 16);
    float sum = 0.0f;
    for (int k = 0; k < T; ++k) sum += taps[k] * px[k];
    // Float results are stored unclamped, so overshoot from negative taps is kept.
    d[i] = sum;
  }
}

void OrvResamplerRowStageSeparableTable32Fx4::Process(void* dst, const void* src, uint32_t count,
                                                      int32_t u, int32_t step) {
  auto* d = static_cast<float*>(dst);
  const auto* s = static_cast<const float*>(src);
  const int T = m_bank.Taps();
  EndSimdSection();
  for (uint32_t i = 0; i < count; ++i, u += step) {
    const float* taps = m_bank.Floats(Phase8(u));
    const float* px = s + 4 * static_cast<ptrdiff_t>(u >> 16);
    for (int c = 0; c < 4; ++c) {
      float sum = 0.0f;
      for (int k = 0; k < T; ++k) sum += taps[k] * px[4 * k + c];
      d[4 * i + c] = sum;
    }
  }
}

OrvResamplerSeparableTableRowStageMMX::OrvResamplerSeparableTableRowStageMMX(
    const IOrvResamplerFilter& f)
    : OrvResamplerRowStageSeparableTable32(f) {
  // The base class has built an integer bank, which is packed here once for good. The base Process
  // reads single taps and therefore cannot serve as a fallback for this class.
  m_bank.PackTapPairs();
}

void OrvResamplerSeparableTableRowStageMMX::Process(void* dst, const void* src, uint32_t count,
                                                    int32_t u, int32_t step) {
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  const int T = m_bank.Taps();
#if defined(__x86_64__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i round = _mm_set1_epi32(8192);
  for (uint32_t i = 0; i < count; ++i, u += step) {
    const int32_t* pairs = m_bank.Ints(Phase8(u));
    const uint8_t* px = s + 4 * static_cast<ptrdiff_t>(u >> 16);
    __m128i acc = round;
    // Steps by two taps and loads two pixels each time, so an odd tap count would read one pixel
    // too many. TapsFor yields even counts only.
    for (int k = 0; k < T; k += 2) {
      const __m128i two = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(px + 4 * k));
      const __m128i x = _mm_unpacklo_epi8(_mm_unpacklo_epi8(two, _mm_srli_si128(two, 4)), zero);
      acc = _mm_add_epi32(acc, _mm_madd_epi16(x, _mm_set1_epi32(pairs[k])));
    }
    // The saturating packs do the work of ClampTable: first to signed 16 bits, then to 0..255.
    const __m128i words = _mm_packs_epi32(_mm_srai_epi32(acc, 14), zero);
    Store32(d + 4 * i, static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words))));
  }
#else
  for (uint32_t i = 0; i < count; ++i, u += step) {
    const int32_t* pairs = m_bank.Ints(Phase8(u));
    const uint8_t* px = s + 4 * static_cast<ptrdiff_t>(u >> 16);
    for (int c = 0; c < 4; ++c) {
      int32_t sum = 8192;
      // The low tap has to go through int16_t to get its sign back, while the right shift of the
      // whole word keeps the sign of the high tap.
      for (int k = 0; k < T; k += 2)
        sum += static_cast<int16_t>(pairs[k]) * px[4 * k + c] + (pairs[k] >> 16) * px[4 * k + 4 + c];
      d[4 * i + c] = ClampTable(sum);
    }
  }
#endif
}

void OrvResamplerSeparableTableRowStageSSE2::Process(void* dst, const void* src, uint32_t count,
                                                     int32_t u, int32_t step) {
  uint32_t i = 0;
#if defined(__x86_64__)
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  const int T = m_bank.Taps();
  const __m128i zero = _mm_setzero_si128();
  const __m128i round = _mm_set1_epi32(8192);
  // One pixel's four channel sums over its taps, two taps a multiply-add.
  const auto sums = [&](int32_t at) {
    const int32_t* pairs = m_bank.Ints(Phase8(at));
    const uint8_t* px = s + 4 * static_cast<ptrdiff_t>(at >> 16);
    __m128i acc = round;
    for (int k = 0; k < T; k += 2) {
      const __m128i two = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(px + 4 * k));
      const __m128i x = _mm_unpacklo_epi8(_mm_unpacklo_epi8(two, _mm_srli_si128(two, 4)), zero);
      acc = _mm_add_epi32(acc, _mm_madd_epi16(x, _mm_set1_epi32(pairs[k])));
    }
    return _mm_srai_epi32(acc, 14);
  };
  // Filters two pixels per round, so that one pack and one 8-byte store serve both. u moves along
  // with i and is already right for a remaining pixel.
  for (; i + 2 <= count; i += 2, u += 2 * step) {
    const __m128i words = _mm_packs_epi32(sums(u), sums(u + step));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 4 * i), _mm_packus_epi16(words, words));
  }
#endif
  // Hands what is left to the one-pixel stage: at most one pixel after the vector loop, or the
  // entire row where SSE2 is not built in. The qualified name is needed, since an unqualified call
  // would come back to this method.
  if (i < count)
    OrvResamplerSeparableTableRowStageMMX::Process(static_cast<uint8_t*>(dst) + 4 * i, src, count - i, u, step);
}

namespace {

// Scale 1 gives the cubic its unwidened four taps. The stages built from it ignore the shrink
// factor, so the tables list them only in rows marked noShrink.
OrvResamplerCubicFilter CubicOne(double a) { return OrvResamplerCubicFilter(1.0, a); }

}  // namespace

OrvResamplerSeparableCubicRowStageMMX::OrvResamplerSeparableCubicRowStageMMX(double a)
    : OrvResamplerSeparableTableRowStageMMX(CubicOne(a)) {}

void OrvResamplerSeparableTableRowStage8MMX::Process(void* dst, const void* src, uint32_t count,
                                                     int32_t u, int32_t step) {
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  const int T = m_bank.Taps();
  // This overload works from a position and reads the bank directly, needing a row that is
  // readable under every tap. The three-argument overload uses what Prepare built and copes with
  // the edges itself.
  for (uint32_t i = 0; i < count; ++i, u += step) {
    const int32_t* taps = m_bank.Ints(Phase8(u));
    const uint8_t* px = s + (u >> 16);
    int32_t sum = 8192;
    for (int k = 0; k < T; ++k) sum += taps[k] * px[k];
    d[i] = ClampTable(sum);
  }
}

// Works out, for every output that is not a fill, the first source sample and a private set of
// taps in which the edges are already accounted for. The pass over each row then needs neither
// positions nor an extended copy of the row.
void OrvResamplerSeparableTableRowStage8MMX::Prepare(const ResampleAxis& axis, uint32_t w) {
  const int32_t n = axis.leadClipCount + axis.insideCount + axis.trailClipCount + axis.bothClipCount;
  // The tables depend only on the width, the number of outputs, start and step, as the bank is
  // fixed for the life of the stage. Repeating Prepare with the same values therefore costs
  // nothing.
  if (m_prepared && static_cast<int32_t>(w) == m_lastWidth && n == m_lastCount &&
      axis.start == m_lastStart && axis.step == m_lastStep)
    return;
  ++m_prepares;
  const int T = m_bank.Taps();
  const int width = static_cast<int>(w);
  // A row narrower than the filter has only width distinct samples, so no more taps than that are
  // kept per output.
  m_run = std::min(T, width);
  m_first.assign(static_cast<size_t>(n), 0);
  m_taps.assign(static_cast<size_t>(n) * m_run, 0);
  int32_t u = axis.start;
  for (int32_t i = 0; i < n; ++i, u += axis.step) {
    const int q = u >> 16;
    const int32_t* taps = m_bank.Ints(Phase8(u));
    // Shifts the window so that all m_run samples lie inside the row, whatever the position.
    const int first = std::clamp(q, 0, width - m_run);
    m_first[i] = first;
    int32_t* out = m_taps.data() + static_cast<size_t>(i) * m_run;
    for (int k = 0; k < T; ++k) {
      // Taps that fall outside the row are added to the tap of the edge sample, which equals
      // repeating that sample. With 4 taps, q = -2 and a wide row, the indices are 0, 0, 0, 1, so
      // out[0] gets the first three taps and out[1] the last.
      const int index = std::clamp(q + k, 0, width - 1);
      out[index - first] += taps[k];
    }
  }
  // The vector layout: groups of four pixels, pairs of taps in 16-bit halves; the
  // pixels past n read the row's start with zero taps.
  m_pairsFit = std::all_of(m_taps.begin(), m_taps.end(), [](int32_t t) { return t >= -32768 && t <= 32767; });
  // The fit test above looks at the folded taps rather than the bank, because adding several taps
  // together can exceed 16 bits even when each one fits. Processing then uses m_taps and leaves
  // m_pairs unused.
  const int pairs = (m_run + 1) / 2;
  const int32_t groups = (n + 3) / 4;
  m_pairs.assign(static_cast<size_t>(groups) * pairs * 4, 0);
  m_first.resize(static_cast<size_t>(groups) * 4, 0);
  if (m_pairsFit)
    for (int32_t i = 0; i < n; ++i)
      for (int m = 0; m < pairs; ++m) {
        const int32_t* t = m_taps.data() + static_cast<size_t>(i) * m_run;
        const uint32_t t0 = static_cast<uint32_t>(t[2 * m]) & 0xFFFF;
        // An odd run has no partner for its last tap; its high half stays 0.
        const uint32_t t1 = 2 * m + 1 < m_run ? static_cast<uint32_t>(t[2 * m + 1]) << 16 : 0;
        // Order is group, then pair, then pixel within the group, so one 16-byte load fetches pair
        // m for four neighbouring pixels. For i = 5, m = 1 and two pairs the index is (1 * 2 + 1)
        // * 4 + 1 = 13.
        m_pairs[(static_cast<size_t>(i / 4) * pairs + m) * 4 + i % 4] = static_cast<int32_t>(t0 | t1);
      }
  m_prepared = true;
  m_lastWidth = width;
  m_lastCount = n;
  m_lastStart = axis.start;
  m_lastStep = axis.step;
}

#if defined(__x86_64__)
namespace {

// Four pixels a step over prepared tap pairs. Inlined into each caller, so the
// SSE4.1 stage's copy is built for SSE4.1.
__attribute__((always_inline)) inline void RowPairs(uint8_t* d, const uint8_t* s, uint32_t count,
                                                    const int32_t* first, const int32_t* pairTaps, int run) {
  const int pairs = (run + 1) / 2;
  const bool odd = run % 2 != 0;
  const __m128i round = _mm_set1_epi32(8192);
  // The two bytes of pair m of a pixel as 16-bit halves; an odd run's last pair
  // reads its one byte (the next may lie past the row).
  const auto pairAt = [&](uint32_t i, int m) -> int32_t {
    const uint8_t* p = s + first[i] + 2 * m;
    return (odd && m == pairs - 1) ? p[0] : static_cast<int32_t>(p[0] | (static_cast<uint32_t>(p[1]) << 16));
  };
  // The last group may reach past count. Its extra pixels have entries in both tables, because
  // Prepare rounded them up to whole groups, and zero taps make them harmless.
  for (uint32_t i = 0; i < count; i += 4) {
    const int32_t* taps = pairTaps + static_cast<size_t>(i / 4) * pairs * 4;
    __m128i acc = round;
    for (int m = 0; m < pairs; ++m) {
      const __m128i px = _mm_setr_epi32(pairAt(i, m), pairAt(i + 1, m), pairAt(i + 2, m), pairAt(i + 3, m));
      acc = _mm_add_epi32(acc, _mm_madd_epi16(px, _mm_loadu_si128(reinterpret_cast<const __m128i*>(taps + 4 * m))));
    }
    // Only the low four words matter; acc in the upper half is filler that the 4-byte extraction
    // drops.
    const __m128i words = _mm_packs_epi32(_mm_srai_epi32(acc, 14), acc);
    const int32_t four = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
    // Copies only the pixels that belong to the row, so a count that is not a multiple of four
    // does not write past its end.
    std::memcpy(d + i, &four, std::min<uint32_t>(4, count - i));
  }
}

}  // namespace
#endif

// Needs m_pairsFit to hold and Prepare to have run, since it takes both tables as they are.
// Process tests the flag before coming here.
void OrvResamplerSeparableTableRowStage8MMX::ProcessPairs(uint8_t* d, const uint8_t* s, uint32_t count) const {
#if defined(__x86_64__)
  RowPairs(d, s, count, m_first.data(), m_pairs.data(), m_run);
#else
  (void)d, (void)s, (void)count;
#endif
}

#if defined(__x86_64__)
// The target attribute applies to this function alone, and RowPairs is compiled for SSE4.1 by
// being inlined into it. The stage tables offer the class only when the CPU reports that feature.
__attribute__((target("sse4.1")))
#endif
void OrvResamplerSeparableTableRowStage8SSE41::Process(void* dst, const void* src, uint32_t count) {
#if defined(__x86_64__)
  if (m_pairsFit)
    return RowPairs(static_cast<uint8_t*>(dst), static_cast<const uint8_t*>(src), count, m_first.data(),
                    m_pairs.data(), m_run);
#endif
  // Reached when the folded taps do not fit 16 bits; the base method tests the same flag and ends
  // in its scalar loop. The qualified name keeps the call from returning to this method.
  OrvResamplerSeparableTableRowStage8MMX::Process(dst, src, count);
}

void OrvResamplerSeparableTableRowStage8MMX::Process(void* dst, const void* src, uint32_t count) {
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
#if defined(__x86_64__)
  // Both paths give the same bytes: the vector path only regroups the sum into pairs and clamps by
  // saturation.
  if (m_pairsFit) return ProcessPairs(d, s, count);
#endif
  // Scalar path over the folded taps, which keep their full 32 bits in m_taps.
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* px = s + m_first[i];
    const int32_t* taps = m_taps.data() + static_cast<size_t>(i) * m_run;
    int32_t sum = 8192;
    for (int k = 0; k < m_run; ++k) sum += taps[k] * px[k];
    d[i] = ClampTable(sum);
  }
}

// ---- column stages ---------------------------------------------------------------------------

void OrvResamplerColStageSeparableLinear8::Process(void* dst, const void* const* rows,
                                                   uint32_t count, int32_t v) {
  // Column stages get one pointer per tap instead of a row and a step. The phase of v is shared by
  // the whole row, and its integer part has already gone into the choice of rows.
  auto* d = static_cast<uint8_t*>(dst);
  const auto* a = static_cast<const uint8_t*>(rows[0]);
  const auto* b = static_cast<const uint8_t*>(rows[1]);
  const int p = Phase8(v);
  for (uint32_t x = 0; x < count; ++x) d[x] = static_cast<uint8_t>(a[x] + (((b[x] - a[x]) * p + 128) >> 8));
}

void OrvResamplerColStageSeparableLinear32::Process(void* dst, const void* const* rows,
                                                    uint32_t count, int32_t v) {
  auto* d = static_cast<uint8_t*>(dst);
  const auto* a = static_cast<const uint8_t*>(rows[0]);
  const auto* b = static_cast<const uint8_t*>(rows[1]);
  const auto p = static_cast<uint32_t>(Phase8(v));
  for (uint32_t x = 0; x < count; ++x) Store32(d + 4 * x, PackedLinear(Load32(a + 4 * x), Load32(b + 4 * x), p));
}

void OrvResamplerSeparableLinearColStageMMX::Process(void* dst, const void* const* rows,
                                                     uint32_t count, int32_t v) {
  auto* d = static_cast<uint8_t*>(dst);
  const auto* a = static_cast<const uint8_t*>(rows[0]);
  const auto* b = static_cast<const uint8_t*>(rows[1]);
  const int p = Phase8(v);
  const uint32_t bytes = 4 * count;
  uint32_t x = 0;
#if defined(__x86_64__)
  // a + floor((b - a) p / 256), the same as (a (256 - p) + b p) >> 8.
  const __m128i zero = _mm_setzero_si128();
  // The weight is p << 7 and the difference is doubled, because p << 8 would not fit a signed
  // 16-bit factor from p = 128 on. The high half of the product is then (b - a) * p / 256, rounded
  // down. With a = 100, b = 50 and p = 64, -100 * 8192 >> 16 = -13 gives 87, and the scalar loop
  // gets 22400 >> 8 = 87.
  const __m128i weight = _mm_set1_epi16(static_cast<int16_t>(p << 7));
  for (; x + 16 <= bytes; x += 16) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
    const __m128i alo = _mm_unpacklo_epi8(va, zero), ahi = _mm_unpackhi_epi8(va, zero);
    const __m128i dlo = _mm_slli_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(vb, zero), alo), 1);
    const __m128i dhi = _mm_slli_epi16(_mm_sub_epi16(_mm_unpackhi_epi8(vb, zero), ahi), 1);
    const __m128i lo = _mm_add_epi16(alo, _mm_mulhi_epi16(dlo, weight));
    const __m128i hi = _mm_add_epi16(ahi, _mm_mulhi_epi16(dhi, weight));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; x < bytes; ++x) d[x] = static_cast<uint8_t>((a[x] * (256 - p) + b[x] * p) >> 8);
}

void OrvResamplerColStageSeparableTable8::Process(void* dst, const void* const* rows,
                                                  uint32_t count, int32_t v) {
  auto* d = static_cast<uint8_t*>(dst);
  const int T = m_bank.Taps();
  // The taps are looked up once per row, since all pixels share the vertical phase; rows must hold
  // as many pointers as the bank has taps.
  const int32_t* taps = m_bank.Ints(Phase8(v));
  for (uint32_t x = 0; x < count; ++x) {
    int32_t sum = 8192;
    for (int k = 0; k < T; ++k) sum += taps[k] * static_cast<const uint8_t*>(rows[k])[x];
    d[x] = ClampTable(sum);
  }
}

void OrvResamplerColStageSeparableTable32::Process(void* dst, const void* const* rows,
                                                   uint32_t count, int32_t v) {
  auto* d = static_cast<uint8_t*>(dst);
  const int T = m_bank.Taps();
  const int32_t* taps = m_bank.Ints(Phase8(v));
  for (uint32_t x = 0; x < count; ++x) {
    for (int c = 0; c < 3; ++c) {
      int32_t sum = 8192;
      for (int k = 0; k < T; ++k) sum += taps[k] * static_cast<const uint8_t*>(rows[k])[4 * x + c];
      d[4 * x + c] = ClampTable(sum);
    }
    d[4 * x + 3] = 0;
  }
}

void OrvResamplerColStageSeparableTable32F::Process(void* dst, const void* const* rows,
                                                    uint32_t count, int32_t v) {
  auto* d = static_cast<float*>(dst);
  const int T = m_bank.Taps();
  const float* taps = m_bank.Floats(Phase8(v));
  EndSimdSection();
  for (uint32_t x = 0; x < count; ++x) {
    float sum = 0.0f;
    for (int k = 0; k < T; ++k) sum += taps[k] * static_cast<const float*>(rows[k])[x];
    d[x] = sum;
  }
}

void OrvResamplerColStageSeparableTable32Fx4::Process(void* dst, const void* const* rows,
                                                      uint32_t count, int32_t v) {
  // Vertically the channels never mix, so a row of four-float pixels is simply a row of 4 * count
  // floats.
  OrvResamplerColStageSeparableTable32F::Process(dst, rows, 4 * count, v);
}

#if defined(__x86_64__)
namespace {

// Sixteen pixels a step: rows k and k + 1 interleaved, multiplied by their tap
// pair and summed in 32 bits. Inlined into each caller, like RowPairs.
__attribute__((always_inline)) inline uint32_t ColumnPairs(uint8_t* d, const void* const* rows, uint32_t count,
                                                           const int32_t* pairs, int T) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i round = _mm_set1_epi32(8192);
  uint32_t x = 0;
  for (; x + 16 <= count; x += 16) {
    // Four accumulators of four 32-bit sums cover the 16 bytes of one step. Each starts with the
    // rounding term.
    __m128i acc[4] = {round, round, round, round};
    for (int k = 0; k < T; k += 2) {
      const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(static_cast<const uint8_t*>(rows[k]) + x));
      const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(static_cast<const uint8_t*>(rows[k + 1]) + x));
      const __m128i w = _mm_set1_epi32(pairs[k]);
      // Interleaving the bytes of two rows places each byte next to the one below it, in the order
      // of the tap pair. The low and high unpacks keep the columns in sequence, so the packs at
      // the end restore bytes 0 to 15 without a shuffle.
      const __m128i lo = _mm_unpacklo_epi8(r0, r1), hi = _mm_unpackhi_epi8(r0, r1);
      acc[0] = _mm_add_epi32(acc[0], _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), w));
      acc[1] = _mm_add_epi32(acc[1], _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), w));
      acc[2] = _mm_add_epi32(acc[2], _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), w));
      acc[3] = _mm_add_epi32(acc[3], _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), w));
    }
    const __m128i w0 = _mm_packs_epi32(_mm_srai_epi32(acc[0], 14), _mm_srai_epi32(acc[1], 14));
    const __m128i w1 = _mm_packs_epi32(_mm_srai_epi32(acc[2], 14), _mm_srai_epi32(acc[3], 14));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(w0, w1));
  }
  // Returns how many bytes are done, a multiple of 16, which is where the tail has to go on.
  return x;
}

}  // namespace
#endif

namespace {

// The bytes from `x` on of a column stage over a packed bank, one at a time.
void PackedColumnTail(uint8_t* d, const void* const* rows, uint32_t x, uint32_t bytes, const int32_t* pairs,
                      int T) {
  // Unpacks the tap pairs again and applies the same rounding and clamping as the vector loop, so
  // the seam at x does not show. With x = 0 it processes the complete row.
  for (; x < bytes; ++x) {
    int32_t sum = 8192;
    for (int k = 0; k < T; k += 2)
      sum += static_cast<int16_t>(pairs[k]) * static_cast<const uint8_t*>(rows[k])[x] +
             (pairs[k] >> 16) * static_cast<const uint8_t*>(rows[k + 1])[x];
    d[x] = ClampTable(sum);
  }
}

// The whole row: the vector bulk, then the tail.
void PackedColumn(uint8_t* d, const void* const* rows, uint32_t bytes, const int32_t* pairs, int T) {
  uint32_t x = 0;
#if defined(__x86_64__)
  x = ColumnPairs(d, rows, bytes, pairs, T);
#endif
  PackedColumnTail(d, rows, x, bytes, pairs, T);
}

}  // namespace

// The bank is packed only when every tap fits 16 bits (the banks of the
// library's filters always do); otherwise the plain loop runs.
OrvResamplerSeparableTableColStage8MMX::OrvResamplerSeparableTableColStage8MMX(const IOrvResamplerFilter& f)
    : OrvResamplerColStageSeparableTable8(f) {
  // The test has to run before packing, as afterwards the words hold pairs and their range says
  // nothing about single taps.
  const int32_t* t = m_bank.Ints(0);
  m_pairsFit = std::all_of(t, t + 256 * m_bank.Taps(), [](int32_t v) { return v >= -32768 && v <= 32767; });
  if (m_pairsFit) m_bank.PackTapPairs();
}

void OrvResamplerSeparableTableColStage8MMX::Process(void* dst, const void* const* rows, uint32_t count,
                                                     int32_t v) {
  // The base loop is valid only while the bank is unpacked, which is exactly the case when the
  // flag is false.
  if (!m_pairsFit) return OrvResamplerColStageSeparableTable8::Process(dst, rows, count, v);
  PackedColumn(static_cast<uint8_t*>(dst), rows, count, m_bank.Ints(Phase8(v)), m_bank.Taps());
}

#if defined(__x86_64__)
__attribute__((target("sse4.1")))
#endif
void OrvResamplerSeparableTableColStage8SSE41::Process(void* dst, const void* const* rows, uint32_t count,
                                                       int32_t v) {
  // Repeats the body of PackedColumn instead of calling it, so that ColumnPairs is inlined into a
  // function built for SSE4.1.
  if (!m_pairsFit) return OrvResamplerColStageSeparableTable8::Process(dst, rows, count, v);
  auto* d = static_cast<uint8_t*>(dst);
  const int32_t* pairs = m_bank.Ints(Phase8(v));
  uint32_t x = 0;
#if defined(__x86_64__)
  x = ColumnPairs(d, rows, count, pairs, m_bank.Taps());
#endif
  PackedColumnTail(d, rows, x, count, pairs, m_bank.Taps());
}

OrvResamplerSeparableTableColStageMMX::OrvResamplerSeparableTableColStageMMX(
    const IOrvResamplerFilter& f)
    : OrvResamplerColStageSeparableTable32(f) {
  // Packs without a range test and has no plain loop to fall back on, so the taps of the filter
  // must fit 16 bits.
  m_bank.PackTapPairs();
}

void OrvResamplerSeparableTableColStageMMX::Process(void* dst, const void* const* rows,
                                                    uint32_t count, int32_t v) {
  // Byte by byte the same as the 8-bit stage over four bytes a pixel.
  PackedColumn(static_cast<uint8_t*>(dst), rows, 4 * count, m_bank.Ints(Phase8(v)), m_bank.Taps());
}

OrvResamplerSeparableCubicColStageMMX::OrvResamplerSeparableCubicColStageMMX(double a)
    : OrvResamplerSeparableTableColStageMMX(CubicOne(a)) {}

// ---- stage selection ---------------------------------------------------------------------------

namespace {

// One row of a selection table: the conditions for using a stage and the function that creates it.
// The template parameter is the row or the column stage interface.
template <typename Stage>
struct StageChoice {
  uint32_t type;
  // When set, the row applies only at factor 1 or more, for stages whose kernel cannot be widened
  // for shrinking.
  bool noShrink;
  int mode;
  // All of these feature bits have to be present; 0 accepts any CPU.
  uint32_t features;
  // Returns a new stage that the caller owns. The arguments are the filter scale and the cubic
  // coefficient, and a creator ignores whichever it does not need.
  Stage* (*create)(double factor, float sharpness);
};

template <typename StageClass>
IOrvResamplerSeparableRowStage* MakeRow(double, float) {
  return new StageClass();
}
template <typename StageClass, typename Filter>
IOrvResamplerSeparableRowStage* MakeRowTable(double factor, float sharpness) {
  // Only the cubic filter takes a second parameter, so sharpness is dropped for the others. The
  // choice is made at compile time, because the other constructors would not accept two arguments.
  if constexpr (std::is_same_v<Filter, OrvResamplerCubicFilter>)
    return new StageClass(Filter(factor, sharpness));
  else
    return new StageClass(Filter(factor));
}
IOrvResamplerSeparableRowStage* MakeCubicRowMmx(double, float a) {
  return new OrvResamplerSeparableCubicRowStageMMX(a);
}
template <typename StageClass>
IOrvResamplerSeparableColStage* MakeCol(double, float) {
  return new StageClass();
}
template <typename StageClass, typename Filter>
IOrvResamplerSeparableColStage* MakeColTable(double factor, float sharpness) {
  if constexpr (std::is_same_v<Filter, OrvResamplerCubicFilter>)
    return new StageClass(Filter(factor, sharpness));
  else
    return new StageClass(Filter(factor));
}
template <typename StageClass>
IOrvResamplerSeparableColStage* MakeCubicCol(double, float a) {
  return new StageClass(a);
}

using Lin = OrvResamplerLinearFilter;
using Cub = OrvResamplerCubicFilter;
using Lan = OrvResamplerLanczos3Filter;
using F = CpuFeatureFlags;
using RowChoice = StageChoice<IOrvResamplerSeparableRowStage>;
using ColChoice = StageChoice<IOrvResamplerSeparableColStage>;

// Order is priority, since Choose takes the first match. Type 9 in linear mode at factor 1 gets
// the two-tap stage when Mmx is present, even if Sse2 is too, because that row stands first;
// moving a general row up would hide the special ones after it. Types 13 and 14 have no point row,
// so such a request ends in NoStage.
const RowChoice kRowTable[] = {
    {9, false, FilterPoint, F::Mmx, MakeRow<OrvResamplerSeparablePointRowStageMMX>},
    {9, false, FilterPoint, 0, MakeRow<OrvResamplerSeparablePointRowStageX86>},
    {4, false, FilterLinear, F::Sse41, MakeRowTable<OrvResamplerSeparableTableRowStage8SSE41, Lin>},
    {4, false, FilterLinear, F::Mmx, MakeRowTable<OrvResamplerSeparableTableRowStage8MMX, Lin>},
    {9, true, FilterLinear, F::Mmx, MakeRow<OrvResamplerSeparableLinearRowStageMMX>},
    {9, false, FilterLinear, F::Sse2, MakeRowTable<OrvResamplerSeparableTableRowStageSSE2, Lin>},
    {9, false, FilterLinear, F::Mmx, MakeRowTable<OrvResamplerSeparableTableRowStageMMX, Lin>},
    {4, false, FilterCubic, F::Sse41, MakeRowTable<OrvResamplerSeparableTableRowStage8SSE41, Cub>},
    {4, false, FilterCubic, F::Mmx, MakeRowTable<OrvResamplerSeparableTableRowStage8MMX, Cub>},
    {9, true, FilterCubic, F::Mmx, MakeCubicRowMmx},
    {9, false, FilterCubic, F::Sse2, MakeRowTable<OrvResamplerSeparableTableRowStageSSE2, Cub>},
    {9, false, FilterCubic, F::Mmx, MakeRowTable<OrvResamplerSeparableTableRowStageMMX, Cub>},
    {4, false, FilterLanczos3, F::Sse41, MakeRowTable<OrvResamplerSeparableTableRowStage8SSE41, Lan>},
    {4, false, FilterLanczos3, F::Mmx, MakeRowTable<OrvResamplerSeparableTableRowStage8MMX, Lan>},
    {9, false, FilterLanczos3, F::Sse2, MakeRowTable<OrvResamplerSeparableTableRowStageSSE2, Lan>},
    {9, false, FilterLanczos3, F::Mmx, MakeRowTable<OrvResamplerSeparableTableRowStageMMX, Lan>},
    {4, false, FilterPoint, 0, MakeRow<OrvResamplerRowStageSeparablePoint8>},
    {9, false, FilterPoint, 0, MakeRow<OrvResamplerRowStageSeparablePoint32>},
    {4, true, FilterLinear, 0, MakeRow<OrvResamplerRowStageSeparableLinear8>},
    {9, true, FilterLinear, 0, MakeRow<OrvResamplerRowStageSeparableLinear32>},
    {4, false, FilterLinear, 0, MakeRowTable<OrvResamplerRowStageSeparableTable8, Lin>},
    {9, false, FilterLinear, 0, MakeRowTable<OrvResamplerRowStageSeparableTable32, Lin>},
    {13, false, FilterLinear, 0, MakeRowTable<OrvResamplerRowStageSeparableTable32F, Lin>},
    {14, false, FilterLinear, 0, MakeRowTable<OrvResamplerRowStageSeparableTable32Fx4, Lin>},
    {4, false, FilterCubic, 0, MakeRowTable<OrvResamplerRowStageSeparableTable8, Cub>},
    {9, false, FilterCubic, 0, MakeRowTable<OrvResamplerRowStageSeparableTable32, Cub>},
    {13, false, FilterCubic, 0, MakeRowTable<OrvResamplerRowStageSeparableTable32F, Cub>},
    {14, false, FilterCubic, 0, MakeRowTable<OrvResamplerRowStageSeparableTable32Fx4, Cub>},
    {4, false, FilterLanczos3, 0, MakeRowTable<OrvResamplerRowStageSeparableTable8, Lan>},
    {9, false, FilterLanczos3, 0, MakeRowTable<OrvResamplerRowStageSeparableTable32, Lan>},
    {13, false, FilterLanczos3, 0, MakeRowTable<OrvResamplerRowStageSeparableTable32F, Lan>},
    {14, false, FilterLanczos3, 0, MakeRowTable<OrvResamplerRowStageSeparableTable32Fx4, Lan>},
};

// Follows the same first-match rule. There is no row for point mode: InitColumns accepts the
// missing stage, and ComputeRow copies whole source rows instead.
const ColChoice kColTable[] = {
    {4, false, FilterLinear, F::Sse41, MakeColTable<OrvResamplerSeparableTableColStage8SSE41, Lin>},
    {4, false, FilterLinear, F::Mmx, MakeColTable<OrvResamplerSeparableTableColStage8MMX, Lin>},
    {9, true, FilterLinear, F::Mmx, MakeCol<OrvResamplerSeparableLinearColStageMMX>},
    {9, false, FilterLinear, F::Sse2, MakeColTable<OrvResamplerSeparableTableColStageSSE2, Lin>},
    {9, false, FilterLinear, F::Mmx, MakeColTable<OrvResamplerSeparableTableColStageMMX, Lin>},
    {4, false, FilterCubic, F::Sse41, MakeColTable<OrvResamplerSeparableTableColStage8SSE41, Cub>},
    {4, false, FilterCubic, F::Mmx, MakeColTable<OrvResamplerSeparableTableColStage8MMX, Cub>},
    {9, true, FilterCubic, F::Sse2, MakeCubicCol<OrvResamplerSeparableCubicColStageSSE2>},
    {9, true, FilterCubic, F::Mmx, MakeCubicCol<OrvResamplerSeparableCubicColStageMMX>},
    {9, false, FilterCubic, F::Sse2, MakeColTable<OrvResamplerSeparableTableColStageSSE2, Cub>},
    {9, false, FilterCubic, F::Mmx, MakeColTable<OrvResamplerSeparableTableColStageMMX, Cub>},
    {4, false, FilterLanczos3, F::Sse41, MakeColTable<OrvResamplerSeparableTableColStage8SSE41, Lan>},
    {4, false, FilterLanczos3, F::Mmx, MakeColTable<OrvResamplerSeparableTableColStage8MMX, Lan>},
    {9, false, FilterLanczos3, F::Sse2, MakeColTable<OrvResamplerSeparableTableColStageSSE2, Lan>},
    {9, false, FilterLanczos3, F::Mmx, MakeColTable<OrvResamplerSeparableTableColStageMMX, Lan>},
    {4, true, FilterLinear, 0, MakeCol<OrvResamplerColStageSeparableLinear8>},
    {9, true, FilterLinear, 0, MakeCol<OrvResamplerColStageSeparableLinear32>},
    {4, false, FilterLinear, 0, MakeColTable<OrvResamplerColStageSeparableTable8, Lin>},
    {9, false, FilterLinear, 0, MakeColTable<OrvResamplerColStageSeparableTable32, Lin>},
    {13, false, FilterLinear, 0, MakeColTable<OrvResamplerColStageSeparableTable32F, Lin>},
    {14, false, FilterLinear, 0, MakeColTable<OrvResamplerColStageSeparableTable32Fx4, Lin>},
    {4, false, FilterCubic, 0, MakeColTable<OrvResamplerColStageSeparableTable8, Cub>},
    {9, false, FilterCubic, 0, MakeColTable<OrvResamplerColStageSeparableTable32, Cub>},
    {13, false, FilterCubic, 0, MakeColTable<OrvResamplerColStageSeparableTable32F, Cub>},
    {14, false, FilterCubic, 0, MakeColTable<OrvResamplerColStageSeparableTable32Fx4, Cub>},
    {4, false, FilterLanczos3, 0, MakeColTable<OrvResamplerColStageSeparableTable8, Lan>},
    {9, false, FilterLanczos3, 0, MakeColTable<OrvResamplerColStageSeparableTable32, Lan>},
    {13, false, FilterLanczos3, 0, MakeColTable<OrvResamplerColStageSeparableTable32F, Lan>},
    {14, false, FilterLanczos3, 0, MakeColTable<OrvResamplerColStageSeparableTable32Fx4, Lan>},
};

template <typename Stage, size_t N>
Stage* Choose(const StageChoice<Stage> (&table)[N], uint32_t type, int mode, double factor,
              float sharpness, uint32_t features) {
  // A feature condition is met when all its bits are available, not just some. If nothing matches,
  // the null result is left to the caller to judge.
  for (const auto& row : table)
    if (row.type == type && row.mode == mode && (!row.noShrink || factor >= 1.0) &&
        (row.features & features) == row.features)
      return row.create(factor, sharpness);
  return nullptr;
}

// Returns 0 for types that cannot be resampled, which both generators turn into an error together
// with a missing stage.
int BytesPerPixel(uint32_t type) {
  if (type <= 4) return 1;
  if (type == 9 || type == 13) return 4;
  if (type == 14) return 16;
  return 0;
}

[[noreturn]] void NoStage(const char* axis, uint32_t type, int mode) {
  MyError e;
  e.Format("No %s resampling stage for pixel type %u with filter mode %d", axis, type, mode);
  throw e;
}

// What both generators read off a request before choosing a stage.
struct RequestInfo {
  int32_t step16;
  double factor;  // 1 when enlarging or interpolating only, else 1 / step
  uint32_t type;
  int bytesPerPixel;
};

RequestInfo ReadRequest(GenOutput source, float step, bool interpolateOnly) {
  // Shrinking widens the filter by 1 / factor to take in all the source samples: step 2 gives
  // factor 0.5 and four linear taps. With interpolateOnly the factor stays 1, so the same step
  // uses two taps and passes over some samples.
  const double factor = interpolateOnly || !(step > 1.0f) ? 1.0 : 1.0 / step;
  const uint32_t type = WordType(source.gen->OutputFormat(source.output));
  return {static_cast<int32_t>(step * 65536.0f), factor, type, BytesPerPixel(type)};
}

// Start of the axis so that sample i is centred at offset + i x step.
int32_t AxisStart(float offset, int taps) {
  // Converts a centre into the position of the first tap, with source sample k centred at k + 0.5.
  // For offset 0.25 and two taps this is 16384 - 65536 + 32768 = -16384: sample -1 with phase 192,
  // so sample 0 gets three quarters of the weight.
  return static_cast<int32_t>(offset * 65536.0f) - taps * 32768 + 32768;
}

void FillPixels(uint8_t* dst, const uint8_t* px, int bpp, int n) {
  if (bpp == 1) {
    std::memset(dst, *px, static_cast<size_t>(n));
    return;
  }
  for (int i = 0; i < n; ++i) std::memcpy(dst + static_cast<ptrdiff_t>(i) * bpp, px, static_cast<size_t>(bpp));
}

}  // namespace

// ---- generators ----------------------------------------------------------------------------------

OrvPixmapGenResampleRow::OrvPixmapGenResampleRow(GenOutput source)
    : OrvPixmapGenWindowBasedOneSource(source, -1, -1, source.gen->OutputFormat(source.output), 0, 1) {}

OrvPixmapGenResampleRow::~OrvPixmapGenResampleRow() { AlignedFree(m_scratch); }

void OrvPixmapGenResampleRow::InitRows(GenOutput source, int newWidth, float offset, float step,
                                       int mode, float sharpness, bool interpolateOnly) {
  Rebind(source);
  const RequestInfo r = ReadRequest(source, step, interpolateOnly);
  const int32_t step16 = r.step16;
  const uint32_t type = r.type;
  const uint32_t features = GetCpuFeatures();
  // The step has to be in the axis before Init further down, which reads it to work out the runs.
  m_axis.SetStep(step16);
  m_bytesPerPixel = r.bytesPerPixel;
  // Doubling from offset 0 with two taps yields one lead fill pixel, after which the filtered run
  // starts at position 0. Its phases then alternate between 0 and one half, the pattern the
  // dedicated stages compute without looking at u or step.
  if (type == 4 && mode == FilterLinear && r.factor >= 1.0 &&
      static_cast<int32_t>(offset * 65536.0f) == 0 && step16 == 0x8000) {
    if (features & CpuFeatureFlags::IntegerSse)
      m_stage.reset(new OrvResamplerRowStageSeparableLinear8_phaseZeroStepHalf_ISSE());
    else
      m_stage.reset(new OrvResamplerRowStageSeparableLinear8_phaseZeroStepHalf());
  }
  if (!m_stage) m_stage.reset(Choose(kRowTable, type, mode, r.factor, sharpness, features));
  if (!m_stage || m_bytesPerPixel == 0) NoStage("row", type, mode);
  m_stage2 = m_stage->GetRowStage2();
  m_taps = m_stage->GetTapCount();
  // Resizing across a row needs only source row y for output row y, hence a window of 0 to 0.
  source.gen->RequestRows(0, 0);
  // The start depends on the tap count, so this can only follow the choice of the stage.
  m_axis.Init(newWidth, AxisStart(offset, m_taps), m_sourceWidth, m_taps);
  m_width = newWidth;
  m_height = m_sourceHeight;
  m_rowBytes = newWidth * m_bytesPerPixel;
}

void OrvPixmapGenResampleRow::Start() {
  OrvPixmapGenWindowBased::Start();
  // Room for the longest extended row, rounded up to 16 bytes. When both ends are clipped, w is
  // below T, so w + 2 * (T - 1) samples stay under 3 * T; the one-sided cases need 2 * T - 1.
  const size_t bytes = (static_cast<size_t>(3 * m_taps * m_bytesPerPixel) + 15) & ~size_t{15};
  if (bytes != m_scratchBytes) {
    // The new block is obtained before the old one is released, so m_scratch and its size change
    // together.
    uint8_t* fresh = static_cast<uint8_t*>(AlignedAlloc(bytes, 16));
    AlignedFree(m_scratch);
    m_scratch = fresh;
    m_scratchBytes = bytes;
  }
  // Prepared once per pass rather than per row, since the axis is the same for all rows.
  if (m_stage2) m_stage2->Prepare(m_axis, static_cast<uint32_t>(m_sourceWidth));
}

// Writes the runs from left to right, with out advancing by each run's bytes, so the run lengths
// must add up to the new width. Clipped runs are filtered from a scratch copy with repeated edge
// samples, which lets the stages do without bounds checks.
void OrvPixmapGenResampleRow::ComputeRow(uint8_t* dst, int y) {
  const uint8_t* row = SourceRow(y);
  const int w = m_sourceWidth, T = m_taps, bpp = m_bytesPerPixel;
  const ResampleAxis& a = m_axis;
  const uint8_t* last = row + static_cast<ptrdiff_t>(w - 1) * bpp;
  uint8_t* out = dst;
  const auto pixel = [&](int i) { return row + static_cast<ptrdiff_t>(std::clamp(i, 0, w - 1)) * bpp; };
  // Scratch of source samples first..first + n - 1, each outside the row the nearest edge sample.
  const auto extend = [&](int first, int n) {
    for (int j = 0; j < n; ++j)
      std::memcpy(m_scratch + static_cast<ptrdiff_t>(j) * bpp, pixel(first + j), static_cast<size_t>(bpp));
  };
  if (a.leadFillCount > 0) {
    FillPixels(out, row, bpp, a.leadFillCount);
    out += static_cast<ptrdiff_t>(a.leadFillCount) * bpp;
  }
  // A second-form stage has the edges folded into its taps and handles all filtered outputs in one
  // call. n is the same sum that Prepare used to size its tables.
  if (m_stage2) {
    const int n = a.leadClipCount + a.insideCount + a.trailClipCount + a.bothClipCount;
    m_stage2->Process(out, row, static_cast<uint32_t>(n));
    out += static_cast<ptrdiff_t>(n) * bpp;
  } else if (a.bothClipCount > 0) {
    // Scratch sample 0 is source sample -(T - 1), so the position passed on is raised by T - 1
    // whole samples. The phase is unaffected, as only the integer part changes.
    extend(-(T - 1), w + 2 * (T - 1));
    m_stage->Process(out, m_scratch, static_cast<uint32_t>(a.bothClipCount), a.start + (T - 1) * 65536, a.step);
    out += static_cast<ptrdiff_t>(a.bothClipCount) * bpp;
  } else {
    // u stays in source coordinates throughout; the shifts to scratch coordinates are made only in
    // the arguments of the calls.
    int32_t u = a.start;
    if (a.leadClipCount > 0) {
      // The first tap of a clipped output lies between -(T - 1) and -1, so its last tap is at most
      // T - 2, and the 2 * T - 1 samples cover that range.
      extend(-(T - 1), 2 * T - 1);
      m_stage->Process(out, m_scratch, static_cast<uint32_t>(a.leadClipCount), u + (T - 1) * 65536, a.step);
      u += a.step * a.leadClipCount;
      out += static_cast<ptrdiff_t>(a.leadClipCount) * bpp;
    }
    if (a.insideCount > 0) {
      m_stage->Process(out, row, static_cast<uint32_t>(a.insideCount), u, a.step);
      u += a.step * a.insideCount;
      out += static_cast<ptrdiff_t>(a.insideCount) * bpp;
    }
    if (a.trailClipCount > 0) {
      // The smallest first-tap index whose last tap falls beyond the row: for w = 100 and T = 4 it
      // is 97, with taps on 97 to 100. The scratch then holds samples 97 to 103, the last four of
      // them copies of sample 99.
      const int l = w - T + 1;
      extend(l, 2 * T - 1);
      m_stage->Process(out, m_scratch, static_cast<uint32_t>(a.trailClipCount), u - l * 65536, a.step);
      out += static_cast<ptrdiff_t>(a.trailClipCount) * bpp;
    }
  }
  if (a.trailFillCount > 0) FillPixels(out, last, bpp, a.trailFillCount);
}

OrvPixmapGenResampleCol::OrvPixmapGenResampleCol(GenOutput source)
    : OrvPixmapGenWindowBasedOneSource(source, -1, -1, source.gen->OutputFormat(source.output), 0, 1) {}

void OrvPixmapGenResampleCol::InitColumns(GenOutput source, int newHeight, float offset,
                                          float step, int mode, float sharpness,
                                          bool interpolateOnly) {
  Rebind(source);
  const RequestInfo r = ReadRequest(source, step, interpolateOnly);
  const uint32_t type = r.type;
  m_axis.SetStep(r.step16);
  m_bytesPerPixel = r.bytesPerPixel;
  m_stage.reset(Choose(kColTable, type, mode, r.factor, sharpness, GetCpuFeatures()));
  // A point request has no stage and copies the nearest row; anything else
  // without a stage cannot be resampled.
  if ((!m_stage && mode != FilterPoint) || m_bytesPerPixel == 0) NoStage("column", type, mode);
  // Without a stage one tap is assumed, so AxisStart gives the plain offset and v >> 16 is
  // directly the row to copy.
  m_taps = m_stage ? m_stage->GetTapCount() : 1;
  m_rowAddresses.assign(static_cast<size_t>(m_taps), nullptr);
  // Asks the source for rows on both sides of the current one: four taps give -2 to 2, and a
  // single tap still gives -1 to 1.
  const int window = (m_taps + 1) / 2;
  source.gen->RequestRows(-window, window);
  m_axis.Init(newHeight, AxisStart(offset, m_taps), m_sourceHeight, m_taps);
  m_width = m_sourceWidth;
  m_height = newHeight;
  m_rowBytes = m_sourceWidth * m_bytesPerPixel;
}

void OrvPixmapGenResampleCol::Start() {
  m_bytesPerRow = m_bytesPerPixel * m_width;
  OrvPixmapGenWindowBased::Start();
}

void OrvPixmapGenResampleCol::ComputeRow(uint8_t* dst, int y) {
  const ResampleAxis& a = m_axis;
  // Counts from the first filtered row, because a.start already lies behind the lead fill. Rows
  // before it copy the first source row, and rows after the filtered runs copy the last.
  const int t = y - a.leadFillCount;
  const int h = m_sourceHeight;
  const auto copy = [&](int row) {
    std::memcpy(dst, SourceRow(row), static_cast<size_t>(m_bytesPerRow));
  };
  if (t < 0) return copy(0);
  if (t >= a.leadClipCount + a.insideCount + a.trailClipCount + a.bothClipCount) return copy(h - 1);
  const int32_t v = a.start + t * a.step;
  if (!m_stage) return copy(std::clamp(v >> 16, 0, h - 1));
  // Rows beyond the top or bottom are replaced by the nearest edge row simply by repeating its
  // address. This is why columns need no scratch copy and do not treat the clip runs separately.
  for (int i = 0; i < m_taps; ++i) m_rowAddresses[i] = SourceRow(std::clamp((v >> 16) + i, 0, h - 1));
  m_stage->Process(dst, m_rowAddresses.data(), static_cast<uint32_t>(m_width), v);
}

}  // namespace pixmap
