/*
 * Provides the outputs a mix can be sent to: nothing, a WAV file or a PulseAudio server. MakeSink
 * picks one from the environment; the caller then opens it with a format and writes interleaved
 * 16-bit frames. The result of Write tells the mixer who keeps time, and only the PulseAudio
 * output can answer true, because its write blocks. The PulseAudio library is loaded at run time,
 * so a machine without it still gets a working sink.
 */
#include "sink.h"

#include <pulse/simple.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/stat.h>
#include <vector>

namespace audio {

namespace {

// Discards the sound; returning false from Write leaves the timing to the mixer.
class NullSink final : public Sink {
public:
    bool Open(uint32_t, uint16_t) override { return true; }
    bool Write(const int16_t*, size_t) override { return false; }
};

// The mix from the first Play, as a 16-bit PCM WAV file; the header's sizes are written
// when the sink closes (the device is released).
class WavSink final : public Sink {
public:
    explicit WavSink(std::string path) : m_path(std::move(path)) {}
    ~WavSink() override { Finish(); }
    bool Open(uint32_t rate, uint16_t channels) override
    {
        if (m_started) // the file keeps the format it began with
            return true;
        m_rate = rate;
        m_channels = channels;
        return true;
    }
    // Creates the file on the first call and ignores later ones, so playing again appends to the
    // same recording.
    void Start() override
    {
        if (m_started)
            return;
        m_started = true;
        m_file = std::fopen(m_path.c_str(), "wb");
        // Reserves the 44 header bytes with sizes of 0, so sound data starts at its final offset.
        if (m_file)
            WriteHeader(0);
    }
    bool Write(const int16_t* samples, size_t frames) override
    {
        // Before Start, or if the file could not be created, there is no file and the frames are
        // dropped.
        if (m_file && frames) {
            // The file is little-endian, as is every host this runs on.
            std::fwrite(samples, sizeof(int16_t) * m_channels, frames, m_file);
            // On disk at once, so that a reader of the growing file sees how far it has played.
            std::fflush(m_file);
            m_dataBytes += frames * sizeof(int16_t) * m_channels;
        }
        return false;
    }

private:
    // Used twice: at the start to reserve the header and at the end to overwrite it with the real
    // size. It seeks to the beginning, so no sound may be written after the second call.
    void WriteHeader(uint32_t dataBytes)
    {
        auto put32 = [this](uint32_t v) { std::fwrite(&v, 4, 1, m_file); };
        auto put16 = [this](uint16_t v) { std::fwrite(&v, 2, 1, m_file); };
        std::fseek(m_file, 0, SEEK_SET);
        std::fwrite("RIFF", 1, 4, m_file);
        // The RIFF size leaves out its own 8 bytes: 4 for WAVE, 24 for the format chunk and 8 for
        // the data chunk's header make 36, plus the data.
        put32(36 + dataBytes);
        std::fwrite("WAVEfmt ", 1, 8, m_file);
        put32(16);
        put16(1);
        put16(m_channels);
        put32(m_rate);
        // Bytes per second: 48000 frames of 2 channels at 2 bytes are 192000.
        put32(m_rate * m_channels * 2);
        put16(static_cast<uint16_t>(m_channels * 2));
        put16(16);
        std::fwrite("data", 1, 4, m_file);
        put32(dataBytes);
    }
    // Without a file, as when Start was not called, there is nothing to complete and nothing is
    // left on disk.
    void Finish()
    {
        if (!m_file)
            return;
        WriteHeader(static_cast<uint32_t>(m_dataBytes));
        std::fclose(m_file);
        m_file = nullptr;
    }

