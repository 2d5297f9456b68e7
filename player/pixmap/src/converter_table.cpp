/*
 * Builds, at compile time, two lookup tables that map a source and a destination format code to a
 * conversion cell. A broad default is stored first and narrower groups are stored over it, so the
 * sequence of stores decides the result. The MMX table starts as a copy of the reference table and
 * swaps in vector cells on x86-64; on other targets both tables hold the same entries.
 * SelectConverterTable picks between them from the CPU feature word.
 */
#include "converter_table.h"

#include <initializer_list>

namespace pixmap {
namespace {

using Codes = std::initializer_list<int32_t>;

constexpr void Set(ConverterTable& t, Codes sources, Codes destinations, ConverterCell cell,
                   bool generic = false) {
  for (int32_t s : sources)
    for (int32_t d : destinations)
      if (s != d) t.entries[s * kPixmapFormatCount + d] = ConverterEntry{cell, generic};
}

constexpr void SetRange(ConverterTable& t, int32_t s0, int32_t s1, int32_t d0, int32_t d1,
                        ConverterCell cell, bool generic = false) {
  for (int32_t s = s0; s <= s1; ++s)
    for (int32_t d = d0; d <= d1; ++d)
      if (s != d) t.entries[s * kPixmapFormatCount + d] = ConverterEntry{cell, generic};
}

constexpr Codes kRgb = {5, 6, 7, 8};
constexpr Codes kRgbAndPacked = {5, 6, 7, 8, 10, 11};
constexpr Codes kPlanar = {13, 14, 15, 16, 17, 18, 19};
constexpr Codes kPlanarAndGrey = {13, 14, 15, 16, 17, 9, 18, 19};

// The build order of the original: later stores replace earlier ones.
constexpr ConverterTable BuildReferenceTable() {
  ConverterTable t{};
  // Marks pairs as generic before any dedicated cell is stored, with a null cell, so a caller has
  // to test the flag before calling the cell. Source 0, destinations 0 to 4 and same-format pairs
  // are not touched and stay null and non-generic.
  SetRange(t, 1, 56, 5, 56, nullptr, true);
  SetRange(t, 1, 4, 5, 9, PaletteCell);
  for (int32_t s : kRgb)
    for (int32_t d : kRgb)
      if (s != d) t.entries[s * kPixmapFormatCount + d] = ConverterEntry{RgbReferenceCell(s, d)};
  Set(t, kRgb, {9}, RgbToY8Cell);
  Set(t, kRgb, {12}, RgbToXVYUCell);
  Set(t, {9}, kRgb, Y8ToRgbCell);
  Set(t, {9}, {10, 11}, Y8ToPackedCell);
  Set(t, {10, 11}, kRgb, PackedToRgbCell);
  Set(t, {10, 11}, {9}, PackedToY8Cell);
  Set(t, {10, 11}, {10, 11}, PackedSwapCell);
  Set(t, {12}, {10, 11}, XVYUToPackedCell);
  Set(t, kPlanar, {5, 6, 7, 8, 10, 11}, PlanarToRgbCell);
  Set(t, kRgbAndPacked, kPlanar, RgbToPlanarCell);
  Set(t, kPlanarAndGrey, kPlanarAndGrey, PlanarToPlanarCell);
  return t;
}

// The MMX table: the reference table with eight RGB cells replaced by their
// processor-specific forms ("RGB888" to 5 and 6 stay reference).
constexpr ConverterTable BuildMmxTable() {
  ConverterTable t = BuildReferenceTable();
#if defined(__x86_64__)
  const struct {
    int32_t src, dst;
    ConverterCell cell;
  } vectorCells[] = {
      {5, 6, XRGB1555ToRGB565Cell_MMX},   {5, 8, XRGB1555ToXRGB8888Cell_MMX},
      {6, 5, RGB565ToXRGB1555Cell_MMX},   {6, 8, RGB565ToXRGB8888Cell_MMX},
      {7, 8, RGB888ToXRGB8888Cell_MMX},   {8, 5, XRGB8888ToXRGB1555Cell_MMX},
      {8, 6, XRGB8888ToRGB565Cell_MMX},   {8, 7, XRGB8888ToRGB888Cell_MMX},
  };
  // The entry index is source times 57 plus destination, so 5 to 6 lands at 5 * 57 + 6 = 291.
  // Leaving out the second initialiser keeps generic false.
  for (const auto& v : vectorCells) t.entries[v.src * kPixmapFormatCount + v.dst] = ConverterEntry{v.cell};
#endif
  return t;
}

constexpr ConverterTable kReferenceTable = BuildReferenceTable();
constexpr ConverterTable kMmxTable = BuildMmxTable();

}  // namespace

const ConverterTable& GetReferenceConverterTable() { return kReferenceTable; }

const ConverterTable& GetMmxConverterTable() { return kMmxTable; }

const ConverterTable& SelectConverterTable() {
  return (GetCpuFeatures() & CpuFeatureFlags::Mmx) ? GetMmxConverterTable()
                                                   : GetReferenceConverterTable();
}

}  // namespace pixmap
