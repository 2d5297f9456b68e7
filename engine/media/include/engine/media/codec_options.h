// Picking the codec options that apply to one stream, by stream specifier: "b:v" applies
// to video streams as "b", "b" without a specifier to every stream.
#pragma once

#include "engine/media/ffmpeg_ptr.h"

#include <map>
#include <string>

namespace media {

// `typeLetter` is 'v', 'a' or 's'. Keys whose specifier names another type are left out.
DictionaryPtr SelectCodecOptions(const std::map<std::string, std::string>& options, char typeLetter);

} // namespace media
