// A source filter for the player tests: it reads nothing from its file and offers an
// uncompressed video pin (RGB32) and a PCM pin (16-bit stereo, 48 kHz), each seekable over
// the configured duration. Registered in process and for ".orvt" files, as a system
// source would be.
#pragma once

#include "dshow/async_io.h"
#include "dshow/streams.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace player_test {

inline constexpr CLSID kTestSourceClass = {0x3E5D7A10, 0x44C1, 0x4B7A, {0x9E, 0x21, 0x6A, 0x0C, 0x57, 0xD2, 0x18, 0x93}};

struct SourceOptions {
    int width = 640;
    int height = 480;
    REFERENCE_TIME duration = 10 * 10000000LL;
    bool video = true;
    bool audio = true;
    int16_t amplitude = 16000;
    // Further pins "Fake 1".. offering a video type no filter takes (subtype 'FAKE').
    int fakePins = 0;
};

inline constexpr GUID kFakeSubtype = FourCCGuid(MAKEFOURCC('F', 'A', 'K', 'E'));

// The options the next created source takes.
void SetSourceOptions(const SourceOptions& options);
// The 32-bit BGRX pixel of the test picture at (x, y), top row first.
uint32_t TestPixel(int x, int y);

// Registers the class factory and the ".orvt" extension key; revoked when destroyed.
class ScopedTestSource {
public:
    ScopedTestSource();
    ~ScopedTestSource();

private:
    DWORD m_cookie = 0;
};

} // namespace player_test
