/*
 * Builds a converter between two pixel formats by stacking plane operations: source planes are
 * pushed, then transformed until they match the destination. Each format is described by a word of
 * type, sampling and colour space, and the word passed along as the current one records what the
 * stack holds, so an emitted operation and the change of the word must go together.
 * CreatePixmapBlitter loads the planes, changes the colour space if it differs, then settles type
 * and sampling, and lets the stack create the blitter. Three-plane pictures lie as Cr, Y, Cb with
 * Cb on top, and steps that reorder them must restore that order. A pair without a rule throws
 * NoRoute, which becomes a null result.
 */
#include "blitter_builder.h"

#include "generator_stack.h"
#include "plane_sizes.h"

namespace pixmap {
namespace {

// A pair the rules cannot build; CreatePixmapBlitter answers null for it.
struct NoRoute {};

// The three parts of a format word, combined by MakeWord in GetFormatWord. The sampling is an
// index into kSampling.
struct WordRow {
  uint8_t type, sampling, space;
};

// Indexed by format code, so the rows must stay in the order of PixmapFormat. Code 15, "YUV420",
// reads {16, 4, 11}: three byte planes, sampling row 4, colour space 11. Code 12, "XVYU", shares
// type 9 with "XRGB8888" but has a YCbCr space, which is why Load treats it apart.
constexpr WordRow kWords[kPixmapFormatCount] = {
    {0, 0, 0},    {1, 1, 1},    {2, 1, 1},    {3, 1, 1},    {4, 1, 1},    {7, 1, 3},
    {6, 1, 3},    {8, 1, 3},    {9, 1, 3},    {4, 1, 5},    {17, 2, 11},  {18, 2, 11},
    {9, 1, 11},   {16, 1, 11},  {16, 2, 11},  {16, 4, 11},  {16, 10, 11}, {16, 11, 11},
    {16, 3, 11},  {16, 8, 11},  {12, 2, 11},  {19, 2, 11},  {17, 2, 12},  {20, 4, 11},
    {4, 1, 7},    {18, 2, 12},  {16, 1, 12},  {16, 2, 12},  {16, 4, 12},  {16, 10, 12},
    {16, 11, 12}, {17, 2, 13},  {18, 2, 13},  {16, 1, 13},  {16, 2, 13},  {16, 4, 13},
    {16, 10, 13}, {16, 11, 13}, {17, 2, 14},  {18, 2, 14},  {16, 1, 14},  {16, 2, 14},
    {16, 4, 14},  {16, 10, 14}, {16, 11, 14}, {16, 5, 11},  {16, 5, 13},  {16, 5, 12},
    {16, 5, 14},  {16, 6, 11},  {16, 6, 13},  {16, 6, 12},  {16, 6, 14},  {16, 7, 11},
    {16, 7, 13},  {16, 7, 12},  {16, 7, 14},
};

constexpr PlaneSamplingInfo P(int x, int y, int xs, int ys) { return PlaneSamplingInfo{x, y, xs, ys}; }
// Cb and Cr get the same position; p1 serves the first field or the whole picture, p2 the second
// field of an interlaced one.
constexpr ChromaSamplingInfo Row(bool interlaced, PlaneSamplingInfo p1, PlaneSamplingInfo p2) {
  return ChromaSamplingInfo{interlaced, p1, p1, p2, p2};
}
constexpr PlaneSamplingInfo kZero = P(0, 0, 0, 0);

// Offsets are in sixteenths of a chroma sample, shifts are powers of two of the subsampling. For x
// = -4 with shift 1 the first chroma sample has its centre at (-4 + 8) << 1 = 8 sixteenths of a
// pixel, which is the centre of the first luma pixel.
constexpr ChromaSamplingInfo kSampling[12] = {
    Row(false, kZero, kZero),           Row(false, kZero, kZero),
    Row(false, P(-4, 0, 1, 0), kZero),  Row(false, P(0, 0, 1, 0), kZero),
    Row(false, P(-4, 0, 1, 1), kZero),  Row(true, P(-4, -2, 1, 1), P(-4, 2, 1, 1)),
    Row(false, P(-4, -2, 1, 1), kZero), Row(false, P(-4, 2, 1, 1), kZero),
    Row(false, P(0, 0, 1, 1), kZero),   Row(true, P(-4, 0, 1, 1), kZero),
    Row(false, P(-6, 0, 2, 0), kZero),  Row(false, P(-6, 0, 2, 2), kZero),
};

int ChromaW(int w, const PlaneSamplingInfo& p) { return CeilShift(w, p.xShift); }
int ChromaH(int h, const PlaneSamplingInfo& p) { return CeilShift(h, p.yShift); }

// Applies op to each of the three planes Cr, Y, Cb and leaves them in order.
template <typename Op>
void EachPlane(GeneratorStack& s, Op op) {
  // Op meets Cb first; Swap(1) raises Y and Swap(2) raises Cr. The last two swaps undo the first
  // two in reverse order, so op must leave the stack as deep as it found it.
  op();
  s.Swap(1);
  op();
  s.Swap(2);
  op();
  s.Swap(2);
  s.Swap(1);
}

// Packed 4:2:2 into Cr, Y, Cb byte planes (offsets of Cr, Y within pairs, Cb).
void UnpackPacked(GeneratorStack& s, int crOffset, int yOffset, int cbOffset, int w, int h) {
  // Odd widths round up to a whole pair: 5 pixels have 3 chroma samples.
  const int cw = (w + 1) / 2;
  // Three extractions each use up one reference to the source, hence two copies. The stack runs S
  // S S, S S Cr, Cr S S, Cr S Y, Cr Y S and ends as Cr Y Cb.
  s.Dup();
  s.Dup();
  s.ExtractByte32(crOffset, cw, h);
  s.Swap(2);
  s.ExtractByte16(yOffset, w, h);
  s.Swap(1);
  s.ExtractByte32(cbOffset, cw, h);
}

// Starts with Y below the chroma pairs. After the copy and the first extraction the stack is Y,
// pairs, Cr; the two swaps make it Cr, Y, pairs, and the last extraction turns the pairs into Cb.
// Byte 1 of a pair is Cr, byte 0 is Cb.
void SplitPairs(GeneratorStack& s, int cw, int ch) {
  s.Dup();
  s.ExtractByte16(1, cw, ch);
  s.Swap(2);
  s.Swap(1);
  s.ExtractByte16(0, cw, ch);
}

uint32_t PixelType(GeneratorStack& s, uint32_t cur, uint32_t target, int w, int h, int depth);

// Brings the packed and paired layouts to type 16 and returns other words unchanged. The sampling
// part is left alone, so it has to be right already or be set by the caller.
uint32_t UnpackAny(GeneratorStack& s, uint32_t cur, int w, int h) {
  switch (WordType(cur)) {
    case 17: UnpackPacked(s, 2, 1, 0, w, h); return WithType(cur, 16);
    case 18: UnpackPacked(s, 3, 0, 1, w, h); return WithType(cur, 16);
    case 20: {
      const PlaneSamplingInfo& cb = GetChromaSamplingInfo(cur).plane1Cb;
      SplitPairs(s, ChromaW(w, cb), ChromaH(h, cb));
      return WithType(cur, 16);
    }
    default: return cur;
  }
}

// Each pass either emits one direct conversion or recurses to a type nearer the target. From 12 to
// 4 it goes 12, 15, 16, 4: half floats widen to floats, become bytes, and then the chroma is
// dropped. The limits on depth and guard turn a circular rule into NoRoute instead of an endless
// loop.
uint32_t PixelType(GeneratorStack& s, uint32_t cur, uint32_t target, int w, int h, int depth) {
  if (depth > 6) throw NoRoute{};
  const uint32_t T = WordType(target);
  for (int guard = 0; WordType(cur) != T; ++guard) {
    if (guard > 8) throw NoRoute{};
    const uint32_t C = WordType(cur);
    // The intermediate target keeps the sampling and space of the final one and differs in type
    // alone. The returned word replaces cur, so the loop goes on from what the stack now holds.
    const auto via = [&](uint32_t n) { cur = PixelType(s, cur, WithType(target, n), w, h, depth + 1); };
    const auto becomes = [&](uint32_t t) { cur = WithType(cur, t); };
    switch (T) {
      // From three planes, Pop drops Cb, Swap(1) lifts Cr above Y, and the second Pop leaves Y
      // alone.
      case 4:
        if (C == 13) { s.Convert32FTo8(); becomes(4); }
        else if (C == 10) via(13);
        else if (C == 16) { s.Pop(); s.Swap(1); s.Pop(); becomes(4); }
        else via(16);
        break;
      case 6:
        if (C == 7) { s.ConvertRGB1555ToRGB565(); becomes(6); }
        else if (C == 9) { s.ConvertRGB32ToRGB565(); becomes(6); }
        else if (C == 17 || C == 18) via(16);
        else via(9);
        break;
      case 7:
        if (C == 6) { s.ConvertRGB565ToRGB1555(); becomes(7); }
        else if (C == 9) { s.ConvertRGB32ToRGB1555(); becomes(7); }
        else if (C == 17 || C == 18) via(16);
        else via(9);
        break;
      case 8:
        if (C == 9) { s.ConvertRGB32ToRGB888(); becomes(8); }
        else via(9);
        break;
      case 9:
        if (C == 6) { s.ConvertRGB565ToRGB32(); becomes(9); }
        else if (C == 7) { s.ConvertRGB1555ToRGB32(); becomes(9); }
        else if (C == 8) { s.ConvertRGB888ToRGB32(); becomes(9); }
        else if (C == 14) { s.Convert32FRGBToRGB32(); becomes(9); }
        else if (C == 16) {
          // Packing takes one sample of every plane per pixel, so subsampled chroma is brought to
          // full size first.
          if (WordSampling(cur) != 1) cur = ConvertChromaSampling(s, cur, WithSampling(cur, 1), w, h);
          s.PackPlanesToRGB32();
          becomes(9);
        }
        // YCbCr layouts reach "XVYU" through three byte planes.
        else if (C == 12 || C == 15 || C == 17 || C == 18 || C == 19 || C == 20) via(16);
        else throw NoRoute{};
        break;
      case 12:
        if (C == 15) { EachPlane(s, [&] { s.Convert32FTo16F(); }); becomes(12); }
        else via(15);
        break;
      case 13:
        if (C == 4) { s.Convert8To32F(); becomes(13); }
        else if (C == 10) { s.Convert16FTo32F(); becomes(13); }
        else throw NoRoute{};
        break;
      case 15:
        if (C == 12) { EachPlane(s, [&] { s.Convert16FTo32F(); }); becomes(15); }
        else if (C == 16) { EachPlane(s, [&] { s.Convert8To32F(); }); becomes(15); }
        else if (C == 19) { s.ConvertV210To32F(); becomes(15); }
        else if (C == 17 || C == 18 || C == 20) via(16);
        else throw NoRoute{};
        break;
      // Packed 4:2:2 words may carry sampling 0 after the packing step below, so unpacking them
      // sets sampling 2 again.
      case 16:
        if (C == 12 || C == 19) via(15);
        else if (C == 15) { EachPlane(s, [&] { s.Convert32FTo8(); }); becomes(16); }
        else if (C == 17 || C == 18) cur = WithSampling(UnpackAny(s, cur, w, h), 2);
        else if (C == 20) cur = UnpackAny(s, cur, w, h);
        else throw NoRoute{};
        break;
      case 17:
      case 18:
        if (C == 16) {
          // The chroma must have the target's 4:2:2 sampling before it is woven into the pairs.
          // Once packed, the word's sampling is set to 0, as there are no separate planes left to
          // resample.
          if (WordSampling(cur) != WordSampling(target)) cur = ConvertChromaSampling(s, cur, target, w, h);
          if (T == 17) s.PackUYVY(); else s.PackYUYV();
          cur = WithSampling(WithType(cur, T), 0);
        } else if (C == 17 || C == 18) {
          // The two packed orders differ by a swap within each byte pair, so no planes are needed.
          // A width of 5 gives rows of 3 * 4 = 12 bytes.
          s.SwapBytePairs(w, h, (w + 1) / 2 * 4);
          cur = WithSampling(WithType(cur, T), 0);
        } else {
          via(16);
        }
        break;
      case 19:
        if (C == 15) {
          // v210 stores 4:2:2, so other samplings are converted before packing.
          if (WordSampling(cur) != 2) cur = ConvertChromaSampling(s, cur, WithSampling(cur, 2), w, h);
          s.Convert32FToV210();
          becomes(19);
        } else if (C == 16) {
          if (WordSampling(cur) != 2) cur = ConvertChromaSampling(s, cur, WithSampling(cur, 2), w, h);
          via(15);
        } else if (C == 12) via(15);
        else if (C == 17 || C == 18 || C == 20) via(16);
        else throw NoRoute{};
        break;
      case 20:
        // The swaps turn Cr, Y, Cb into Y, Cb, Cr, so Interleave2 joins the top two and leaves Y
        // below the pairs. This is the reverse of SplitPairs.
        if (C == 16) { s.Swap(1); s.Swap(2); s.Interleave2(); becomes(20); }
        else throw NoRoute{};
        break;
      default:
        throw NoRoute{};
    }
  }
  return cur;
}

// Among the YCbCr spaces 11 to 14, the even ones use the BT.709 matrix; 11 and 12 are studio
// range, 13 and 14 are not.
bool IsMatrix709(uint32_t space) { return space == 12 || space == 14; }
bool IsStudio(uint32_t space) { return space == 11 || space == 12; }
const ColorMatrixSpec& MatrixOf(uint32_t space) { return IsMatrix709(space) ? kMatrixBT709 : kMatrixBT601; }

// Holds the stack and the luma size, which is the source's. The current word is not a member: each
// step takes it and returns the new one, and dropping a returned word would leave later steps with
// a wrong picture of the stack.
class Builder {
 public:
  Builder(GeneratorStack& s, int w, int h) : m_s(s), m_w(w), m_h(h) {}

