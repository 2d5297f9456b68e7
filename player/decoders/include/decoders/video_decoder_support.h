// Small helpers of the video decoder: processor features and count, the decoder threading
// for a codec, driver version comparison, whether a stream can be decoded in software, and
// the host player's window.
#pragma once

#include "gui/types.h"

#include <cstdint>

struct AVCodecContext;

struct CpuFeatures {
    uint32_t mask = 0; // 0x01 MMX, 0x02 MMX extensions, 0x04 3DNow!, 0x08 SSE, 0x10 SSE2, 0x40 SSE3, 0x80 SSSE3
    int vendor = 2;    // 0 AuthenticAMD, 1 GenuineIntel, 2 other
};

void DetectCpuFeatures(CpuFeatures& features);
int GetProcessorCount();
// True when (high>>16).(high&0xFFFF).(low>>16).(low&0xFFFF) is at least a.b.c.d.
bool IsDriverVersionAtLeast(uint32_t low, uint32_t high, int a, int b, int c, int d);
// The codecs whose libavcodec decoder runs threads.
bool SupportsDecoderThreads(int codecId);
// Thread count and type: frame and slice threads for H.264, slices for MPEG-1 video, DV and
// FFV1, frames for VP3, Theora, RealVideo 3/4 and VP8, none otherwise (or for 0 threads).
void SetDecoderThreading(AVCodecContext* context, int codecId, int threads);
// False for a VC-1 stream whose sequence header (in the extra data) marks it interlaced.
bool SoftwareDecodingSupported(const AVCodecContext* context);
// The first top-level window of this process whose class is exactly "NuvoPlayerW" (the host
// player's main window, whose adapter the decoder reports); null when there is none.
HWND FindHostPlayerWindow();
