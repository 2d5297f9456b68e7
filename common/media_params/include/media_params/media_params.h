// Plain records describing the streams of a media file. A probe result carries bit rates
// in bit/s; inside a task record (CONVERTING_TEM) the same records carry kbit/s.
// Unknown or unset is always the constructor's value: an empty string, -1 or -1.0.
// The records own their strings and have no behaviour beyond construction and
// member-wise copy (strings share their buffer until one side changes).
#pragma once

#include "mfc/cstring.h"

#include <cstdint>

// One audio stream.
struct AUDIO_PARAM {
    CString strCodec;          // codec name (a probe: the short name of the decoder found)
    int32_t nChannels = -1;
    float fBitRate = -1.0f;    // bit/s in MEDIA_INFO, kbit/s in CONVERTING_TEM
    int32_t nSampleRate = -1;  // Hz
};

// One video stream.
struct VIDEO_PARAM {
    CString strCodec;
    int32_t nBitRate = -1;     // bit/s in MEDIA_INFO, kbit/s in CONVERTING_TEM
    CString strFrameRate;      // decimal text; the probe writes "%.2f"
    int32_t nWidth = -1;       // pixels
    int32_t nHeight = -1;      // pixels
};

// A whole file: container, duration, size, one audio and one video stream.
struct MEDIA_INFO {
    CString strFormat;         // container format text as the probe reports it
    CString strDuration;       // "HH:MM:SS" (each part at least two digits), or "N/A"
    double dFileSize = 0.0;    // bytes; written only once the stream information was read
    AUDIO_PARAM audio;
    VIDEO_PARAM video;
};