  // Pushes the source planes and returns the word that describes them. The last argument of
  // LoadSource is the row length in bytes, rounded up to whole bytes or blocks: a 10 pixel row at
  // one bit each takes (10 + 7) / 8 = 2 bytes, and a 7 pixel v210 row takes two blocks of 16, so
  // 32.
  uint32_t Load(uint32_t S, int32_t code) {
    const int w = m_w, h = m_h;
    const PlaneSamplingInfo& cr = GetChromaSamplingInfo(S).plane1Cr;
    const int cw = ChromaW(w, cr), ch = ChromaH(h, cr);
    switch (WordType(S)) {
      case 1: m_s.LoadSource(0, 0, 0, w, h, S, (w + 7) / 8); break;
      case 2: m_s.LoadSource(0, 0, 0, w, h, S, (w + 3) / 4); break;
      case 3: m_s.LoadSource(0, 0, 0, w, h, S, (w + 1) / 2); break;
      case 4: m_s.LoadSource(0, 0, 0, w, h, S, w); break;
      case 6:
      case 7: m_s.LoadSource(0, 0, 0, w, h, S, 2 * w); break;
      case 8: m_s.LoadSource(0, 0, 0, w, h, S, 3 * w); break;
      case 9: m_s.LoadSource(0, 0, 0, w, h, S, 4 * w); break;
      case 17:
      case 18: m_s.LoadSource(0, 0, 0, w, h, S, (w + 1) / 2 * 4); break;
      case 19: m_s.LoadSource(0, 0, 0, w, h, S, (w + 5) / 6 * 16); break;
      case 16:
      case 12: {
        // A single plane of a three-plane picture gets the one-plane type of the same depth, 4 for
        // bytes and 10 for half floats. Loading planes 2, 0, 1 in this order sets up Cr, Y, Cb.
        const uint32_t t = WordType(S) == 16 ? 4 : 10;
        const int b = WordType(S) == 16 ? 1 : 2;
        m_s.LoadSource(2, 0, 0, cw, ch, WithType(S, t), b * cw);
        m_s.LoadSource(0, 0, 0, w, h, WithType(S, t), b * w);
        m_s.LoadSource(1, 0, 0, cw, ch, WithType(S, t), b * cw);
        break;
      }
      case 20:
        m_s.LoadSource(0, 0, 0, w, h, WithType(S, 4), w);
        m_s.LoadSource(1, 0, 0, cw, ch, WithType(S, 21), 2 * cw);
        break;
      default: throw NoRoute{};
    }
    // "XVYU" is YCbCr in a four-byte pixel: it continues as three byte planes.
    if (code == kPixmapFormatXVYU) {
      // The same exchange as in UnpackPacked, at full width for all three. Without it the type 9
      // word would pass for an RGB pixel in later steps.
      m_s.Dup();
      m_s.Dup();
      m_s.ExtractByte32(2, w, h);
      m_s.Swap(2);
      m_s.ExtractByte32(1, w, h);
      m_s.Swap(1);
      m_s.ExtractByte32(0, w, h);
      return WithType(S, 16);
    }
    return S;
  }

