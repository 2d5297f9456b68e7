// One 3GPP timed-text sample as an SSA dialogue line with override tags.
#pragma once

#include "mp4/mp4_sample_entries.h"

#include <cstdint>
#include <string>

struct MP4_TextBox
{
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// `text` is the decoded sample text (one element per character), `boxes` the bytes after
// it in the sample. `box` receives the text box in frame coordinates. Pure: reads only its
// arguments, and nothing outside `boxes`.
std::wstring ConvertTx3gToSsa(const std::wstring& text, const std::wstring& font, const uint8_t* boxes,
                              int32_t boxesSize, int32_t width, int32_t height, int32_t dx, int32_t dy,
                              int32_t durationMs, MP4_TextBox& box, const MP4_Tx3gDescription& description);
