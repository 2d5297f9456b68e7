// The builder's programs, the format words and sampling table, the stack
// machine's choices and routing flags, and the row window.
#include <gtest/gtest.h>

#include <memory>
#include <array>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "blitter_builder.h"
#include "generator_stack.h"
#include "resampler.h"
#include "test_pictures.h"

namespace {

using namespace pixmap;

// Builds pixel pipelines for chosen format pairs and checks them at three levels: the text trace
// of stack operations, the generator classes and flags the stack picks, and the bytes that blits
// and row windows yield. A conversion is recorded by handing CreatePixmapBlitter the destination
// first, then the source, and a trace vector. Program joins those lines, ending each with a
// semicolon, and drops the blitter without running it, so its pixmaps need only format and size.
// Tests that fetch rows keep a strict order: rows are requested, then the generator is started,
// then rows are fetched.
std::string Program(int32_t src, int32_t dst, int w, int h) {
  Pixmap s, d;
  s.format = src;
  d.format = dst;
  s.w = d.w = w;
  s.h = d.h = h;
  std::vector<std::string> trace;
  std::unique_ptr<IOrvPixmapBlitter> b(CreatePixmapBlitter(d, s, &trace));
  std::string joined;
  for (const std::string& line : trace) joined += line + ";";
  return joined;
}

// In the expected words the top four bits carry the colour space: 0xB for the plain YCbCr formats
// here, and 0xE for the full-range BT.709 one. WordSpace returns that part as a plain number.
TEST(PixmapGraphBuilder, FormatWordsAndSampling) {
  EXPECT_EQ(GetFormatWord(kPixmapFormatXRGB8888), 0x3049u);
  EXPECT_EQ(GetFormatWord(kPixmapFormatYUV420), 0xB110u);
  EXPECT_EQ(GetFormatWord(kPixmapFormatNV12), 0xB114u);
  EXPECT_EQ(GetFormatWord(kPixmapFormatYUV420i_709_FR), 0xE150u);
  // The full-range code precedes the BT.709 one in the interlaced groups.
  EXPECT_EQ(WordSpace(GetFormatWord(kPixmapFormatYUV420it_FR)), 13u);
  // Together with the check above this pins the order of the two codes, 12 for BT.709 and 13 for
  // full range. A table filled by counting upwards through the formats would swap them.
  EXPECT_EQ(WordSpace(GetFormatWord(kPixmapFormatYUV420ib_709)), 12u);
  // Sampling code 5 keeps separate chroma offsets for each field. The -2 and 2 are sixteenths of a
  // chroma sample, so the two fields sit an eighth of a sample above and below the centre.
  const ChromaSamplingInfo& i = GetChromaSamplingInfo(MakeWord(16, 5, 11));
  EXPECT_TRUE(i.interlaced);
  EXPECT_EQ(i.plane1Cb.y, -2);
  EXPECT_EQ(i.plane2Cr.y, 2);
  // The -6 is again in sixteenths of the plane's own sample: 0.5 - 6/16 = 0.125, which is the
  // centre of the first pixel when four pixels share one chroma sample.
  EXPECT_EQ(GetChromaSamplingInfo(MakeWord(16, 11, 11)).plane1Cr.x, -6);
  EXPECT_EQ(GetChromaSamplingInfo(MakeWord(16, 12, 11)).plane1Cb.xShift, 0);  // row 0
}

struct ProgramCase {
  // Source comes first here, as in Program's parameters, while CreatePixmapBlitter takes the
  // destination first.
  int32_t src, dst;
  // One size serves both pictures, so the resampling in a program comes from chroma layout alone.
  // Odd sizes check rounding up: 7 x 5 gives chroma planes of 4 x 3.
  int w, h;
  // The complete expected trace, with a semicolon after every operation including the last, so a
  // changed argument or a reordered step fails the case.
  const char* program;
};

// The worked examples and edge cases, as operation sequences.
TEST(PixmapGraphBuilder, Programs) {
  // Planes lie on the stack as Cr, Y, Cb with Cb on top, so Swap(2) brings Cr up for resampling
  // and a second Swap(2) puts it back. LinearRows and LinearColumns take the first source
  // position, the step and the output size, with sample centres at 0.5. Reducing 7 columns with
  // (0.5, 2, 4) thus reads at 0.5, 2.5, 4.5 and 6.5. In the interlaced programs the centred start
  // 1 becomes 1.25 and 0.75, since 2/16 of a sample times the step 2 is 0.25.
  const ProgramCase cases[] = {
      {kPixmapFormatRGB565, kPixmapFormatYUV420_709, 7, 5,
       "LoadSource(0, 0, 0, 7, 5, 0x3046, 14);ConvertRGB565ToRGB32();ConvertRGB32ToYCbCr709();"
       "Swap(2);LinearRows(0.5, 2, 4);LinearColumns(1, 2, 3);Swap(2);LinearRows(0.5, 2, 4);"
       "LinearColumns(1, 2, 3);Create();"},
      {kPixmapFormatXRGB8888, kPixmapFormatYUV420, 6, 4,
       "LoadSource(0, 0, 0, 6, 4, 0x3049, 24);ConvertRGB32ToYCbCr601();Swap(2);LinearRows(0.5, 2, 3);"
       "LinearColumns(1, 2, 2);Swap(2);LinearRows(0.5, 2, 3);LinearColumns(1, 2, 2);Create();"},
      {kPixmapFormatYUV420, kPixmapFormatXRGB8888, 6, 4,
       "LoadSource(2, 0, 0, 3, 2, 0xB104, 3);LoadSource(0, 0, 0, 6, 4, 0xB104, 6);"
       "LoadSource(1, 0, 0, 3, 2, 0xB104, 3);Swap(2);LinearRows(0.5, 0.5, 6);LinearColumns(0.25, 0.5, 4);"
       "Swap(2);LinearRows(0.5, 0.5, 6);LinearColumns(0.25, 0.5, 4);ConvertYCbCr601ToRGB32();Create();"},
      {kPixmapFormatY8, kPixmapFormatI8, 6, 4,
       "LoadSource(0, 0, 0, 6, 4, 0x5044, 6);LoadConstant(128, 6, 6, 4, 0xB044);Dup();Swap(2);Swap(1);"
       "ConvertYCbCrToYCbCrGeneric(601, 0, 601, 1, 0xD000);Pop();Swap(1);Pop();Create();"},
      {kPixmapFormatY8, kPixmapFormatYUV420_709, 7, 5,
       "LoadSource(0, 0, 0, 7, 5, 0x5044, 7);LoadConstant(128, 7, 7, 5, 0xC044);Dup();Swap(2);Swap(1);"
       "Swap(2);LinearRows(0.5, 2, 4);LinearColumns(1, 2, 3);Swap(2);LinearRows(0.5, 2, 4);"
       "LinearColumns(1, 2, 3);Create();"},
      {kPixmapFormatYUV444_FR, kPixmapFormatI8, 5, 5,
       "LoadSource(2, 0, 0, 5, 5, 0xD044, 5);LoadSource(0, 0, 0, 5, 5, 0xD044, 5);"
       "LoadSource(1, 0, 0, 5, 5, 0xD044, 5);Pop();Swap(1);Pop();Create();"},
      {kPixmapFormatUYVY, kPixmapFormatYUYV_709, 6, 4,
       "LoadSource(0, 0, 0, 6, 4, 0xB091, 12);Dup();Dup();ExtractByte32(2, 3, 4);Swap(2);"
       "ExtractByte16(1, 6, 4);Swap(1);ExtractByte32(0, 3, 4);Swap(2);LinearRows(0.5, 0.5, 6);"
       "LinearColumns(0.5, 1, 4);Swap(2);LinearRows(0.5, 0.5, 6);LinearColumns(0.5, 1, 4);"
       "ConvertYCbCr601To709();Swap(2);LinearRows(0.5, 2, 3);LinearColumns(0.5, 1, 4);Swap(2);"
       "LinearRows(0.5, 2, 3);LinearColumns(0.5, 1, 4);PackYUYV();Create();"},
      {kPixmapFormatYUYV, kPixmapFormatUYVY_FR, 6, 4,
       "LoadSource(0, 0, 0, 6, 4, 0xB092, 12);Dup();Dup();ExtractByte32(3, 3, 4);Swap(2);"
       "ExtractByte16(0, 6, 4);Swap(1);ExtractByte32(1, 3, 4);Swap(2);LinearRows(0.5, 0.5, 6);"
       "LinearColumns(0.5, 1, 4);Swap(2);LinearRows(0.5, 0.5, 6);LinearColumns(0.5, 1, 4);"
       "ConvertYCbCrToYCbCrGeneric(601, 0, 601, 1, 0xD000);Swap(2);LinearRows(0.5, 2, 3);"
       "LinearColumns(0.5, 1, 4);Swap(2);LinearRows(0.5, 2, 3);LinearColumns(0.5, 1, 4);PackUYVY();Create();"},
      {kPixmapFormatNV12, kPixmapFormatXRGB8888, 6, 4,
       "LoadSource(0, 0, 0, 6, 4, 0xB104, 6);LoadSource(1, 0, 0, 3, 2, 0xB115, 6);Dup();"
       "ExtractByte16(1, 3, 2);Swap(2);Swap(1);ExtractByte16(0, 3, 2);Swap(2);LinearRows(0.5, 0.5, 6);"
       "LinearColumns(0.25, 0.5, 4);Swap(2);LinearRows(0.5, 0.5, 6);LinearColumns(0.25, 0.5, 4);"
       "ConvertYCbCr601ToRGB32();Create();"},
      {kPixmapFormatYUV420, kPixmapFormatYUV420i, 6, 4,
       "LoadSource(2, 0, 0, 3, 2, 0xB104, 3);LoadSource(0, 0, 0, 6, 4, 0xB104, 6);"
       "LoadSource(1, 0, 0, 3, 2, 0xB104, 3);LinearRows(0.5, 1, 3);LinearColumns(0.25, 0.5, 4);"
       "SplitFields(3);LinearRows(0.5, 1, 3);LinearColumns(1.25, 2, 1);Swap(1);LinearRows(0.5, 1, 3);"
       "LinearColumns(0.75, 2, 1);Swap(1);MergeFields(3, 2, 3);Swap(2);LinearRows(0.5, 1, 3);"
       "LinearColumns(0.25, 0.5, 4);SplitFields(3);LinearRows(0.5, 1, 3);LinearColumns(1.25, 2, 1);"
       "Swap(1);LinearRows(0.5, 1, 3);LinearColumns(0.75, 2, 1);Swap(1);MergeFields(3, 2, 3);Swap(2);"
       "Create();"},
      {kPixmapFormatYUV420i, kPixmapFormatYUV420, 6, 4,
       "LoadSource(2, 0, 0, 3, 2, 0xB144, 3);LoadSource(0, 0, 0, 6, 4, 0xB144, 6);"
       "LoadSource(1, 0, 0, 3, 2, 0xB144, 3);SplitFields(3);LinearRows(0.5, 1, 3);"
       "LinearColumns(0.125, 0.5, 2);Swap(1);LinearRows(0.5, 1, 3);LinearColumns(0.375, 0.5, 2);Swap(1);"
       "MergeFields(3, 4, 3);LinearRows(0.5, 1, 3);LinearColumns(1, 2, 2);Swap(2);SplitFields(3);"
       "LinearRows(0.5, 1, 3);LinearColumns(0.125, 0.5, 2);Swap(1);LinearRows(0.5, 1, 3);"
       "LinearColumns(0.375, 0.5, 2);Swap(1);MergeFields(3, 4, 3);LinearRows(0.5, 1, 3);"
       "LinearColumns(1, 2, 2);Swap(2);Create();"},
      {kPixmapFormatPal4, kPixmapFormatYUV422, 6, 4,
       "LoadSource(0, 0, 0, 6, 4, 0x1043, 3);ConvertPal4ToRGB32();ConvertRGB32ToYCbCr601();Swap(2);"
       "LinearRows(0.5, 2, 3);LinearColumns(0.5, 1, 4);Swap(2);LinearRows(0.5, 2, 3);"
       "LinearColumns(0.5, 1, 4);Create();"},
      {kPixmapFormatV210, kPixmapFormatYUV422, 6, 4,
       "LoadSource(0, 0, 0, 6, 4, 0xB093, 16);ConvertV210To32F();Convert32FTo8();Swap(1);Convert32FTo8();"
       "Swap(2);Convert32FTo8();Swap(2);Swap(1);Create();"},
      {kPixmapFormatV210, kPixmapFormatXRGB8888, 6, 4,
       "LoadSource(0, 0, 0, 6, 4, 0xB093, 16);ConvertV210To32F();Swap(2);LinearRows(0.5, 0.5, 6);"
       "LinearColumns(0.5, 1, 4);Swap(2);LinearRows(0.5, 0.5, 6);LinearColumns(0.5, 1, 4);"
       "ConvertYCbCr601ToRGB32F();Convert32FRGBToRGB32();Create();"},
      {kPixmapFormatXRGB8888, kPixmapFormatYUV422_16F, 6, 4,
       "LoadSource(0, 0, 0, 6, 4, 0x3049, 24);ConvertRGB32ToYCbCr601();Convert8To32F();Swap(1);"
       "Convert8To32F();Swap(2);Convert8To32F();Swap(2);Swap(1);Swap(2);LinearRows(0.5, 2, 3);"
       "LinearColumns(0.5, 1, 4);Swap(2);LinearRows(0.5, 2, 3);LinearColumns(0.5, 1, 4);Convert32FTo16F();"
       "Swap(1);Convert32FTo16F();Swap(2);Convert32FTo16F();Swap(2);Swap(1);Create();"},
      {kPixmapFormatYUV420_FR, kPixmapFormatYUV420, 6, 4,
       "LoadSource(2, 0, 0, 3, 2, 0xD104, 3);LoadSource(0, 0, 0, 6, 4, 0xD104, 6);"
       "LoadSource(1, 0, 0, 3, 2, 0xD104, 3);Swap(2);LinearRows(0.5, 0.5, 6);LinearColumns(0.25, 0.5, 4);"
       "Swap(2);LinearRows(0.5, 0.5, 6);LinearColumns(0.25, 0.5, 4);"
       "ConvertYCbCrToYCbCrGeneric(601, 1, 601, 0, 0xB000);Swap(2);LinearRows(0.5, 2, 3);"
       "LinearColumns(1, 2, 2);Swap(2);LinearRows(0.5, 2, 3);LinearColumns(1, 2, 2);Create();"},
      // The routes added for "XVYU": three byte planes out of it and into it.
      {kPixmapFormatXVYU, kPixmapFormatXRGB8888, 4, 2,
       "LoadSource(0, 0, 0, 4, 2, 0xB049, 16);Dup();Dup();ExtractByte32(2, 4, 2);Swap(2);"
       "ExtractByte32(1, 4, 2);Swap(1);ExtractByte32(0, 4, 2);ConvertYCbCr601ToRGB32();Create();"},
      {kPixmapFormatUYVY, kPixmapFormatXVYU, 4, 2,
       "LoadSource(0, 0, 0, 4, 2, 0xB091, 8);Dup();Dup();ExtractByte32(2, 2, 2);Swap(2);"
       "ExtractByte16(1, 4, 2);Swap(1);ExtractByte32(0, 2, 2);Swap(2);LinearRows(0.5, 0.5, 4);"
       "LinearColumns(0.5, 1, 2);Swap(2);LinearRows(0.5, 0.5, 4);LinearColumns(0.5, 1, 2);"
       "PackPlanesToRGB32();Create();"},
  };
  // Program returns a std::string, so the comparison with the literal is by content and not by
  // address. The format names in the message identify the failing row of the table.
  for (const ProgramCase& c : cases)
    EXPECT_EQ(Program(c.src, c.dst, c.w, c.h), c.program)
        << GetPixmapFormatInfo(c.src).name << " -> " << GetPixmapFormatInfo(c.dst).name;
  // Equal formats take the direct copy even though the widths differ, 3 against 9, because the
  // blitter copies just the area both pictures have. The cast yields null for another class, which
  // fails the check.
  Pixmap a, b;
  a.format = b.format = kPixmapFormatXRGB8888;
  a.w = 3, b.w = 9;
  std::unique_ptr<IOrvPixmapBlitter> copy(CreatePixmapBlitter(a, b));
  EXPECT_NE(dynamic_cast<OrvPixmapGraphBlitterDirectCopy*>(copy.get()), nullptr);
}

// Checks how sampling offsets become start positions. Each initializer reads as x offset, y
// offset, x shift and y shift, with the offsets in sixteenths of that plane's own sample.
TEST(PixmapGraphBuilder, ResamplePlaneGeometry) {
  // The destination layout comes before the source layout, and w and h are the output size.
  const auto linear = [](PlaneSamplingInfo to, PlaneSamplingInfo from, int w, int h) {
    std::vector<std::string> trace;
    GeneratorStack stack;
    stack.SetTrace(&trace);
    // This load is trace entry 0, so the row and column steps of ResamplePlane are entries 1 and
    // 2. The 32 is 8 floats of 4 bytes.
    stack.LoadSource(0, 0, 0, 8, 8, MakeWord(13, 1, 11), 32);
    ResamplePlane(stack, to, from, w, h);
    // Indexing relies on ResamplePlane tracing both steps, rows first, even when one of them is an
    // identity.
    return trace[1] + ";" + trace[2];
  };
  // Full to half size: the first output centre is 0.5 - 4/16 = 0.25 of a chroma sample, or 0.5 in
  // source pixels at step 2. Vertically there is no offset, so the start is 0.5 x 2 = 1.
  EXPECT_EQ(linear({-4, 0, 1, 1}, {0, 0, 0, 0}, 4, 4), "LinearRows(0.5, 2, 4);LinearColumns(1, 2, 4)");
  // The way back: the output centre 0.5 is 0.25 in chroma samples, and adding the 4/16 offset
  // gives 0.5. Without an offset the vertical start stays at 0.25.
  EXPECT_EQ(linear({0, 0, 0, 0}, {-4, 0, 1, 1}, 16, 16), "LinearRows(0.5, 0.5, 16);LinearColumns(0.25, 0.5, 16)");
  // With four pixels to a chroma sample, 0.5 x 0.25 + 6/16 is again 0.5. The vertical shift is 0,
  // which leaves the identity start 0.5 and step 1.
  EXPECT_EQ(linear({0, 0, 0, 0}, {-6, 0, 2, 0}, 32, 8), "LinearRows(0.5, 0.25, 32);LinearColumns(0.5, 1, 8)");
}

class PixmapGraphStack : public pixmap_test::PixmapVariants {};

// One stack grows through the whole test, so each operation works on the size the previous one
// left. Where a vector class exists, the expected type follows from the matching bit of the
// parameter word.
TEST_P(PixmapGraphStack, FixedFactorChoices) {
  const uint32_t word = GetParam();
  GeneratorStack stack;
  // Read afresh at each call, because an operation may replace the top entry with a new generator.
  const auto top = [&] { return stack.Entries().back().gen; };
  stack.LoadSource(0, 0, 0, 7, 6, MakeWord(4, 1, 5), 7);
  IOrvPixmapGen* leaf = top();
  // Start 0.5, step 1 and an unchanged width would copy each pixel to itself, so no generator is
  // added and the top entry is still the leaf. The same holds for the columns below.
  stack.LinearRows(0.5f, 1.0f, 7, false);
  EXPECT_EQ(top(), leaf);
  stack.LinearColumns(0.5f, 1.0f, 6, false);
  EXPECT_EQ(top(), leaf);
  stack.LinearRows(0.5f, 2.0f, 4, false);
  EXPECT_EQ(typeid(*top()), typeid(OrvPixmapGenResampleRow_d2_p0_lin_u8));
  // The factor in the class name runs opposite ways for rows and columns. Step 2 halves the size
  // in both cases, yet the row class above is a d2 and this column class an x2.
  stack.LinearColumns(1.0f, 2.0f, 3, false);
  EXPECT_EQ(typeid(*top()), typeid(OrvPixmapGenResampleCol_x2_phalf_lin_u8));
  // Widens 4 to 8 columns. Start 0.5 at step 0.5 puts each even output exactly on a source pixel
  // and each odd one halfway to the next.
  stack.LinearRows(0.5f, 0.5f, 8, false);
  EXPECT_EQ(typeid(*top()), (word & CpuFeatureFlags::IntegerSse) ? typeid(OrvPixmapGenResampleRow_x2_p0_lin_u8_ISSE)
                                                                 : typeid(OrvPixmapGenResampleRow_x2_p0_lin_u8));
  // The fourfold row enlarger is tied to the Mmx bit, whereas the twofold one above needs
  // IntegerSse.
  stack.LinearRows(0.5f, 0.25f, 32, false);
  EXPECT_EQ(typeid(*top()), (word & CpuFeatureFlags::Mmx) ? typeid(OrvPixmapGenResampleRow_x4_p0_lin_u8_MMX)
                                                          : typeid(OrvPixmapGenResampleRow_x4_p0_lin_u8));
  // Takes 3 rows to 12. The start is the centred one, 0.5 x 0.25 = 0.125, unlike the row
  // enlargers, which begin at 0.5.
  stack.LinearColumns(0.125f, 0.25f, 12, false);
  EXPECT_EQ(typeid(*top()), (word & CpuFeatureFlags::IntegerSse) ? typeid(OrvPixmapGenResampleCol_d4_pn38_lin_u8_ISSE)
                                                                 : typeid(OrvPixmapGenResampleCol_d4_pn38_lin_u8));
  // Takes the 12 rows back to 3, again centred: 0.5 x 4 = 2.
  stack.LinearColumns(2.0f, 4.0f, 3, false);
  EXPECT_EQ(typeid(*top()), typeid(OrvPixmapGenResampleCol_x4_p1half_lin_u8));
  // No fixed-factor class handles step 3, so the general resampler does it: 32 columns give 11,
  // the last one read at 30.5.
  stack.LinearRows(0.5f, 3.0f, 11, false);
  EXPECT_EQ(typeid(*top()), typeid(OrvPixmapGenResampleRow));
  // 8-bit against float entries.
  stack.LoadSource(0, 0, 0, 7, 6, MakeWord(13, 1, 5), 28);
  // The same start and step picked a fixed-factor class for bytes above. Those classes work on
  // 8-bit samples, so a float entry goes to the general one.
  stack.LinearRows(0.5f, 2.0f, 4, false);
  EXPECT_EQ(typeid(*top()), typeid(OrvPixmapGenResampleRow));
  stack.LinearColumns(1.0f, 2.0f, 3, false);
  EXPECT_EQ(typeid(*top()), typeid(OrvPixmapGenResampleCol));
  // Processor classes of the other operations.
  stack.LoadSource(0, 0, 0, 4, 2, MakeWord(9, 1, 3), 16);
  // One entry is replaced by three that share a generator, so the type read from the top entry is
  // the converter's whichever output lies there.
  stack.ConvertRGB32ToYCbCr601();
  EXPECT_EQ(typeid(*top()), (word & CpuFeatureFlags::Sse2) ? typeid(OrvPixmapGenRGB32ToYCbCr601_SSE2)
                                                           : typeid(OrvPixmapGenRGB32ToYCbCr601));
  // Consumes the three planes just made and leaves one packed entry, which the byte extraction
  // below then reads.
  stack.PackUYVY();
  EXPECT_EQ(typeid(*top()), (word & CpuFeatureFlags::Mmx) ? typeid(OrvPixmapGen_B8x3_To_B8G8_R8G8_MMX)
                                                          : typeid(OrvPixmapGen_B8x3_To_B8G8_R8G8));
  stack.ExtractByte16(1, 4, 2);
  EXPECT_EQ(typeid(*top()), (word & CpuFeatureFlags::Mmx) ? typeid(OrvPixmapGen_8In16_Odd_MMX)
                                                          : typeid(OrvPixmapGen_8In16));
  // The vector pickers serve offsets 0 and 1. Offset 2 gets the plain class in every variant, even
  // when the Mmx bit is set.
  stack.ExtractByte16(2, 2, 2);
  EXPECT_EQ(typeid(*top()), typeid(OrvPixmapGen_8In16));
  // Every generator is listed once, also those whose entries were popped.
  stack.Pop();
  const auto& gens = stack.Generators();
  // A set drops repeats, so equal sizes mean no pointer occurs twice. The RGB converter, with its
  // three entries, is the case that could be listed more than once.
  EXPECT_EQ(std::set<IOrvPixmapGen*>(gens.begin(), gens.end()).size(), gens.size());
}

TEST(PixmapGraphStack, SwapAndRoutingFlags) {
  GeneratorStack stack;
  for (int i = 0; i < 3; ++i) stack.LoadSource(0, 0, 0, 2, 2, MakeWord(4, 1, 5), 2);
  // A copy and not a reference, since the swap below changes the stack's own entries.
  const std::vector<GenOutput> before = stack.Entries();
  // Exchanges the top entry with the one two places below it and leaves the middle alone. A
  // rotation would move the middle entry too and fail the second check.
  stack.Swap(2);
  EXPECT_EQ(stack.Entries()[0].gen, before[2].gen);
  EXPECT_EQ(stack.Entries()[1].gen, before[1].gen);
  EXPECT_EQ(stack.Entries()[2].gen, before[0].gen);

  // Three outputs from one RGB-to-YCbCr converter: both flags false.
  GeneratorStack one;
  one.LoadSource(0, 0, 0, 4, 4, MakeWord(9, 1, 3), 16);
  one.ConvertRGB32ToYCbCr709();
  std::unique_ptr<IOrvPixmapBlitter> a(one.Create());
  // The static cast relies on Create returning a graph blitter here, as the stack holds a
  // converter and not a plain copy.
  const auto* ga = static_cast<OrvPixmapGraphBlitter*>(a.get());
  EXPECT_FALSE(ga->outputsZeroShareWindow);
  EXPECT_FALSE(ga->outputsIndependent);
  // Create hands the generators over to the blitter, so the stack must stop listing them or both
  // would hold the same pointers.
  EXPECT_TRUE(one.Generators().empty());

  // Y straight from a leaf, each chroma plane from its own resampler: both true.
  GeneratorStack planes;
  // The load order is Cr, Y, Cb, as in the traced programs. Cr is widened before Y is pushed,
  // while it is still the top entry, so no swaps are needed.
  planes.LoadSource(2, 0, 0, 2, 2, MakeWord(4, 4, 11), 2);
  planes.LinearRows(0.5f, 0.5f, 4, false);
  planes.LoadSource(0, 0, 0, 4, 4, MakeWord(4, 4, 11), 4);
  planes.LoadSource(1, 0, 0, 2, 2, MakeWord(4, 4, 11), 2);
  planes.LinearRows(0.5f, 0.5f, 4, false);
  std::unique_ptr<IOrvPixmapBlitter> b(planes.Create());
  const auto* gb = static_cast<OrvPixmapGraphBlitter*>(b.get());
  EXPECT_TRUE(gb->outputsZeroShareWindow);
  EXPECT_TRUE(gb->outputsIndependent);
  // There is one binding for each loaded plane. The five generators counted next are those three
  // leaves plus the two row resamplers.
  EXPECT_EQ(gb->bindings.size(), 3u);
  EXPECT_EQ(gb->generators.size(), 5u);
}

PIXMAP_VARIANTS(PixmapGraphStack);

// A window generator that counts the rows it computes.
class Counting : public OrvPixmapGenWindowBasedOneSourceSimple {
 public:
  explicit Counting(GenOutput s) : OrvPixmapGenWindowBasedOneSourceSimple(s, s.gen->OutputFormat(0), 1) {}
  // The first byte comes from the source and the second records the row number, so a test can tell
  // which row a window slot holds. Rows must be at least two bytes wide.
  void ComputeRow(uint8_t* dst, int y) override {
    dst[0] = SourceRow(y)[0];
    dst[1] = static_cast<uint8_t>(y);
  }
};

TEST(PixmapGraphWindow, RowWindow) {
  uint8_t rows[4][2] = {{10, 0}, {11, 0}, {12, 0}, {13, 0}};
  OrvPixmapGenSrc src(2, 4, MakeWord(4, 1, 5), 2);
  // The rows lie 2 bytes apart and there is no palette. The leaf reads the caller's array, so the
  // array has to outlive these fetches.
  src.BindSource(rows, 2, nullptr);
  // Rows outside the picture clamp to the nearest edge: -3 reads row 0, and 9 reads row 3, the
  // last of four. Filters can therefore ask for neighbours without testing bounds.
  EXPECT_EQ(src.FetchRow(-3, 0)[0], 10);
  EXPECT_EQ(src.FetchRow(4 + 5, 0)[0], 13);
  uint8_t copy[2];
  src.WriteRow(copy, 2);
  EXPECT_EQ(copy[0], 12);

  Counting gen({&src, 0});
  // A reader that wants rows y - 2 to y + 2 needs five rows held at once, which is the window
  // length Start sets up.
  gen.RequestRows(-2, 2);
  gen.Start();
  EXPECT_EQ(gen.WindowLength(), 5);
  EXPECT_EQ(gen.FetchRow(0, 0)[1], 0);  // the first fetch after Start computes
  EXPECT_EQ(gen.ComputedRows(), 1);
  // Row 0 is still held from the fetch above, so only rows 1 to 6 are computed and the count goes
  // from 1 to 7.
  for (int y = 0; y <= 6; ++y) gen.FetchRow(y, 0);
  EXPECT_EQ(gen.ComputedRows(), 7);
  // Rows 2 to 6 are the last five computed and fill the window exactly. Reading them again costs
  // nothing, hence the unchanged count.
  for (int y = 2; y <= 6; ++y) EXPECT_EQ(gen.FetchRow(y, 0)[1], y);
  EXPECT_EQ(gen.ComputedRows(), 7);
  // A jump of a window or more computes only the requested row.
  EXPECT_EQ(gen.FetchRow(6 + 5, 0)[1], 11);
  // Rows 7 to 10 are skipped, so the count rises by one. The source has just four rows, and row 11
  // works because the leaf clamps.
  EXPECT_EQ(gen.ComputedRows(), 8);
  // Start again resets the window.
  gen.Start();
  // Row 11 was in the window before the restart, so a count of 1 shows that it was computed anew
  // and that the counter was cleared too.
  EXPECT_EQ(gen.FetchRow(11, 0)[1], 11);
  EXPECT_EQ(gen.ComputedRows(), 1);
}

TEST(PixmapGraphWindow, DirectCopyOfTheCommonArea) {
  // A fixed seed makes the pictures the same on every run.
  std::mt19937 rng(1);
  pixmap_test::TestPicture src(kPixmapFormatYUV420, 9, 7), dst(kPixmapFormatYUV420, 5, 9);
  src.FillRandom(rng);
  dst.FillRandom(rng);
  OrvPixmapGraphBlitterDirectCopy copy;
  copy.Blit(dst.pixmap(), src.pixmap());
  // The common area is 5 x 7, the smaller width and the smaller height. The random fill came
  // before the copy, so a write beyond that area would show.
  EXPECT_TRUE(dst.OutsideUnchanged(5, 7));
  for (int y = 0; y < 7; ++y) EXPECT_EQ(std::memcmp(dst.plane(0).Row(y), src.plane(0).Row(y), 5), 0);
  // Chroma sizes round up: 5 columns need 3 bytes and 7 rows need 4 rows.
  for (int y = 0; y < 4; ++y) EXPECT_EQ(std::memcmp(dst.plane(2).Row(y), src.plane(2).Row(y), 3), 0);
}

// A 4:2:0 destination of odd height gets every chroma row; a 4:2:2 packed one
// of width 7 four blocks a row (and nothing past them).
TEST(PixmapGraphWindow, PlaneCadenceAndBlocks) {
  std::mt19937 rng(2);
  // The sizes are odd where chroma is halved: 5 rows need 3 chroma rows, and 7 pixels need 4
  // blocks of 4 bytes, 16 bytes a row.
  for (auto [s, d, w, h] : {std::array<int, 4>{kPixmapFormatXRGB8888, kPixmapFormatYUV420_709, 6, 5},
                            std::array<int, 4>{kPixmapFormatYUV420_709, kPixmapFormatYUV420, 5, 5},
                            std::array<int, 4>{kPixmapFormatXRGB8888, kPixmapFormatUYVY_709, 7, 3},
                            std::array<int, 4>{kPixmapFormatXRGB8888, kPixmapFormatNV12, 5, 5}}) {
    pixmap_test::TestPicture src(s, w, h), dst(d, w, h);
    src.FillRandom(rng);
    ASSERT_TRUE(PixmapBlit(dst.pixmap(), src.pixmap()));
    EXPECT_TRUE(dst.OutsideUnchanged(w, h));
    // Every byte of the area was written (guard byte 0xA5 would remain otherwise
    // in a fresh picture only by chance; a second fill of 0x5A tells them apart).
    pixmap_test::TestPicture again(d, w, h);
    // Formats with fewer than three planes have a null Top for the rest, and those are skipped.
    for (int p = 0; p < 3; ++p)
      if (again.plane(p).Top())
        for (int y = 0; y < again.plane(p).Rows(); ++y) std::memset(again.plane(p).Row(y), 0x5A, again.plane(p).RowBytes());
    ASSERT_TRUE(PixmapBlit(again.pixmap(), src.pixmap()));
    for (int p = 0; p < 3; ++p)
      if (dst.plane(p).Top()) {
        // Both pictures got the same source but had different contents before, so a byte the blit
        // missed would differ between them.
        for (int y = 0; y < dst.plane(p).Rows(); ++y)
          EXPECT_EQ(std::memcmp(dst.plane(p).Row(y), again.plane(p).Row(y), dst.plane(p).RowBytes()), 0)
              << GetPixmapFormatInfo(d).name << " plane " << p << " row " << y;
      }
  }
}

}  // namespace
