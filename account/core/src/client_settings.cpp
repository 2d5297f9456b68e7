// Reader of the optional settings file.
#include "orvid/client_settings.h"

#include "win/text.h"

#include <cwctype>
#include <fstream>

namespace orvID {

namespace {

// In this product every key is empty, which ApplyLine treats as never matching.
const std::array<const wchar_t*, 15> kKeys = {L"", L"", L"", L"", L"", L"", L"", L"",
                                              L"", L"", L"", L"", L"", L"", L""};

// Also removes the carriage return that getline leaves on lines ending in CR LF, as the file is
// read in binary mode.
std::wstring Trim(const std::wstring& text)
{
    size_t first = 0, last = text.size();
    while (first < last && std::iswspace(text[first]))
        ++first;
    while (last > first && std::iswspace(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

} // namespace

std::wstring ClientSettingsPath()
{
    std::wstring folder = GetHostProgramFolder();
    return folder.empty() ? std::wstring() : folder + L"/orvid_config.txt";
}

// False when the path is empty or the file does not open; the path is remembered either way.
// Earlier values are not reset, so reading again only overwrites what the new lines set.
bool ClientSettings::Read(const std::wstring& path)
{
    m_path = path;
    if (path.empty())
        return false;
    std::ifstream file(win::ToUtf8(path), std::ios::binary);
    if (!file)
        return false;
    std::string line;
    while (std::getline(file, line))
        ApplyLine(win::FromUtf8(line));
    return true;
}

// The position in `kKeys` decides the type: 0 a date, 1 a date with time, 2 a flag, 3 a number, 4
// to 14 the texts 0 to 10. At most one key is applied per line, the first in table order that is
// found with a value behind it.
void ClientSettings::ApplyLine(const std::wstring& line)
{
    std::wstring trimmed = Trim(line);
    if (!trimmed.empty() && trimmed[0] == L'#')
        return;
    for (size_t k = 0; k < kKeys.size(); ++k) {
        std::wstring key = kKeys[k];
        if (key.empty())
            continue; // an empty key would match every line
        // The key may stand anywhere in the line, and the value is all that follows it.
        size_t at = line.find(key);
        if (at == std::wstring::npos)
            continue;
        std::wstring value = Trim(line.substr(at + key.size()));
        if (value.empty())
            continue;
        LocalTime time = 0;
        if (k == 0) {
            // A date that does not parse leaves the earlier value in place, and the line still
            // counts as used up.
            if (ParseDashedDate(value, time))
                m_date = time;
        } else if (k == 1) {
            if (ParseDashedDateTime(value, time))
                m_dateTime = time;
        } else if (k == 2) {
            std::wstring lower = Lower(value);
            // Any other word, a misspelt one too, switches the flag off.
            m_flag = lower == L"true" || lower == L"yes" || lower == L"1";
        } else if (k == 3) {
            m_number = std::wcstoull(value.c_str(), nullptr, 10);
        } else {
            m_texts[k - 4] = Lower(value);
        }
        return;
    }
}

} // namespace orvID
