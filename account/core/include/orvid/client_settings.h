// The optional settings file "orvid_config.txt" beside the host program. Its fifteen
// settings all have empty key names in this product, and an empty key never matches a
// line, so a file is read and reported but sets nothing.
#pragma once

#include "orvid/utilities.h"

#include <array>
#include <optional>
#include <string>

namespace orvID {

class ClientSettings {
public:
    static constexpr int kTextCount = 11;

    // True when the file could be opened (also for a file of comments only).
    bool Read(const std::wstring& path);
    const std::wstring& Path() const { return m_path; }

    std::optional<LocalTime> m_date;
    std::optional<LocalTime> m_dateTime;
    std::optional<bool> m_flag;
    std::optional<unsigned long long> m_number;
    std::array<std::optional<std::wstring>, kTextCount> m_texts;

private:
    void ApplyLine(const std::wstring& line);
    std::wstring m_path;
};

// The host program folder followed by "/orvid_config.txt"; empty when the folder is unknown.
std::wstring ClientSettingsPath();

} // namespace orvID
