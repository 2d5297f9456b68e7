/*
 * Turns the command line into one command object, runs it and hands its result back as the exit
 * code. RunInstaller returns the parser's code when parsing fails; otherwise CreateCommand picks
 * the class for the word, and Execute works through the registration and backup functions. An
 * install collects the keys it creates in one CreatedKeys, shared by both of its writing steps, so
 * that a failure in either can be undone. Uninstall instead reports failures on stderr and goes
 * on.
 */
#include "setup/commands.h"

#include "setup/backup.h"
#include "setup/registration.h"

#include "orvid/reg_storage.h"
#include "win/error.h"
#include "win/text.h"

#include <cstdio>

namespace orvID {

namespace {

RegistrationRecord RecordOf(const InstallOptions& options)
{
    // Filled by position: the order must follow RegistrationRecord's fields, and a swapped pair of
    // strings would still compile.
    return {options.registryPath, options.agentPath,           options.productName,   options.productId,
            options.consoleOnly,  options.controlsNotifications, options.controlsUpdates};
}

void Complain(const std::string& what)
{
    std::fprintf(stderr, "orvidinstaller: %s\n", what.c_str());
}

std::string Narrow(const std::wstring& text) { return win::ToUtf8(text); }

// The values the client's engine reads and nothing else on this system writes.
bool WriteInstallationValues(const InstallOptions& options, CreatedKeys& created)
{
    RegStorage storage;
    const std::wstring client = options.registryPath + L"\\LClient";
    const std::wstring herald = options.registryPath + L"\\Herald2";
    // Noted before the first write, because afterwards the keys exist and would not be remembered
    // for Undo.
    created.Note(HKEY_LOCAL_MACHINE, client);
    created.Note(HKEY_LOCAL_MACHINE, herald);
    if (!options.language.empty() &&
        !storage.WriteString(HKEY_LOCAL_MACHINE, client, L"lng", options.language, KEY_ALL_ACCESS))
        return false;
    if (!storage.WriteString(HKEY_LOCAL_MACHINE, herald, L"exe", options.agentPath, KEY_ALL_ACCESS))
        return false;
    // An absent build number writes nothing and counts as success; a given 0 is written.
    return !options.buildNumberGiven ||
           storage.WriteDword(HKEY_LOCAL_MACHINE, herald, L"BuildNumber", options.buildNumber, KEY_ALL_ACCESS);
}

int Install(const InstallOptions& options)
{
    RegStorage storage;
    CreatedKeys created;
    int result = RegisterProduct(RecordOf(options), storage, created);
    if (result == 0 && !WriteInstallationValues(options, created))
        result = 2;
    // RegisterProduct returns 1 before it has noted or written a key, so only 2 needs undoing.
    if (result == 2)
        created.Undo();
    return result;
}

// Missing keys and values are no failure: there is nothing left to remove.
void Remove(LONG status, const std::string& what)
{
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
        Complain("could not remove " + what + " (error " + std::to_string(status) + ")");
}

void RemoveValue(const std::wstring& path, const wchar_t* name)
{
    HKEY key = nullptr;
    LONG status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key);
    if (status == ERROR_SUCCESS) {
        status = RegDeleteValueW(key, name);
        RegCloseKey(key);
    }
    // Takes the status of the open or of the deletion, so a missing key and a missing value are
    // both passed over in silence.
    Remove(status, "\"" + Narrow(name) + "\" of " + Narrow(path));
}

void RunAgentStep(const std::wstring& agentPath, const std::wstring& parameters)
{
    int result = RunHeraldAgent(agentPath, parameters);
    if (result != 0)
        Complain("could not run the Herald agent with " + Narrow(parameters) + " (" + std::to_string(result) + ")");
}

} // namespace

int RegularInstall::Execute()
{
    // Unlike the silent install, this one insists on a language; RegisterProduct checks the agent
    // path and the product name later.
    if (m_options.registryPath.empty() || m_options.productId.empty() || m_options.language.empty())
        return 1;
    return Install(m_options);
}

int SilentInstall::Execute() { return Install(m_options); }

int Uninstall::Execute()
{
    if (!m_options.registryPath.empty()) {
        const std::wstring client = m_options.registryPath + L"\\LClient";
        RemoveValue(client, L"lng");
        // RegDeleteKeyW does not remove a key that still has subkeys; such a key stays and is
        // reported.
        Remove(RegDeleteKeyW(HKEY_LOCAL_MACHINE, client.c_str()), Narrow(client));
        const std::wstring herald = m_options.registryPath + L"\\Herald2";
        RemoveValue(herald, L"exe");
        RemoveValue(herald, L"BuildNumber");
    }
    // The agent is told to stop before its registration goes, and /uninstall runs last. Each run
    // is waited for at most 5 s, and a failure does not change the result 0.
    RunAgentStep(m_options.agentPath, L"/kill");
    if (!m_options.productId.empty())
        UnregisterProduct(m_options.productId);
    RunAgentStep(m_options.agentPath, L"/uninstall");
    return 0;
}

// Gives 0 once the agent has started, even if it still runs after the wait; its own exit code is
// not read.
int StartHerald2::Execute() { return RunHeraldAgent(m_options.agentPath, L"/start /installer"); }

int KillHerald2::Execute() { return RunHeraldAgent(m_options.agentPath, L"/kill"); }

int BackupDataCommand::Execute() { return BackupData(m_options); }

int RestoreDataCommand::Execute() { return RestoreData(m_options); }

int UpdateData::Execute() { return RefreshProductRegistration(RecordOf(m_options)); }

// Keep in step with kCommandWords: a word missing there is parsed as an option and gives 1, and a
// word missing here ends as kExitNoCommand.
std::unique_ptr<InstallCommand> CreateCommand(const std::wstring& word, const InstallOptions& options)
{
    if (word == L"/i")
        return std::make_unique<RegularInstall>(options);
    if (word == L"/s")
        return std::make_unique<SilentInstall>(options);
    if (word == L"/u")
        return std::make_unique<Uninstall>(options);
    if (word == L"/si")
        return std::make_unique<StartHerald2>(options);
    if (word == L"/k")
        return std::make_unique<KillHerald2>(options);
    if (word == L"/bk")
        return std::make_unique<BackupDataCommand>(options);
    if (word == L"/rs")
        return std::make_unique<RestoreDataCommand>(options);
    if (word == L"/ud")
        return std::make_unique<UpdateData>(options);
    return nullptr;
}

int RunInstaller(const std::vector<std::wstring>& arguments)
{
    InstallOptions options;
    std::wstring word;
    int result = ParseCommandLine(arguments, options, word);
    if (result != 0)
        return result;
    std::unique_ptr<InstallCommand> command = CreateCommand(word, options);
    return command ? command->Execute() : kExitNoCommand;
}

} // namespace orvID
