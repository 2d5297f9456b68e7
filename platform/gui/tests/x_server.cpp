// Starting and stopping the tests' own Xvfb.
#include "x_server.h"

#include <X11/Xlib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

// Runs a private Xvfb as a child process. The constructor tries up to twenty display numbers,
// spawns the server and polls until a client connection succeeds. While m_pid is above zero, the
// destructor has a process to stop and reap.
extern char** environ;

namespace guitest {

XServer::XServer()
{
    for (int attempt = 0; attempt < 20 && !m_ready; ++attempt) {
        // The result lies in 200 to 899: pid 1000 gives 200 first, then 213 on the next attempt.
        m_number = 200 + static_cast<int>((getpid() * 7 + attempt * 13) % 700);
        if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(m_number)))
            continue;
        std::string display = ":" + std::to_string(m_number);
        const char* argv[] = {"Xvfb", display.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp", nullptr};
        if (posix_spawnp(&m_pid, "Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
            m_pid = 0;
            return;
        }
        for (int i = 0; i < 150 && !m_ready; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (::Display* d = XOpenDisplay(display.c_str())) {
                XCloseDisplay(d);
                m_ready = true;
            }
            int status;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                // The child is already reaped and its pid may be reused, so the destructor must
                // not signal it.
                m_pid = 0;
                break;
            }
        }
    }
}

XServer::~XServer()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
}

} // namespace guitest
