// PlaySoundW and Beep: sounds decoded to 16-bit PCM and written to the sound server
// (PulseAudio's simple API, loaded at run time) from a thread of their own. Without a server
// the sound is silently dropped; a newer sound stops an older one through a generation count.
#include "gui/mmsystem.h"
#include "win/text.h"
#include "win/path.h"

#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace gui {

namespace {

// Decodes or synthesises a sound, then writes it to PulseAudio in short chunks. PlaySoundW gets
// the samples from memory, a file or Tone, takes a new generation number and runs Play, on a
// detached thread for SND_ASYNC and on the caller's otherwise. Output compares its own number with
// the shared counter between chunks, so raising the counter from another thread is enough to end
// an older sound. The Player holds this shared state: atomics for the counters, a mutex for the
// test writer.
constexpr size_t kMaxFileBytes = 64u << 20;

struct PulseApi {
    decltype(&pa_simple_new) open = nullptr;
    decltype(&pa_simple_write) write = nullptr;
    decltype(&pa_simple_drain) drain = nullptr;
    decltype(&pa_simple_flush) flush = nullptr;
    decltype(&pa_simple_free) close = nullptr;
};

// The lookup runs once, and its failure is remembered too. Callers get either a table with all
// five functions or null.
const PulseApi* Pulse()
{
    static const PulseApi api = [] {
        PulseApi a;
        void* lib = dlopen("libpulse-simple.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return a;
        a.open = reinterpret_cast<decltype(a.open)>(dlsym(lib, "pa_simple_new"));
        a.write = reinterpret_cast<decltype(a.write)>(dlsym(lib, "pa_simple_write"));
        a.drain = reinterpret_cast<decltype(a.drain)>(dlsym(lib, "pa_simple_drain"));
        a.flush = reinterpret_cast<decltype(a.flush)>(dlsym(lib, "pa_simple_flush"));
        a.close = reinterpret_cast<decltype(a.close)>(dlsym(lib, "pa_simple_free"));
        // A partial set is cleared as a whole, which is why testing open alone is enough below.
        if (!a.open || !a.write || !a.drain || !a.flush || !a.close)
            a = PulseApi{};
        return a;
    }();
    return api.open ? &api : nullptr;
}

// Only talk to a server that is there: the client library would otherwise try to start one.
bool ServerRunning()
{
    // A non-empty variable counts as a server without a check that it can be reached; otherwise
    // the native socket must exist in the runtime directory.
    if (const char* server = std::getenv("PULSE_SERVER"); server && *server)
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st{};
    return runtime && stat((std::string(runtime) + "/pulse/native").c_str(), &st) == 0;
}

struct Player {
    std::mutex lock;
    std::function<void(const PcmSound&)> writer;
    std::atomic<uint64_t> generation{0};
    std::atomic<uint64_t> playingGeneration{0}; // the generation being played, 0 when quiet
};

Player& ThePlayer()
{
    static Player player;
    return player;
}

bool Current(uint64_t generation)
{
    return ThePlayer().generation.load() == generation;
}

// Writes one pass of the sound; false when a newer sound stopped it.
bool Output(const PcmSound& sound, uint64_t generation)
{
    // The writer is copied under the lock and called outside it, so it may itself call functions
    // that take the lock.
    std::function<void(const PcmSound&)> writer;
    {
        std::lock_guard guard(ThePlayer().lock);
        writer = ThePlayer().writer;
    }
    if (writer) {
        writer(sound);
        return Current(generation);
    }
    const PulseApi* pulse = Pulse();
    if (!pulse || !ServerRunning() || sound.samples.empty())
        return Current(generation);
    pa_sample_spec format{PA_SAMPLE_S16LE, static_cast<uint32_t>(sound.rate), static_cast<uint8_t>(sound.channels)};
    int error = 0;
    pa_simple* stream = pulse->open(nullptr, "orvkv", PA_STREAM_PLAYBACK, nullptr, "sound", &format, nullptr, nullptr, &error);
    if (!stream)
        return Current(generation);
    // One chunk is a twentieth of a second: 44100 Hz stereo gives 2205 frames, or 4410 samples.
    // This sets how often a stop request is looked for.
    size_t chunk = static_cast<size_t>(sound.rate / 20) * static_cast<size_t>(sound.channels);
    bool stopped = false;
    for (size_t at = 0; at < sound.samples.size(); at += chunk) {
        if (!Current(generation)) {
            stopped = true;
            break;
        }
        size_t n = std::min(chunk, sound.samples.size() - at);
        if (pulse->write(stream, sound.samples.data() + at, n * sizeof(int16_t), &error) < 0)
            break;
    }
    // Flushing discards what is still queued, so a stopped sound ends promptly; draining waits
    // until the queued rest has been heard, which closing at once would cut off.
    if (stopped)
        pulse->flush(stream, &error);
    else
        pulse->drain(stream, &error);
    pulse->close(stream);
    return !stopped && Current(generation);
}

void Play(const PcmSound& sound, uint64_t generation, bool loop)
{
    ThePlayer().playingGeneration = generation;
    while (Output(sound, generation) && loop) {
    }
    // The mark is cleared only if it is still this sound's. If sound 6 has marked itself while 5
    // was ending, the exchange fails and 6 stays marked as playing.
    uint64_t expected = generation;
    ThePlayer().playingGeneration.compare_exchange_strong(expected, 0);
}

std::string Utf8Path(const std::wstring& path)
{
    return win::ResolvePath(path).string();
}

bool LoadFile(const std::wstring& name, PcmSound& out)
{
    std::ifstream in(Utf8Path(name), std::ios::binary);
    if (!in)
        return false;
    std::vector<uint8_t> bytes;
    char buffer[65536];
    // The last block is usually short and makes read() fail, so gcount() decides whether data
    // came. A file of 70000 bytes gives 65536, then 4464, then 0.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.insert(bytes.end(), buffer, buffer + in.gcount());
        if (bytes.size() > kMaxFileBytes)
            return false;
    }
    return DecodeWav(bytes.data(), bytes.size(), out);
}

PcmSound Tone(DWORD frequency, DWORD durationMs)
{
    PcmSound tone;
    tone.rate = 44100;
    tone.channels = 1;
    // For 120 ms this gives 44100 * 120 / 1000 = 5292 frames.
    size_t frames = static_cast<size_t>(tone.rate) * durationMs / 1000;
    tone.samples.resize(frames);
    for (size_t i = 0; i < frames; ++i)
        tone.samples[i] = static_cast<int16_t>(8000.0 * std::sin(2.0 * M_PI * frequency * static_cast<double>(i) / tone.rate));
    return tone;
}

// Does not wait: the playing thread finds its number outdated at its next check and ends by
// itself.
void Stop()
{
    ++ThePlayer().generation;
}

} // namespace

