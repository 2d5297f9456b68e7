// Front door of the pixmap conversion library: the picture record, the format
// table, the blit entry, the processor-feature word and the library's errors.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// One picture. The caller owns every byte the pointers address; the record owns
// nothing. Rows are walked by adding the pitch, so a bottom-up picture has a
// negative pitch and `data` at its last row in memory; a pitch of 0 makes every
// row the same memory.
//
// Deliberate change from the original 32-bit layout of ten 32-bit fields: on
// 64 bits the pointers are native pointers while sizes and pitches stay signed
// 32-bit, in the same order; the compiler pads after `pitch2` and `pitch3`.
//
// Palette contract: for the Pal formats `palette` holds at least `paletteSize`
// entries of the format's row (2, 4, 16 or 256), each in the "XRGB8888" layout.
struct Pixmap {
  void* data = nullptr;
  const uint32_t* palette = nullptr;
  int32_t w = 0;
  int32_t h = 0;
  int32_t pitch = 0;
  int32_t format = 0;
  void* data2 = nullptr;
  int32_t pitch2 = 0;
  void* data3 = nullptr;
  int32_t pitch3 = 0;
};
static_assert(offsetof(Pixmap, data) == 0);
static_assert(offsetof(Pixmap, palette) == 8);
static_assert(offsetof(Pixmap, w) == 16);
static_assert(offsetof(Pixmap, h) == 20);
static_assert(offsetof(Pixmap, pitch) == 24);
static_assert(offsetof(Pixmap, format) == 28);
static_assert(offsetof(Pixmap, data2) == 32);
static_assert(offsetof(Pixmap, pitch2) == 40);
static_assert(offsetof(Pixmap, data3) == 48);
static_assert(offsetof(Pixmap, pitch3) == 56);
static_assert(sizeof(Pixmap) == 64);

// The 57 format codes; the comment gives each format's name in the table.
enum PixmapFormat : int32_t {
  kPixmapFormatNull = 0,          // "null"
  kPixmapFormatPal1 = 1,          // "Pal1"
  kPixmapFormatPal2 = 2,          // "Pal2"
  kPixmapFormatPal4 = 3,          // "Pal4"
  kPixmapFormatPal8 = 4,          // "Pal8"
  kPixmapFormatXRGB1555 = 5,      // "XRGB1555"
  kPixmapFormatRGB565 = 6,        // "RGB565"
  kPixmapFormatRGB888 = 7,        // "RGB888"
  kPixmapFormatXRGB8888 = 8,      // "XRGB8888"
  kPixmapFormatY8 = 9,            // "Y8"
  kPixmapFormatUYVY = 10,         // "UYVY"
  kPixmapFormatYUYV = 11,         // "YUYV"
  kPixmapFormatXVYU = 12,         // "XVYU"
  kPixmapFormatYUV444 = 13,       // "YUV444"
  kPixmapFormatYUV422 = 14,       // "YUV422"
  kPixmapFormatYUV420 = 15,       // "YUV420"
  kPixmapFormatYUV411 = 16,       // "YUV411"
  kPixmapFormatYUV410 = 17,       // "YUV410"
  kPixmapFormatYUV422C = 18,      // "YUV422C"
  kPixmapFormatYUV420C = 19,      // "YUV420C"
  kPixmapFormatYUV422_16F = 20,   // "YUV422_16F"
  kPixmapFormatV210 = 21,         // "v210"
  kPixmapFormatUYVY_709 = 22,     // "UYVY-709"
  kPixmapFormatNV12 = 23,         // "NV12"
  kPixmapFormatI8 = 24,           // "I8"
  kPixmapFormatYUYV_709 = 25,     // "YUYV-709"
  kPixmapFormatYUV444_709 = 26,
  kPixmapFormatYUV422_709 = 27,
  kPixmapFormatYUV420_709 = 28,
  kPixmapFormatYUV411_709 = 29,
  kPixmapFormatYUV410_709 = 30,
  kPixmapFormatUYVY_FR = 31,
  kPixmapFormatYUYV_FR = 32,
  kPixmapFormatYUV444_FR = 33,
  kPixmapFormatYUV422_FR = 34,
  kPixmapFormatYUV420_FR = 35,
  kPixmapFormatYUV411_FR = 36,
  kPixmapFormatYUV410_FR = 37,
  kPixmapFormatUYVY_709_FR = 38,
  kPixmapFormatYUYV_709_FR = 39,
  kPixmapFormatYUV444_709_FR = 40,
  kPixmapFormatYUV422_709_FR = 41,
  kPixmapFormatYUV420_709_FR = 42,
  kPixmapFormatYUV411_709_FR = 43,
  kPixmapFormatYUV410_709_FR = 44,
  kPixmapFormatYUV420i = 45,
  kPixmapFormatYUV420i_FR = 46,
  kPixmapFormatYUV420i_709 = 47,
  kPixmapFormatYUV420i_709_FR = 48,
  kPixmapFormatYUV420it = 49,
  kPixmapFormatYUV420it_FR = 50,
  kPixmapFormatYUV420it_709 = 51,
  kPixmapFormatYUV420it_709_FR = 52,
  kPixmapFormatYUV420ib = 53,
  kPixmapFormatYUV420ib_FR = 54,
  kPixmapFormatYUV420ib_709 = 55,
  kPixmapFormatYUV420ib_709_FR = 56,
};
inline constexpr int32_t kPixmapFormatCount = 57;