  uint32_t ColourSpace(uint32_t cur, uint32_t D) {
    // B1: packed layouts into planes.
    if (WordType(cur) == 19) {
      m_s.ConvertV210To32F();
      cur = WithType(cur, 15);
    } else {
      cur = UnpackAny(m_s, cur, m_w, m_h);
    }
    // B2: chroma to 4:4:4 for every sampling with an offset or subsampling.
    const ChromaSamplingInfo& f = GetChromaSamplingInfo(cur);
    // The first field's positions decide for the whole picture, and planes already at full size
    // without offset skip the resampling.
    const PlaneSamplingInfo& cb = f.plane1Cb;
    const PlaneSamplingInfo& cr = f.plane1Cr;
    if (cb.x || cb.y || cr.x || cr.y || cr.xShift || cr.yShift)
      cur = ConvertChromaSampling(m_s, cur, WithSampling(cur, 1), m_w, m_h);
    // B3: the step table.
    const uint32_t target = WordSpace(D);
    // Each pass takes one step toward the target. From space 12 to 5 that is two steps: 12 to 11,
    // then 11 to 5 by dropping the chroma. The guard ends a chain that does not arrive.
    for (int guard = 0; WordSpace(cur) != target; ++guard) {
      if (guard > 12) throw NoRoute{};
      cur = SpaceStep(cur, Redirect(target, WordSpace(cur)));
    }
    return cur;
  }

