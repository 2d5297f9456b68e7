// Usage statistics: named counters and properties, kept in memory while the host runs.
// Writing them to the registry on Flush comes with the account services; for now a flush
// keeps them where they are.
#pragma once

#include "orvid/orvid_client.h"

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

} // namespace orvID
