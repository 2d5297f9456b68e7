// Error texts for FFmpeg result codes.
#include "ffmpeg_ptr.h"

namespace test_media
{

std::string AvErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return text;
}

} // namespace test_media
