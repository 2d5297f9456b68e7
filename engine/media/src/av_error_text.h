// The library's text for an error code, for log lines.
#pragma once

extern "C" {
#include <libavutil/error.h>
}

#include <string>

namespace media {

inline std::string ErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

} // namespace media
