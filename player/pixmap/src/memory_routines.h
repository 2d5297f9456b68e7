// Copy, fill and swap routines for picture memory, number helpers and the
// library's allocation failure.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pixmap {

// Copies rows x rowBytes bytes between pictures whose rows are pitch bytes apart
// (pitches may be negative). Contiguous pictures, top-down or bottom-up, are
// copied in one piece starting at their lowest address.
void CopyRect(void* dst, ptrdiff_t dstPitch, const void* src, ptrdiff_t srcPitch, size_t rowBytes,
              size_t rows);
void FillRect8(void* dst, ptrdiff_t pitch, uint8_t value, size_t rowBytes, size_t rows);
void Fill8(uint8_t* dst, uint8_t value, size_t n);
void Fill32(uint32_t* dst, uint32_t value, size_t n);
void Fill128(void* dst, const void* value16, size_t n);
void SwapBlocks(void* a, void* b, size_t n);

// floor(x + 0.5): 2.5 gives 3, -2.5 gives -2.
int RoundToInt(double x);
uint16_t FloatToHalf(const float* x);
void HalfToFloat(uint16_t h, uint32_t* out);

// Aligned heap memory; failure raises MyMemoryError. AlignedFree accepts null.
void* AlignedAlloc(size_t bytes, size_t alignment);
void AlignedFree(void* p);

[[noreturn]] void ThrowOutOfMemory();

// Nothing to end: the library uses neither streaming stores nor MMX registers.
inline void EndSimdSection() {}

}  // namespace pixmap

namespace pixmap {

// A heap work buffer of the converters; failure raises MyMemoryError.
class ScratchBuffer {
 public:
  explicit ScratchBuffer(size_t bytes) : m_data(static_cast<uint8_t*>(AlignedAlloc(bytes, 16))) {}
  ~ScratchBuffer() { AlignedFree(m_data); }
  ScratchBuffer(const ScratchBuffer&) = delete;
  ScratchBuffer& operator=(const ScratchBuffer&) = delete;
  uint8_t* get() const { return m_data; }

 private:
  uint8_t* m_data;
};

}  // namespace pixmap