  // Runs last, when the space already matches. The sampling has to change while the chroma still
  // lies in separate planes, so type conversion may stop short first and is finished afterwards.
  uint32_t TypeAndSampling(uint32_t cur, uint32_t D) {
    if (WordType(cur) != WordType(D)) {
      uint32_t interim = WordType(D);
      if (WordSampling(cur) != WordSampling(D)) {
        // Half floats and interleaved pairs are put off while resampling is due. "XRGB8888" to
        // "NV12" arrives here as type 16 with sampling 1, is resampled to 4, and is interleaved by
        // the final call.
        if (interim == 12) interim = 15;
        if (interim == 20) interim = 16;
      }
      cur = ConvertPixelType(m_s, cur, WithType(D, interim), m_w, m_h);
    }
    const uint32_t t = WordType(cur);
    if ((t == 12 || t == 15 || t == 16) && WordSampling(cur) != WordSampling(D))
      cur = ConvertChromaSampling(m_s, cur, D, m_w, m_h);
    return ConvertPixelType(m_s, cur, D, m_w, m_h);
  }

 private:
  // Replaces a target that cannot be reached directly by a space on the way, repeating until no
  // rule applies. Palette to 11 gives 3, since indices must become RGB first; grey space 5 to RGB
  // gives 11, since it needs chroma first.
  static uint32_t Redirect(uint32_t T, uint32_t C) {
    for (int i = 0; i < 4; ++i) {
      uint32_t n = 0;
      if (T == 3 && C == 5) n = 11;
      else if (T == 3 && C == 7) n = 13;
      else if ((T == 11 || T == 12 || T == 13 || T == 14) && C == 1) n = 3;
      else if ((T == 11 || T == 12) && C == 7) n = 13;
      else if ((T == 13 || T == 14) && C == 5) n = 11;
      else if (T == 5 && C != 11) n = 11;
      else if (T == 7 && C != 13) n = 13;
      if (!n) return T;
      T = n;
    }
    return T;
  }

