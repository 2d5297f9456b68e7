// Every pair that reaches the generator-graph blitter converts and writes
// exactly the common area of the two pictures, with guard bytes around every
// plane, for both processor words.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include "blitter_builder.h"
#include "test_pictures.h"

namespace {

using pixmap_test::TestPicture;

// Sweeps source formats 1 to 56 against destination formats 5 to 56 and checks that a blitter
// exists, that it stays inside the common area and that its fast loops agree with the interleaved
// ones. The sweeps work on random pictures from fixed seeds, or on bare descriptors when no pixels
// are needed. A death test runs apart from them in a child process and covers the lack of memory.
struct Sizes {
  int sw, sh, dw, dh;
};

// The pairs cover a single pixel, a smaller and a larger destination, equal odd and even sizes,
// and one where width grows while height shrinks.
constexpr Sizes kSizes[] = {
    {1, 1, 1, 1}, {9, 7, 5, 3}, {4, 3, 9, 7}, {7, 5, 7, 5}, {2, 6, 3, 2}, {8, 4, 8, 4},
};

class PixmapGraphPairs : public pixmap_test::PixmapVariants {};

TEST_P(PixmapGraphPairs, EveryPairWritesExactlyTheCommonArea) {
  std::mt19937 rng(7);
  for (int s = 1; s <= 56; ++s)
    for (int d = 5; d <= 56; ++d) {
      if (s == d) continue;
      for (const Sizes& z : kSizes) {
        TestPicture src(s, z.sw, z.sh, (s + d) % 2 == 1);
        TestPicture dst(d, z.dw, z.dh, (s + z.dw) % 3 == 0);
        src.FillRandom(rng);
        // Random contents in the destination make a stray write outside the common area visible.
        dst.FillRandom(rng);
        SCOPED_TRACE(testing::Message() << GetPixmapFormatInfo(s).name << " -> "
                                        << GetPixmapFormatInfo(d).name << " " << z.sw << "x"
                                        << z.sh << " -> " << z.dw << "x" << z.dh);
        ASSERT_TRUE(PixmapBlit(dst.pixmap(), src.pixmap()));
        // The common area is the smaller of each dimension: 9x7 into 5x3 may change 5x3 pixels,
        // 2x6 into 3x2 just 2x2.
        ASSERT_TRUE(dst.OutsideUnchanged(std::min(z.sw, z.dw), std::min(z.sh, z.dh)));
        // An empty area of 0 by 0 means that no byte of the source may have changed.
        ASSERT_TRUE(src.OutsideUnchanged(0, 0));
      }
    }
}

TEST_P(PixmapGraphPairs, EveryPairHasARoute) {
  for (int s = 1; s <= 56; ++s)
    for (int d = 5; d <= 56; ++d) {
      // Format and size are enough to choose a route; no pixel memory is attached because Blit is
      // not called.
      Pixmap src, dst;
      src.format = s;
      dst.format = d;
      src.w = dst.w = 6;
      src.h = dst.h = 4;
      std::unique_ptr<pixmap::IOrvPixmapBlitter> b(pixmap::CreatePixmapBlitter(dst, src));
      EXPECT_NE(b, nullptr) << s << " -> " << d;
    }
}

// The loop the routing flags choose gives the bytes of the interleaved loops,
// which keep every output in step.
TEST_P(PixmapGraphPairs, ChosenLoopsGiveTheInterleavedBytes) {
  std::mt19937 rng(8);
  for (int s = 1; s <= 56; ++s)
    for (int d = 5; d <= 56; ++d) {
      if (s == d) continue;
      TestPicture src(s, 9, 7);
      src.FillRandom(rng);
      TestPicture chosen(d, 9, 7), interleaved(d, 9, 7);
      std::unique_ptr<pixmap::IOrvPixmapBlitter> a(pixmap::CreatePixmapBlitter(chosen.pixmap(), src.pixmap()));
      std::unique_ptr<pixmap::IOrvPixmapBlitter> b(pixmap::CreatePixmapBlitter(interleaved.pixmap(), src.pixmap()));
      // An unchecked cast: it holds only as long as each pair of different formats is given a
      // graph blitter.
      auto* graph = static_cast<pixmap::OrvPixmapGraphBlitter*>(b.get());
      // Has to happen before Blit, since these flags choose the loop.
      graph->outputsIndependent = graph->outputsZeroShareWindow = false;
      a->Blit(chosen.pixmap(), src.pixmap());
      b->Blit(interleaved.pixmap(), src.pixmap());
      for (int p = 0; p <= GetPixmapFormatInfo(d).extraPlanes; ++p)
        for (int y = 0; y < chosen.plane(p).Rows(); ++y)
          ASSERT_EQ(std::memcmp(chosen.plane(p).Row(y), interleaved.plane(p).Row(y), chosen.plane(p).RowBytes()), 0)
              << GetPixmapFormatInfo(s).name << " -> " << GetPixmapFormatInfo(d).name << " plane " << p << " row " << y;
    }
}

PIXMAP_VARIANTS(PixmapGraphPairs);

#if !defined(__SANITIZE_ADDRESS__)
// Row windows that cannot be had leave the generic cell as MyMemoryError.
void GraphUnderAddressLimit() {
  // 512 MiB of address space, set in the death test's child so that the other tests keep theirs.
  const rlimit limit{512u << 20, 512u << 20};
  setrlimit(RLIMIT_AS, &limit);
  uint8_t pixel[4] = {};
  // A row of 1 << 28 pixels takes 1 GiB at four bytes each, above the limit. One real pixel is
  // enough backing because the allocation should fail before pixels are read.
  const Pixmap src{pixel, nullptr, 1 << 28, 1, 0, kPixmapFormatNV12, pixel, 0, nullptr, 0};
  const Pixmap dst{pixel, nullptr, 1 << 28, 1, 0, kPixmapFormatXRGB8888};
  try {
    PixmapBlit(dst, src);
  } catch (const MyMemoryError& e) {
    // Exit code 3 means the expected message, 4 another message, and 0 below that nothing was
    // thrown.
    std::exit(std::strcmp(e.message(), "Out of memory") == 0 ? 3 : 4);
  }
  std::exit(0);
}

TEST(PixmapGraphPairsDeathTest, OutOfMemoryLeavesTheGenericCell) {
  EXPECT_EXIT(GraphUnderAddressLimit(), ::testing::ExitedWithCode(3), "");
}
#endif

}  // namespace
