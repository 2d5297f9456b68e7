// An account client that refuses to initialise, with the real library's factory, for a test
// program only: the application must then end quietly without touching the settings.
#include "orvid/orvid_client.h"

namespace orvID {

AppContext::AppContext() = default;
AppContext::~AppContext() = default;
ClientOptions::ClientOptions() = default;

namespace {

class RefusingClient final : public IOrvIDClient {
public:
    bool Initialize(AppContext*, ClientOptions*) override { return false; }
    void Uninitialize() override {}
    int RunStartupTasks(HWND) override { return 1; }
    bool CheckForUpdates(HWND, int, bool) override { return false; }
    bool OpenMessageCenter(HWND) override { return false; }
    int GetUserFullName(wchar_t*, unsigned) override { return 0; }
    int GetUserExtraInfo(wchar_t*, unsigned) override { return 0; }
    int GetUserEmail(wchar_t*, unsigned) override { return 0; }
    int GetUserToken(wchar_t*, unsigned, int*) override { return 4; }
    void GetLanguage(wchar_t* buffer) override { buffer[0] = L'\0'; }
    void GetProductIdentifier(wchar_t* buffer) override { buffer[0] = L'\0'; }
};

} // namespace

IOrvIDClient* GetOrvIDClient()
{
    static RefusingClient client;
    return &client;
}

} // namespace orvID
