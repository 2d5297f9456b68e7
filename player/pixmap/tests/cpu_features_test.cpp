/*
 * Compares the detected CPU feature word with the flags that Linux lists in /proc/cpuinfo, and
 * checks that the word can be replaced and restored. On processors other than x86-64 the word has
 * to be 0.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "pixmap/pixmap.h"

namespace {

std::set<std::string> CpuInfoFlags() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    // rfind with position 0 tests for a prefix only. The first matching line is returned, so the
    // flags are those of the first processor listed.
    if (line.rfind("flags", 0) != 0) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    std::set<std::string> flags;
    for (std::string w; words >> w;) flags.insert(w);
    return flags;
  }
  return {};
}

TEST(PixmapCpuFeatures, BitsAgreeWithTheKernelsView) {
  const uint32_t word = DetectCpuFeatures();
#if defined(__x86_64__)
  const auto flags = CpuInfoFlags();
  ASSERT_FALSE(flags.empty());
  using F = CpuFeatureFlags;
  const auto has = [&](const char* name) { return flags.count(name) != 0; };
  EXPECT_EQ((word & 3u), 3u);
  EXPECT_EQ(!!(word & F::Mmx), has("mmx"));
  EXPECT_EQ(!!(word & F::Sse), has("sse"));
  EXPECT_EQ(!!(word & F::IntegerSse), has("sse") || has("mmxext"));
  EXPECT_EQ(!!(word & F::Sse2), has("sse2"));
  EXPECT_EQ(!!(word & F::Sse3), has("pni"));
  EXPECT_EQ(!!(word & F::Ssse3), has("ssse3"));
  EXPECT_EQ(!!(word & F::Sse41), has("sse4_1"));
  // The kernel hides "avx" when it does not save the extended state.
  EXPECT_EQ(!!(word & F::Avx), has("avx"));
  EXPECT_EQ(!!(word & F::Amd3DNow), has("3dnow"));
  EXPECT_EQ(!!(word & F::Amd3DNowExt), has("3dnowext"));
  EXPECT_EQ(!!(word & F::Avx2), has("avx2") && has("avx"));
  // No bit above the low thirteen may be set.
  EXPECT_EQ(word & ~0x1FFFu, 0u);
#else
  EXPECT_EQ(word, 0u);
#endif
}

TEST(PixmapCpuFeatures, LoadTimeWordAndSimdBits) {
  // No other test of this binary runs first with the word changed: each one restores it.
  EXPECT_EQ(GetCpuFeatures(), DetectCpuFeatures());
  // The SIMD value is bits 2 to 6 of the word, moved down to bit 0.
  EXPECT_EQ(SimdFeatureBits(), static_cast<int>((DetectCpuFeatures() >> 2) & 0x1F));
  const uint32_t saved = GetCpuFeatures();
  EnableCpuFeatures(0x3F);
  EXPECT_EQ(GetCpuFeatures(), 0x3Fu);
  // The word is shared by the process, so it is put back for later tests.
  EnableCpuFeatures(saved);
}

}  // namespace
