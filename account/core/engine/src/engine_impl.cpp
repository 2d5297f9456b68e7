// EngineImpl: start-up, shutdown and the getters.
#include "orvid/engine_impl.h"

#include "orvid/client_settings.h"
#include "orvid/json_rpc.h"
#include "orvid/herald_paths.h"
#include "orvid/product_registry.h"
#include "orvid/reg_storage.h"
#include "orvid/string_cipher.h"
#include "orvid/utilities.h"

#include "com/apartment.h"
#include "engine/thread_lib.h"
#include "win/system_info.h"
#include "win/text.h"

#include <sys/stat.h>
#include <unistd.h>

namespace orvID {

namespace {

// A client data path ends in this; ProductPathOfClientData cuts it off to reach the product key.
constexpr wchar_t kClientDataSuffix[] = L"\\LClient";
constexpr LCID kClientThreadLocale = 1033;

// Needs a leading slash, an existing regular file and execute permission for this process. stat
// follows links, so a link to a program passes, while a folder fails on S_ISREG.
bool IsAbsoluteExecutable(const std::wstring& path)
{
    if (path.empty() || path[0] != L'/')
        return false;
    std::string narrow = win::ToUtf8(path);
    struct stat st{};
    return stat(narrow.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(narrow.c_str(), X_OK) == 0;
}

} // namespace

// Hands out a copy made under the lock, so a caller holds no reference into the record while
// another thread changes it.
std::wstring AccountInfo::Get(const std::wstring& field) const
{
    std::lock_guard guard(*m_lock);
    return field;
}

void AccountInfo::Set(std::wstring& field, const std::wstring& text)
{
    std::lock_guard guard(*m_lock);
    field = text;
}

std::wstring AccountInfo::GetEmail() const { return Get(m_email); }
std::wstring AccountInfo::GetPassword() const { return Get(m_password); }
std::wstring AccountInfo::GetFirstName() const { return Get(m_firstName); }
std::wstring AccountInfo::GetLastName() const { return Get(m_lastName); }
std::wstring AccountInfo::GetExtraInfo() const { return Get(m_extra); }
void AccountInfo::SetEmail(const std::wstring& text) { Set(m_email, text); }
void AccountInfo::SetPassword(const std::wstring& text) { Set(m_password, text); }
void AccountInfo::SetFirstName(const std::wstring& text) { Set(m_firstName, text); }
void AccountInfo::SetLastName(const std::wstring& text) { Set(m_lastName, text); }
void AccountInfo::SetExtraInfo(const std::wstring& text) { Set(m_extra, text); }

// The getters of the other record take its lock while this one is held. With two records on the
// same mutex this works because the mutex is recursive.
void AccountInfo::Assign(const AccountInfo& other)
{
    std::lock_guard guard(*m_lock);
    m_email = other.GetEmail();
    m_password = other.GetPassword();
    m_firstName = other.GetFirstName();
    m_lastName = other.GetLastName();
    m_extra = other.GetExtraInfo();
}

// Reads both fields under one lock, so no setter can slip in between the two checks.
bool AccountInfo::HasCredentials() const
{
    std::lock_guard guard(*m_lock);
    return !m_email.empty() && !m_password.empty();
}

std::wstring JoinFullName(const std::wstring& first, const std::wstring& last)
{
    if (first.empty())
        return last;
    return last.empty() ? first : first + L" " + last;
}

// The size test comes first because the subtraction is unsigned and would wrap for a path shorter
// than the 8 characters of "\LClient". The comparison is case-sensitive, and a path without the
// ending comes back unchanged.
std::wstring ProductPathOfClientData(const std::wstring& clientDataPath)
{
    const std::wstring suffix = kClientDataSuffix;
    if (clientDataPath.size() >= suffix.size() &&
        clientDataPath.compare(clientDataPath.size() - suffix.size(), suffix.size(), suffix) == 0)
        return clientDataPath.substr(0, clientDataPath.size() - suffix.size());
    return clientDataPath;
}

std::wstring ResolveAgentPath(const std::wstring& configured)
{
    if (IsAbsoluteExecutable(configured))
        return configured;
    std::wstring folder = GetHostProgramFolder();
    // With no program folder the candidate stays empty, which IsAbsoluteExecutable rejects, so the
    // result is empty too.
    std::wstring standIn = folder.empty() ? std::wstring() : folder + L"/" + kAgentProgramName;
    return IsAbsoluteExecutable(standIn) ? standIn : std::wstring();
}

// The account record stores the address of m_lock, so engine and account share one mutex. This
// pointer would refer to the wrong engine after a copy.
EngineImpl::EngineImpl() : m_account(m_lock) {}

EngineImpl::~EngineImpl() = default;

// Brings up COM and the thread library first, then reads the product's registry values, and raises
// m_initialized last. A missing product identifier is the one condition that returns false. A
// repeated call returns true without touching anything.
bool EngineImpl::Init(const std::wstring& clientDataPath, bool useThreadLibrary)
{
    if (m_initialized)
        return true;
    // The settings object is local and serves the debug message alone; no value from it reaches
    // the engine.
    ClientSettings settings;
    if (settings.Read(ClientSettingsPath()))
        OutputDebugStringW((L"orvID: Using config settings from " + settings.Path()).c_str());

    m_clientDataPath = clientDataPath;
    m_useThreadLibrary = useThreadLibrary;
    HRESULT hr = CoInitialize(nullptr);
    // S_FALSE, meaning COM was already up on this thread, counts as success and also needs its
    // CoUninitialize. A failed call must not be balanced, hence the flag.
    m_comInitialized = SUCCEEDED(hr);
    m_threadLibraryStarted = false;
    if (useThreadLibrary) {
        // Zero leaves the flag false, so neither the failure path below nor Shutdown closes the
        // library. The locale is set in either case.
        m_threadLibraryStarted = ThreadLib::Init(ThreadLib::kDefaultTableSize) != 0;
        ThreadLib::SetLocaleSetting(kClientThreadLocale);
    }

    const std::wstring productPath = ProductPathOfClientData(clientDataPath);
    m_productId = FindProductIdentifier(productPath);
    if (m_productId.empty()) {
        // Nothing else is up yet: take down what this call brought up.
        if (m_threadLibraryStarted)
            ThreadLib::Shutdown();
        m_threadLibraryStarted = false;
        if (m_comInitialized)
            CoUninitialize();
        m_comInitialized = false;
        return false;
    }

    RegStorage storage;
    std::wstring configuredAgent;
    uint32_t build = 0;
    const std::wstring heraldKey = GetHeraldKeyPath(productPath);
    // The result is not checked: without a usable "exe" value ResolveAgentPath falls back to the
    // program folder.
    storage.ReadString(HKEY_LOCAL_MACHINE, heraldKey, L"exe", configuredAgent, KEY_READ);
    // A failed read counts as build 0, whatever it left in the variable.
    if (!storage.ReadDword(HKEY_LOCAL_MACHINE, heraldKey, L"BuildNumber", build, KEY_READ))
        build = 0;
    m_agentPath = ResolveAgentPath(configuredAgent);
    m_installedBuild = static_cast<int>(build);
    m_serviceHost = ReadConfiguredServiceHost(m_productId);
    m_statistics = std::make_shared<Statistics>(clientDataPath, m_productId);
    // Raised last because the getters return their defaults until it is set.
    m_initialized = true;
    return true;
}

// Statistics are flushed first, while the services are still up, and COM goes last, the reverse of
// Init. The destructor runs none of these steps, so the owner has to call this. The stored values
// remain in the members; the cleared flag makes the getters hide them.
void EngineImpl::Shutdown()
{
    if (!m_initialized)
        return;
    if (m_statistics)
        m_statistics->Flush();
    // Only a library this engine opened is closed: never one that was open before it.
    if (m_threadLibraryStarted)
        ThreadLib::Shutdown();
    m_threadLibraryStarted = false;
    ReleaseCryptoKit();
    if (m_comInitialized)
        CoUninitialize();
    m_comInitialized = false;
    m_initialized = false;
}

std::wstring EngineImpl::GetProductIdentifier() const { return m_initialized ? m_productId : std::wstring(); }

// Reads the registry at each call, so a changed "lng" shows without a new Init. "EN" covers a
// missing value as well as an engine that is not up.
std::wstring EngineImpl::GetLanguage() const
{
    std::wstring language;
    if (m_initialized &&
        RegStorage().ReadString(HKEY_LOCAL_MACHINE, m_clientDataPath, L"lng", language, KEY_READ))
        return language;
    return L"EN";
}

std::wstring EngineImpl::GetHeraldAgentPath() const { return m_initialized ? m_agentPath : std::wstring(); }

int EngineImpl::GetInstalledBuildNumber() const { return m_initialized ? m_installedBuild : 0; }

bool EngineImpl::IsMandatoryUpdateEnabled() const { return m_initialized && m_mandatoryUpdate; }

// Holds the engine lock through the whole refresh, so account access from other threads waits. The
// account getters lock the same mutex again, which needs it to be recursive.
AuthResult EngineImpl::Authenticate()
{
    if (!m_initialized)
        return {4, L""};
    std::lock_guard guard(m_lock);
    int code = RefreshUserToken(m_serviceHost, m_account.GetEmail(), m_account.GetPassword(), &m_token);
    if (code == 0)
        return {0, m_token.token};
    // Code 5 passes through and any other failure is folded into 2, so a 7 from RefreshUserToken
    // would reach the caller as 2.
    return {code == 5 ? 5 : 2, L""};
}

uint32_t EngineImpl::RequestMessageManifest(const std::wstring& callerText, std::shared_ptr<ManifestSlot> slot)
{
    if (!m_initialized)
        return 0;
    MessageManifestInputs inputs;
    inputs.callerText = callerText;
    inputs.productId = m_productId;
    inputs.installedBuild = m_installedBuild;
    return StartMessageManifestRequest(m_serviceHost, inputs, std::move(slot));
}

// An empty id, a failed read and a refused name all give an empty host. Init does not treat that
// as a failure, so the engine comes up without one.
std::wstring ReadConfiguredServiceHost(const std::wstring& productId)
{
    std::wstring host;
    if (productId.empty() ||
        !RegStorage().ReadString(HKEY_LOCAL_MACHINE, std::wstring(kHeraldRegistrationRoot) + L"\\Instances\\" + productId,
                                 L"orvid_url", host, KEY_READ) ||
        !IsPlainHostName(host))
        return {};
    return host;
}

} // namespace orvID
