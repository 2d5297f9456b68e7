// The two 57 x 57 converter tables: the reference table and the one whose RGB
// cells are processor-specific. Both are constants of the library, so they are
// complete before any caller can reach them.
#pragma once

#include "converter_cells.h"

namespace pixmap {

struct ConverterEntry {
  ConverterCell cell = nullptr;
  bool generic = false;  // the pair goes to the generator-graph blitter
};

struct ConverterTable {
  ConverterEntry entries[kPixmapFormatCount * kPixmapFormatCount];
  const ConverterEntry& At(int32_t src, int32_t dst) const {
    return entries[src * kPixmapFormatCount + dst];
  }
};

const ConverterTable& GetReferenceConverterTable();
const ConverterTable& GetMmxConverterTable();
// The table the feature word chooses: the MMX table when its bit is set.
const ConverterTable& SelectConverterTable();

// The cell for pairs without a dedicated converter: the generator-graph
// blitter. False for a pair it has no route for.
bool GenericConverterCell(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h);

}  // namespace pixmap
