// In-memory usage statistics.
#include "orvid/statistics.h"

namespace orvID {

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

Statistics::Statistics(std::wstring keyPath, std::wstring identifier)
    : m_keyPath(std::move(keyPath)), m_identifier(std::move(identifier))
{
}

void Statistics::IncrementCounter(const wchar_t* name)
{
    if (name)
        ++m_counters[SanitizeStatName(name)];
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

void Statistics::Flush() {}

} // namespace orvID
