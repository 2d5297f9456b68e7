// CreateProcessW: program resolution, argument and environment vectors, posix_spawn.
#include "win/process.h"

#include "process_state.h"
#include "win/command_line.h"
#include "win/error.h"
#include "win/path.h"
#include "win/program_folder.h"
#include "win/text.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <sys/wait.h>
#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

extern char** environ;

#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif

namespace win {
namespace {

namespace fs = std::filesystem;

bool IsExecutableFile(const fs::path& path)
{
    // The S_ISREG test is needed because directories can pass the X_OK check too.
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::wstring WithoutExe(std::wstring_view name)
{
    // "KV.EXE" gives "KV". A bare ".exe" is left alone, as it would become an empty name.
    if (name.size() > 4 && EqualsNoCase(name.substr(name.size() - 4), L".exe"))
        name.remove_suffix(4);
    return std::wstring(name);
}

// "KV.exe" in the program folder: the exact name first, then any case, with or without ".exe".
fs::path FindInProgramFolder(std::wstring_view name)
{
    fs::path folder = ProgramFolder();
    fs::path exact = folder / ToUtf8(name);
    if (IsExecutableFile(exact))
        return exact;
    std::wstring wanted = WithoutExe(name);
    std::error_code ec;
    fs::path found;
    // Directory order is arbitrary, so the smallest matching path wins and repeated runs agree.
    // With `ec`, a folder that can't be opened gives no entries instead of an exception.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        std::wstring candidate = FromUtf8(entry.path().filename().string());
        if ((EqualsNoCase(candidate, wanted) || EqualsNoCase(WithoutExe(candidate), wanted)) &&
            IsExecutableFile(entry.path()) && (found.empty() || entry.path() < found))
            found = entry.path();
    }
    return found;
}

// The block is a run of NUL-terminated strings closed by an empty one: A=1, NUL, B=2, NUL, NUL
// gives two entries. Nothing in the block tells its character type, so `wide` must be right.
std::vector<std::string> EnvironmentFrom(const void* block, bool wide)
{
    std::vector<std::string> variables;
    if (wide) {
        for (auto* p = static_cast<const wchar_t*>(block); *p; p += std::wcslen(p) + 1)
            variables.push_back(ToUtf8(p));
    } else {
        for (auto* p = static_cast<const char*>(block); *p; p += std::strlen(p) + 1)
            variables.emplace_back(p);
    }
    return variables;
}

// Builds the null-terminated array that posix_spawn expects. The pointers lead into `strings`,
// which must not change or go away while the array is in use.
std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Owns the spawn attribute objects.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

// Starts the program; 0 or an errno value.
int Spawn(const fs::path& program, std::vector<std::string>& arguments, std::vector<std::string>* environment,
          const fs::path& directory, bool newGroup, bool detached, pid_t* pid)
{
    SpawnSetup setup;
    if (detached) {
        // A detached child gets /dev/null as its standard streams, and its descriptors from 3 up
        // are closed, so it holds no terminal, pipe or file of ours open.
        posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    }
    sigset_t empty, all;
    sigemptyset(&empty);
    sigfillset(&all);
    // posix_spawn ignores the mask and the default set below unless their flags are on. For a new
    // group the group attribute keeps its initial 0, which makes the child the leader of its own
    // group.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | (newGroup ? POSIX_SPAWN_SETPGROUP : 0);
    posix_spawnattr_setflags(&setup.attributes, flags);
    posix_spawnattr_setsigmask(&setup.attributes, &empty); // a thread's blocked signals stay here
    // Ignored signals would stay ignored across exec, so the child starts with default handling.
    posix_spawnattr_setsigdefault(&setup.attributes, &all);
    // The change happens in the child before exec, so a relative program path would be looked up
    // from the new directory.
    if (!directory.empty())
        posix_spawn_file_actions_addchdir_np(&setup.actions, directory.c_str());
    std::vector<char*> argv = Pointers(arguments);
    std::vector<char*> envp;
    // A null `environment` passes on our own variables, while an empty vector starts the child
    // with none.
    if (environment)
        envp = Pointers(*environment);
    int rc;
    do {
        rc = posix_spawn(pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(),
                         environment ? envp.data() : environ);
    } while (rc == EINTR);
    return rc;
}

DWORD SpawnError(int err)
{
    switch (err) {
    case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    default: return ErrorFromErrno(err);
    }
}

} // namespace

// Returns an empty string when nothing runnable is found. A bare name is looked up in the program
// folder only, not in PATH. A name with a slash or backslash is taken as a path, first as given
// and then without ".exe".
std::wstring ResolveProgramName(std::wstring_view program)
{
    if (program.empty())
        return {};
    if (program.find_first_of(L"/\\") == std::wstring_view::npos) {
        fs::path found = FindInProgramFolder(program);
        return found.empty() ? std::wstring() : WidePath(found);
    }
    fs::path path = ResolvePath(program);
    if (IsExecutableFile(path))
        return WidePath(fs::absolute(path));
    std::wstring trimmed = WithoutExe(program);
    // Equal sizes mean there was no ".exe" to drop, and a second lookup would repeat the first.
    if (trimmed.size() != program.size()) {
        fs::path withoutExe = ResolvePath(trimmed);
        if (IsExecutableFile(withoutExe))
            return WidePath(fs::absolute(withoutExe));
    }
    return {};
}

} // namespace win

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                    BOOL, DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW,
                    LPPROCESS_INFORMATION information)
{
    namespace fs = std::filesystem;
    // Refused before anything starts, since posix_spawn runs the program at once.
    if (creationFlags & CREATE_SUSPENDED) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    std::vector<std::wstring> arguments;
    if (commandLine)
        arguments = win::SplitCommandLine(commandLine);
    // The application name decides what runs, while the command line still supplies argv[0]. With
    // the name b.exe and the line "a x", b.exe runs with the arguments a and x.
    std::wstring program = applicationName && *applicationName ? std::wstring(applicationName)
                                                                : (arguments.empty() ? L"" : arguments[0]);
    if (program.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (arguments.empty())
        arguments.push_back(program);
    std::wstring resolved = win::ResolveProgramName(program);
    if (resolved.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    fs::path directory;
    if (currentDirectory && *currentDirectory) {
        directory = win::ResolvePath(currentDirectory);
        std::error_code ec;
        // Checked here because a failed directory change in the child would come back as ENOENT,
        // which SpawnError reports as a missing file.
        if (!fs::is_directory(directory, ec)) {
            SetLastError(ERROR_DIRECTORY);
            return FALSE;
        }
    }
    std::vector<std::string> argv;
    for (const std::wstring& argument : arguments)
        argv.push_back(win::ToUtf8(argument));
    std::vector<std::string> envp;
    if (environment)
        envp = win::EnvironmentFrom(environment, (creationFlags & CREATE_UNICODE_ENVIRONMENT) != 0);

    pid_t pid = 0;
    int rc = win::Spawn(fs::path(win::ToUtf8(resolved)), argv, environment ? &envp : nullptr, directory,
                        (creationFlags & CREATE_NEW_PROCESS_GROUP) != 0, (creationFlags & DETACHED_PROCESS) != 0,
                        &pid);
    if (rc != 0) {
        SetLastError(win::SpawnError(rc));
        return FALSE;
    }
    // Our child stays a zombie until reaped, so its pidfd always names it.
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {
        // Saved first, because kill and waitpid can overwrite errno. Without a pidfd the child
        // can't be tracked, so it is ended and reaped here.
        int err = errno;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        win::SetLastErrorFromErrno(err);
        return FALSE;
    }
    auto state = std::make_shared<win::detail::ProcessState>(pid, pidfd, true);
    win::detail::RegisterProcess(state);
    // Without an information block `state` loses its last owner on return, as the registry holds
    // only a weak pointer. The destructor then leaves the reaping to its thread.
    if (information) {
        information->dwProcessId = static_cast<DWORD>(pid);
        // On Linux the main thread's id equals the pid.
        information->dwThreadId = static_cast<DWORD>(pid);
        // Has to come before the hProcess line, which moves `state` away.
        information->hThread = win::InsertHandle(win::detail::MainThreadOf(state));
        information->hProcess = win::InsertHandle(std::move(state));
    }
    return TRUE;
}