void SetSoundWriterForTests(std::function<void(const PcmSound&)> writer)
{
    std::lock_guard guard(ThePlayer().lock);
    ThePlayer().writer = std::move(writer);
}

} // namespace gui

using namespace gui;

BOOL PlaySoundW(LPCWSTR sound, HMODULE, DWORD flags)
{
    if (!sound || (flags & SND_PURGE)) {
        Stop();
        return TRUE;
    }
    PcmSound pcm;
    if (flags & SND_MEMORY) {
        // With SND_MEMORY the pointer leads to a WAV image, not to text, and at least its first
        // eight bytes must be readable. The little-endian size field does not count those eight:
        // 24 08 00 00 is 2084, so the image has 2092 bytes.
        auto* bytes = reinterpret_cast<const uint8_t*>(sound);
        // The RIFF header gives the image's size.
        size_t size = 8 + (static_cast<size_t>(bytes[4]) | (static_cast<size_t>(bytes[5]) << 8) |
                           (static_cast<size_t>(bytes[6]) << 16) | (static_cast<size_t>(bytes[7]) << 24));
        if (!DecodeWav(bytes, std::min(size, kMaxFileBytes), pcm))
            return FALSE;
    } else if (flags & SND_ALIAS) {
        if (flags & SND_NODEFAULT)
            return FALSE;
        // The alias name is not looked up; a short tone stands for whichever was asked for.
        pcm = Tone(880, 120);
    } else if (!LoadFile(sound, pcm)) {
        return FALSE; // a missing or broken file plays nothing
    }
    // This comes before the counter is raised, so a refused request leaves the running sound
    // alone.
    if ((flags & SND_NOSTOP) && ThePlayer().playingGeneration.load() != 0)
        return FALSE;
    // Raising the counter both outdates the older sounds and names this one. The first number is
    // 1, which leaves 0 free to mean quiet.
    uint64_t generation = ++ThePlayer().generation;
    // Looping needs SND_ASYNC, since a loop on the calling thread would hold the caller until
    // another thread stopped it.
    bool loop = (flags & SND_LOOP) && (flags & SND_ASYNC);
    if (flags & SND_ASYNC)
        std::thread([pcm = std::move(pcm), generation, loop] { Play(pcm, generation, loop); }).detach();
    else
        Play(pcm, generation, false);
    return TRUE;
}

BOOL Beep(DWORD frequency, DWORD durationMs)
{
    if (frequency < 37 || frequency > 32767)
        return FALSE;
    PcmSound tone = Tone(frequency, std::min<DWORD>(durationMs, 10000));
    // The beep borrows the current number instead of taking a new one: it does not stop a sound
    // that is playing, yet a later PlaySoundW or stop request from another thread cuts it short.
    Output(tone, ThePlayer().generation.load());
    return TRUE;
}
