/*
 * Turns small INI text into sections that can be looked up by name. Read checks the file's kind
 * and size, loads its bytes and hands them to Parse, which goes line by line and rejects the whole
 * text at the first malformed one. Section names are lowered when stored; keys keep their spelling
 * and are lowered only when Value compares them.
 */
#include "ini_text.h"

#include <fstream>
#include <sstream>

namespace skinkit
{

namespace
{

constexpr std::uintmax_t kLargestFile = 256 * 1024;

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    // Dropping '\r' at the end lets CRLF files parse like LF ones.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

} // namespace

// Changes only A to Z, whatever the locale, so the bytes of UTF-8 letters pass through intact.
std::string LowerAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::optional<IniText> IniText::Parse(std::string_view text)
{
    if (text.find('\0') != std::string_view::npos)
        return std::nullopt;
    // A UTF-8 byte order mark left in place would hide the '[' of a heading on the first line.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    IniText ini;
    Entries* current = nullptr;
    while (!text.empty())
    {
        size_t end = text.find('\n');
        std::string_view line = Trim(text.substr(0, end));
        // The last line may lack a newline; npos + 1 would wrap to 0 and the loop would never end.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        if (line.front() == '[')
        {
            if (line.back() != ']' || line.size() < 3)
                return std::nullopt;
            // A repeated heading adds to the earlier section's entries. The pointer stays good
            // because map elements do not move on insertion.
            current = &ini.m_sections[LowerAscii(Trim(line.substr(1, line.size() - 2)))];
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string_view::npos || !current)
            return std::nullopt;
        std::string_view key = Trim(line.substr(0, eq));
        if (key.empty())
            return std::nullopt;
        // Only the first '=' splits, so "a=b=c" gives key "a" and value "b=c". Duplicate keys are
        // all kept, and Value returns the first.
        current->emplace_back(std::string(key), std::string(Trim(line.substr(eq + 1))));
    }
    return ini;
}

std::optional<IniText> IniText::Read(const std::filesystem::path& file)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec) ||
        std::filesystem::file_size(file, ec) > kLargestFile || ec)
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return Parse(text.str());
}

// The pointer refers into this object and must not outlive it.
const IniText::Entries* IniText::Section(std::string_view name) const
{
    auto it = m_sections.find(LowerAscii(name));
    return it == m_sections.end() ? nullptr : &it->second;
}

std::optional<std::string> IniText::Value(std::string_view section, std::string_view key) const
{
    const Entries* entries = Section(section);
    if (!entries)
        return std::nullopt;
    std::string wanted = LowerAscii(key);
    for (const auto& [k, v] : *entries)
        if (LowerAscii(k) == wanted)
            return v;
    return std::nullopt;
}

} // namespace skinkit
