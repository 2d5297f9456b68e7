// The client facade, its exported forwarding object and the four factories.
// Every entry catches everything: no exception may cross into the host.
#include "orvid/orvid_client.h"

#include "client_strings.h"
#include "orvid/banner_ads.h"
#include "orvid/engine_impl.h"
#include "orvid/herald2_stub.h"
#include "orvid/herald_paths.h"
#include "orvid/update_check.h"
#include "orvid/utilities.h"

#include "gui/dialog.h"
#include "gui/input.h"
#include "gui/window.h"

#include <ctime>
#include <memory>

namespace orvID {

namespace {

// Holds the state behind the exported object. Engine, herald and banners are built in Initialize,
// and m_initialized tells the other methods whether they may use them.
class OrvIDClient final : public IOrvIDClient {
public:
    // If the allocation fails the pointer stays null, and Initialize later reports false.
    OrvIDClient() : m_engine(new (std::nothrow) EngineImpl) {}
    virtual ~OrvIDClient() = default;

    bool Initialize(AppContext* context, ClientOptions* options) override;
    void Uninitialize() override;
    int RunStartupTasks(HWND owner) override;
    bool CheckForUpdates(HWND owner, int mode, bool includeAll) override;
    bool OpenMessageCenter(HWND owner) override;
    int GetUserFullName(wchar_t* buffer, unsigned size) override;
    int GetUserExtraInfo(wchar_t* buffer, unsigned size) override;
    int GetUserEmail(wchar_t* buffer, unsigned size) override;
    int GetUserToken(wchar_t* buffer, unsigned size, int* length) override;
    void GetLanguage(wchar_t* buffer) override;
    void GetProductIdentifier(wchar_t* buffer) override;

    bool Initialized() const { return m_initialized; }
    EngineImpl* Engine() const { return m_engine.get(); }
    Herald2Stub* Herald() const { return m_herald.get(); }
    BannerAds* Banners() const { return m_banners.get(); }

private:
    int TextUnderConvention(const std::wstring& text, wchar_t* buffer, unsigned size) const
    {
        return m_initialized ? CopyToHostBuffer(text, buffer, size) : 0;
    }
    // Copies the whole text or nothing. The extra 1 is the terminator: a capacity of 8 takes 7
    // characters, and a text of 8 leaves the buffer as the caller prepared it.
    void CopyLimited(const std::wstring& text, wchar_t* buffer, size_t capacity) const
    {
        if (text.size() + 1 <= capacity)
            CopyToHostBuffer(text, buffer, static_cast<unsigned>(capacity));
    }

