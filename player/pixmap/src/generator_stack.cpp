/*
 * Builds a generator graph in the manner of a postfix calculator. Load calls push leaves, the
 * other operations take outputs from the top of the stack and push the new generator's outputs in
 * their place, and Create turns what remains into a blitter. Alongside the stack, it records the
 * generators it owns, the edges from consumer to source and the leaves that need the picture at
 * each blit. Three-plane operations expect and leave cr at the bottom, y in the middle and cb on
 * top. Vector variants are chosen from the CPU feature word while the graph is built, so later
 * changes to that word do not affect a finished graph.
 */
#include "generator_stack.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>

#include "resampler.h"

namespace pixmap {
namespace {

bool Has(uint32_t flag) { return (GetCpuFeatures() & flag) != 0; }

}  // namespace

// Frees the generators of a graph that was never finished. Create empties the list when it hands
// them over, so none is deleted twice.
GeneratorStack::~GeneratorStack() {
  for (auto it = m_generators.rbegin(); it != m_generators.rend(); ++it) delete *it;
}

void GeneratorStack::Note(const char* fmt, ...) {
  // Without a trace list the call returns before any formatting is done.
  if (!m_trace) return;
  char line[256];
  va_list args;
  va_start(args, fmt);
  // Longer text is cut to 255 characters plus the terminator.
  std::vsnprintf(line, sizeof line, fmt, args);
  va_end(args);
  m_trace->emplace_back(line);
}

// Takes ownership of a new generator and records an edge to each of its sources. The sources must
// already be in m_generators: a search that fails would store an index one past the end, which
// Create later uses to address its mask. Because sources exist before their consumers, the edges
// end up in an order that Create can walk backwards.
template <typename G>
G* GeneratorStack::Add(G* gen, std::initializer_list<GenOutput> sources) {
  // Holds the generator until push_back has succeeded; if the vector cannot grow, the generator is
  // freed instead of leaked.
  std::unique_ptr<G> owned(gen);
  m_generators.push_back(gen);
  owned.release();
  const size_t consumer = m_generators.size() - 1;
  for (const GenOutput& s : sources) {
    const auto it = std::find(m_generators.begin(), m_generators.end(), s.gen);
    m_edges.emplace_back(consumer, static_cast<size_t>(it - m_generators.begin()));
  }
  return gen;
}

// Removes taken - 1 entries and overwrites the one then on top, so 5 entries with 3 taken become
// 3. taken must be at least 1 and no more than the stack holds, or the size calculation wraps.
void GeneratorStack::ReplaceTop(IOrvPixmapGen* gen, int taken) {
  m_entries.resize(m_entries.size() - static_cast<size_t>(taken - 1));
  m_entries.back() = GenOutput{gen, 0};
}

// Pushes outputs 0, 1 and 2 of one generator, with 2 ending on top. Taking 1 entry grows the stack
// by two; taking 3 leaves its depth unchanged.
void GeneratorStack::PushThree(IOrvPixmapGen* gen, int taken) {
  m_entries.resize(m_entries.size() - static_cast<size_t>(taken));
  for (int k = 0; k < 3; ++k) m_entries.push_back(GenOutput{gen, k});
}

void GeneratorStack::LoadSource(int plane, int xOffsetBytes, int yOffsetRows, int width,
                                int height, uint32_t format, int rowBytes) {
  Note("LoadSource(%d, %d, %d, %d, %d, 0x%X, %d)", plane, xOffsetBytes, yOffsetRows, width, height,
       format, rowBytes);
  auto* g = Add(new OrvPixmapGenSrc(width, height, format, rowBytes), {});
  // No pixel address is stored here, just the plane and the offsets into it. The blitter works out
  // the address at each blit, so one graph can serve different pictures of the same layout.
  m_bindings.push_back(SourceBinding{g, plane, xOffsetBytes, yOffsetRows});
  m_entries.push_back(GenOutput{g, 0});
}

void GeneratorStack::LoadConstant(uint8_t fillByte, int rowBytes, int width, int height,
                                  uint32_t format) {
  Note("LoadConstant(%d, %d, %d, %d, 0x%X)", fillByte, rowBytes, width, height, format);
  auto* g = Add(new OrvPixmapGenFill8(fillByte, rowBytes, width, height, format), {});
  m_entries.push_back(GenOutput{g, 0});
}

// Copies the reference, not the generator. Two later consumers then read the same generator and
// the same row window, which Create has to detect.
void GeneratorStack::Dup() {
  Note("Dup()");
  m_entries.push_back(Top());
}

// Drops only the stack entry. The generator stays owned and is freed with the rest, even if
// nothing reads it.
void GeneratorStack::Pop() {
  Note("Pop()");
  m_entries.pop_back();
}

// Depth 1 exchanges the top two entries, depth 2 the top and the third, and depth 0 changes
// nothing. The depth must be smaller than the number of entries.
void GeneratorStack::Swap(int depth) {
  Note("Swap(%d)", depth);
  std::swap(m_entries[m_entries.size() - 1], m_entries[m_entries.size() - 1 - static_cast<size_t>(depth)]);
}

void GeneratorStack::ExtractByte32(int offset, int width, int height) {
  Note("ExtractByte32(%d, %d, %d)", offset, width, height);
  const GenOutput s = Top();
  // The vector form is used just for offsets below 4, inside the first 32-bit pixel; larger
  // offsets take the plain generator.
  IOrvPixmapGen* g = Has(CpuFeatureFlags::Mmx) && offset < 4
                         ? Add(new OrvPixmapGen_8In32_MMX(s, offset, width, height), {s})
                         : Add(new OrvPixmapGen_8In32(s, offset, width, height), {s});
  ReplaceTop(g, 1);
}

void GeneratorStack::ExtractByte16(int offset, int width, int height) {
  Note("ExtractByte16(%d, %d, %d)", offset, width, height);
  const GenOutput s = Top();
  IOrvPixmapGen* g;
  // The vector forms cover offsets 0 and 1 with a class each. Any other offset falls back to the
  // plain class, whatever the CPU supports.
  if (Has(CpuFeatureFlags::Mmx) && offset == 0)
    g = Add(new OrvPixmapGen_8In16_Even_MMX(s, offset, width, height), {s});
  else if (Has(CpuFeatureFlags::Mmx) && offset == 1)
    g = Add(new OrvPixmapGen_8In16_Odd_MMX(s, offset, width, height), {s});
  else
    g = Add(new OrvPixmapGen_8In16(s, offset, width, height), {s});
  ReplaceTop(g, 1);
}

void GeneratorStack::SwapBytePairs(int width, int height, int rowBytes) {
  Note("SwapBytePairs(%d, %d, %d)", width, height, rowBytes);
  const GenOutput s = Top();
  IOrvPixmapGen* g = Has(CpuFeatureFlags::Mmx)
                         ? Add(new OrvPixmapGen_Swap8In16_MMX(s, width, height, rowBytes), {s})
                         : Add(new OrvPixmapGen_Swap8In16(s, width, height, rowBytes), {s});
  ReplaceTop(g, 1);
}

// Replaces a palette-index row source with a 32-bit one. Bit depths other than 1, 2 and 4 are
// treated as 8.
void GeneratorStack::PalToRGB32(int bits) {
  Note("ConvertPal%dToRGB32()", bits);
  const GenOutput s = Top();
  OrvPixmapGenBase_Pal_To_X8R8G8B8* g;
  switch (bits) {
    case 1: g = Add(new OrvPixmapGen_Pal1_To_X8R8G8B8(s), {s}); break;
    case 2: g = Add(new OrvPixmapGen_Pal2_To_X8R8G8B8(s), {s}); break;
    case 4: g = Add(new OrvPixmapGen_Pal4_To_X8R8G8B8(s), {s}); break;
    default: g = Add(new OrvPixmapGen_Pal8_To_X8R8G8B8(s), {s}); break;
  }
  // The converter is bound as well as the leaf below it, because BindSource is also how the
  // palette arrives. This way each blit uses the palette of the picture it is given.
  m_bindings.push_back(SourceBinding{g, 0, 0, 0});
  ReplaceTop(g, 1);
}

void GeneratorStack::ConvertPal1ToRGB32() { PalToRGB32(1); }
void GeneratorStack::ConvertPal2ToRGB32() { PalToRGB32(2); }
void GeneratorStack::ConvertPal4ToRGB32() { PalToRGB32(4); }
void GeneratorStack::ConvertPal8ToRGB32() { PalToRGB32(8); }

// Defines operations that replace the top entry with a converter reading it, in a vector form when
// the MMX bit is set. The cast gives both arms of the conditional a common pointer type. The trace
// line is the operation's own name with empty brackets.
#define PIXMAP_ONE_SOURCE_OP(Op, Base, Vector)                                    \
  void GeneratorStack::Op() {                                                  \
    Note(#Op "()");                                                            \
    const GenOutput s = Top();                                                 \
    IOrvPixmapGen* g = Has(CpuFeatureFlags::Mmx) ? static_cast<IOrvPixmapGen*>(Add(new Vector(s), {s})) \
                                                 : Add(new Base(s), {s});      \
    ReplaceTop(g, 1);                                                          \
  }
PIXMAP_ONE_SOURCE_OP(ConvertRGB1555ToRGB32, OrvPixmapGen_X1R5G5B5_To_X8R8G8B8, OrvPixmapGen_X1R5G5B5_To_X8R8G8B8_MMX)
PIXMAP_ONE_SOURCE_OP(ConvertRGB565ToRGB32, OrvPixmapGen_R5G6B5_To_X8R8G8B8, OrvPixmapGen_R5G6B5_To_X8R8G8B8_MMX)
PIXMAP_ONE_SOURCE_OP(ConvertRGB888ToRGB32, OrvPixmapGen_R8G8B8_To_A8R8G8B8, OrvPixmapGen_R8G8B8_To_X8R8G8B8_MMX)
PIXMAP_ONE_SOURCE_OP(ConvertRGB32ToRGB1555, OrvPixmapGen_X8R8G8B8_To_X1R5G5B5, OrvPixmapGen_X8R8G8B8_To_X1R5G5B5_MMX)
PIXMAP_ONE_SOURCE_OP(ConvertRGB1555ToRGB565, OrvPixmapGen_X1R5G5B5_To_R5G6B5, OrvPixmapGen_X1R5G5B5_To_R5G6B5_MMX)
PIXMAP_ONE_SOURCE_OP(ConvertRGB565ToRGB1555, OrvPixmapGen_R5G6B5_To_X1R5G5B5, OrvPixmapGen_R5G6B5_To_X1R5G5B5_MMX)
PIXMAP_ONE_SOURCE_OP(ConvertRGB32ToRGB565, OrvPixmapGen_X8R8G8B8_To_R5G6B5, OrvPixmapGen_X8R8G8B8_To_R5G6B5_MMX)
PIXMAP_ONE_SOURCE_OP(ConvertRGB32ToRGB888, OrvPixmapGen_X8R8G8B8_To_R8G8B8, OrvPixmapGen_X8R8G8B8_To_R8G8B8_MMX)
#undef PIXMAP_ONE_SOURCE_OP

#define PIXMAP_PLAIN_OP(Op, Class)             \
  void GeneratorStack::Op() {                  \
    Note(#Op "()");                            \
    const GenOutput s = Top();                 \
    ReplaceTop(Add(new Class(s), {s}), 1);     \
  }
PIXMAP_PLAIN_OP(Convert8To32F, OrvPixmapGen_8_To_32F)
PIXMAP_PLAIN_OP(Convert16FTo32F, OrvPixmapGen_16F_To_32F)
PIXMAP_PLAIN_OP(Convert32FTo8, OrvPixmapGen_32F_To_8)
PIXMAP_PLAIN_OP(Convert32FRGBToRGB32, OrvPixmapGen_X32B32G32R32F_To_X8R8G8B8)
PIXMAP_PLAIN_OP(Convert32FTo16F, OrvPixmapGen_32F_To_16F)
#undef PIXMAP_PLAIN_OP

void GeneratorStack::ConvertV210To32F() {
  Note("ConvertV210To32F()");
  const GenOutput s = Top();
  // One packed row holds three components, so a single entry becomes three outputs of one
  // generator. Those outputs share a row window.
  PushThree(Add(new OrvPixmapGen_V210_To_32F(s), {s}), 1);
}

// Defines operations that join three planes into one output. They read cr from the third entry, y
// from the second and cb from the top, so planes pushed in another order have to be rearranged
// with Swap first.
#define PIXMAP_THREE_IN_OP(Op, Class)                                   \
  void GeneratorStack::Op() {                                           \
    Note(#Op "()");                                                     \
    const GenOutput cr = Top(2), y = Top(1), cb = Top(0);               \
    ReplaceTop(Add(new Class(cr, y, cb), {cr, y, cb}), 3);              \
  }
// The same stack contract as the macro above, with a vector class taken when the MMX bit is set.
#define PIXMAP_THREE_IN_OP_MMX(Op, Class, Vector)                                                  \
  void GeneratorStack::Op() {                                                                   \
    Note(#Op "()");                                                                             \
    const GenOutput cr = Top(2), y = Top(1), cb = Top(0);                                       \
    IOrvPixmapGen* g = Has(CpuFeatureFlags::Mmx)                                                \
                           ? static_cast<IOrvPixmapGen*>(Add(new Vector(cr, y, cb), {cr, y, cb}))  \
                           : Add(new Class(cr, y, cb), {cr, y, cb});                            \
    ReplaceTop(g, 3);                                                                           \
  }
PIXMAP_THREE_IN_OP(Convert32FToV210, OrvPixmapGen_32F_To_V210)
PIXMAP_THREE_IN_OP_MMX(PackUYVY, OrvPixmapGen_B8x3_To_B8G8_R8G8, OrvPixmapGen_B8x3_To_B8G8_R8G8_MMX)
PIXMAP_THREE_IN_OP_MMX(PackYUYV, OrvPixmapGen_B8x3_To_G8B8_G8R8, OrvPixmapGen_B8x3_To_G8B8_G8R8_MMX)
PIXMAP_THREE_IN_OP(PackPlanesToRGB32, OrvPixmapGen_B8x3_To_X8R8G8B8)
PIXMAP_THREE_IN_OP_MMX(ConvertYCbCr601ToRGB32, OrvPixmapGenYCbCr601ToRGB32, OrvPixmapGenYCbCr601ToRGB32_MMX)
PIXMAP_THREE_IN_OP(ConvertYCbCr709ToRGB32, OrvPixmapGenYCbCr709ToRGB32)
PIXMAP_THREE_IN_OP(ConvertYCbCr601ToRGB32F, OrvPixmapGenYCbCr601ToRGB32F)
PIXMAP_THREE_IN_OP(ConvertYCbCr709ToRGB32F, OrvPixmapGenYCbCr709ToRGB32F)
#undef PIXMAP_THREE_IN_OP
#undef PIXMAP_THREE_IN_OP_MMX

void GeneratorStack::Interleave2() {
  Note("Interleave2()");
  // The entry pushed first becomes the first input, so the push order decides which plane supplies
  // which byte of a pair.
  const GenOutput a = Top(1), b = Top(0);
  IOrvPixmapGen* g = Has(CpuFeatureFlags::Mmx)
                         ? static_cast<IOrvPixmapGen*>(Add(new OrvPixmapGen_B8x2_To_B8R8_MMX(a, b), {a, b}))
                         : Add(new OrvPixmapGen_B8x2_To_B8R8(a, b), {a, b});
  ReplaceTop(g, 2);
}

void GeneratorStack::MergeFields(int width, int height, int rowBytes) {
  Note("MergeFields(%d, %d, %d)", width, height, rowBytes);
  // The even field must be pushed before the odd one. SplitFields leaves its outputs 0 and 1 in
  // this same arrangement.
  const GenOutput even = Top(1), odd = Top(0);
  ReplaceTop(Add(new OrvPixmapGen_MergeFields(even, odd, width, height, rowBytes), {even, odd}), 2);
}

void GeneratorStack::SplitFields(int rowBytes) {
  Note("SplitFields(%d)", rowBytes);
  const GenOutput s = Top();
  auto* g = Add(new OrvPixmapGen_SplitFields(s, rowBytes), {s});
  // Output 0 takes the place of the source and output 1 goes on top, so the stack grows by one
  // while just one generator is added.
  m_entries.back() = GenOutput{g, 0};
  m_entries.push_back(GenOutput{g, 1});
}

void GeneratorStack::ConvertRGB32ToYCbCr601() {
  Note("ConvertRGB32ToYCbCr601()");
  const GenOutput s = Top();
  // The vector form here depends on the SSE2 bit, not on the MMX bit that the reverse conversion
  // tests.
  IOrvPixmapGen* g = Has(CpuFeatureFlags::Sse2)
                         ? static_cast<IOrvPixmapGen*>(Add(new OrvPixmapGenRGB32ToYCbCr601_SSE2(s), {s}))
                         : Add(new OrvPixmapGenRGB32ToYCbCr601(s), {s});
  // The outputs land as cr, y, cb from the bottom up, ready for the three-input operations.
  PushThree(g, 1);
}

void GeneratorStack::ConvertRGB32ToYCbCr709() {
  Note("ConvertRGB32ToYCbCr709()");
  const GenOutput s = Top();
  PushThree(Add(new OrvPixmapGenRGB32ToYCbCr709(s), {s}), 1);
}

namespace {

// Tests the pixel type in the low six bits of the format word. Callers pass the bottom entry
// alone, so its type decides for all three planes and the three must agree.
bool FloatPlanes(const GenOutput& bottom) { return WordType(bottom.gen->OutputFormat(bottom.output)) == 13; }

}  // namespace

void GeneratorStack::ConvertYCbCr601To709() {
  Note("ConvertYCbCr601To709()");
  const GenOutput cr = Top(2), y = Top(1), cb = Top(0);
  // Float planes and byte planes need different generator classes; both kinds keep the plane order
  // and the stack depth.
  IOrvPixmapGen* g =
      FloatPlanes(cr) ? static_cast<IOrvPixmapGen*>(Add(new OrvPixmapGenYCbCr601ToYCbCr709_32F(cr, y, cb), {cr, y, cb}))
                      : Add(new OrvPixmapGenYCbCr601ToYCbCr709(cr, y, cb), {cr, y, cb});
  PushThree(g, 3);
}

void GeneratorStack::ConvertYCbCr709To601() {
  Note("ConvertYCbCr709To601()");
  const GenOutput cr = Top(2), y = Top(1), cb = Top(0);
  IOrvPixmapGen* g =
      FloatPlanes(cr) ? static_cast<IOrvPixmapGen*>(Add(new OrvPixmapGenYCbCr709ToYCbCr601_32F(cr, y, cb), {cr, y, cb}))
                      : Add(new OrvPixmapGenYCbCr709ToYCbCr601(cr, y, cb), {cr, y, cb});
  PushThree(g, 3);
}

namespace {

// Compares addresses, not coefficients. A copy of the 709 matrix would be traced as 601, though
// the conversion itself would still use the matrix passed in.
const char* MatrixName(const ColorMatrixSpec& m) { return &m == &kMatrixBT709 ? "709" : "601"; }

}  // namespace

void GeneratorStack::ConvertYCbCrToRGB32Generic(const ColorMatrixSpec& matrix, bool studioRange) {
  Note("ConvertYCbCrToRGB32Generic(%s, %d)", MatrixName(matrix), studioRange);
  const GenOutput cr = Top(2), y = Top(1), cb = Top(0);
  ReplaceTop(Add(new OrvPixmapGenYCbCrToRGB32Generic(cr, y, cb, matrix, studioRange), {cr, y, cb}), 3);
}

void GeneratorStack::ConvertRGB32ToYCbCrGeneric(const ColorMatrixSpec& matrix, bool studioRange,
                                                uint32_t spaceBits) {
  Note("ConvertRGB32ToYCbCrGeneric(%s, %d, 0x%X)", MatrixName(matrix), studioRange, spaceBits);
  const GenOutput s = Top();
  PushThree(Add(new OrvPixmapGenRGB32ToYCbCrGeneric(s, matrix, studioRange, spaceBits), {s}), 1);
}

void GeneratorStack::ConvertYCbCrToYCbCrGeneric(const ColorMatrixSpec& dstMatrix, bool dstStudio,
                                                const ColorMatrixSpec& srcMatrix, bool srcStudio,
                                                uint32_t spaceBits) {
  Note("ConvertYCbCrToYCbCrGeneric(%s, %d, %s, %d, 0x%X)", MatrixName(dstMatrix), dstStudio,
       MatrixName(srcMatrix), srcStudio, spaceBits);
  const GenOutput cr = Top(2), y = Top(1), cb = Top(0);
  // Both matrices and both range flags go to a single generator, so no intermediate RGB entry
  // appears on the stack. The float form is chosen from the bottom plane, as in the fixed 601 and
  // 709 conversions.
  IOrvPixmapGen* g =
      FloatPlanes(cr)
          ? static_cast<IOrvPixmapGen*>(Add(new OrvPixmapGenYCbCrToYCbCrGeneric_32F(
                                                cr, y, cb, dstMatrix, dstStudio, srcMatrix, srcStudio, spaceBits),
                                            {cr, y, cb}))
          : Add(new OrvPixmapGenYCbCrToYCbCrGeneric(cr, y, cb, dstMatrix, dstStudio, srcMatrix,
                                                    srcStudio, spaceBits),
                {cr, y, cb});
  PushThree(g, 3);
}

// Changes the width of the top entry with linear filtering. The position of output sample x in the
// source is offset + x * step, with sample centres at halves, so a step of 2 halves the width.
// Byte rows with common ratios get a dedicated generator and the rest go to ResampleRows.
void GeneratorStack::LinearRows(float offset, float step, int newWidth, bool interpolateOnly) {
  Note("LinearRows(%g, %g, %d)", offset, step, newWidth);
  const GenOutput s = Top();
  const int w = s.gen->OutputWidth(s.output);
  // Offset 0.5 and step 1 at an unchanged width map each sample onto itself, so the stack is left
  // as it is. The call has still been traced.
  if (offset == 0.5f && step == 1.0f && newWidth == w) return;
  IOrvPixmapGen* g = nullptr;
  // The exact float comparisons are workable because 0.5, 0.25, 1, 2 and 4 have exact binary
  // forms. The width must match too: from 5 samples, a step of 2 needs a new width of 3 and a step
  // of 4 needs 2. Any other width takes the general path.
  if (offset == 0.5f && WordType(s.gen->OutputFormat(s.output)) == 4) {
    if (step == 2.0f && newWidth == (w + 1) / 2)
      g = Add(new OrvPixmapGenResampleRow_d2_p0_lin_u8(s), {s});
    else if (step == 4.0f && newWidth == (w + 3) / 4)
      g = Add(new OrvPixmapGenResampleRow_d4_p0_lin_u8(s), {s});
    else if (step == 0.5f && newWidth == 2 * w)
      g = Has(CpuFeatureFlags::IntegerSse)
              ? static_cast<IOrvPixmapGen*>(Add(new OrvPixmapGenResampleRow_x2_p0_lin_u8_ISSE(s), {s}))
              : Add(new OrvPixmapGenResampleRow_x2_p0_lin_u8(s), {s});
    else if (step == 0.25f && newWidth == 4 * w)
      g = Has(CpuFeatureFlags::Mmx)
              ? static_cast<IOrvPixmapGen*>(Add(new OrvPixmapGenResampleRow_x4_p0_lin_u8_MMX(s), {s}))
              : Add(new OrvPixmapGenResampleRow_x4_p0_lin_u8(s), {s});
  }
  // interpolateOnly matters only on this path; the dedicated generators above do not receive it.
  if (!g) return ResampleRows(offset, step, newWidth, FilterLinear, 0.0f, interpolateOnly);
  ReplaceTop(g, 1);
}

void GeneratorStack::ResampleRows(float offset, float step, int newWidth, int mode,
                                  float sharpness, bool interpolateOnly) {
  const GenOutput s = Top();
  auto* r = Add(new OrvPixmapGenResampleRow(s), {s});
  // Add comes before the set-up, so if InitRows throws the generator is already owned and gets
  // freed with the stack. The stack entry is replaced only after the set-up has succeeded.
  r->InitRows(s, newWidth, offset, step, mode, sharpness, interpolateOnly);
  ReplaceTop(r, 1);
}

void GeneratorStack::ResampleColumns(float offset, float step, int newHeight, int mode,
                                     float sharpness, bool interpolateOnly) {
  const GenOutput s = Top();
  // Follows the same order as ResampleRows: own the generator, set it up, then replace the entry.
  auto* c = Add(new OrvPixmapGenResampleCol(s), {s});
  c->InitColumns(s, newHeight, offset, step, mode, sharpness, interpolateOnly);
  ReplaceTop(c, 1);
}

// The vertical counterpart of LinearRows, except that the dedicated ratios each have their own
// offset. Offset 1 with step 2 puts the first output row midway between the centres of source rows
// 0 and 1, at 0.5 and 1.5.
void GeneratorStack::LinearColumns(float offset, float step, int newHeight, bool interpolateOnly) {
  Note("LinearColumns(%g, %g, %d)", offset, step, newHeight);
  const GenOutput s = Top();
  const int h = s.gen->OutputHeight(s.output);
  if (offset == 0.5f && step == 1.0f && newHeight == h) return;
  IOrvPixmapGen* g = nullptr;
  if (WordType(s.gen->OutputFormat(s.output)) == 4) {
    // Mind the class names: here x2 and x4 shrink the picture and d2 and d4 enlarge it, the
    // opposite of the row classes above. The heights must match as well: from 6 rows, step 2 needs
    // 3 and step 4 needs (6 + 2) / 4 = 2.
    if (offset == 1.0f && step == 2.0f && newHeight == (h + 1) / 2)
      g = Add(new OrvPixmapGenResampleCol_x2_phalf_lin_u8(s), {s});
    else if (offset == 2.0f && step == 4.0f && newHeight == (h + 2) / 4)
      g = Add(new OrvPixmapGenResampleCol_x4_p1half_lin_u8(s), {s});
    else if (offset == 0.25f && step == 0.5f && newHeight == 2 * h)
      g = Has(CpuFeatureFlags::IntegerSse)
              ? static_cast<IOrvPixmapGen*>(Add(new OrvPixmapGenResampleCol_d2_pnqrtr_lin_u8_ISSE(s), {s}))
              : Add(new OrvPixmapGenResampleCol_d2_pnqrtr_lin_u8(s), {s});
    else if (offset == 0.125f && step == 0.25f && newHeight == 4 * h)
      g = Has(CpuFeatureFlags::IntegerSse)
              ? static_cast<IOrvPixmapGen*>(Add(new OrvPixmapGenResampleCol_d4_pn38_lin_u8_ISSE(s), {s}))
              : Add(new OrvPixmapGenResampleCol_d4_pn38_lin_u8(s), {s});
  }
  if (!g) return ResampleColumns(offset, step, newHeight, FilterLinear, 0.0f, interpolateOnly);
  ReplaceTop(g, 1);
}

void GeneratorStack::Linear(float xOffset, float xStep, int newWidth, float yOffset, float yStep,
                            int newHeight) {
  // The width is changed first, so the column step reads rows that already have the new width. If
  // either direction is an identity, that call adds no generator.
  LinearRows(xOffset, xStep, newWidth, false);
  LinearColumns(yOffset, yStep, newHeight, false);
}

// Moves the graph into a blitter that the caller must delete, and leaves the stack empty for
// another graph. With two or three outputs it first works out which row windows feed several of
// them, because those outputs cannot be written one plane after another.
IOrvPixmapBlitter* GeneratorStack::Create() {
  Note("Create()");
  auto blitter = std::make_unique<OrvPixmapGraphBlitter>();
  // The lowest three entries become the outputs, counted from the bottom. Further entries are
  // dropped, but their generators still pass to the blitter.
  const int n = static_cast<int>(std::min<size_t>(3, m_entries.size()));
  for (int k = 0; k < n; ++k) blitter->outputs[k] = m_entries[static_cast<size_t>(k)];
  blitter->outputCount = n;
  m_entries.clear();
  if (n >= 2) {
    // One byte per generator: bits 0 to 2 tell which outputs depend on it, and bit 0x80 that it
    // keeps a row window.
    std::vector<uint8_t> mask(m_generators.size(), 0);
    const auto index = [&](IOrvPixmapGen* g) {
      return static_cast<size_t>(std::find(m_generators.begin(), m_generators.end(), g) - m_generators.begin());
    };
    for (int k = 0; k < n; ++k) mask[index(blitter->outputs[k].gen)] |= static_cast<uint8_t>(1u << k);
    for (size_t i = 0; i < m_generators.size(); ++i)
      if (m_generators[i]->KeepsRowWindow()) mask[i] |= 0x80;
    // Walking the edges backwards visits a consumer's own edges after those of everything that
    // reads it, so its bits are complete before they pass to its sources. If outputs 0 and 1 come
    // from two generators that read one source, that source collects 1 | 2 = 3. Masking with 0x7F
    // keeps the window bit from spreading to a source that has no window.
    for (auto it = m_edges.rbegin(); it != m_edges.rend(); ++it)
      mask[it->second] |= static_cast<uint8_t>(mask[it->first] & 0x7F);
    m_edges.clear();
    for (uint8_t m : mask) {
      // A generator without a window can return rows in any order, so sharing it does not tie the
      // outputs together.
      if (!(m & 0x80)) continue;
      const uint8_t outs = m & 7;
      if (n == 3) {
        if (outs == 3 || outs == 5 || outs == 7) {
          blitter->outputsZeroShareWindow = false;
          blitter->outputsIndependent = false;
        } else if (outs == 6) {
          blitter->outputsIndependent = false;
        }
      } else if (outs == 3) {
        blitter->outputsZeroShareWindow = false;
        blitter->outputsIndependent = false;
      }
    }
  }
  // Ownership passes here, after the steps that allocate. Had one of them thrown, the stack would
  // still own the generators and its destructor would free them.
  blitter->generators = std::move(m_generators);
  blitter->bindings = std::move(m_bindings);
  // A moved-from vector has no guaranteed content, so the lists are cleared explicitly; a leftover
  // pointer would be deleted by both owners.
  m_generators.clear();
  m_bindings.clear();
  m_edges.clear();
  return blitter.release();
}

}  // namespace pixmap
