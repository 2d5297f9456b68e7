// Starting and stopping the tests' own Xvfb.
#include "testing/x_server.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

extern char** environ;

namespace guitest {

namespace {

// Reads the display number that Xvfb writes to its -displayfd pipe once it accepts clients.
int ReadDisplayNumber(int fd)
{
    std::string text;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 15000) <= 0)
            return -1;
        char c;
        ssize_t n = read(fd, &c, 1);
        if (n <= 0)
            return -1;
        if (c == '\n')
            break;
        if (c < '0' || c > '9' || text.size() > 6)
            return -1;
        text += c;
    }
    return text.empty() ? -1 : std::stoi(text);
}

// A loaded machine may start the server slowly: retry the connection for a bounded time,
// giving up early when the server has died.
bool WaitUntilAnswering(const std::string& display, pid_t pid)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        if (::Display* d = XOpenDisplay(display.c_str())) {
            XSync(d, False);
            XCloseDisplay(d);
            return true;
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid || std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

} // namespace

XServer::XServer() : XServer(800, 600) {}

XServer::XServer(int width, int height)
{
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // Xvfb chooses a free display itself: tests running side by side never share a server.
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 3);
    // -noreset: without it the server resets whenever its last client leaves, and refuses
    // connections while it does (our own check below is such a client).
    const char* argv[] = {"Xvfb",       "-displayfd", "3",   "-screen", "0", screen.c_str(), "-nolisten",
                          "tcp",        "-noreset",   nullptr};
    int rc = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (rc != 0) {
        m_pid = 0;
        close(pipeFds[0]);
        return;
    }
    m_number = ReadDisplayNumber(pipeFds[0]);
    close(pipeFds[0]);
    if (m_number < 0)
        return;
    m_ready = WaitUntilAnswering(Name(), m_pid);
}


XServer::~XServer()
{
    if (m_pid > 0) {
        // A server that does not end when asked is killed after a while, never waited for
        // without end.
        kill(m_pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (waitpid(m_pid, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

} // namespace guitest

namespace guitest {

bool XServer::XvfbInstalled()
{
    const char* path = getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && access((dir + "/Xvfb").c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

} // namespace guitest

