// Reading a skin: the ".cjstyles" description and the colour scheme it lists (formats in
// skinkit/skin_manager.h).
#pragma once

#include "skinkit/skin_colors.h"

#include <optional>
#include <string_view>

namespace skinkit
{

// Null when either file is missing or garbled, or the scheme is not one the skin lists.
std::optional<XTPSkinFrameColors> LoadSkinFiles(std::wstring_view skinFile,
                                                std::wstring_view schemeName);

// "r,g,b" with each part a decimal 0..255 (blanks allowed around the parts).
std::optional<COLORREF> ParseColorText(std::string_view text);

} // namespace skinkit
