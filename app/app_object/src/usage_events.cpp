// Usage events through the analytics library of the program folder.
#include "app_object/usage_events.h"

#include "statposter/usage_event_record.h"

#include "orvid/orvid_client.h"
#include "settings/settings_paths.h"

#include "win/module.h"
#include "win/text.h"

#include <array>
#include <string>

namespace {

// Sends usage events through functions looked up by name in StatPoster.dll, which is loaded at the
// first send from the folder given to the sender. Send converts the texts to UTF-8, gathers them
// with the pairs in one record and calls the function of each destination chosen by the flags.
// SendUsageEvent does this through one sender kept for the whole process.
constexpr const char* kProductVersion = "5.0.0.799";
constexpr const wchar_t* kRegistryPath = L"Software\\ORV Systems\\ORVKV\\5.0";

// The narrow texts are UTF-8 here (the ANSI code page of this system).
std::string Narrow(LPCWSTR text)
{
    return text ? win::ToUtf8(text) : std::string();
}

} // namespace

bool UsageEventSender::Send(LPCWSTR name, LPCWSTR category, const UsageEventPairs& pairs, int flags)
{
    // The limit is the size of the arrays below, so a longer list must be refused before they are
    // filled.
    if (pairs.size() > static_cast<size_t>(kUsageEventMaxPairs))
        return false;
    if (!m_module) {
        // By full path only: the search order would also find a copy planted elsewhere.
        m_module = LoadLibraryExW(m_folder + L"\\StatPoster.dll", nullptr, 0);
        // The module stays null, so the next send tries again.
        if (!m_module)
            return false;
    }

    wchar_t identifier[40] = {};
    orvID::GetOrvIDClient()->GetProductIdentifier(identifier);
    identifier[39] = L'\0';

    const std::u16string registryPath = win::ToUtf16(kRegistryPath);
    const std::string productId = Narrow(identifier);
    const std::string eventName = Narrow(name);
    const std::string eventCategory = Narrow(category);
    // These arrays borrow the text of the caller's pairs, so the record is valid only during this
    // call.
    std::array<const char*, kUsageEventMaxPairs> names{};
    std::array<const char*, kUsageEventMaxPairs> values{};
    for (size_t i = 0; i < pairs.size(); ++i) {
        names[i] = pairs[i].first.GetString();
        values[i] = pairs[i].second.GetString();
    }
    const UsageEventRecord record{1, registryPath.c_str(), productId.c_str(), kProductVersion,
                                  static_cast<int32_t>(pairs.size()), names.data(), values.data()};

    bool result = true;
    if (flags & kUsageToGoogleAnalytics) {
        // A missing function leaves the result true, as do flags of 0.
        if (auto send = reinterpret_cast<SendGoogleAnalyticsProc>(reinterpret_cast<void*>(GetProcAddress(m_module, "fnSendGoogleAnalytics"))))
            result = send(eventName.c_str(), eventCategory.c_str(), &record);
    }
    if (flags & kUsageToIronSource) {
        // The call stands left of &&, so it is made even when the first destination failed.
        if (auto send = reinterpret_cast<SendIronSourceProc>(reinterpret_cast<void*>(GetProcAddress(m_module, "fnSendIronSource"))))
            result = send(eventName.c_str(), &record) && result;
    }
    return result;
}

bool SendUsageEvent(LPCWSTR name, LPCWSTR category, const UsageEventPairs& pairs, int flags)
{
    // Built at the first call; its folder is fixed from then on.
    static UsageEventSender sender(ProgramFolderText());
    return sender.Send(name, category, pairs, flags);
}
