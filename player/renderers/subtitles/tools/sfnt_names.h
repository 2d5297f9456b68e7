// The family name of an sfnt font (TrueType/OpenType) from its "name" table, and a copy of
// a font under another family name. Used by subtitle_read and its tests; every offset read
// is checked against the font's size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sfnt {

// Name ID 1, Windows (UTF-16BE) records first, else Macintosh Roman ones; empty when none.
std::wstring FamilyName(const std::vector<uint8_t>& font);
// The font with its family, full and PostScript names replaced by `family` (Windows
// records only); empty when the font has no readable name table.
std::vector<uint8_t> RenameFamily(const std::vector<uint8_t>& font, const std::wstring& family);

} // namespace sfnt
