// The host harness end to end under Xvfb: orvmp_play binds the library, plays a PCM movie
// into its window and reports; the sound it made, caught by the wav: sink, holds the
// movie's samples exactly once, frame-aligned. Told to, it pauses past the given time (its
// raw pictures find no renderer until there are decoders, so no snapshot is looked for).
#include "testing/media_writer.h"
#include "testing/packet_list.h"
#include "testing/process.h"
#include "testing/temp_folder.h"
#include "testing/x_server.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// orvmp_play with pipes on its standard input and output; killed if still running at the end.
class Harness {
public:
    Harness(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env)
    {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            return;
        const std::string program = testing_process::FindTestProgram("orvmp_play").string();
        m_pid = fork();
        if (m_pid == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            close(in[1]);
            close(out[0]);
            for (const auto& [name, value] : env)
                setenv(name.c_str(), value.c_str(), 1);
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    ~Harness()
    {
        CloseInput();
        if (m_pid > 0 && !m_exited) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0)
            close(m_out);
    }
    // The next line of output, or false at its end or after `limit`.
    bool ReadLine(std::string& line, std::chrono::seconds limit = std::chrono::seconds(60))
    {
        const Clock::time_point until = Clock::now() + limit;
        for (;;) {
            const size_t end = m_pending.find('\n');
            if (end != std::string::npos) {
                line = m_pending.substr(0, end);
                m_pending.erase(0, end + 1);
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            pollfd p{m_out, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0)
                return false;
            char buffer[512];
            const ssize_t n = read(m_out, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            m_pending.append(buffer, static_cast<size_t>(n));
        }
    }
    void CloseInput()
    {
        if (m_in >= 0)
            close(m_in);
        m_in = -1;
    }
    // The exit code, -1 when the program has not ended within `limit`.
    int Wait(std::chrono::seconds limit)
    {
        const Clock::time_point until = Clock::now() + limit;
        while (Clock::now() < until) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_exited = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::string ignored;
            ReadLine(ignored, std::chrono::seconds(1));
        }
        return -1;
    }
    bool Started() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
    int m_in = -1, m_out = -1;
    bool m_exited = false;
    std::string m_pending;
};

Bytes ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The sample bytes of a canonical WAV file (its "data" chunk).
Bytes WavData(const Bytes& wav)
{
    for (size_t at = 12; at + 8 <= wav.size();) {
        const uint32_t size = wav[at + 4] | wav[at + 5] << 8 | wav[at + 6] << 16 | uint32_t(wav[at + 7]) << 24;
        if (std::memcmp(&wav[at], "data", 4) == 0)
            return Bytes(wav.begin() + long(at + 8), wav.begin() + long(std::min<size_t>(wav.size(), at + 8 + size)));
        at += 8 + size + (size & 1);
    }
    return {};
}

// A 2 s movie of 48 kHz stereo 16-bit PCM, with raw pictures when asked.
bool WritePcmMovie(const fs::path& path, bool pictures)
{
    test_media::MediaRecipe recipe;
    recipe.container = "mov";
    recipe.duration = 2.0;
    recipe.video.present = pictures;
    recipe.video.encoder = "rawvideo";
    recipe.video.pixel_format = AV_PIX_FMT_YUV420P;
    recipe.audio.encoder = "pcm_s16le";
    recipe.audio.sample_rate = 48000;
    recipe.audio.channels = 2;
    const test_media::WriteResult written = test_media::WriteMedia(path.string(), recipe);
    EXPECT_TRUE(written) << written.error;
    return bool(written);
}

} // namespace

TEST(OrvmpPlayX11, PlaysAPcmMovieToTheEndAndTheSoundHoldsEverySampleOnce)
{
    ORV_START_X_SERVER(server);
    testing_env::TempFolder folder;
    const fs::path movie = folder.Path() / "tone.mov";
    ASSERT_TRUE(WritePcmMovie(movie, false));
    const fs::path wav = folder.Path() / "out.wav";

    Harness play({"--play", "--timeout", "50", movie.string()},
                 {{"DISPLAY", server.Name()}, {"ORV_AUDIO_SINK", "wav:" + wav.string()}});
    ASSERT_TRUE(play.Started());
    std::vector<std::string> lines;
    std::string line;
    while (play.ReadLine(line)) {
        lines.push_back(line);
        if (line == "complete" || line == "timeout")
            break;
    }
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "load 1");
    EXPECT_EQ(lines[1].rfind("window 0x", 0), 0u) << lines[1];
    EXPECT_NE(lines[1], "window 0x0");
    EXPECT_EQ(lines.back(), "complete");
    EXPECT_NE(lines[2].find(" 2000 state 2"), std::string::npos) << lines[2]; // time <ms> 2000 state 2
    play.CloseInput();
    EXPECT_EQ(play.Wait(std::chrono::seconds(30)), 0);

    // The movie's samples as libavformat reads them, against the sink's file.
    const test_media::PacketList listed = test_media::ListPackets(movie.string());
    ASSERT_TRUE(listed) << listed.error;
    const Bytes file = ReadFile(movie);
    Bytes source;
    for (const test_media::ListedPacket& p : listed.packets)
        source.insert(source.end(), file.begin() + p.position, file.begin() + p.position + p.size);
    ASSERT_EQ(source.size(), size_t(2 * 48000 * 4));
    const Bytes out = WavData(ReadFile(wav));
    ASSERT_GE(out.size(), source.size());
    const auto found = std::search(out.begin(), out.end(), source.begin(), source.end());
    ASSERT_NE(found, out.end()) << "the sound does not hold the movie's samples";
    const size_t at = size_t(found - out.begin());
    EXPECT_EQ(at % 4, 0u);
    // Around them only silence: nothing played twice.
    EXPECT_TRUE(std::all_of(out.begin(), found, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(found + long(source.size()), out.end(), [](uint8_t b) { return b == 0; }));
}

TEST(OrvmpPlayX11, PausesWhereItIsToldAndEndsWhenItsInputCloses)
{
    ORV_START_X_SERVER(server);
    testing_env::TempFolder folder;
    const fs::path movie = folder.Path() / "pictures.mov";
    ASSERT_TRUE(WritePcmMovie(movie, true));
    Harness play({"--window", "160x120", "--play", "--pause-at", "1", movie.string()},
                 {{"DISPLAY", server.Name()}, {"ORV_AUDIO_SINK", "null"}});
    ASSERT_TRUE(play.Started());
    std::string line, paused;
    std::vector<std::string> lines;
    while (play.ReadLine(line)) {
        lines.push_back(line);
        if (line.rfind("paused ", 0) == 0 || line == "timeout" || line == "complete") {
            paused = line;
            break;
        }
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "load 1");
    ASSERT_EQ(paused.rfind("paused ", 0), 0u) << paused;
    EXPECT_GE(std::stoll(paused.substr(7)), 10000000LL);
    play.CloseInput();
    EXPECT_EQ(play.Wait(std::chrono::seconds(30)), 0);
}
