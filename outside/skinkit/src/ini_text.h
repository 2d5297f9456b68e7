// A strict reader of the kit's small INI files: blank lines, comments (';' or '#'),
// [sections] and key=value lines, nothing else. Names compare without regard to case.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace skinkit
{

class IniText
{
public:
    using Entries = std::vector<std::pair<std::string, std::string>>; // key, value; file order

    // Null for anything that is not such a file (a stray line, a NUL byte, a key outside a
    // section).
    static std::optional<IniText> Parse(std::string_view text);
    // Null as well when the file cannot be read or is larger than a skin file can sensibly be.
    static std::optional<IniText> Read(const std::filesystem::path& file);

    const Entries* Section(std::string_view name) const;
    std::optional<std::string> Value(std::string_view section, std::string_view key) const;

private:
    std::map<std::string, Entries> m_sections; // by lower-case name
};

std::string LowerAscii(std::string_view text);

} // namespace skinkit
