// Usage statistics: named counters and properties, kept in memory while the host runs and
// written at Flush, encrypted, to HKCU <key path> "scd" (counters, merged with the stored
// ones) and "spd" (this run's properties). The cipher (IV: HKLM <key path> "StatsCipherIV",
// 8 ASCII characters, default "qTv3Lm9x"; key text: "StatsCipherKey", default the
// identifier twice) obscures the values, it does not protect them: key and IV are on the
// same machine. The flush holds "orvIDStatCountersSync_<identifier>" (at most 10 s; on
// time-out nothing is written). An unreadable "scd" is replaced by this run's counts, the
// old text kept once as "scd_unreadable". Counts saturate at 2^31-1.
#pragma once

#include "orvid/orvid_client.h"

#include "win/types.h"

#include <map>
#include <string>

namespace orvID {

class Statistics final : public IOrvIDStatistics {
public:
    static constexpr int kMaxNameLength = 16;

    Statistics(std::wstring keyPath, std::wstring identifier);

    int GetMaxNameLength() override { return kMaxNameLength; }
    void IncrementCounter(const wchar_t* name) override;
    void SetProperty(const wchar_t* name, const wchar_t* value) override;
    void SetProperty(const wchar_t* name, int32_t value) override;
    void Flush();

    const std::map<std::wstring, int32_t>& Counters() const { return m_counters; }
    const std::map<std::wstring, std::wstring>& Properties() const { return m_properties; }
    const std::wstring& KeyPath() const { return m_keyPath; }
    const std::wstring& Identifier() const { return m_identifier; }

private:
    std::wstring m_keyPath;
    std::wstring m_identifier;
    std::map<std::wstring, int32_t> m_counters;
    std::map<std::wstring, std::wstring> m_properties;
};

// At most 16 characters; every character other than an ASCII letter or digit becomes "_".
std::wstring SanitizeStatName(const std::wstring& name);
// "a=1&b=2" in name order, counts above 0 only; and its reader (false on a piece without "=").
std::wstring FormatCounterText(const std::map<std::wstring, int32_t>& counters);
bool ParseCounterText(const std::wstring& text, std::map<std::wstring, int32_t>& counters);
std::wstring FormatPropertyText(const std::map<std::wstring, std::wstring>& properties);

inline constexpr DWORD kStatisticsMutexWaitMs = 10000;

} // namespace orvID
