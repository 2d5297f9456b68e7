// Picks the muxer for a fixture and answers what it can hold.
#pragma once

#include "ffmpeg_ptr.h"
#include "testing/media_recipe.h"

#include <string>

namespace test_media
{

// The muxer of exactly this short name, or null.
const AVOutputFormat* FindMuxer(const std::string& name);
// The recipe's container by name, else the muxer for the path's extension; null (with a
// message in `error`) when there is none.
const AVOutputFormat* ChooseMuxer(const MediaRecipe& recipe, const std::string& path,
                                  std::string& error);
// Muxers that write one picture per file.
bool IsStillImageMuxer(const AVOutputFormat& format);
// True only when the muxer says outright that it cannot hold the codec.
bool ContainerRefuses(const AVOutputFormat& format, AVCodecID codec);

} // namespace test_media
