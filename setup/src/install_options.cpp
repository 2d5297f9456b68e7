/*
 * Turns the argument list into InstallOptions and one command word. ParseCommandLine walks the
 * arguments once, takes the first command word it meets and gives the rest to ParseOption, which
 * moves the shared index past a value it has used. The product id and the registry path are
 * checked after the walk, and options may stand before or after the command word.
 */
#include "setup/install_options.h"

#include "orvid/product_registry.h"

#include <array>

namespace orvID {

namespace {

constexpr std::array<const wchar_t*, 8> kCommandWords = {L"/i", L"/s", L"/u", L"/si", L"/k", L"/bk", L"/rs", L"/ud"};

bool IsCommandWord(const std::wstring& argument)
{
    for (const wchar_t* word : kCommandWords)
        if (argument == word)
            return true;
    return false;
}

// Decimal digits that fit 32 bits; anything else would store a build that was never given.
bool ParseBuildNumber(const std::wstring& text, uint32_t& value)
{
    // Ten digits are at most 9999999999, which cannot overflow the 64-bit sum; the range test
    // below then takes 4294967295 and refuses 4294967296. On failure `value` is unchanged.
    if (text.empty() || text.size() > 10)
        return false;
    uint64_t number = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9')
            return false;
        number = number * 10 + static_cast<uint64_t>(c - L'0');
    }
    if (number > UINT32_MAX)
        return false;
    value = static_cast<uint32_t>(number);
    return true;
}

} // namespace

bool ParseOption(const std::vector<std::wstring>& arguments, size_t& index, InstallOptions& options)
{
    const std::wstring& argument = arguments[index];
    struct TextOption {
        const wchar_t* name;
        std::wstring* field;
    };
    const TextOption texts[] = {
        {L"/app", &options.productName}, {L"/reg", &options.registryPath}, {L"/pid", &options.productId},
        {L"/lng", &options.language},    {L"/bld", nullptr},               {L"/dist", &options.distribution},
        {L"/dir", &options.folder},      {L"/hr2", &options.agentPath},
    };
    for (const TextOption& option : texts) {
        if (argument != option.name)
            continue;
        if (index + 1 >= arguments.size())
            return false;
        // The value is taken as it stands, even when it looks like an option: "/app /conly" names
        // the product "/conly". A repeated option overwrites the earlier value.
        const std::wstring& value = arguments[++index];
        // /bld has no text field and falls through to the number parser.
        if (option.field) {
            *option.field = value;
            return true;
        }
        options.buildNumberGiven = ParseBuildNumber(value, options.buildNumber);
        return options.buildNumberGiven;
    }
    // /nooffreg is accepted but sets nothing.
    if (argument == L"/conly")
        options.consoleOnly = true;
    else if (argument == L"/notif")
        options.controlsNotifications = true;
    else if (argument == L"/upd_yes")
        options.controlsUpdates = true;
    else if (argument != L"/nooffreg")
        return false;
    return true;
}

bool IsValidRegistryPath(const std::wstring& path)
{
    if (path.empty() || path.front() == L'\\' || path.back() == L'\\')
        return false;
    return path.find(L"\\\\") == std::wstring::npos;
}

int ParseCommandLine(const std::vector<std::wstring>& arguments, InstallOptions& options, std::wstring& command)
{
    command.clear();
    if (arguments.size() < 2)
        return kExitNoCommand;
    for (size_t i = 1; i < arguments.size(); ++i) {
        // A second command word is not matched here, goes to ParseOption and fails there, so "/i
        // /u" gives 1.
        if (command.empty() && IsCommandWord(arguments[i])) {
            command = arguments[i];
            continue;
        }
        if (!ParseOption(arguments, i, options))
            return kExitBadCommandLine;
    }
    if (command.empty())
        return kExitNoCommand;
    // The id names registry keys, a mutex and files, and the path addresses keys: a bad one
    // would reach another key or break the client's product list.
    if (!options.productId.empty() && !IsValidProductIdentifier(options.productId))
        return kExitBadCommandLine;
    // An empty path passes here; the commands that need one refuse it themselves.
    if (!options.registryPath.empty() && !IsValidRegistryPath(options.registryPath))
        return kExitBadCommandLine;
    return kExitSuccess;
}

} // namespace orvID
