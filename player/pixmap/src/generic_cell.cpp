// Seam for the generator-graph blitter: it will create a blitter for the pair,
// run it over the area and destroy it. Without it the pair is not converted.
#include "converter_table.h"

namespace pixmap {

bool GenericConverterCell(const Pixmap&, const Pixmap&, int32_t, int32_t) { return false; }

}  // namespace pixmap
