// The program's user, its start and the process table.
#include "e2e/program.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace road {

// Starts the program under test in a throwaway home and follows it through the process table.
// UserHome builds a folder tree and a namespace of its own, and its Environment hands both to the
// child that Program launches from ProgramFolder. The home deletes its tree when destroyed, so it
// should outlive the Program using it. Processes takes a snapshot of /proc on which ChildrenNamed
// and ProcessAlive are built, and the two wait functions poll a caller's condition until it holds
// or time runs out.
fs::path ProgramFolder()
{
    if (const char* folder = std::getenv("ORV_PROGRAM_DIR"); folder && *folder)
        return folder;
    return ORV_E2E_BUILT_PROGRAM_DIR;
}

// A variable that is set but empty counts as unset. A failure to create the folder isn't reported
// here; it shows when something is written there.
fs::path ArtifactFolder()
{
    fs::path folder;
    if (const char* chosen = std::getenv("ORV_E2E_ARTIFACTS"); chosen && *chosen)
        folder = chosen;
    else
        folder = fs::path(ORV_E2E_BINARY_DIR) / "test-artifacts" / "main-road";
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    return folder;
}

UserHome::UserHome()
{
    static int counter = 0;
    // The process id keeps parallel test processes apart and the counter keeps homes within one
    // process apart: the second home of process 4711 gets "4711-2".
    const std::string tag = std::to_string(getpid()) + "-" + std::to_string(++counter);
    const char* tmp = std::getenv("TMPDIR");
    m_root = fs::path(tmp && *tmp ? tmp : "/tmp") / ("main-road-" + tag);
    // Process ids are reused, so a kept or abandoned tree of the same name could otherwise leak
    // old files into this run.
    fs::remove_all(m_root);
    m_namespace = "road-" + tag;
    for (const fs::path& folder : {Home(), Config(), Data(), Documents(), Videos(), m_root / "bin", m_root / "cache"})
        fs::create_directories(folder);
    // The opener a desktop would start for "open": here it only writes down what it was given.
    const fs::path opener = m_root / "bin" / "xdg-open";
    // "$*" joins the arguments with spaces, so each call appends one line, which Opened reads
    // back. The stream is a temporary and closes at the end of this statement.
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"" << (m_root / "opened.txt").string() << "\"\n";
    fs::permissions(opener, fs::perms::owner_all);
}

UserHome::~UserHome()
{
    if (!std::getenv("ORV_E2E_KEEP")) {
        // The error code overload reports a failed removal without throwing, since an exception
        // leaving a destructor would end the test process.
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
}

// Before the first call of the opener the file doesn't exist, and the list is empty.
std::vector<std::string> UserHome::Opened() const
{
    std::vector<std::string> lines;
    std::ifstream in(m_root / "opened.txt");
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The home's bin folder leads PATH, so its xdg-open is found before the system's.
testing_process::ChildProcess::Environment UserHome::Environment(const std::string& display) const
{
    const char* path = std::getenv("PATH");
    return {
        {"DISPLAY", display},
        {"HOME", Home().string()},
        {"XDG_CONFIG_HOME", Config().string()},
        {"XDG_DATA_HOME", Data().string()},
        {"XDG_CACHE_HOME", (m_root / "cache").string()},
        {"XDG_DOCUMENTS_DIR", Documents().string()},
        {"XDG_VIDEOS_DIR", Videos().string()},
        {"ORV_OBJECT_NAMESPACE", m_namespace},
        {"PATH", (m_root / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")},
        // No sound server of the machine's user is reached.
        {"PULSE_SERVER", (m_root / "no-sound-server").string()},
        {"ORV_AUDIO_SINK", "null"},
        {"NO_AT_BRIDGE", "1"},
    };
}

std::vector<std::string> UserHome::SharedMemoryNames() const
{
    std::vector<std::string> left;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/dev/shm", error)) {
        const std::string name = entry.path().filename().string();
        // The dots on both sides keep "road-12-1" from matching objects of "road-12-10".
        if (name.find("." + m_namespace + ".") != std::string::npos)
            left.push_back(name);
    }
    return left;
}

std::vector<ProcessInfo> Processes()
{
    std::vector<ProcessInfo> out;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        // Only the folders in /proc with purely numeric names are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream in(entry.path() / "stat");
        std::string text;
        std::getline(in, text);
        // The name stands in parentheses and may itself contain spaces or brackets, hence the
        // first '(' and the last ')': "42 (a) b) S 7" gives the name "a) b", state S and parent 7.
        const size_t open = text.find('('), close = text.rfind(')');
        // A process can end between the listing and this read; its text is then empty and it is
        // left out.
        if (open == std::string::npos || close == std::string::npos)
            continue;
        ProcessInfo p;
        p.pid = std::stoi(name);
        p.name = text.substr(open + 1, close - open - 1);
        std::istringstream rest(text.substr(close + 2));
        rest >> p.state >> p.parent;
        out.push_back(p);
    }
    return out;
}

// Finds direct children only, without those that have exited. Linux cuts the name in the stat file
// to 15 characters, so a longer name never matches.
std::vector<int> ChildrenNamed(int parent, const std::string& name)
{
    std::vector<int> out;
    for (const ProcessInfo& p : Processes())
        if (p.parent == parent && p.name == name && p.state != 'Z' && p.state != 'X')
            out.push_back(p.pid);
    return out;
}

// An exited process stays in the table as a zombie until its parent collects it, so being listed
// isn't enough to count as alive.
bool ProcessAlive(int pid)
{
    for (const ProcessInfo& p : Processes())
        if (p.pid == pid)
            return p.state != 'Z' && p.state != 'X';
    return false;
}

// The condition is asked before the clock, so it gets at least one try even with a zero limit.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

bool WaitWhileProgressing(const std::function<bool()>& done, const std::function<int64_t()>& progress,
                          std::chrono::milliseconds stall, std::chrono::milliseconds limit)
{
    const auto start = std::chrono::steady_clock::now();
    auto moved = start;
    int64_t last = progress();
    for (;;) {
        if (done())
            return true;
        const auto now = std::chrono::steady_clock::now();
        // Any change counts as progress, also a falling value. With a stall of 10 s and a limit of
        // 60 s, a value frozen at second 20 gives up near second 30, while one that keeps moving
        // runs to 60.
        if (const int64_t current = progress(); current != last) {
            last = current;
            moved = now;
        }
        if (now - moved > stall || now - start > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

Program::Program(const UserHome& home, const std::string& display, const std::vector<std::string>& args)
{
    m_child = std::make_unique<testing_process::ChildProcess>((ProgramFolder() / "orvkv").string(), args,
                                                              home.Environment(display));
}

std::optional<unsigned long> Program::Wait(std::chrono::milliseconds limit)
{
    if (!m_child)
        return std::nullopt;
    std::optional<DWORD> code = m_child->Wait(limit);
    if (!code)
        return std::nullopt;
    return *code;
}

bool Program::Running()
{
    return m_child && m_child->Running();
}

void Program::KillHard()
{
    // kill() with 0 would signal the test's own process group, and with -1 nearly every process of
    // the user, so only a positive id may pass.
    if (Pid() > 0)
        kill(Pid(), SIGKILL);
}

} // namespace road
