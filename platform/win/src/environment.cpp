// Environment variables over getenv/setenv.
#include "win/environment.h"

#include "win/error.h"
#include "win/path.h"
#include "win/text.h"

#include <cstdlib>
#include <optional>
#include <string>

// Reads, sets and expands environment variables for Windows-style callers, with the process's own
// environ as the only store. Names and values cross between UTF-16 style wide text and UTF-8 at
// this boundary. Reading and expanding share one lookup, which tries the exact name first and then
// ignores case, so both resolve a name the same way. Failures are reported through the last error.
extern char** environ;

namespace {

// An exact match from getenv wins; the slower scan of environ runs only when that fails. With only
// PATH set, a lookup of "Path" misses in getenv and is found by the scan.
std::optional<std::wstring> Lookup(std::wstring_view name)
{
    if (name.empty())
        return std::nullopt;
    std::string narrow = win::ToUtf8(name);
    if (const char* value = std::getenv(narrow.c_str()))
        return win::FromUtf8(value);
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        size_t equals = text.find('=');
        // Splits at the first '=', so a value may itself contain '='. Entries without one are
        // skipped.
        if (equals != std::string_view::npos && win::EqualsNoCase(win::FromUtf8(text.substr(0, equals)), name))
            return win::FromUtf8(text.substr(equals + 1));
    }
    return std::nullopt;
}

} // namespace

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size)
{
    std::optional<std::wstring> value = name ? Lookup(name) : std::nullopt;
    if (!value) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    return win::CopyToBuffer(*value, buffer, size);
}

BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value)
{
    // An '=' in the name would make the stored "name=value" entry split in the wrong place.
    if (!name || !*name || std::wstring_view(name).find(L'=') != std::wstring_view::npos) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string narrow = win::ToUtf8(name);
    // A null value deletes the variable, while an empty string sets it to empty. The 1 tells
    // setenv to overwrite.
    int result = value ? setenv(narrow.c_str(), win::ToUtf8(value).c_str(), 1) : unsetenv(narrow.c_str());
    if (result != 0) {
        win::SetLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size)
{
    if (!source) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::wstring_view text(source);
    std::wstring out;
    size_t i = 0;
    while (i < text.size()) {
        // Only a '%' with another one after it can start a reference; a lone '%' is copied as
        // text.
        size_t close = text[i] == L'%' ? text.find(L'%', i + 1) : std::wstring_view::npos;
        if (close == std::wstring_view::npos) {
            out += text[i++];
            continue;
        }
        std::optional<std::wstring> value = Lookup(text.substr(i + 1, close - i - 1));
        if (value) {
            out += *value;
            i = close + 1;
        } else {
            // With only B set, "%A%B%" first yields "%A", then the middle '%' opens "%B%", which
            // expands.
            out += text.substr(i, close - i); // keep "%NAME" and look again from the closing '%'
            i = close;
        }
    }
    // Counts the terminator. When the buffer is null or too small it is left untouched and the
    // caller learns the size to allocate.
    DWORD needed = static_cast<DWORD>(out.size() + 1);
    if (destination && size >= needed) {
        std::copy(out.begin(), out.end(), destination);
        destination[out.size()] = L'\0';
    }
    return needed;
}
