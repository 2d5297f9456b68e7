// A presenter test program run against a test's own X server with a standard input that
// stays open until Close (the programs keep their frame until it closes), and its output
// read up to a line.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace presentertest {

// The program with a standard input that stays open until Close.
class PresentRun {
public:
    PresentRun(const std::vector<std::string>& args, const std::string& display)
    {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC))
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "ORV_GUI_DISPLAY=", 16) != 0)
                env.emplace_back(*e);
        env.push_back("DISPLAY=" + display);
        std::vector<char*> argv, envp;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    ~PresentRun() { Close(); }

    // The output up to the line `line` (false at the end or after a minute).
    bool WaitFor(const std::string& line, std::string* seen)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            if (m_text.find(line + "\n") != std::string::npos) {
                *seen = m_text;
                return true;
            }
            pollfd p{m_out, POLLIN, 0};
            if (poll(&p, 1, 1000) <= 0)
                continue;
            char buffer[256];
            const ssize_t n = read(m_out, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            m_text.append(buffer, static_cast<size_t>(n));
        }
        return false;
    }
    // Everything read so far.
    const std::string& Text() const { return m_text; }
    // Closes standard input and waits for the program; its exit status.
    int Close()
    {
        if (m_in >= 0) {
            close(m_in);
            m_in = -1;
        }
        int status = -1;
        if (m_pid > 0) {
            waitpid(m_pid, &status, 0);
            m_pid = 0;
        }
        if (m_out >= 0) {
            close(m_out);
            m_out = -1;
        }
        return status;
    }

private:
    pid_t m_pid = 0;
    int m_in = -1, m_out = -1;
    std::string m_text;
};

} // namespace presentertest
