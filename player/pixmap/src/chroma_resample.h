// Conversion of one chroma plane between the subsamplings of two planar formats.
#pragma once

#include <cstdint>

namespace pixmap {

// Source and destination sitings follow the formats; the "C" formats are
// treated as co-sited, so "YUV422C" to "YUV422" copies the plane.
void ResampleChromaPlane(uint8_t* dstData, int32_t dstPitch, int32_t dstFormat,
                         const uint8_t* srcData, int32_t srcPitch, int32_t srcFormat,
                         int32_t width, int32_t height);

// A ring of the last `window` rows whose pointers are stored twice, so that the
// window ending at any index is contiguous, oldest row first.
class RowRing {
 public:
  explicit RowRing(int32_t window) : m_window(window) {}
  int32_t Slot(int32_t index) const { return ((index % m_window) + m_window) % m_window; }
  void Put(int32_t index, const uint8_t* row) {
    const int32_t slot = Slot(index);
    m_rows[slot] = m_rows[slot + m_window] = row;
  }
  const uint8_t* At(int32_t index) const { return m_rows[Slot(index)]; }
  // The window whose newest row is `index`.
  const uint8_t* const* WindowEndingAt(int32_t index) const { return &m_rows[Slot(index + 1)]; }

 private:
  int32_t m_window;
  const uint8_t* m_rows[16] = {};
};

}  // namespace pixmap
