// The program as a user starts it: its own Xvfb, a fresh home with the XDG folders in it, a
// namespace of named objects of its own, and a recording `xdg-open` first on PATH; the
// program started as a child and watched through /proc (its workers, its exit).
#pragma once

#include "testing/process.h"
#include "testing/x_server.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace road {

namespace fs = std::filesystem;

// The program folder: ORV_PROGRAM_DIR, else the one the road was built with.
fs::path ProgramFolder();
// Where screenshots and finished outputs are kept: ORV_E2E_ARTIFACTS, else
// build/test-artifacts/main-road.
fs::path ArtifactFolder();

// A fresh user: home, XDG folders, a bin folder with the recording opener. Removed at its end
// (unless ORV_E2E_KEEP is set).
class UserHome {
public:
    UserHome();
    ~UserHome();
    UserHome(const UserHome&) = delete;
    UserHome& operator=(const UserHome&) = delete;

    const fs::path& Root() const { return m_root; }
    fs::path Home() const { return m_root / "home"; }
    fs::path Config() const { return Home() / ".config"; }
    fs::path Data() const { return Home() / ".local/share"; }
    fs::path Documents() const { return Home() / "Documents"; }
    fs::path Videos() const { return Home() / "Videos"; }
    // The per-user data folder of the program.
    fs::path ProgramData() const { return Config() / "ORV Systems" / "Lumora Video Converter 5"; }
    // The default output folder.
    fs::path OutputFolder() const { return Documents() / "Lumora Video Converter 5"; }
    const std::string& Namespace() const { return m_namespace; }
    // Lines the recording opener was given.
    std::vector<std::string> Opened() const;
    // The environment the program and the helpers get.
    testing_process::ChildProcess::Environment Environment(const std::string& display) const;
    // Names of this user's namespace still in /dev/shm.
    std::vector<std::string> SharedMemoryNames() const;

private:
    fs::path m_root;
    std::string m_namespace;
};

struct ProcessInfo {
    int pid = 0;
    int parent = 0;
    std::string name; // comm
    char state = '?';
};
std::vector<ProcessInfo> Processes();
// Live (not zombie) children of `parent` named `name`.
std::vector<int> ChildrenNamed(int parent, const std::string& name);
bool ProcessAlive(int pid);

// Waits (polling every 100 ms) until `done` or `limit`; true when done.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit);
// As WaitFor, for work whose length depends on the machine's load: gives up only when
// `progress` has stood still for `stall`, or at `limit`.
bool WaitWhileProgressing(const std::function<bool()>& done, const std::function<int64_t()>& progress,
                          std::chrono::milliseconds stall, std::chrono::milliseconds limit);

class Program {
public:
    Program(const UserHome& home, const std::string& display, const std::vector<std::string>& args = {});
    bool Started() const { return m_child && m_child->Started(); }
    int Pid() const { return m_child ? static_cast<int>(m_child->Pid()) : 0; }
    std::optional<unsigned long> Wait(std::chrono::milliseconds limit);
    bool Running();
    void KillHard(); // SIGKILL, no clean-up by the program
    std::vector<int> Workers() const { return ChildrenNamed(Pid(), "kv"); }

private:
    std::unique_ptr<testing_process::ChildProcess> m_child;
};

} // namespace road
