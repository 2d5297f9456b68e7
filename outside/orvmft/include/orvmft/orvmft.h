// The interface of the Media Foundation transcoding library as the worker calls it: two
// exported C functions and the parameter block handed by address (88 bytes: the fields
// of the 32-bit block, in order, with 8-byte pointers).
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

struct OrvMftParams {
    const char16_t* input;      // zero-terminated UTF-16 path
    const char16_t* output;     // zero-terminated UTF-16 path; the container follows its extension
    int32_t audioCodec;         // 0 AAC, 1 MPEG audio (MP3), 2 WMA 8, 3 WMA 9; others refused
    int32_t sampleRate;         // Hz; <= 0 keeps the source's
    int32_t channels;           // <= 0 keeps the source's
    int32_t audioBytesPerSecond;
    int32_t videoCodec;         // 5 H.264, 6 WMV 7, 7 WMV 8, 10 MPEG-1; others refused
    int32_t unset1;
    int32_t frameRate;          // frames per second; <= 0 keeps the source's
    int32_t one;
    int32_t width;              // <= 0 keeps the source's
    int32_t height;
    int32_t videoBytesPerSecond;
    int32_t unset2;
    double progress;            // percent, written while the transform runs
    int64_t windowStart;        // 100-ns units; a window whose end is not after its start
    int64_t windowEnd;          // means the whole file
};

static_assert(sizeof(OrvMftParams) == 88);
static_assert(offsetof(OrvMftParams, progress) == 64);

// Converts the input to the output over the time window: 0 on success; non-zero when the
// input cannot be read, a codec id is refused, the output cannot be written, or the
// transform was cancelled (MFTFree).
__attribute__((visibility("default"))) int32_t MFTTransformFiles(OrvMftParams* parameters);
// Cancels a transform that runs on another thread and frees what the library holds.
__attribute__((visibility("default"))) void MFTFree();
}
