// Muxer lookup for fixtures.
#include "muxer_choice.h"

namespace test_media
{

const AVOutputFormat* FindMuxer(const std::string& name)
{
    // av_guess_format also matches on partial scores; a fixture wants that very muxer.
    const AVOutputFormat* format = av_guess_format(name.c_str(), nullptr, nullptr);
    return format && name == format->name ? format : nullptr;
}

const AVOutputFormat* ChooseMuxer(const MediaRecipe& recipe, const std::string& path,
                                  std::string& error)
{
    if (!recipe.container.empty())
    {
        const AVOutputFormat* format = FindMuxer(recipe.container);
        if (!format)
            error = "no muxer '" + recipe.container + "' in this FFmpeg build";
        return format;
    }
    const AVOutputFormat* format = av_guess_format(nullptr, path.c_str(), nullptr);
    if (!format)
        error = "no muxer for the extension of '" + path + "'";
    return format;
}

bool IsStillImageMuxer(const AVOutputFormat& format)
{
    const std::string name = format.name;
    return name == "image2" || name == "image2pipe";
}

bool ContainerRefuses(const AVOutputFormat& format, AVCodecID codec)
{
    // 1 means it can, a negative value that the muxer does not say.
    return avformat_query_codec(&format, codec, FF_COMPLIANCE_NORMAL) == 0;
}

} // namespace test_media