  // Gives a single byte plane of grey two constant chroma planes; 128 is the zero point of 8-bit
  // chroma. From Y, K, K the swaps lead to K, Y, K, the usual plane order.
  uint32_t NeutralChroma(uint32_t cur, uint32_t T) {
    const uint32_t word = WithType(WithSpace(cur, T), 4);
    const PlaneSamplingInfo& cr = GetChromaSamplingInfo(word).plane1Cr;
    const int cw = ChromaW(m_w, cr), ch = ChromaH(m_h, cr);
    m_s.LoadConstant(128, cw, cw, ch, word);
    m_s.Dup();
    m_s.Swap(2);
    m_s.Swap(1);
    return WithType(word, 16);
  }

  // Keeps Y and then narrows it to bytes. The word first takes the one-plane type of the same
  // depth, 10 for 12 and 13 for 15, so that ConvertPixelType picks the matching conversion.
  uint32_t DropChroma(uint32_t cur, uint32_t T) {
    m_s.Pop();
    m_s.Swap(1);
    m_s.Pop();
    const uint32_t t = WordType(cur) == 12 ? 10 : WordType(cur) == 15 ? 13 : 4;
    cur = WithSpace(WithType(cur, t), T);
    return ConvertPixelType(m_s, cur, WithType(cur, 4), m_w, m_h);
  }