    std::string m_path;
    std::FILE* m_file = nullptr;
    bool m_started = false;
    uint32_t m_rate = 48000;
    uint16_t m_channels = 2;
    size_t m_dataBytes = 0;
};

// Entry points of the PulseAudio simple API, with types taken from its header. Pulse leaves either
// all three set or all three null, so testing one is enough.
struct PulseApi {
    decltype(&pa_simple_new) open = nullptr;
    decltype(&pa_simple_write) write = nullptr;
    decltype(&pa_simple_free) close = nullptr;
};

const PulseApi* Pulse()
{
    // Loaded once and kept: the library is not unloaded, as the function pointers are used for the
    // rest of the process.
    static const PulseApi api = [] {
        PulseApi a;
        void* lib = dlopen("libpulse-simple.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return a;
        a.open = reinterpret_cast<decltype(a.open)>(dlsym(lib, "pa_simple_new"));
        a.write = reinterpret_cast<decltype(a.write)>(dlsym(lib, "pa_simple_write"));
        a.close = reinterpret_cast<decltype(a.close)>(dlsym(lib, "pa_simple_free"));
        if (!a.open || !a.write || !a.close)
            a = PulseApi{};
        return a;
    }();
    return api.open ? &api : nullptr;
}

// Only a server that is there: the client library would otherwise try to start one.
bool PulseServerRunning()
{
    // A non-empty variable counts as a server without trying to reach it.
    if (const char* server = std::getenv("PULSE_SERVER"); server && *server)
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    // Otherwise the server's socket must exist in the user's runtime folder; without that folder
    // the answer is no.
    return runtime && stat((std::string(runtime) + "/pulse/native").c_str(), &st) == 0;
}

class PulseSink final : public Sink {
public:
    ~PulseSink() override { Close(); }
    bool Open(uint32_t rate, uint16_t channels) override
    {
        // Open is repeated on a format change, so an earlier stream is closed first.
        Close();
        const PulseApi* api = Pulse();
        if (!api)
            return false;
        pa_sample_spec format{PA_SAMPLE_S16LE, rate, static_cast<uint8_t>(channels)};
        pa_buffer_attr attr{};
        // A value of -1 leaves the choice to the server; only the target length below is set.
        attr.maxlength = static_cast<uint32_t>(-1);
        // At 48 kHz stereo this is 48000 * 2 * 2 / 10 = 19200 bytes.
        attr.tlength = rate * channels * 2 / 10; // 100 ms ahead
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(-1);
        int error = 0;
        m_stream = api->open(nullptr, "orvkv", PA_STREAM_PLAYBACK, nullptr, "playback", &format, nullptr, &attr, &error);
        m_channels = channels;
        return m_stream != nullptr;
    }
    bool Write(const int16_t* samples, size_t frames) override
    {
        if (!m_stream)
            return false;
        int error = 0;
        // Blocks until the server has taken the data, which is what paces the caller. On an error
        // it returns false, and the mixer keeps time by the clock instead.
        if (Pulse()->write(m_stream, samples, frames * m_channels * sizeof(int16_t), &error) < 0)
            return false;
        return true;
    }

private:
    void Close()
    {
        // A stream exists only if Pulse returned the functions, so the pointer needs no check
        // here.
        if (m_stream)
            Pulse()->close(m_stream);
        m_stream = nullptr;
    }
    pa_simple* m_stream = nullptr;
    uint16_t m_channels = 2;
};

} // namespace

std::unique_ptr<Sink> MakeSink()
{
    const char* choice = std::getenv("ORV_AUDIO_SINK");
    std::string name = choice ? choice : "";
    // A search limited to position 0 is a prefix test; "wav:/tmp/a.wav" gives the path
    // "/tmp/a.wav".
    if (name.rfind("wav:", 0) == 0)
        return std::make_unique<WavSink>(name.substr(4));
    if (name == "null")
        return std::make_unique<NullSink>();
    // Asking for "pulse" by name skips the checks, so Open may then fail. With no name given, both
    // the library and a server must be found; an unknown name falls through to the null sink.
    if (name == "pulse" || (name.empty() && Pulse() && PulseServerRunning()))
        return std::make_unique<PulseSink>();
    return std::make_unique<NullSink>();
}

} // namespace audio
