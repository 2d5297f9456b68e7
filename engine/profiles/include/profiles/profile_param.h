// The parameter record of one output profile (PROFILE_PARAM) and its eight choice lists.
// Plain values: copy freely; not shared between threads.
#pragma once

#include "mfc/array.h"
#include "mfc/cstring.h"

#include <cstdint>

struct PARAM_ITEM {
    int32_t selectedIndex = 0; // the choice in use
    int32_t defaultIndex = 0;  // "DefID" - 1 as read
    CStringArray choices;

    // Selected and default index 0, one empty choice.
    void Reset();
};

struct PROFILE_PARAM {
    int64_t splitTime = 0;   // minutes
    int64_t splitSize = 0;   // megabytes
    int32_t split = 0;       // split the output at all
    int32_t splitBySize = 0; // by size rather than by time
    int32_t splitExtra = 0;  // the third split setting
    CString LangID;      // profile name: its language key, or a user profile's own name
    CString FileExt;     // output file extension
    int32_t ffmpegTranscoder = 0; // 1 when the profile converts with the FFmpeg engine
    PARAM_ITEM AudioCodec;
    PARAM_ITEM AudioChannels;
    PARAM_ITEM AudioBitrate;
    PARAM_ITEM AudioSampleRate;
    PARAM_ITEM VideoCodec;
    PARAM_ITEM VideoBitrate;
    PARAM_ITEM VideoFramRate;
    PARAM_ITEM Size;

    // Zero numbers and empty lists; owners call ResetProfileParam before first use.
    PROFILE_PARAM() = default;
    PROFILE_PARAM(const PROFILE_PARAM& other);
    // Copies the strings, the transcoder flag, the eight items and the split time and size;
    // the target's three split flags keep their values.
    PROFILE_PARAM& operator=(const PROFILE_PARAM& other);
};

// Split time 10, split size 200, split 0, split by size 1, split extra 0, every item reset;
// the profile name, the extension and the transcoder flag keep their values.
void ResetProfileParam(PROFILE_PARAM& param);
