// Herald2Stub: registry pair rule, last run time, agent launches.
#include "orvid/herald2_stub.h"

#include "orvid/download.h"
#include "orvid/herald_paths.h"
#include "orvid/installed_products.h"
#include "orvid/update_repository.h"
#include "orvid/reg_storage.h"
#include "orvid/thread_unmanaged.h"
#include "orvid/update_check.h"
#include "orvid/utilities.h"

#include "gui/shellapi.h"
#include "gui/styles.h"

#include <ctime>
#include <cwchar>

namespace orvID {

namespace {

// Decimal value of a text: leading digits after an optional sign; false without digits.
bool DecimalOf(const std::wstring& text, long long& value)
{
    wchar_t* end = nullptr;
    value = std::wcstoll(text.c_str(), &end, 10);
    // wcstoll leaves end at the start of the text when it converts nothing, which tells "abc" from
    // a real "0".
    return end != text.c_str();
}

} // namespace

Herald2Stub::Herald2Stub(AppContext* context, std::wstring productPath, std::wstring productId,
                         std::wstring productName, std::wstring agentPath, int installedBuild)
    : m_context(context), m_productPath(std::move(productPath)), m_productId(std::move(productId)),
      m_productName(std::move(productName)), m_agentPath(std::move(agentPath)), m_installedBuild(installedBuild)
{
}

Herald2Stub::~Herald2Stub()
{
    if (m_requestThread) {
        // An exception leaving a destructor would end the process, so a ThreadError from the wait
        // is swallowed.
        try {
            m_requestThread->Wait(500);
        } catch (const ThreadError&) {
        }
    }
}

// Succeeds only when both values can be read. The count may already be filled when the time is
// missing, so callers must test the result before using either.
bool Herald2Stub::ReadPair(uint32_t& count, std::wstring& time)
{
    RegStorage storage;
    std::wstring key = GetHeraldKeyPath(m_productPath);
    if (key.empty() || !storage.ReadDword(HKEY_CURRENT_USER, key, L"UnreadMessageCount", count, KEY_READ))
        return false;
    return storage.ReadString(HKEY_CURRENT_USER, key, L"LastMessageModificationTime", time, KEY_READ);
}

HeraldTime Herald2Stub::GetLastMessageTime()
{
    // This date is the answer when the pair is missing or its time does not parse; a time that
    // parses but cannot be converted to local fields gives the zero date with -1 times at the end
    // instead.
    HeraldTime result{1970, 1, 1, 0, 0, 0};
    uint32_t count = 0;
    std::wstring text;
    LocalTime time = 0;
    if (!ReadPair(count, text) || !ParseDashedDateTime(text, time))
        return result;
    std::time_t t = static_cast<std::time_t>(time);
    std::tm fields{};
    // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    if (localtime_r(&t, &fields))
        return HeraldTime{fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min,
                          fields.tm_sec};
    return HeraldTime{0, 0, 0, -1, -1, -1};
}

int Herald2Stub::GetUnreadMessageCount()
{
    uint32_t count = 0;
    std::wstring text;
    // A stored count is reported as 0 when its time is missing, because the two are valid only as
    // a pair.
    return ReadPair(count, text) ? static_cast<int>(count) : 0;
}

bool Herald2Stub::LaunchAgent(const wchar_t* switches)
{
    if (m_productId.empty() || m_agentPath.empty())
        return false;
    HINSTANCE rc = ShellExecuteW(nullptr, L"open", m_agentPath.c_str(), switches, nullptr, SW_SHOWDEFAULT);
    // ShellExecuteW reports success as a value above 32; smaller values are error codes, not
    // handles.
    return reinterpret_cast<INT_PTR>(rc) > 32;
}

bool Herald2Stub::OpenMessageCenter() { return LaunchAgent(kAgentShowUi); }

bool Herald2Stub::StartAgent() { return LaunchAgent(kAgentStart); }

void Herald2Stub::SetMessageNotificationAllowed(bool allowed)
{
    std::wstring key = GetHeraldKeyPath(m_productPath);
    if (!key.empty())
        RegStorage().WriteDword(HKEY_CURRENT_USER, key, L"CanDisplayMessageNotification", allowed ? 1 : 0,
                                KEY_ALL_ACCESS);
}

bool Herald2Stub::StoreLastRunTime()
{
    std::time_t now = std::time(nullptr);
    // time returns -1 on failure, which the unsigned cast would turn into a huge run time.
    if (now > 0)
        WriteHeraldLastRunTime(m_productPath, static_cast<uint64_t>(now));
    return true;
}

bool Herald2Stub::ReadUpdateVersion(long long& version)
{
    std::wstring text;
    std::wstring key = GetHeraldKeyPath(m_productPath);
    if (key.empty() || !RegStorage().ReadString(HKEY_CURRENT_USER, key, L"uv", text, KEY_READ))
        return false;
    return DecimalOf(text, version);
}

bool Herald2Stub::IsMandatoryUpdatePending()
{
    long long version = 0;
    // With build 1200 installed, "1201" is pending and "1200" is not. The test for 0 matters only
    // for a negative installed build, which 0 would otherwise exceed.
    return ReadUpdateVersion(version) && version != 0 && version > m_installedBuild;
}

bool Herald2Stub::CheckForUpdates(int mode, bool includeAll, HWND owner)
{
    if (m_productId.empty())
        return false;
    std::wstring path;
    if (!GetHeraldUpdateFolder(path))
        return false;
    // The repository keeps references to the folder and the products, so both are declared first
    // and outlive it.
    UpdateFolder folder(path);
    InstalledProducts products;
    UpdateRepository repository(folder, products);
    // Mode 1 asks for the "no updates" report; other modes pass false for it.
    return RunUpdateCheck(repository, m_context, m_productId, m_productName, m_agentPath, mode == 1, includeAll,
                          owner);
}

bool Herald2Stub::RunMandatoryUpdate()
{
    long long version = 0;
    std::wstring url;
    std::wstring key = GetHeraldKeyPath(m_productPath);
    // Both values are read afresh, as they may have changed since IsMandatoryUpdatePending was
    // asked. An empty key already fails in ReadUpdateVersion, so the second read never sees one.
    if (!ReadUpdateVersion(version) || !RegStorage().ReadString(HKEY_CURRENT_USER, key, L"udu", url, KEY_READ))
        return false;
    if (version == 0 || version <= m_installedBuild || url.empty())
        return false;
    // Only an https address goes to the desktop opener; paths and other schemes run nothing.
    return OpenWebAddress(url, SW_SHOWDEFAULT);
}

} // namespace orvID
