// Starts a test helper program as a second process and cleans up after it.
// A ChildProcess owns the process: it waits with a time-out, reports the exit code, and
// kills and reaps the process when it dies still running (a failed assertion never leaves
// a stray process behind). Programs are looked up in $ORV_TEST_DIR first (where
// orv_add_test_program puts them), then beside the running executable, then in the
// program folder; a path is used as given.
// The child inherits this process's environment plus the additions given.
#pragma once

#include "win/windows.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_process {

// The helper program's file; empty when it is found nowhere.
std::filesystem::path FindTestProgram(const std::string& name);

class ChildProcess {
public:
    using Environment = std::vector<std::pair<std::string, std::string>>;

    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const Environment& additions = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // False when the program could not be started (Error() says why).
    bool Started() const { return m_process != nullptr; }
    DWORD Error() const { return m_error; }
    DWORD Pid() const { return m_pid; }
    // The process handle (owned by this object), for WaitForMultipleObjects and friends.
    HANDLE Handle() const { return m_process; }

    // The exit code once the process has ended, nullopt when it still runs at the time-out.
    std::optional<DWORD> Wait(std::chrono::milliseconds timeout);
    bool Running();
    // Ends the process with the given exit code and waits for it.
    void Kill(DWORD exitCode = 1);

private:
    HANDLE m_process = nullptr;
    HANDLE m_thread = nullptr;
    DWORD m_pid = 0;
    DWORD m_error = 0;
};

} // namespace testing_process
