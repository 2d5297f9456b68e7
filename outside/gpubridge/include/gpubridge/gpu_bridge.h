// The GPU encoder library's interface: six C entry points and the records that cross it.
//
// The records keep the cell order of the 32-bit library. Pointer cells are native pointers,
// so on a 64-bit build the records grow (start-up record 80 bytes instead of 64, picture
// record 48 instead of 32); the integer cells before the first pointer keep their offsets.
// The encoded-packet record keeps its offsets on both (its pointer cell is 8-aligned).
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Given by the library to the caller's callback; only valid during the call.
struct GpuEncodedPacket {
    int32_t reserved0;
    int32_t reserved4;
    int32_t reserved8;
    int32_t reserved12;
    int32_t frameNumber;    // 16: display index of the picture, in the encoder's time base
    int32_t keyFrame;       // 20: 1 for an IDR picture (the engine does not read it)
    int32_t reserved24;
    int32_t size;           // 28: bytes of encoded data
    uint64_t pts;           // 32: presentation time in the encoder's time base
    uint64_t dts;           // 40: decoding time (the engine does not read it)
    const uint8_t* data;    // 48: the encoded bytes (Annex B H.264)
};

using GpuPacketCallback = void (*)(const GpuEncodedPacket* packet, void* context);

// Start-up record, passed by value.
struct GpuStartParams {
    int32_t reserved0;      // 0
    int32_t reserved4;      // 0
    int32_t version;        // 8: 1
    int32_t reserved12;     // 0
    float aspect;           // 16: output width / height
    int32_t width;          // 20
    int32_t height;         // 24
    int32_t bitRate;        // 28: bit/s; 0 or less lets the encoder choose
    int32_t frameRateNum;   // 32
    int32_t frameRateDen;   // 36
    int32_t reserved40;
    int32_t reserved44;
    const char* configPath; // 48: zero-terminated; the stand-in does not need the file
    int32_t reserved52;
    void* context;          // passed back unchanged to the callback
    GpuPacketCallback callback;
};

// One picture, planar YUV 4:2:0, handed by address to GPUEncodeFrame.
struct GpuYuvFrame {
    uint8_t* y;
    uint8_t* u;
    uint8_t* v;
    int32_t pitchY;
    int32_t pitchU;
    int32_t pitchV;
    int32_t width;
    int32_t height;
};

inline constexpr size_t kGpuAdapterNameBytes = 260;

// Non-zero when an encoder proved itself with a trial encode; writes its name (at most
// 259 bytes and a zero) into `name`, which must hold kGpuAdapterNameBytes bytes.
int32_t GPUCheckEncoders(char* name);
// 0 on success. A second start-up without a shut-down between restarts the session.
int32_t GPUStartUp(GpuStartParams params);
// Drains nothing; safe to call any number of times, with or without a session.
void GPUShutDown();
// `frame` null with `endOfStream` 1 drains the encoder; packets reach the callback
// on the calling thread before the call returns. Ignored without a session.
void GPUEncodeFrame(const GpuYuvFrame* frame, int32_t endOfStream);
// Sets the input buffer to black.
void GPUClearYUVBuffer();
// Three plane pointers (Y, U, V) into the library's input buffer, or null without a session.
uint8_t** GPUGetYUVBuffer();

} // extern "C"

static_assert(offsetof(GpuEncodedPacket, frameNumber) == 16);
static_assert(offsetof(GpuEncodedPacket, size) == 28);
static_assert(offsetof(GpuEncodedPacket, pts) == 32);
static_assert(offsetof(GpuEncodedPacket, data) == 48);
static_assert(offsetof(GpuStartParams, version) == 8);
static_assert(offsetof(GpuStartParams, aspect) == 16);
static_assert(offsetof(GpuStartParams, frameRateDen) == 36);
static_assert(offsetof(GpuStartParams, configPath) == 48);
static_assert(sizeof(void*) != 4 || sizeof(GpuStartParams) == 64);
static_assert(sizeof(void*) != 8 || sizeof(GpuStartParams) == 80);
static_assert(sizeof(void*) != 4 || sizeof(GpuYuvFrame) == 32);
static_assert(sizeof(void*) != 8 || sizeof(GpuYuvFrame) == 48);