  // The destination's matrix and range come before the source's. The planes keep their type, so
  // only the space part of the word changes.
  uint32_t Generic(uint32_t cur, uint32_t dstSpace, bool dstStudio) {
    const uint32_t C = WordSpace(cur);
    m_s.ConvertYCbCrToYCbCrGeneric(MatrixOf(dstSpace), dstStudio, MatrixOf(C), IsStudio(C), dstSpace << 12);
    return WithSpace(cur, dstSpace);
  }

  // Emits one step to T, which Redirect has already chosen for the current space. The matrix steps
  // rely on ColourSpace having brought the chroma to full size.
  uint32_t SpaceStep(uint32_t cur, uint32_t T) {
    const uint32_t C = WordSpace(cur);
    const uint32_t type = WordType(cur);
    if (T == 3) {
      if (C == 1) {
        switch (type) {
          case 1: m_s.ConvertPal1ToRGB32(); break;
          case 2: m_s.ConvertPal2ToRGB32(); break;
          case 3: m_s.ConvertPal4ToRGB32(); break;
          case 4: m_s.ConvertPal8ToRGB32(); break;
          default: throw NoRoute{};
        }
        return WithSpace(WithType(cur, 9), 3);
      }
      if (C == 11 || C == 12) {
        const bool bt709 = C == 12;
        // Half floats are widened so that they take the float route below, which yields type 14
        // and not the byte pixel of type 9.
        if (type == 12) cur = ConvertPixelType(m_s, cur, WithType(cur, 15), m_w, m_h);
        if (WordType(cur) == 15) {
          if (bt709) m_s.ConvertYCbCr709ToRGB32F(); else m_s.ConvertYCbCr601ToRGB32F();
          return WithSpace(WithType(cur, 14), 3);
        }
        if (bt709) m_s.ConvertYCbCr709ToRGB32(); else m_s.ConvertYCbCr601ToRGB32();
        return WithSpace(WithType(cur, 9), 3);
      }
      if (C == 13 || C == 14) {
        m_s.ConvertYCbCrToRGB32Generic(MatrixOf(C), false);
        return WithSpace(WithType(cur, 9), 3);
      }
      throw NoRoute{};
    }
    if (T == 11 || T == 12) {
      if (C == 3) {
        cur = ConvertPixelType(m_s, cur, WithType(cur, 9), m_w, m_h);
        if (T == 11) m_s.ConvertRGB32ToYCbCr601(); else m_s.ConvertRGB32ToYCbCr709();
        return WithSpace(WithType(cur, 16), T);
      }
      if (C == 5) return NeutralChroma(cur, T);
      if (T == 11 && C == 12) {
        m_s.ConvertYCbCr709To601();
        return WithSpace(cur, 11);
      }
      // The direct step is used for byte planes alone; other types fall through to the generic
      // conversion.
      if (T == 12 && C == 11 && type == 16) {
        m_s.ConvertYCbCr601To709();
        return WithSpace(cur, 12);
      }
      if (C >= 11 && C <= 14) return Generic(cur, T, true);
      throw NoRoute{};
    }
    if (T == 13 || T == 14) {
      if (C == 3) {
        cur = ConvertPixelType(m_s, cur, WithType(cur, 9), m_w, m_h);
        m_s.ConvertRGB32ToYCbCrGeneric(MatrixOf(T), false, T << 12);
        return WithSpace(WithType(cur, 16), T);
      }
      if (C == 7) return NeutralChroma(cur, T);
      if (C >= 11 && C <= 14) return Generic(cur, T, false);
      throw NoRoute{};
    }
    // Redirect leads here through 11 for space 5 and through 13 for space 7, so Y already has the
    // right range and can be kept as it is.
    if (T == 5 && C == 11) return DropChroma(cur, 5);
    if (T == 7 && C == 13) return DropChroma(cur, 7);
    throw NoRoute{};
  }

