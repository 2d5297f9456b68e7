// The client engine: what the client knows about the product and the user, and the
// process-wide services it brings up (COM, optionally the thread library).
#pragma once

#include "orvid/account_requests.h"
#include "orvid/statistics.h"

#include <memory>
#include <mutex>
#include <string>

namespace orvID {

// The account record, guarded by the engine lock. Empty unless a setter fills it.
class AccountInfo {
public:
    explicit AccountInfo(std::recursive_mutex& lock) : m_lock(&lock) {}
    std::wstring GetEmail() const;
    std::wstring GetPassword() const;
    std::wstring GetFirstName() const;
    std::wstring GetLastName() const;
    std::wstring GetExtraInfo() const;
    void SetEmail(const std::wstring& text);
    void SetPassword(const std::wstring& text);
    void SetFirstName(const std::wstring& text);
    void SetLastName(const std::wstring& text);
    void SetExtraInfo(const std::wstring& text);
    void Assign(const AccountInfo& other);
    bool HasCredentials() const;

private:
    std::wstring Get(const std::wstring& field) const;
    void Set(std::wstring& field, const std::wstring& text);

    std::recursive_mutex* m_lock;
    std::wstring m_email, m_password, m_firstName, m_lastName, m_extra;
};

struct AuthResult {
    int code;           // 0 token, 2 service refused, 4 not initialised, 5 no credentials
    std::wstring token; // only with code 0
};

class EngineImpl {
public:
    EngineImpl();
    ~EngineImpl();
    EngineImpl(const EngineImpl&) = delete;
    EngineImpl& operator=(const EngineImpl&) = delete;

    // On failure every service it brought up is taken down again.
    bool Init(const std::wstring& clientDataPath, bool useThreadLibrary);
    void Shutdown();
    bool IsInitialized() const { return m_initialized; }

    std::wstring GetProductIdentifier() const;
    std::wstring GetLanguage() const;
    std::wstring GetHeraldAgentPath() const;
    int GetInstalledBuildNumber() const;
    bool IsMandatoryUpdateEnabled() const;
    void SetMandatoryUpdateEnabled(bool enabled) { m_mandatoryUpdate = enabled; }
    AccountInfo& Account() { return m_account; }
    const std::wstring& ServiceHost() const { return m_serviceHost; }
    AuthResult Authenticate();
    // Starts "RequestMessageManifestExt" for `callerText` on a worker: its id, 0 when none ran.
    uint32_t RequestMessageManifest(const std::wstring& callerText, std::shared_ptr<ManifestSlot> slot);
    std::shared_ptr<Statistics> GetStatistics() const { return m_statistics; }
    const std::wstring& ClientDataPath() const { return m_clientDataPath; }

private:
    mutable std::recursive_mutex m_lock;
    bool m_initialized = false;
    bool m_useThreadLibrary = false;
    bool m_threadLibraryStarted = false;
    bool m_comInitialized = false;
    std::wstring m_clientDataPath;
    std::wstring m_productId;
    std::wstring m_agentPath;
    int m_installedBuild = 0;
    bool m_mandatoryUpdate = false;
    AccountInfo m_account;
    std::wstring m_serviceHost;
    UserToken m_token;
    std::shared_ptr<Statistics> m_statistics;
};

// HKLM "...\orvIDHerald2\20\Instances\<pid>" "orvid_url" when it is a plain host name.
std::wstring ReadConfiguredServiceHost(const std::wstring& productId);

// First and last name joined by one blank; either alone when the other is empty.
std::wstring JoinFullName(const std::wstring& first, const std::wstring& last);

// The product path of a client data path: without its final "\LClient".
std::wstring ProductPathOfClientData(const std::wstring& clientDataPath);
// "exe" when it names an absolute executable file, else the stand-in agent in the program
// folder when that is one, else empty.
std::wstring ResolveAgentPath(const std::wstring& configured);

inline constexpr wchar_t kAgentProgramName[] = L"orvidherald2";

} // namespace orvID
