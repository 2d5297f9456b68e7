// Processes: starting programs, exit codes, termination, opening by id.
// Keeps:
//  - CreateProcessW splits the command line with Windows' rules (win/command_line.h) into
//    an argument vector and starts the program directly (posix_spawn), never through a
//    shell. The program is the application name when given, else the first argument. A
//    bare name ("KV.exe") is our own executable in the program folder, matched
//    case-insensitively with ".exe" dropped ("<program folder>/kv"), never searched on
//    PATH; a name with a separator is a path ('/' or '\', resolved as the file calls do),
//    also tried without ".exe". lpEnvironment (a CREATE_UNICODE_ENVIRONMENT wide block or
//    a UTF-8 block) replaces the environment; lpCurrentDirectory sets the child's folder.
//    DETACHED_PROCESS gives the child no console, as there: its standard input, output and
//    error are /dev/null and no other descriptor of ours reaches it.
//    CREATE_NEW_CONSOLE, CREATE_NO_WINDOW, priority classes and STARTUPINFOW are accepted
//    and change nothing (no consoles or windows here).
//    PROCESS_INFORMATION gets the process id, a process handle and a handle for the main
//    thread (signalled when the process ends; its id is the process id).
//  - A process handle is signalled when the process ends (pidfd); GetExitCodeProcess gives
//    STILL_ACTIVE (259) until then. TerminateProcess kills it (SIGKILL) and the code it
//    was given is the exit code reported afterwards. Children are reaped by this layer:
//    no zombie stays once the process has ended and its handles are closed.
//  - OpenProcess by id (any access right accepted), GetCurrentProcess() pseudo-handle.
//    ExitProcess flushes C stdio and ends the process at once, as Windows stops the other
//    threads first: static destructors do not run.
// Leaves out: handle inheritance and redirected standard handles (without DETACHED_PROCESS
// the child inherits this process's standard input, output and error), CREATE_SUSPENDED for processes
// (ERROR_NOT_SUPPORTED), job objects, process security.
// Exit codes: a program's own exit code is 0..255 (POSIX keeps 8 bits); a process killed by
// a signal reports 0xC0000005 for SIGSEGV/SIGBUS, 0xC000001D for SIGILL, 0xC0000094 for
// SIGFPE, 3 for SIGABRT (as abort() does on Windows), 0xC000013A for SIGINT, else 1.
// The exit code of a process that is not our child cannot be read: it reports the code
// this process gave TerminateProcess, else 0.
#pragma once

#include "win/types.h"

#include <string>
#include <string_view>

#pragma GCC visibility push(default)

#ifndef STILL_ACTIVE
#define STILL_ACTIVE 259u
#endif
#ifndef SYNCHRONIZE
#define SYNCHRONIZE 0x00100000u
#endif
#define PROCESS_TERMINATE 0x0001u
#define PROCESS_VM_READ 0x0010u
#define PROCESS_QUERY_INFORMATION 0x0400u
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000u
#define PROCESS_ALL_ACCESS 0x001FFFFFu

#define DEBUG_PROCESS 0x00000001u
#define DETACHED_PROCESS 0x00000008u
#define CREATE_NEW_CONSOLE 0x00000010u
#define NORMAL_PRIORITY_CLASS 0x00000020u
#define IDLE_PRIORITY_CLASS 0x00000040u
#define HIGH_PRIORITY_CLASS 0x00000080u
#define REALTIME_PRIORITY_CLASS 0x00000100u
#define CREATE_NEW_PROCESS_GROUP 0x00000200u
#define CREATE_UNICODE_ENVIRONMENT 0x00000400u
#define BELOW_NORMAL_PRIORITY_CLASS 0x00004000u
#define ABOVE_NORMAL_PRIORITY_CLASS 0x00008000u
#define CREATE_NO_WINDOW 0x08000000u
#ifndef CREATE_SUSPENDED
#define CREATE_SUSPENDED 0x00000004u
#endif

#define STARTF_USESHOWWINDOW 0x00000001u
#define STARTF_FORCEOFFFEEDBACK 0x00000080u
#define STARTF_USESTDHANDLES 0x00000100u

struct STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};
using LPSTARTUPINFOW = STARTUPINFOW*;
using STARTUPINFO = STARTUPINFOW;

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

// lpCommandLine may be changed by Windows; here it is only read.
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                    LPPROCESS_INFORMATION processInformation);
inline BOOL CreateProcess(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                          LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                          LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                          LPPROCESS_INFORMATION processInformation)
{
    return CreateProcessW(applicationName, commandLine, processAttributes, threadAttributes, inheritHandles,
                          creationFlags, environment, currentDirectory, startupInfo, processInformation);
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
BOOL TerminateProcess(HANDLE process, UINT exitCode);
// Null with ERROR_INVALID_PARAMETER when no such process exists.
HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);
DWORD GetProcessId(HANDLE process);
DWORD GetCurrentProcessId();
HANDLE GetCurrentProcess();
[[noreturn]] void ExitProcess(UINT exitCode);

namespace win {

// The file CreateProcessW would start for a program name (see above); empty when none.
std::wstring ResolveProgramName(std::wstring_view program);

} // namespace win

#pragma GCC visibility pop