  GeneratorStack& m_s;
  int m_w, m_h;
};

}  // namespace

uint32_t GetFormatWord(int32_t code) {
  // The cast makes a negative code a huge number, so one comparison sends codes below 0 and above
  // 56 to row 0.
  const WordRow& r = kWords[static_cast<uint32_t>(code) < static_cast<uint32_t>(kPixmapFormatCount) ? code : 0];
  return MakeWord(r.type, r.sampling, r.space);
}

const ChromaSamplingInfo& GetChromaSamplingInfo(uint32_t word) {
  const uint32_t index = WordSampling(word);
  return kSampling[index < 12 ? index : 0];
}

uint32_t ConvertPixelType(GeneratorStack& stack, uint32_t current, uint32_t target, int w, int h) {
  return PixelType(stack, current, target, w, h, 0);
}

// Works in sixteenths of a sample, where adding 8 moves from a sample's edge to its centre. The
// step is the source distance per output sample: from shift 1 to shift 0 it is (16 >> 1) / 16 =
// 0.5. With from.x = -4 and to.x = 0 the offset is (4 + 4 - 8) / 16 + 0.5 = 0.5, so the first
// output sample falls on the centre of the first source sample.
void ResamplePlane(GeneratorStack& stack, const PlaneSamplingInfo& to,
                   const PlaneSamplingInfo& from, int newWidth, int newHeight) {
  const float xStep = static_cast<float>((16 << to.xShift) >> from.xShift) / 16.0f;
  const float xOffset =
      static_cast<float>(((((to.x + 8) << to.xShift) >> from.xShift) - from.x - 8)) / 16.0f + 0.5f;
  const float yStep = static_cast<float>((16 << to.yShift) >> from.yShift) / 16.0f;
  const float yOffset =
      static_cast<float>(((((to.y + 8) << to.yShift) >> from.yShift) - from.y - 8)) / 16.0f + 0.5f;
  stack.Linear(xOffset, xStep, newWidth, yOffset, yStep, newHeight);
}

// Resamples Cb and Cr and leaves Y untouched, so the input must be three separate planes. Half
// floats come back as type 15, and the caller converts them further if it needs to.
uint32_t ConvertChromaSampling(GeneratorStack& s, uint32_t cur, uint32_t target, int w, int h) {
  if (WordType(cur) == 12) {
    EachPlane(s, [&] { s.Convert16FTo32F(); });
    cur = WithType(cur, 15);
  }
  const ChromaSamplingInfo& F = GetChromaSamplingInfo(cur);
  const ChromaSamplingInfo& G = GetChromaSamplingInfo(target);
  const int dcw = ChromaW(w, G.plane1Cb), dch = ChromaH(h, G.plane1Cb);
  // Bytes per sample, for the row lengths of the field operations: 1 for byte planes, otherwise 4
  // for floats.
  const int b = WordType(cur) == 16 ? 1 : 4;
  const int rb = dcw * b;
  // Cb on top first, then Cr, then back to Cr, Y, Cb.
  const auto bothPlanes = [&](auto perPlane) {
    perPlane(F.plane1Cb, F.plane2Cb, G.plane1Cb, G.plane2Cb);
    s.Swap(2);
    perPlane(F.plane1Cr, F.plane2Cr, G.plane1Cr, G.plane2Cr);
    s.Swap(2);
  };
  if (!F.interlaced && !G.interlaced) {
    s.Swap(2);
    ResamplePlane(s, G.plane1Cr, F.plane1Cr, dcw, dch);
    s.Swap(2);
    ResamplePlane(s, G.plane1Cb, F.plane1Cb, dcw, dch);
  } else if (F.interlaced && G.interlaced) {
    bothPlanes([&](const PlaneSamplingInfo& f1, const PlaneSamplingInfo& f2,
                   const PlaneSamplingInfo& g1, const PlaneSamplingInfo& g2) {
      // After the split the second field is on top, so it is resampled first, with its own
      // offsets. With 5 chroma rows it gets 2 and the first field gets 3. The swap before
      // MergeFields restores the order of the fields.
      s.SplitFields(rb);
      ResamplePlane(s, g2, f2, dcw, dch >> 1);
      s.Swap(1);
      ResamplePlane(s, g1, f1, dcw, (dch + 1) >> 1);
      s.Swap(1);
      s.MergeFields(dcw, dch, rb);
    });
  } else if (F.interlaced) {
    const int scw = ChromaW(w, F.plane1Cb);
    bothPlanes([&](const PlaneSamplingInfo& f1, const PlaneSamplingInfo& f2,
                   const PlaneSamplingInfo& g1, const PlaneSamplingInfo&) {
      // Each field is first stretched to all its luma lines at the source's chroma width. Only
      // after the fields are woven together is the plane resampled to the progressive target,
      // which keeps lines of different fields from mixing before that.
      const PlaneSamplingInfo p{f1.x, 0, f1.xShift, 0};
      s.SplitFields(scw * b);
      ResamplePlane(s, p, f2, scw, h >> 1);
      s.Swap(1);
      ResamplePlane(s, p, f1, scw, (h + 1) >> 1);
      s.Swap(1);
      s.MergeFields(scw, h, scw * b);
      ResamplePlane(s, g1, p, dcw, dch);
    });
  } else {
    bothPlanes([&](const PlaneSamplingInfo& f1, const PlaneSamplingInfo&,
                   const PlaneSamplingInfo& g1, const PlaneSamplingInfo& g2) {
      // The reverse order: the horizontal change is made at full height, then the fields are split
      // and each is reduced vertically with its own offset.
      const PlaneSamplingInfo a{g1.x, 0, g1.xShift, 0};
      ResamplePlane(s, a, f1, dcw, h);
      s.SplitFields(rb);
      ResamplePlane(s, g2, a, dcw, dch >> 1);
      s.Swap(1);
      ResamplePlane(s, g1, a, dcw, (dch + 1) >> 1);
      s.Swap(1);
      s.MergeFields(dcw, dch, rb);
    });
  }
  return WithSampling(cur, WordSampling(target));
}

IOrvPixmapBlitter* CreatePixmapBlitter(const Pixmap& dst, const Pixmap& src,
                                       std::vector<std::string>* trace) {
  // Equal formats need no stack, and the trace stays untouched.
  if (dst.format == src.format) return new OrvPixmapGraphBlitterDirectCopy();
  const uint32_t S = GetFormatWord(src.format), D = GetFormatWord(dst.format);
  GeneratorStack stack;
  stack.SetTrace(trace);
  try {
    Builder b(stack, src.w, src.h);
    uint32_t cur = b.Load(S, src.format);
    // Skipped for equal spaces, which also avoids a detour through full-size chroma: "YUV420" to
    // "NV12" has the same sampling and space, so it comes down to one interleave.
    if (WordSpace(cur) != WordSpace(D)) cur = b.ColourSpace(cur, D);
    b.TypeAndSampling(cur, D);
  } catch (const NoRoute&) {
    return nullptr;
  }
  return stack.Create();
}

}  // namespace pixmap
