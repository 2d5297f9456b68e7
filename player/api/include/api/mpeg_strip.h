// The MPEG pack and PES header stripper of the audio decoder's input, and the colour-name
// table of the text-subtitle code.
#pragma once

#include "com/guid.h"

#include <cstdint>
#include <map>
#include <string>

#pragma GCC visibility push(default)

// Moves `data` past pack, system and PES headers and shortens `length`, by the pin's
// connection type. Every read is checked against the remaining length.
void StripMpegPackHeaders(const uint8_t*& data, long& length, const GUID& majortype, const GUID& subtype);

// Colour names to 0xRRGGBB, looked up by exact name.
const std::map<std::wstring, uint32_t>& ColourNameMap();

#pragma GCC visibility pop
