// The parameter block handed by address to the outside Media Foundation transcoding
// library ("MFTTransformFiles"). The fields keep their order and meaning; pointers are
// 8 bytes in this build, so the block is 88 bytes instead of the 32-bit program's 80.
#pragma once

#include <cstddef>
#include <cstdint>

struct MftTransformParams {
    const char16_t* input = nullptr;  // zero-terminated UTF-16 path
    const char16_t* output = nullptr; // zero-terminated UTF-16 path
    int32_t audioCodec = -1;          // "aac" 0, "mpeg" 1, "wma8" 2, "wma9" 3, "wmalossless" 4
    int32_t sampleRate = 0;           // Hz
    int32_t channels = 0;
    int32_t audioBytesPerSecond = 0;
    int32_t videoCodec = -1;          // "h264" 5, "wmv1" 6, "wmv2" 7, "wmv3" 8, "vc-1" 9, "mpeg1" 10
    int32_t unset1 = 0;
    int32_t frameRate = 0;            // frames per second, whole
    int32_t one = 1;
    int32_t width = 0;
    int32_t height = 0;
    int32_t videoBytesPerSecond = 0;
    int32_t unset2 = 0;
    double progress = 0.0;            // percent, written by the library while it works
    int64_t windowStart = 0;          // 100-ns units
    int64_t windowEnd = 0;            // 100-ns units
};

static_assert(sizeof(MftTransformParams) == 88);
static_assert(offsetof(MftTransformParams, audioCodec) == 16);
static_assert(offsetof(MftTransformParams, videoCodec) == 32);
static_assert(offsetof(MftTransformParams, width) == 48);
static_assert(offsetof(MftTransformParams, progress) == 64);
static_assert(offsetof(MftTransformParams, windowEnd) == 80);

using MftTransformFilesFn = int32_t (*)(MftTransformParams* parameters);
using MftFreeFn = void (*)();

// An exported function of the library as its own type.
template <class Function, class Proc> Function ExportAs(Proc proc)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(proc));
}
