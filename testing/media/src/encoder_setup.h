// Finds and opens the encoders a fixture asks for, checking the recipe against what each
// encoder supports so that a refusal comes back as a message instead of a library abort.
#pragma once

#include "ffmpeg_ptr.h"
#include "testing/media_recipe.h"

#include <string>

namespace test_media
{

// The encoder of this name, else the default encoder of the codec of this name; null
// when the library has neither.
const AVCodec* FindEncoder(const std::string& name);

struct OpenedEncoder
{
    CodecContextPtr context; // null on failure
    std::string error;
};

enum class HeaderPlacement
{
    InStream,
    Global
};

OpenedEncoder OpenVideoEncoder(const VideoRecipe& recipe, HeaderPlacement headers);
OpenedEncoder OpenAudioEncoder(const AudioRecipe& recipe, HeaderPlacement headers);
// A text subtitle encoder in milliseconds, given a plain ASS style header.
OpenedEncoder OpenSubtitleEncoder(const SubtitleRecipe& recipe, HeaderPlacement headers);

} // namespace test_media
