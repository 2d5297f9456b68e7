// Integer BT.601 studio-range arithmetic between RGB and YCbCr, by tables that
// are constants of the library (computed by the compiler, so ready at load).
#pragma once

#include <array>
#include <cstdint>

namespace pixmap {

struct YCbCrTables {
  static constexpr int kClampBias = 277;  // sums -277..534 index the clamp tables
  static constexpr int kClampSize = 812;
  int16_t lumaTerm[256];
  int16_t crRedTerm[256];
  int16_t cbBlueTerm[256];
  int16_t crGreenTerm[256];
  int16_t cbGreenTerm[256];
  uint8_t clamp8[kClampSize];
  uint16_t clamp15[kClampSize];
  uint16_t clamp16[kClampSize];
};

constexpr int16_t Term(int64_t factor, int s, int centre) {
  // Arithmetic shift of a signed product: floor division by 65536.
  const int64_t v = factor * (s - centre) + 32768;
  return static_cast<int16_t>(v >= 0 ? v / 65536 : -((-v + 65535) / 65536));
}

constexpr YCbCrTables MakeYCbCrTables() {
  YCbCrTables t{};
  for (int s = 0; s < 256; ++s) {
    t.lumaTerm[s] = Term(76309, s, 16);
    t.crRedTerm[s] = Term(104597, s, 128);
    t.cbBlueTerm[s] = Term(132201, s, 128);
    t.crGreenTerm[s] = Term(-53279, s, 128);
    t.cbGreenTerm[s] = Term(-25674, s, 128);
  }
  for (int i = 0; i < YCbCrTables::kClampSize; ++i) {
    const int v = i - YCbCrTables::kClampBias;
    if (v < 0) {
      t.clamp8[i] = 0;
      t.clamp15[i] = 0;
      t.clamp16[i] = 0;
    } else if (v > 255) {
      t.clamp8[i] = 255;
      t.clamp15[i] = 0xFFFF;
      t.clamp16[i] = 0xFFFF;
    } else {
      t.clamp8[i] = static_cast<uint8_t>(v);
      t.clamp15[i] = static_cast<uint16_t>((v >> 3) * 0x421);
      t.clamp16[i] = static_cast<uint16_t>((v >> 3) * 0x801 + ((v >> 2) << 5));
    }
  }
  return t;
}

inline constexpr YCbCrTables kYCbCr = MakeYCbCrTables();

inline uint8_t Clamp8(int v) { return kYCbCr.clamp8[v + YCbCrTables::kClampBias]; }
inline uint16_t Clamp15(int v) { return kYCbCr.clamp15[v + YCbCrTables::kClampBias]; }
inline uint16_t Clamp16(int v) { return kYCbCr.clamp16[v + YCbCrTables::kClampBias]; }

// The chroma terms of one pixel: red, green (sum of both) and blue.
struct ChromaTerms {
  int red;
  int green;
  int blue;
};

inline ChromaTerms TermsOf(uint8_t cb, uint8_t cr) {
  return {kYCbCr.crRedTerm[cr], kYCbCr.cbGreenTerm[cb] + kYCbCr.crGreenTerm[cr],
          kYCbCr.cbBlueTerm[cb]};
}

// Mean of two chroma positions, taken of the terms (arithmetic shift).
inline ChromaTerms MeanTerms(const ChromaTerms& a, const ChromaTerms& b) {
  return {(a.red + b.red + 1) >> 1, (a.green + b.green + 1) >> 1, (a.blue + b.blue + 1) >> 1};
}

// Pixel writers of the table arithmetic.
inline void StoreXRGB8888(uint8_t* p, int y, const ChromaTerms& t) {
  p[0] = Clamp8(y + t.blue);
  p[1] = Clamp8(y + t.green);
  p[2] = Clamp8(y + t.red);
  p[3] = 0;
}
inline void StoreRGB888(uint8_t* p, int y, const ChromaTerms& t) {
  p[0] = Clamp8(y + t.blue);
  p[1] = Clamp8(y + t.green);
  p[2] = Clamp8(y + t.red);
}
inline void StoreRGB16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreXRGB1555(uint8_t* p, int y, const ChromaTerms& t) {
  StoreRGB16(p, static_cast<uint16_t>((Clamp15(y + t.red) & 0x7C00) |
                                      (Clamp15(y + t.green) & 0x03E0) |
                                      (Clamp15(y + t.blue) & 0x001F)));
}
inline void StoreRGB565(uint8_t* p, int y, const ChromaTerms& t) {
  StoreRGB16(p, static_cast<uint16_t>((Clamp16(y + t.red) & 0xF800) |
                                      (Clamp16(y + t.green) & 0x07E0) |
                                      (Clamp16(y + t.blue) & 0x001F)));
}

// RGB -> YCbCr, 32-bit arithmetic; the chroma wraps and shifts logically.
struct YCbCr {
  uint8_t y;
  uint8_t cb;
  uint8_t cr;
};

inline YCbCr RgbToYCbCrScaled(uint32_t t, uint32_t redProduct, uint32_t blueProduct) {
  return {static_cast<uint8_t>((t + 67584u) >> 12),
          static_cast<uint8_t>((blueProduct - 2363u * t - 0x7F800000u) >> 24),
          static_cast<uint8_t>((redProduct - 2987u * t - 0x7F800000u) >> 24)};
}
inline YCbCr RgbToYCbCr(uint32_t r, uint32_t g, uint32_t b) {
  return RgbToYCbCrScaled(1052u * r + 2065u * g + 401u * b, 10507932u * r, 8312025u * b);
}
inline YCbCr Rgb1555ToYCbCr(uint32_t p) {
  const uint32_t r = (p >> 10) & 31, g = (p >> 5) & 31, b = p & 31;
  return RgbToYCbCrScaled(8652u * r + 16986u * g + 3299u * b, 86436217u * r, 68373108u * b);
}
inline YCbCr Rgb565ToYCbCr(uint32_t p) {
  const uint32_t r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
  return RgbToYCbCrScaled(8652u * r + 8358u * g + 3299u * b, 86436217u * r, 68373108u * b);
}

// One pixel of an RGB format (codes 5-8) as YCbCr.
inline YCbCr RgbPixelToYCbCr(int32_t format, const uint8_t* p) {
  switch (format) {
    case 5: return Rgb1555ToYCbCr(p[0] | (p[1] << 8));
    case 6: return Rgb565ToYCbCr(p[0] | (p[1] << 8));
    default: return RgbToYCbCr(p[2], p[1], p[0]);
  }
}

}  // namespace pixmap
