// The format table: one read-only row per format code.
#include "pixmap/pixmap.h"

namespace {

// Fills the positional fields of one row. The literal 1 after blockW and the literal 0 after
// blockWShift are the same for every format, so a format whose blocks span several rows could not
// be described without widening this helper.
constexpr PixmapFormatInfo Row(const char* name, bool packed, int32_t blockW, int32_t blockWShift,
                               int32_t blockBytes, int32_t extraPlanes, int32_t extraWShift,
                               int32_t extraHShift, int32_t extraBytes, int32_t paletteSize) {
  return PixmapFormatInfo{name, static_cast<uint8_t>(packed ? 1 : 0), blockW, 1, blockWShift, 0,
                          blockBytes, extraPlanes, extraWShift, extraHShift, extraBytes,
                          paletteSize};
}

// The position of a row is its format code, so rows must not be reordered or inserted in the
// middle: the converter tables address formats by the same numbers. A missing row at the end would
// still compile and leave a zeroed entry. As an example of reading a row, YUV420 (code 15) has one
// byte per main sample and two extra planes with both shifts 1, so a 640 x 480 picture has
// 640-byte main rows and extra planes of 320 bytes by 240 rows.
constexpr PixmapFormatInfo kFormatTable[kPixmapFormatCount] = {
    Row("null", false, 1, 0, 0, 0, 0, 0, 0, 0),
    Row("Pal1", true, 8, 3, 1, 0, 0, 0, 0, 2),
    Row("Pal2", true, 4, 2, 1, 0, 0, 0, 0, 4),
    Row("Pal4", true, 2, 1, 1, 0, 0, 0, 0, 16),
    Row("Pal8", false, 1, 0, 1, 0, 0, 0, 0, 256),
    Row("XRGB1555", false, 1, 0, 2, 0, 0, 0, 0, 0),
    Row("RGB565", false, 1, 0, 2, 0, 0, 0, 0, 0),
    Row("RGB888", false, 1, 0, 3, 0, 0, 0, 0, 0),
    Row("XRGB8888", false, 1, 0, 4, 0, 0, 0, 0, 0),
    Row("Y8", false, 1, 0, 1, 0, 0, 0, 0, 0),
    Row("UYVY", true, 2, 1, 4, 0, 0, 0, 0, 0),
    Row("YUYV", true, 2, 1, 4, 0, 0, 0, 0, 0),
    Row("XVYU", false, 1, 0, 4, 0, 0, 0, 0, 0),
    Row("YUV444", false, 1, 0, 1, 2, 0, 0, 1, 0),
    Row("YUV422", false, 1, 0, 1, 2, 1, 0, 1, 0),
    Row("YUV420", false, 1, 0, 1, 2, 1, 1, 1, 0),
    Row("YUV411", false, 1, 0, 1, 2, 2, 0, 1, 0),
    Row("YUV410", false, 1, 0, 1, 2, 2, 2, 1, 0),
    Row("YUV422C", false, 1, 0, 1, 2, 1, 0, 1, 0),
    Row("YUV420C", false, 1, 0, 1, 2, 1, 1, 1, 0),
    Row("YUV422_16F", false, 1, 0, 2, 2, 1, 0, 2, 0),
    Row("v210", true, 24, 2, 64, 0, 0, 0, 1, 0),
    Row("UYVY-709", true, 2, 1, 4, 0, 0, 0, 0, 0),
    Row("NV12", false, 1, 0, 1, 1, 1, 1, 2, 0),
    Row("I8", false, 1, 1, 1, 0, 0, 0, 0, 0),
    Row("YUYV-709", true, 2, 1, 4, 0, 0, 0, 0, 0),
    Row("YUV444-709", false, 1, 0, 1, 2, 0, 0, 1, 0),
    Row("YUV422-709", false, 1, 0, 1, 2, 1, 0, 1, 0),
    Row("YUV420-709", false, 1, 0, 1, 2, 1, 1, 1, 0),
    Row("YUV411-709", false, 1, 0, 1, 2, 2, 0, 1, 0),
    Row("YUV410-709", false, 1, 0, 1, 2, 2, 2, 1, 0),
    Row("UYVY-FR", true, 2, 1, 4, 0, 0, 0, 0, 0),
    Row("YUYV-FR", true, 2, 1, 4, 0, 0, 0, 0, 0),
    Row("YUV444-FR", false, 1, 0, 1, 2, 0, 0, 1, 0),
    Row("YUV422-FR", false, 1, 0, 1, 2, 1, 0, 1, 0),
    Row("YUV420-FR", false, 1, 0, 1, 2, 1, 1, 1, 0),
    Row("YUV411-FR", false, 1, 0, 1, 2, 2, 0, 1, 0),
    Row("YUV410-FR", false, 1, 0, 1, 2, 2, 2, 1, 0),
    Row("UYVY-709-FR", true, 2, 1, 4, 0, 0, 0, 0, 0),
    Row("YUYV-709-FR", true, 2, 1, 4, 0, 0, 0, 0, 0),
    Row("YUV444-709-FR", false, 1, 0, 1, 2, 0, 0, 1, 0),
    Row("YUV422-709-FR", false, 1, 0, 1, 2, 1, 0, 1, 0),
    Row("YUV420-709-FR", false, 1, 0, 1, 2, 1, 1, 1, 0),
    Row("YUV411-709-FR", false, 1, 0, 1, 2, 2, 0, 1, 0),
    Row("YUV410-709-FR", false, 1, 0, 1, 2, 2, 2, 1, 0),
    Row("YUV420i", false, 1, 0, 1, 2, 1, 1, 1, 0),
    Row("YUV420i-FR", false, 1, 0, 1, 2, 1, 1, 1, 0),
    Row("YUV420i-709", false, 1, 0, 1, 2, 1, 1, 1, 0),
    Row("YUV420i-709-FR", false, 1, 0, 1, 2, 1, 1, 1, 0),
    Row("YUV420it", false, 1, 0, 1, 2, 1, 1, 1, 0),
    Row("YUV420it-FR", false, 1, 0, 1, 2, 1, 1, 1, 0),
    Row("YUV420it-709", false, 1, 0, 1, 2, 1, 1, 1, 0),
    Row("YUV420it-709-FR", false, 1, 0, 1, 2, 1, 1, 1, 0),
    Row("YUV420ib", false, 1, 0, 1, 2, 1, 1, 1, 0),
    Row("YUV420ib-FR", false, 1, 0, 1, 2, 1, 1, 1, 0),
    Row("YUV420ib-709", false, 1, 0, 1, 2, 1, 1, 1, 0),
    Row("YUV420ib-709-FR", false, 1, 0, 1, 2, 1, 1, 1, 0),
};

}  // namespace

const PixmapFormatInfo& GetPixmapFormatInfo(int32_t code) {
  // The unsigned cast folds the negative check into the upper bound check: -1 becomes 4294967295,
  // which is not below the format count.
  const auto index = static_cast<uint32_t>(code);
  // A code outside the table yields row 0, whose block bytes and extra planes are 0, so callers
  // get a valid reference and compute plane sizes of zero bytes. The reference points into
  // constant storage and does not expire.
  return kFormatTable[index < static_cast<uint32_t>(kPixmapFormatCount) ? index : 0];
}
