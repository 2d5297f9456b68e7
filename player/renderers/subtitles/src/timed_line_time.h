// Times of the line formats: parts in 64 bits, the result saturated to the entry's 32 bits.
#pragma once

#include "text_helpers.h"

namespace subtitles {

inline int32_t TimeOf(int64_t hours, int64_t minutes, int64_t seconds, int64_t milliseconds)
{
    return Saturate32(((hours * 60 + minutes) * 60 + seconds) * 1000 + milliseconds);
}

// Replaces every '|' (found past lead bytes) by a line feed.
std::wstring BarsToLineFeeds(std::wstring line, bool unicode, int charset);

} // namespace subtitles
