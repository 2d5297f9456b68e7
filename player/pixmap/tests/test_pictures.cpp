/*
 * Builds pictures whose planes sit inside larger guarded buffers, so that a test can detect writes
 * outside the area it allowed. Each plane keeps a snapshot of its bytes, taken at construction and
 * again after a random fill, and the later check compares the buffer with it while leaving out the
 * permitted rows. The remaining functions choose and name the CPU feature words for the
 * parameterised tests.
 */
#include "test_pictures.h"

#include <algorithm>
#include <cstring>

#include "plane_sizes.h"

namespace pixmap_test {

TestPlane::TestPlane(int32_t rowBytes, int32_t rows, bool bottomUp, int32_t slack)
    : m_rowBytes(rowBytes), m_rows(rows) {
  m_stride = rowBytes + slack;
  // Room for at least one row keeps the top pointer inside the buffer when rows is 0. For 10 row
  // bytes, slack 3 and 4 rows this is 13 * 4 + 64 = 116 bytes.
  m_bytes.assign(static_cast<size_t>(m_stride) * std::max(rows, 1) + 2 * kGuard, kGuardByte);
  uint8_t* first = m_bytes.data() + kGuard;
  if (bottomUp) {
    // The top row lies last in memory and the pitch is negative: with stride 13 and 4 rows it
    // starts 39 bytes after the first.
    m_top = first + static_cast<ptrdiff_t>(m_stride) * (std::max(rows, 1) - 1);
    m_pitch = -m_stride;
  } else {
    m_top = first;
    m_pitch = m_stride;
  }
  m_initial = m_bytes;
}

void TestPlane::FillRandom(std::mt19937& rng) {
  for (int32_t y = 0; y < m_rows; ++y)
    for (int32_t x = 0; x < m_rowBytes; ++x) Row(y)[x] = static_cast<uint8_t>(rng());
  // The random content becomes the new baseline; otherwise the fill itself would count as a
  // change.
  m_initial = m_bytes;
}

bool TestPlane::OutsideUnchanged(int32_t rowBytes, int32_t rows) const {
  std::vector<uint8_t> expected = m_bytes;
  // Restore the allowed area from the current bytes, everything else from the start.
  std::vector<uint8_t> merged = m_initial;
  // An offset, unlike m_top itself, applies to both copies, which have the same size.
  const auto base = static_cast<ptrdiff_t>(m_top - m_bytes.data());
  for (int32_t y = 0; y < rows; ++y) {
    const ptrdiff_t offset = base + static_cast<ptrdiff_t>(m_pitch) * y;
    std::memcpy(merged.data() + offset, expected.data() + offset, static_cast<size_t>(rowBytes));
  }
  return merged == expected;
}

TestPicture::TestPicture(int32_t format, int32_t w, int32_t h, bool bottomUp) {
  const PixmapFormatInfo& info = GetPixmapFormatInfo(format);
  const pixmap::PlaneSizes sizes = pixmap::GetPlaneSizes(info, w, h);
  // Move assignment hands over the vector's buffer, so the plane's raw top pointer stays valid.
  m_planes[0] = TestPlane(sizes.main.rowBytes, sizes.main.rows, bottomUp);
  m_pixmap.format = format;
  m_pixmap.w = w;
  m_pixmap.h = h;
  m_pixmap.data = m_planes[0].Top();
  m_pixmap.pitch = m_planes[0].Pitch();
  for (int i = 1; i <= info.extraPlanes; ++i)
    m_planes[i] = TestPlane(sizes.extra.rowBytes, sizes.extra.rows, bottomUp, 5);
  if (info.extraPlanes >= 1) {
    m_pixmap.data2 = m_planes[1].Top();
    m_pixmap.pitch2 = m_planes[1].Pitch();
  }
  if (info.extraPlanes >= 2) {
    m_pixmap.data3 = m_planes[2].Top();
    m_pixmap.pitch3 = m_planes[2].Pitch();
  }
  if (info.paletteSize) {
    m_palette.resize(static_cast<size_t>(info.paletteSize));
    m_pixmap.palette = m_palette.data();
  }
}

void TestPicture::FillRandom(std::mt19937& rng) {
  for (auto& plane : m_planes)
    if (plane.Top()) plane.FillRandom(rng);
  for (auto& entry : m_palette) entry = static_cast<uint32_t>(rng()) & 0x00FFFFFFu;
}

bool TestPicture::OutsideUnchanged(int32_t w, int32_t h) const {
  const PixmapFormatInfo& info = GetPixmapFormatInfo(m_pixmap.format);
  const pixmap::PlaneSizes sizes = pixmap::GetPlaneSizes(info, w, h);
  if (!m_planes[0].OutsideUnchanged(sizes.main.rowBytes, sizes.main.rows)) return false;
  for (int i = 1; i <= info.extraPlanes; ++i)
    if (!m_planes[i].OutsideUnchanged(sizes.extra.rowBytes, sizes.extra.rows)) return false;
  return true;
}

namespace {

constexpr uint32_t kUpToSse2 = CpuFeatureFlags::CpuidPresent | CpuFeatureFlags::FpuPresent |
                               CpuFeatureFlags::Mmx | CpuFeatureFlags::IntegerSse |
                               CpuFeatureFlags::Sse | CpuFeatureFlags::Sse2;
constexpr uint32_t kUpToSse41 =
    kUpToSse2 | CpuFeatureFlags::Sse3 | CpuFeatureFlags::Ssse3 | CpuFeatureFlags::Sse41;

}  // namespace

std::vector<uint32_t> VariantWords() {
  const uint32_t detected = DetectCpuFeatures();
  std::vector<uint32_t> words{0u};
  // Cuts that add nothing are dropped: if detection ends at SSE2, all three words are equal and
  // only one joins the 0.
  for (const uint32_t w : {detected & kUpToSse2, detected & kUpToSse41, detected})
    if (w != words.back() && (w & CpuFeatureFlags::Mmx)) words.push_back(w);
  if (words.back() != detected) words.push_back(detected);
  return words;
}

std::string VariantName(const ::testing::TestParamInfo<uint32_t>& info) {
  const uint32_t detected = DetectCpuFeatures();
  // The order matters because a cut can equal the detected word, which is then named "Detected".
  if (info.param == 0) return "Reference";
  if (info.param == detected) return "Detected";
  if (info.param == (detected & kUpToSse2)) return "Sse2";
  return "Sse41";
}

}  // namespace pixmap_test
