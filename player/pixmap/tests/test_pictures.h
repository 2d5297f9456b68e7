// Test pictures with guard bytes around every plane, and the fixture that runs
// a test once with the feature word pinned to 0 and once with the detected word.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "pixmap/pixmap.h"

namespace pixmap_test {

inline constexpr int kGuard = 32;
inline constexpr uint8_t kGuardByte = 0xA5;

// One plane: rows of rowBytes plus slack, guard bytes before and after.
class TestPlane {
 public:
  TestPlane() = default;
  TestPlane(int32_t rowBytes, int32_t rows, bool bottomUp, int32_t slack = 3);
  uint8_t* Top() { return m_bytes.empty() ? nullptr : m_top; }
  int32_t Pitch() const { return m_pitch; }
  uint8_t* Row(int32_t y) { return m_top + static_cast<ptrdiff_t>(m_pitch) * y; }
  int32_t RowBytes() const { return m_rowBytes; }
  int32_t Rows() const { return m_rows; }
  // True when nothing outside the first `rowBytes` x `rows` area changed.
  bool OutsideUnchanged(int32_t rowBytes, int32_t rows) const;
  void FillRandom(std::mt19937& rng);

 private:
  std::vector<uint8_t> m_bytes;
  std::vector<uint8_t> m_initial;
  uint8_t* m_top = nullptr;
  int32_t m_pitch = 0;
  int32_t m_rowBytes = 0;
  int32_t m_rows = 0;
  int32_t m_stride = 0;
};

// A picture of any format, its planes sized by the format table.
class TestPicture {
 public:
  TestPicture(int32_t format, int32_t w, int32_t h, bool bottomUp = false);
  Pixmap& pixmap() { return m_pixmap; }
  const Pixmap& pixmap() const { return m_pixmap; }
  TestPlane& plane(int i) { return m_planes[i]; }
  void FillRandom(std::mt19937& rng);
  // Every byte outside the w x h area of each plane is unchanged.
  bool OutsideUnchanged(int32_t w, int32_t h) const;

 private:
  Pixmap m_pixmap;
  TestPlane m_planes[3];
  std::vector<uint32_t> m_palette;
};

// Runs the test with the word pinned to 0 and to the detected word.
class PixmapVariants : public ::testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override {
    m_saved = GetCpuFeatures();
    EnableCpuFeatures(GetParam());
  }
  void TearDown() override { EnableCpuFeatures(m_saved); }

 private:
  uint32_t m_saved = 0;
};

std::string VariantName(const ::testing::TestParamInfo<uint32_t>& info);

// The words every variant-dependent test runs with: 0 (the reference paths),
// the detected word cut down to SSE2 and to SSE4.1 where the processor has
// more, and the detected word itself.
std::vector<uint32_t> VariantWords();

#define PIXMAP_VARIANTS(suite)                                                           \
  INSTANTIATE_TEST_SUITE_P(Words, suite, ::testing::ValuesIn(::pixmap_test::VariantWords()), \
                           ::pixmap_test::VariantName)

}  // namespace pixmap_test
