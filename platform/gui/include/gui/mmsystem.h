// Sounds: PlaySoundW of WAV files (or WAV bytes in memory) and Beep, through the desktop's sound
// server when there is one and silently when there is none.
// Keeps: SND_ASYNC returns at once and a new sound stops the one playing (SND_NOSTOP refuses
// instead); SND_LOOP repeats until stopped; a null sound or SND_PURGE stops; a missing or
// unreadable file, or one that is no PCM WAV, returns FALSE without a sound; SND_SYNC waits.
// Leaves out: aliases of the system's sound scheme (played as a short tone), resources
// (SND_RESOURCE), compressed WAV formats.
#pragma once

#include "gui/types.h"

#include <cstdint>
#include <functional>
#include <vector>

#pragma GCC visibility push(default)

#define SND_SYNC 0x0000
#define SND_ASYNC 0x0001
#define SND_NODEFAULT 0x0002
#define SND_MEMORY 0x0004
#define SND_LOOP 0x0008
#define SND_NOSTOP 0x0010
#define SND_NOWAIT 0x00002000L
#define SND_ALIAS 0x00010000L
#define SND_FILENAME 0x00020000L
#define SND_RESOURCE 0x00040004L
#define SND_PURGE 0x0040

BOOL PlaySoundW(LPCWSTR sound, HMODULE module, DWORD flags);
// A tone of `frequency` Hz (37 to 32767) for `durationMs`; waits, as Windows does.
BOOL Beep(DWORD frequency, DWORD durationMs);

namespace gui {

// Samples as they go to the sound server: signed 16-bit, interleaved.
struct PcmSound {
    int rate = 0;
    int channels = 0;
    std::vector<int16_t> samples;
};

// Tests replace the sound server by a writer that receives every sound played (once per
// loop pass); an empty function restores the server. The writer runs on the playing thread.
void SetSoundWriterForTests(std::function<void(const PcmSound&)> writer);

// Decodes a PCM WAV image (8, 16, 24 or 32-bit integer, 32-bit float); false when it is not one.
bool DecodeWav(const uint8_t* data, size_t size, PcmSound& out);

} // namespace gui

#pragma GCC visibility pop
