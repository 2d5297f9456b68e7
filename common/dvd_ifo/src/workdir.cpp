// The WORKDIR setting: "name=value" lines in "$HOME/.orvdvdrc", then "/orvdvd.conf".
#include "dvd_ifo/dvd_ifo.h"

#include <cstdlib>
#include <cstring>

namespace dvd
{

namespace
{

// Finds the working folder by scanning a settings file for the first line whose text before '='
// equals the key exactly, so a blank next to the name prevents a match. ReadWorkdirSetting asks
// the home file first and reads the second one only when that gives no match.
bool ReadKey(const std::string& path, const char* key, std::string& value)
{
    FileHandle file(std::fopen(path.c_str(), "r"));
    if (!file)
        return false;
    char line[1001];
    while (std::fgets(line, sizeof line, file.get()) != nullptr) {
        char* equals = std::strchr(line, '=');
        if (equals == nullptr)
            continue;
        *equals = '\0';
        if (std::strcmp(line, key) != 0)
            continue;
        value = equals + 1;
        if (!value.empty() && value.back() == '\n')
            value.pop_back();
        // An empty value still counts as found and ends the search.
        return true;
    }
    return false;
}

} // namespace

std::string ReadWorkdirSetting()
{
    std::string value;
    if (const char* home = std::getenv("HOME"); home != nullptr && ReadKey(std::string(home) + "/.orvdvdrc", "WORKDIR", value))
        return value;
    if (ReadKey("/orvdvd.conf", "WORKDIR", value))
        return value;
    return {};
}

} // namespace dvd
