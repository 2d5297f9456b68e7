// Writes a fixture file through the FFmpeg libraries.
#pragma once

#include "testing/media_recipe.h"

#include <string>
#include <vector>

namespace test_media
{

// Writes `recipe` to `path`. Fails with a clear message (never a crash) when the container,
// an encoder, or a size, rate or format that the encoder refuses is asked for; a partial
// file may then remain at `path`.
[[nodiscard]] WriteResult WriteMedia(const std::string& path, const MediaRecipe& recipe);

// True when the library has an encoder of this name (or a default encoder for this codec
// name).
bool HasEncoder(const std::string& name);
// True when the library has a muxer of this short name.
bool HasMuxer(const std::string& name);

} // namespace test_media
