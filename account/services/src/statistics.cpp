// Usage statistics: counting in memory, the encrypted flush to the registry.
#include "orvid/statistics.h"

#include "orvid/reg_storage.h"
#include "orvid/string_cipher.h"

#include "win/handle.h"
#include "win/sync.h"
#include "win/wait.h"

#include <climits>
#include <cwchar>

namespace orvID {

namespace {

// Counts events in memory and, on Flush, adds them to an encrypted per-user registry text, with
// the properties written beside it. Names are reduced to letters, digits and underscores, which
// keeps the separators "&" and "=" out of them so the counter text can be split again. Flush picks
// the cipher settings, takes a named mutex, then reads, merges and writes back. The maps have no
// lock of their own, so calls on one object must not overlap.
int32_t SaturatingAdd(int32_t a, int32_t b)
{
    // Added in 64 bits, where two 32-bit values cannot overflow: 2147483647 + 1 is then cut back
    // to 2147483647.
    long long sum = static_cast<long long>(a) + b;
    return sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : static_cast<int32_t>(sum);
}

// Accepts codes 32 to 126. Empty text passes as well, so callers test the length themselves.
bool IsAsciiText(const std::wstring& text)
{
    for (wchar_t c : text)
        if (c < 32 || c > 126)
            return false;
    return true;
}

} // namespace

// Cuts to the maximum length, then replaces: "app.start-2" becomes "app_start_2". Different names
// can therefore meet in one entry, as "a.b" and "a-b" do.
std::wstring SanitizeStatName(const std::wstring& name)
{
    std::wstring out = name.substr(0, Statistics::kMaxNameLength);
    for (wchar_t& c : out) {
        bool keep = (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9');
        if (!keep)
            c = L'_';
    }
    return out;
}

std::wstring FormatCounterText(const std::map<std::wstring, int32_t>& counters)
{
    std::wstring text;
    for (const auto& [name, count] : counters) {
        // Zero and negative counts are left out: a=2, b=0, c=5 gives "a=2&c=5".
        if (count <= 0)
            continue;
        if (!text.empty())
            text += L"&";
        text += name + L"=" + std::to_wstring(count);
    }
    return text;
}

// Builds a separate map and hands it over only at the end, so `counters` is untouched on failure.
// Empty text is a valid empty set, while an item without "=" fails the whole text, as the trailing
// "&" in "a=1&" does.
bool ParseCounterText(const std::wstring& text, std::map<std::wstring, int32_t>& counters)
{
    std::map<std::wstring, int32_t> parsed;
    if (!text.empty()) {
        size_t start = 0;
        while (true) {
            size_t end = text.find(L'&', start);
            std::wstring item = text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
            size_t equals = item.find(L'=');
            if (equals == std::wstring::npos)
                return false;
            std::wstring value = item.substr(equals + 1);
            wchar_t* stop = nullptr;
            long long count = std::wcstoll(value.c_str(), &stop, 10);
            if (stop == value.c_str())
                count = 0;
            // Digits followed by other text count up to there, so "12x" gives 12. Values beyond 32
            // bits are clamped, and for a repeated name the last one wins.
            count = count > INT32_MAX ? INT32_MAX : count < INT32_MIN ? INT32_MIN : count;
            parsed[SanitizeStatName(item.substr(0, equals))] = static_cast<int32_t>(count);
            if (end == std::wstring::npos)
                break;
            start = end + 1;
        }
    }
    counters = std::move(parsed);
    return true;
}

std::wstring FormatPropertyText(const std::map<std::wstring, std::wstring>& properties)
{
    std::wstring text;
    for (const auto& [name, value] : properties) {
        if (!text.empty())
            text += L"&";
        text += name + L"=" + value;
    }
    return text;
}

Statistics::Statistics(std::wstring keyPath, std::wstring identifier)
    : m_keyPath(std::move(keyPath)), m_identifier(std::move(identifier))
{
}

void Statistics::IncrementCounter(const wchar_t* name)
{
    if (!name)
        return;
    // A new name starts at 0, because the map value-initialises the entry it creates.
    int32_t& count = m_counters[SanitizeStatName(name)];
    count = SaturatingAdd(count, 1);
}

void Statistics::SetProperty(const wchar_t* name, const wchar_t* value)
{
    if (name && value)
        m_properties[SanitizeStatName(name)] = value;
}

void Statistics::SetProperty(const wchar_t* name, int32_t value)
{
    if (name)
        m_properties[SanitizeStatName(name)] = std::to_wstring(value);
}

void Statistics::Flush()
{
    RegStorage storage;
    std::wstring iv = L"qTv3Lm9x";
    std::wstring configuredIv;
    if (storage.ReadString(HKEY_LOCAL_MACHINE, m_keyPath, L"StatsCipherIV", configuredIv, KEY_READ) &&
        configuredIv.size() == 8 && IsAsciiText(configuredIv))
        iv = configuredIv;
    std::wstring key = m_identifier + m_identifier;
    std::wstring configuredKey;
    if (storage.ReadString(HKEY_LOCAL_MACHINE, m_keyPath, L"StatsCipherKey", configuredKey, KEY_READ) &&
        !configuredKey.empty() && IsAsciiText(configuredKey))
        key = configuredKey;
    StringCipher cipher(key, std::string(iv.begin(), iv.end()));

    std::wstring mutexName = L"orvIDStatCountersSync_" + m_identifier;
    HANDLE mutex = CreateMutexW(nullptr, FALSE, mutexName.c_str());
    if (!mutex)
        return; // without the lock two flushes could lose each other's counts
    DWORD rc = WaitForSingleObject(mutex, kStatisticsMutexWaitMs);
    // An abandoned mutex still belongs to this thread now, so the flush goes on. On a timeout
    // nothing is written.
    if (rc != WAIT_OBJECT_0 && rc != WAIT_ABANDONED) {
        CloseHandle(mutex);
        return;
    }

    std::map<std::wstring, int32_t> merged;
    std::wstring stored;
    if (storage.ReadString(HKEY_CURRENT_USER, m_keyPath, L"scd", stored, KEY_READ)) {
        std::wstring plain;
        if (!cipher.DecryptString(stored, plain) || !ParseCounterText(plain, merged)) {
            // Replaced by this run's counts; the old text is kept once for inspection.
            std::wstring kept;
            if (!storage.ReadString(HKEY_CURRENT_USER, m_keyPath, L"scd_unreadable", kept, KEY_READ))
                storage.WriteString(HKEY_CURRENT_USER, m_keyPath, L"scd_unreadable", stored, KEY_ALL_ACCESS);
            merged.clear();
        }
    }
    // A stored 10 and a counted 3 become 13; names found on only one side are kept.
    for (const auto& [name, count] : m_counters)
        merged[name] = SaturatingAdd(merged.count(name) ? merged[name] : 0, count);
    std::wstring encrypted;
    if (cipher.EncryptString(FormatCounterText(merged), encrypted))
        storage.WriteString(HKEY_CURRENT_USER, m_keyPath, L"scd", encrypted, KEY_ALL_ACCESS);
    encrypted.clear();
    // Properties replace the stored text and are not merged with it.
    if (cipher.EncryptString(FormatPropertyText(m_properties), encrypted))
        storage.WriteString(HKEY_CURRENT_USER, m_keyPath, L"spd", encrypted, KEY_ALL_ACCESS);
    // Closing the handle alone would not give up ownership.
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

} // namespace orvID