    bool m_initialized = false;
    // Zero means that the startup tasks have not yet given a result.
    int m_startupResult = 0;
    // Not owned and used again after Initialize for the prompt and the message box, so the host
    // must keep it alive. The options are copied instead.
    AppContext* m_context = nullptr;
    ClientOptions m_options;
    std::wstring m_productPath;
    std::unique_ptr<EngineImpl> m_engine;
    std::unique_ptr<Herald2Stub> m_herald;
    std::shared_ptr<BannerAds> m_banners;
};

// The engine comes first because the herald is built from its identifier, agent path and build
// number. The flag goes up only when herald and banners exist, so methods that check it use both
// without a null test.
bool OrvIDClient::Initialize(AppContext* context, ClientOptions* options)
{
    if (!context || !options)
        return false;
    if (m_initialized)
        return true; // already up: nothing is run twice
    m_context = context;
    m_options = *options;
    const wchar_t* path = context->GetProductRegistryPath();
    // A null path from the host is treated as an empty one.
    m_productPath = path ? path : L"";
    // A failed engine Init has already taken its services down, so there is nothing to undo here.
    if (!m_engine || !m_engine->Init(m_productPath + L"\\LClient", m_options.m_useThreadLibrary))
        return false;
    try {
        const wchar_t* name = context->GetProductName();
        m_herald = std::make_unique<Herald2Stub>(context, m_productPath, m_engine->GetProductIdentifier(),
                                                 name ? name : L"", m_engine->GetHeraldAgentPath(),
                                                 m_engine->GetInstalledBuildNumber());
        m_herald->StoreLastRunTime();
        m_banners = std::make_shared<BannerAds>(m_productPath);
    } catch (...) {
        // Undo what the engine brought up, so a later call starts clean.
        m_herald.reset();
        m_engine->Shutdown();
        return false;
    }
    m_initialized = true;
    SetUIConfigFolder(GetHostProgramFolder() + L"/UIConfig");
    return true;
}

// The last-run time is written only if a herald exists, so a call before Initialize or a second
// call in a row stores nothing. The herald is destroyed before the engine it was built from shuts
// down.
void OrvIDClient::Uninitialize()
{
    if (m_herald)
        WriteHeraldLastRunTime(m_productPath, static_cast<uint64_t>(std::time(nullptr)));
    m_herald.reset();
    if (m_engine)
        m_engine->Shutdown();
    m_initialized = false;
}

// Returns 3 while the client is not up. A nonzero result is remembered and returned by later
// calls, so the user is prompted once and the agent is started once; a zero result lets the next
// call try again.
int OrvIDClient::RunStartupTasks(HWND owner)
{
    if (!m_initialized)
        return 3;
    if (m_startupResult != 0)
        return m_startupResult;
    int result = PromptMandatoryUpdate(owner, m_herald.get(), m_engine->IsMandatoryUpdateEnabled(), m_context);
    // Stored before the agent starts, so an exception from StartAgent does not bring the prompt
    // back at the next call.
    m_startupResult = result;
    if (result == 1)
        m_herald->StartAgent();
    return result;
}

bool OrvIDClient::CheckForUpdates(HWND owner, int mode, bool includeAll)
{
    return m_initialized && m_herald->CheckForUpdates(mode, includeAll, owner);
}

// A failure shows a message box only when the host gave an existing window as owner; with a null
// owner the return value is the sole sign.
bool OrvIDClient::OpenMessageCenter(HWND owner)
{
    if (!m_initialized)
        return false;
    bool opened = m_herald->OpenMessageCenter();
    if (!opened && owner && IsWindow(owner)) {
        const wchar_t* caption = m_context->GetProductName();
        MessageBoxW(owner, ClientString(kIdsMessageCenterFailed), caption ? caption : L"", MB_ICONINFORMATION);
    }
    return opened;
}

int OrvIDClient::GetUserFullName(wchar_t* buffer, unsigned size)
{
    // TextUnderConvention checks the flag too, but its arguments are evaluated first and would
    // already go through the engine pointer.
    if (!m_initialized)
        return 0;
    return TextUnderConvention(
        JoinFullName(m_engine->Account().GetFirstName(), m_engine->Account().GetLastName()), buffer, size);
}

int OrvIDClient::GetUserExtraInfo(wchar_t* buffer, unsigned size)
{
    return m_initialized ? TextUnderConvention(m_engine->Account().GetExtraInfo(), buffer, size) : 0;
}

int OrvIDClient::GetUserEmail(wchar_t* buffer, unsigned size)
{
    return m_initialized ? TextUnderConvention(m_engine->Account().GetEmail(), buffer, size) : 0;
}

// Returns 0 with the token copied, 3 when the buffer is null or too small, 4 when the client is
// not up, and otherwise the engine's code. For a token of 10 characters a size of 10 gives 3 with
// length 11, the size to ask for; a size of 11 gives 0 with length 10, the characters without the
// terminator.
int OrvIDClient::GetUserToken(wchar_t* buffer, unsigned size, int* length)
{
    if (!m_initialized)
        return 4;
    // Comes after the initialised check, so code 4 leaves the caller's length untouched while a
    // failed sign-in sets it to 0.
    if (length)
        *length = 0;
    AuthResult auth = m_engine->Authenticate();
    if (auth.code == 0) {
        if (buffer && size >= auth.token.size() + 1) {
            CopyToHostBuffer(auth.token, buffer, size);
            if (length)
                *length = static_cast<int>(auth.token.size());
            return 0;
        }
        if (length)
            *length = static_cast<int>(auth.token.size()) + 1;
        return 3;
    }
    // Codes outside 1 to 5 become 6, the same value the forwarding object returns for an
    // exception.
    return auth.code >= 1 && auth.code <= 5 ? auth.code : 6;
}

// The interface passes no size, so the caller must supply at least 8 characters. The buffer is
// emptied first: not being up, or a text that is too long, ends in an empty string.
void OrvIDClient::GetLanguage(wchar_t* buffer)
{
    if (!buffer)
        return;
    buffer[0] = 0;
    if (m_initialized)
        CopyLimited(m_engine->GetLanguage(), buffer, 8);
}

void OrvIDClient::GetProductIdentifier(wchar_t* buffer)
{
    if (!buffer)
        return;
    buffer[0] = 0;
    // The caller's buffer must hold 32 characters, which leaves 31 for the identifier.
    if (m_initialized)
        CopyLimited(m_engine->GetProductIdentifier(), buffer, 32);
}

// A function-local static is built at the first call, not when the library loads, and C++
// guarantees that concurrent first calls build it once.
OrvIDClient& Client()
{
    static OrvIDClient client;
    return client;
}

// The exported object: forwards every call, and keeps exceptions on this side.
class OrvIDDLLClient final : public IOrvIDClient {
public:
    bool Initialize(AppContext* context, ClientOptions* options) override
    {
        try {
            return Client().Initialize(context, options);
        } catch (...) {
            return false;
        }
    }
    void Uninitialize() override
    {
        try {
            Client().Uninitialize();
        } catch (...) {
        }
    }
    int RunStartupTasks(HWND owner) override
    {
        try {
            return Client().RunStartupTasks(owner);
        } catch (...) {
            // The same code as for a client that is not up.
            return 3;
        }
    }
    bool CheckForUpdates(HWND owner, int mode, bool includeAll) override
    {
        try {
            return Client().CheckForUpdates(owner, mode, includeAll);
        } catch (...) {
            return false;
        }
    }
    bool OpenMessageCenter(HWND owner) override
    {
        try {
            return Client().OpenMessageCenter(owner);
        } catch (...) {
            return false;
        }
    }
    int GetUserFullName(wchar_t* buffer, unsigned size) override
    {
        try {
            return Client().GetUserFullName(buffer, size);
        } catch (...) {
            return 0;
        }
    }
    int GetUserExtraInfo(wchar_t* buffer, unsigned size) override
    {
        try {
            return Client().GetUserExtraInfo(buffer, size);
        } catch (...) {
            return 0;
        }
    }
    int GetUserEmail(wchar_t* buffer, unsigned size) override
    {
        try {
            return Client().GetUserEmail(buffer, size);
        } catch (...) {
            return 0;
        }
    }
    int GetUserToken(wchar_t* buffer, unsigned size, int* length) override
    {
        try {
            return Client().GetUserToken(buffer, size, length);
        } catch (...) {
            return 6;
        }
    }
    // The inner call empties the buffer before it asks the engine, so an exception there leaves an
    // empty string.
    void GetLanguage(wchar_t* buffer) override
    {
        try {
            Client().GetLanguage(buffer);
        } catch (...) {
        }
    }
    void GetProductIdentifier(wchar_t* buffer) override
    {
        try {
            Client().GetProductIdentifier(buffer);
        } catch (...) {
        }
    }
};

// Has no state of its own, so its address can be handed out before Initialize and stays the same
// after Uninitialize.
OrvIDDLLClient g_exported;

} // namespace

IOrvIDClient* GetOrvIDClient() { return &g_exported; }

IOrvIDBannerAds* GetOrvIDBannerAds()
{
    try {
        OrvIDClient& client = Client();
        BannerAds* banners = client.Banners();
        if (!client.Initialized() || !banners)
            return nullptr;
        // Banners are loaded at the first request, not in Initialize. While the list stays empty,
        // each request tries again.
        if (banners->GetCount() == 0)
            banners->Load();
        return banners;
    } catch (...) {
        return nullptr;
    }
}

IOrvIDStatistics* GetOrvIDStatistics()
{
    OrvIDClient& client = Client();
    if (!client.Initialized() || !client.Engine() || !client.Engine()->IsInitialized())
        return nullptr;
    // The temporary shared pointer ends here; the engine's own one keeps the object alive. The
    // next successful engine start replaces it, so hosts should ask again after initialising anew.
    return client.Engine()->GetStatistics().get();
}

// The client owns the herald and Uninitialize destroys it, so a pointer obtained earlier must not
// be used after that.
IOrvIDHerald* GetOrvIDHerald()
{
    OrvIDClient& client = Client();
    return client.Initialized() ? client.Herald() : nullptr;
}

} // namespace orvID
