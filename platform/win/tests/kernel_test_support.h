// Shared bits of the kernel-object tests: unique object names and the second process.
#pragma once

#include "win/windows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace kernel_test {

// A name no other test (or parallel run) uses: pid plus a per-process counter.
inline std::wstring UniqueName(const std::wstring& tag)
{
    static std::atomic<int> counter{0};
    return L"Local\\orvtest." + std::to_wstring(getpid()) + L"." + std::to_wstring(counter++) + L"." + tag;
}

inline std::string Narrow(const std::wstring& text) { return win::ToUtf8(text); }

// Where the helper programs are: $ORV_TEST_DIR, else beside the test executable (the same
// folder when the build put them there).
inline std::string TestFolder()
{
    const char* folder = std::getenv("ORV_TEST_DIR");
    if (folder && *folder)
        return folder;
    return win::ProgramFile().parent_path().string();
}

inline std::wstring ChildProgram() { return win::FromUtf8(TestFolder() + "/kernel_child"); }

// The kernel_child helper as a second process; killed on destruction if still running.
class Child {
public:
    explicit Child(const std::vector<std::wstring>& arguments)
    {
        std::vector<std::wstring> words{ChildProgram()};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::wstring line = win::JoinCommandLine(words);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        m_started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                                   nullptr, &startup, &m_info) != FALSE;
        if (!m_started)
            ADD_FAILURE() << "cannot start " << Narrow(line) << ": error " << GetLastError();
    }
    ~Child()
    {
        if (!m_started)
            return;
        if (WaitForSingleObject(m_info.hProcess, 0) == WAIT_TIMEOUT) {
            TerminateProcess(m_info.hProcess, 1);
            WaitForSingleObject(m_info.hProcess, INFINITE);
        }
        CloseHandle(m_info.hThread);
        CloseHandle(m_info.hProcess);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Started() const { return m_started; }
    HANDLE Process() const { return m_info.hProcess; }
    // The exit code, or STILL_ACTIVE when it did not end within the time-out.
    DWORD Join(DWORD milliseconds = 60000)
    {
        if (WaitForSingleObject(m_info.hProcess, milliseconds) != WAIT_OBJECT_0)
            return STILL_ACTIVE;
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(m_info.hProcess, &code);
        return code;
    }

private:
    bool m_started = false;
    PROCESS_INFORMATION m_info{};
};

// Closes a handle at the end of a scope.
class Handle {
public:
    explicit Handle(HANDLE handle = nullptr) : m_handle(handle) {}
    ~Handle()
    {
        if (m_handle)
            CloseHandle(m_handle);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }

private:
    HANDLE m_handle;
};

} // namespace kernel_test
