// The records that cross to the outside GPU encoder library "GpuBridge.dll", and its six
// entry points (C calling convention). The cells keep the 32-bit library's order; pointer
// cells are native pointers, so on a 64-bit build the start-up record is 80 bytes and
// the picture record 48 (64 and 32 on a 32-bit build).
#pragma once

#include <cstddef>
#include <cstdint>

namespace media {

// Given by the library to the callback; only read during the call.
struct GpuEncodedPacket {
    int32_t reserved[4];
    int32_t frameNumber;   // 16
    int32_t reserved20[2];
    int32_t size;          // 28
    uint64_t pts;          // 32: in the encoder's time base
    uint64_t reserved40;
    const uint8_t* data;   // 48
};

using GpuPacketCallback = void (*)(const GpuEncodedPacket* packet, void* context);

struct GpuStartParams {
    int32_t cell0;
    int32_t cell4;
    int32_t cell8;         // 1
    int32_t cell12;
    float aspect;          // 16: output width / height
    int32_t width;         // 20
    int32_t height;        // 24
    int32_t bitRate;       // 28: bit/s
    int32_t frameRateNum;  // 32
    int32_t frameRateDen;  // 36
    int32_t cell40;
    int32_t cell44;
    const char* configPath; // 48
    int32_t cell52;
    void* context;
    GpuPacketCallback callback;
};

struct GpuYuvFrame {
    uint8_t* y;
    uint8_t* u;
    uint8_t* v;
    int32_t pitchY;        // width
    int32_t pitchU;        // width / 2
    int32_t pitchV;        // width / 2
    int32_t width;
    int32_t height;
};

inline constexpr size_t kGpuNameBytes = 260;

using GpuCheckEncodersFn = int32_t (*)(char* name);
using GpuStartUpFn = int32_t (*)(GpuStartParams params);
using GpuShutDownFn = void (*)();
using GpuEncodeFrameFn = void (*)(const GpuYuvFrame* frame, int32_t endOfStream);
using GpuClearYuvBufferFn = void (*)();
using GpuGetYuvBufferFn = uint8_t** (*)();

static_assert(offsetof(GpuEncodedPacket, frameNumber) == 16);
static_assert(offsetof(GpuEncodedPacket, size) == 28);
static_assert(offsetof(GpuEncodedPacket, pts) == 32);
static_assert(offsetof(GpuEncodedPacket, data) == 48);
static_assert(offsetof(GpuStartParams, aspect) == 16);
static_assert(offsetof(GpuStartParams, configPath) == 48);
static_assert(sizeof(void*) != 4 || sizeof(GpuStartParams) == 64);
static_assert(sizeof(void*) != 8 || sizeof(GpuStartParams) == 80);
static_assert(sizeof(void*) != 4 || sizeof(GpuYuvFrame) == 32);
static_assert(sizeof(void*) != 8 || sizeof(GpuYuvFrame) == 48);

} // namespace media
