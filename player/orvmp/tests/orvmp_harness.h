// orvmp_play run by a test: the harness with pipes on its standard input and output, and
// the files it leaves (the wav: sink's WAV).
#pragma once

#include "testing/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace orvmp_test {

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
            // The program picks its display from DISPLAY, not from the headless default the
            // test support may have set in this process.
            unsetenv("ORV_GUI_DISPLAY");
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

inline Bytes ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The sample bytes of a canonical WAV file (its "data" chunk).
inline Bytes WavData(const Bytes& wav)
{
    for (size_t at = 12; at + 8 <= wav.size();) {
        const uint32_t size = wav[at + 4] | wav[at + 5] << 8 | wav[at + 6] << 16 | uint32_t(wav[at + 7]) << 24;
        if (std::memcmp(&wav[at], "data", 4) == 0)
            return Bytes(wav.begin() + long(at + 8), wav.begin() + long(std::min<size_t>(wav.size(), at + 8 + size)));
        at += 8 + size + (size & 1);
    }
    return {};
}

// The host reports "complete" once the position reaches the duration; the sound device may
// still hold the last few milliseconds then, and closing the library ends its file there.
// Waits until the wav: sink has played `more` beyond what it had (after the stream's end it
// plays silence), so that a close that follows loses nothing of the stream.
inline bool WaitForSinkToPlayOn(const fs::path& wav, std::chrono::milliseconds more,
                                std::chrono::seconds limit = std::chrono::seconds(30))
{
    const Bytes header = ReadFile(wav);
    if (header.size() < 44)
        return false;
    const uint32_t rate = header[24] | header[25] << 8 | header[26] << 16 | uint32_t(header[27]) << 24;
    const uint32_t channels = header[22] | header[23] << 8;
    std::error_code error;
    const uintmax_t target = fs::file_size(wav, error) + uintmax_t(rate) * channels * 2 * more.count() / 1000;
    const Clock::time_point end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (fs::file_size(wav, error) >= target && !error)
            return true;
        usleep(10000);
    }
    return false;
}

} // namespace orvmp_test
