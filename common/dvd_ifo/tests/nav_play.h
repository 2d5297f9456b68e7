// libdvdnav playing a built disc from first play: which title and part it reaches first.
#pragma once

#include <dvdnav/dvdnav.h>

#include <string>
#include <utility>

namespace nav_play
{

// First-play programs and the title and part they reach.
struct FirstPlayCase
{
    const char* program;
    bool jumppad;
    std::pair<int, int> played;
};

inline const FirstPlayCase kFirstPlayCases[] = {
    {"g2 = 7; g3 = g2 * 3 - 1; if (g3 == 20 and g2 lt 8) jump title 2; else jump title 1;", false, {2, 1}},
    {"g2 = 9; g3 = g2 * 3 - 1; if (g3 == 20 and g2 lt 8) jump title 2; else jump title 1;", false, {1, 1}},
    // Through the table of contents' dispatcher and the title set's.
    {"jump title 2 chapter 2;", true, {2, 2}},
};

// The title and part of the first navigation packet played; {-1, -1} when the disc does not open.
inline std::pair<int, int> FirstTitlePlayed(const std::string& folder)
{
    dvdnav_t* nav = nullptr;
    if (dvdnav_open(&nav, folder.c_str()) != DVDNAV_STATUS_OK)
        return {-1, -1};
    int32_t title = -1, part = 0;
    uint8_t block[2048];
    for (int guard = 0; guard < 1000; ++guard) {
        int32_t event = 0, length = 0;
        if (dvdnav_get_next_block(nav, block, &event, &length) != DVDNAV_STATUS_OK)
            break;
        if (event == DVDNAV_NAV_PACKET) {
            dvdnav_current_title_info(nav, &title, &part);
            break;
        }
        if (event == DVDNAV_STOP)
            break;
    }
    dvdnav_close(nav);
    return {title, part};
}

} // namespace nav_play
