/*
 * Starts X client programs with DISPLAY naming a chosen server, and either runs them to their end
 * or keeps them beside the test. Both ways go through one spawning helper, which hands back a
 * process id and, on request, the read end of a pipe on the child's standard output. The caller
 * then owns both: it must reap the process and close the descriptor. Waits on a program's output
 * or exit carry deadlines, so a stuck program makes a call fail rather than hang.
 */
#include "testing/x_programs.h"

#include "testing/process.h"

#include <cerrno>
#include <chrono>
#include <string_view>
#include <thread>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace guitest {

namespace {

// The environment with DISPLAY replaced.
std::vector<std::string> EnvironmentFor(const std::string& display)
{
    std::vector<std::string> env;
    // The match includes the equals sign, so a variable that merely begins with DISPLAY is kept.
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("DISPLAY=", 0) != 0)
            env.emplace_back(*e);
    env.push_back("DISPLAY=" + display);
    return env;
}

// Returns 0 when the program could not be started. `outRead` then still receives the pipe's read
// end, or -1 if no pipe was made.
pid_t Spawn(const std::vector<std::string>& args, const std::string& display, int* outRead)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // `envp` points into these strings, so they must stay alive and unchanged until posix_spawnp
    // returns.
    std::vector<std::string> env = EnvironmentFor(display);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // O_CLOEXEC closes the child's copies of both pipe ends on exec, while the duplicate on
    // descriptor 1 stays open.
    if (outRead && pipe2(pipeFds, O_CLOEXEC) == 0)
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held a write end, reading would never reach end of file.
    if (pipeFds[1] >= 0)
        close(pipeFds[1]);
    if (outRead)
        *outRead = pipeFds[0];
    return rc == 0 ? pid : 0;
}

} // namespace

int RunXProgram(const std::vector<std::string>& args, const std::string& display, std::string* output)
{
    int out = -1;
    pid_t pid = Spawn(args, display, output ? &out : nullptr);
    // A program that hangs (a tool waiting for a window that never comes) fails the test
    // instead of stalling it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Output is drained before the exit is awaited, because a child blocked on a full pipe would
    // never exit. Polling in 100 ms slices lets the deadline be checked while the program is
    // silent.
    while (out >= 0 && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buffer[4096];
        ssize_t n = read(out, buffer, sizeof buffer);
        if (n > 0) {
            output->append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            close(out);
            out = -1;
        }
    }
    if (out >= 0)
        close(out);
    if (pid <= 0)
        return -1;
    int status = 0;
    // The deadline is the one the reading loop used, so both phases share the 60 seconds.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Death by a signal gives -1, the same as a failed start.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

BackgroundXProgram::BackgroundXProgram(const std::vector<std::string>& args, const std::string& display)
{
    m_pid = Spawn(args, display, &m_out);
}

BackgroundXProgram::~BackgroundXProgram()
{
    // The check also matters because kill with pid 0 would signal the test's own process group.
    if (m_pid > 0) {
        // A program that ignores the request to end is killed after a while, never waited
        // for without end.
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
    if (m_out >= 0)
        close(m_out);
}

// Reads one byte at a time, so whatever follows the matching line stays in the pipe for the next
// call. A last line without a newline does not match.
bool BackgroundXProgram::WaitForLine(const std::string& line, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string current;
    char c;
    for (;;) {
        // Recomputed on each pass, so `limit` bounds the whole call rather than each read.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (m_out < 0 || left.count() <= 0)
            return false;
        pollfd p{m_out, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        ssize_t n = read(m_out, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        if (c != '\n') {
            current += c;
            continue;
        }
        if (current == line)
            return true;
        current.clear();
    }
}

std::string TestProgramPath(const std::string& name)
{
    return testing_process::FindTestProgram(name).string();
}

std::string FileUri(const std::string& path)
{
    static const char* hex = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           std::string_view("/-._~").find(static_cast<char>(c)) != std::string_view::npos;
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

} // namespace guitest
