// ChildProcess over the kernel stand-in's CreateProcessW.
#include "testing/process.h"

#include <cstdlib>
#include <map>
#include <unistd.h>

// POSIX leaves the declaration of this variable to the program that uses it.
extern char** environ;

namespace testing_process {
namespace {

// The current environment with the additions, as a CREATE_UNICODE_ENVIRONMENT block.
std::wstring EnvironmentBlock(const ChildProcess::Environment& additions)
{
    // The map keeps one value per name, so an addition stored later replaces the inherited value
    // instead of appearing twice, and the block comes out sorted by name.
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        size_t equals = text.find('=');
        // Splits at the first equals sign, so "A=b=c" gives the name A and the value "b=c".
        // Entries without a name are dropped.
        if (equals != std::string::npos && equals > 0)
            variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : additions)
        variables[name] = value;
    std::wstring block;
    for (const auto& [name, value] : variables) {
        block += win::FromUtf8(name + "=" + value);
        block += L'\0';
    }
    // Each entry ends with a null character and one more ends the block: A=1 and B=2 become
    // "A=1\0B=2\0\0".
    block += L'\0';
    return block;
}

} // namespace

// A name with a slash is returned without looking at the disk, so a wrong path shows up later as a
// CreateProcessW error. A plain name has to be found as an executable file.
std::filesystem::path FindTestProgram(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return name;
    for (const char* variable : {"ORV_TEST_DIR", "ORV_PROGRAM_DIR"}) {
        const char* folder = std::getenv(variable);
        // An empty variable counts as unset; joined with the name it would give a path relative to
        // the current folder.
        if (!folder || !*folder)
            continue;
        std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    // Beside the running test, where orv_add_test_program puts helpers too; then the program folder.
    for (const std::filesystem::path& folder : {win::ProgramFile().parent_path(), win::ProgramFolder()}) {
        std::filesystem::path candidate = folder / name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const Environment& additions)
{
    std::filesystem::path file = FindTestProgram(program);
    if (file.empty()) {
        // Set by hand because no system call has failed here. m_process stays null, which is what
        // Started() and the other methods test.
        m_error = ERROR_FILE_NOT_FOUND;
        return;
    }
    // The first word is the program itself, as the child expects in argv[0]; the arguments follow
    // it.
    std::vector<std::wstring> words{win::FromUtf8(file.string())};
    for (const std::string& argument : arguments)
        words.push_back(win::FromUtf8(argument));
    std::wstring commandLine = win::JoinCommandLine(words);
    std::wstring environment = EnvironmentBlock(additions);
    std::wstring application = words[0];
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // The command line goes in as a writable buffer, as CreateProcessW requires, and the wide
    // environment block needs CREATE_UNICODE_ENVIRONMENT to be read as such.
    if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(), nullptr, &startup,
                        &info)) {
        m_error = GetLastError();
        return;
    }
    m_process = info.hProcess;
    m_thread = info.hThread;
    m_pid = info.dwProcessId;
}

ChildProcess::~ChildProcess()
{
    if (!m_process)
        return;
    // The process must be ended before its handle is closed, since Kill() works through that
    // handle.
    if (Running())
        Kill();
    CloseHandle(m_thread);
    CloseHandle(m_process);
}

std::optional<DWORD> ChildProcess::Wait(std::chrono::milliseconds timeout)
{
    if (!m_process)
        return std::nullopt;
    // Anything but a signalled handle gives nullopt, and so does a child that never started; check
    // Started() first to tell that from a time-out.
    if (WaitForSingleObject(m_process, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
        return std::nullopt;
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(m_process, &code);
    return code;
}

// A wait of zero milliseconds only polls the state and does not block.
bool ChildProcess::Running() { return m_process && WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT; }

void ChildProcess::Kill(DWORD exitCode)
{
    if (!m_process)
        return;
    TerminateProcess(m_process, exitCode);
    // TerminateProcess only asks for the end, so this wait is what guarantees that the process is
    // gone when Kill() returns.
    WaitForSingleObject(m_process, INFINITE);
}

} // namespace testing_process