// One row of the format table.
struct PixmapFormatInfo {
  const char* name;
  uint8_t packed;        // main-plane sizes are counted in blocks of blockW pixels
  int32_t blockW;
  int32_t blockH;
  int32_t blockWShift;   // as stored: "v210" and "I8" do not match their blockW
  int32_t blockHShift;
  int32_t blockBytes;    // bytes per block, or per pixel when not packed
  int32_t extraPlanes;   // 0, 1 or 2 planes beside the main plane
  int32_t extraWShift;
  int32_t extraHShift;
  int32_t extraBytes;
  int32_t paletteSize;   // palette entries, 0 without a palette
};

// The row of `code`; codes outside 0-56 (also negative ones) give the "null" row.
const PixmapFormatInfo& GetPixmapFormatInfo(int32_t code);

// Copies the top-left area common to both pictures, converting between their
// formats. False for a pair the library cannot convert (nothing is written) and
// for format codes outside 0-56. Out of memory leaves as MyMemoryError.
bool PixmapBlit(const Pixmap& dst, const Pixmap& src);

// Bits of the processor-feature word.
struct CpuFeatureFlags {
  static constexpr uint32_t CpuidPresent = 0x001;
  static constexpr uint32_t FpuPresent = 0x002;
  static constexpr uint32_t Mmx = 0x004;
  static constexpr uint32_t IntegerSse = 0x008;
  static constexpr uint32_t Sse = 0x010;
  static constexpr uint32_t Sse2 = 0x020;
  static constexpr uint32_t Amd3DNow = 0x040;
  static constexpr uint32_t Amd3DNowExt = 0x080;
  static constexpr uint32_t Sse3 = 0x100;
  static constexpr uint32_t Ssse3 = 0x200;
  static constexpr uint32_t Sse41 = 0x400;
  static constexpr uint32_t Avx = 0x800;
  // CPUID leaf 7, EBX bit 5, with AVX usable: picks the widest vector forms.
  static constexpr uint32_t Avx2 = 0x1000;
};

// The word as the processor reports it (0 on processors other than x86-64).
uint32_t DetectCpuFeatures();
// Stores the word from which every processor-specific variant is chosen. Runs
// once at load with the detected word; tests pin it to compare variants.
void EnableCpuFeatures(uint32_t flags);
uint32_t GetCpuFeatures();
// (word >> 2) & 0x1F as computed at load: bit 0 MMX, 1 integer SSE, 2 SSE,
// 3 SSE2, 4 3DNow!. Read by the player front end.
int SimdFeatureBits();

// The library's error: an owned message text, or null.
class MyError {
 public:
  MyError() = default;
  MyError(const MyError& other);
  MyError& operator=(const MyError& other);
  ~MyError();

  void Format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void FormatList(const char* fmt, va_list args);
  const char* message() const { return m_message; }

 private:
  char* m_message = nullptr;
};

class MyMemoryError : public MyError {
 public:
  MyMemoryError();
};
