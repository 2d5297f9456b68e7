/*
 * Stand-alone helpers that answer set-up questions for video decoding: processor features and
 * count, a driver version comparison, a codec's threading mode, and whether a VC-1 stream can be
 * decoded in software. They share no state and work from their arguments or from the system.
 * SupportsDecoderThreads and SetDecoderThreading list the same codecs and must change together.
 * The host window lookup gets its result out of an EnumWindows callback.
 */
#include "decoders/video_decoder_support.h"

#include "gui/window.h"
#include "win/process.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstring>
#include <cwchar>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

void DetectCpuFeatures(CpuFeatures& features)
{
    features = {};
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid(0, a, b, c, d);
    const unsigned highest = a;
    char vendor[13] = {};
    // CPUID leaf 0 returns the vendor text in the order EBX, EDX, ECX, so d is copied before c.
    // The thirteenth byte stays zero and ends the string for strcmp.
    std::memcpy(vendor, &b, 4);
    std::memcpy(vendor + 4, &d, 4);
    std::memcpy(vendor + 8, &c, 4);
    features.vendor = std::strcmp(vendor, "AuthenticAMD") == 0 ? 0 : std::strcmp(vendor, "GenuineIntel") == 0 ? 1 : 2;
    __cpuid(0x80000000, a, b, c, d);
    const unsigned highestExtended = a;
    if (highest != 0) {
        __cpuid(1, a, b, c, d);
        // The mask has its own numbering, not CPUID's: EDX bit 23 becomes 0x01 and bit 25 becomes
        // 0x08.
        if (d & (1u << 23))
            features.mask |= 0x01;
        if (d & (1u << 25))
            features.mask |= 0x08;
        if (d & (1u << 26))
            features.mask |= 0x10;
        if (c & 1u)
            features.mask |= 0x40;
        if (features.vendor == 1 && (c & (1u << 9)))
            features.mask |= 0x80;
    }
    if (features.vendor == 0 && highestExtended >= 0x80000001) {
        __cpuid(0x80000001, a, b, c, d);
        if (d & (1u << 31))
            features.mask |= 0x04;
        if (d & (1u << 22))
            features.mask |= 0x02;
    }
#endif
}

int GetProcessorCount()
{
    unsigned count = std::thread::hardware_concurrency();
    return count ? static_cast<int>(count) : 1;
}

bool IsDriverVersionAtLeast(uint32_t low, uint32_t high, int a, int b, int c, int d)
{
    const int have[4] = {static_cast<int>(high >> 16), static_cast<int>(high & 0xFFFF), static_cast<int>(low >> 16),
                         static_cast<int>(low & 0xFFFF)};
    const int want[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i)
        if (have[i] != want[i])
            return have[i] > want[i];
    return true;
}

bool SupportsDecoderThreads(int codecId)
{
    switch (codecId) {
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_DVVIDEO:
    case AV_CODEC_ID_FFV1:
    case AV_CODEC_ID_VP3:
    case AV_CODEC_ID_THEORA:
    case AV_CODEC_ID_RV30:
    case AV_CODEC_ID_RV40:
    case AV_CODEC_ID_VP8:
        return true;
    default:
        return false;
    }
}

void SetDecoderThreading(AVCodecContext* context, int codecId, int threads)
{
    if (!context)
        return;
    context->thread_count = threads;
    int type = 0;
    if (threads != 0) {
        switch (codecId) {
        case AV_CODEC_ID_H264:
            type = FF_THREAD_FRAME | FF_THREAD_SLICE;
            break;
        case AV_CODEC_ID_MPEG1VIDEO:
        case AV_CODEC_ID_DVVIDEO:
        case AV_CODEC_ID_FFV1:
            type = FF_THREAD_SLICE;
            break;
        case AV_CODEC_ID_VP3:
        case AV_CODEC_ID_THEORA:
        case AV_CODEC_ID_RV30:
        case AV_CODEC_ID_RV40:
        case AV_CODEC_ID_VP8:
            type = FF_THREAD_FRAME;
            break;
        default:
            break;
        }
    }
    context->thread_type = type;
}

bool SoftwareDecodingSupported(const AVCodecContext* context)
{
    if (!context || context->codec_id != AV_CODEC_ID_VC1 || !context->extradata)
        return true;
    // The advanced-profile sequence header: profile 2, level 3, colour format 2, frame and
    // bit rate quantizers 3 + 5, postproc 1, coded width and height 12 + 12, pulldown 1,
    // then the interlace bit.
    const uint8_t* data = context->extradata;
    const int size = context->extradata_size;
    // The bound leaves room for the four start code bytes and the six header bytes read after
    // them, so a header cut short counts as absent and the answer is true.
    for (int i = 0; i + 10 <= size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0x0F) {
            uint64_t bits = 0;
            for (int k = 0; k < 6; ++k)
                bits = (bits << 8) | data[i + 4 + k];
            // The fields before the flag take 41 bits, which puts it at bit 48 - 1 - 41 = 6 of the
            // 48 read, 0x40 in the last byte.
            const int interlaceBit = 48 - 1 - (2 + 3 + 2 + 3 + 5 + 1 + 12 + 12 + 1);
            return ((bits >> interlaceBit) & 1) == 0;
        }
    }
    return true;
}

namespace {

// Returning TRUE continues the enumeration. FALSE ends it at the first window of this process with
// the wanted class, so later matches are not seen. found carries the address of the caller's HWND.
BOOL CALLBACK TakeHostPlayerWindow(HWND window, LPARAM found)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId())
        return TRUE;
    wchar_t name[40] = {};
    if (GetClassNameW(window, name, 40) <= 0 || std::wcscmp(name, L"NuvoPlayerW") != 0)
        return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

} // namespace

HWND FindHostPlayerWindow()
{
    HWND found = nullptr;
    EnumWindows(TakeHostPlayerWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}
