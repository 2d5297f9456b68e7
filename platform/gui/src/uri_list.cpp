// text/uri-list parsing for file drops.
#include "uri_list.h"

#include <cstdint>
#include <optional>

namespace gui {

namespace {

// Turns a dropped URI list into the local paths it names. The list is cut into lines, and each URI
// passes through scheme, host and path checks before its path is decoded and tested as UTF-8. A
// failed check yields nullopt, which drops that one line and lets the rest continue. The helpers
// keep no state.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::string> PercentDecode(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // The second hex digit sits at i + 2, so "%4" is refused while "%41" passes and becomes 4
        // * 16 + 1 = 65, 'A'.
        if (i + 2 >= text.size())
            return std::nullopt;
        int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// Rebuilds each code point from its lead byte and continuation bytes; min is the smallest value
// that needs a sequence of that length.
bool IsValidUtf8(std::string_view s)
{
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        size_t extra = 0;
        uint32_t code = 0, min = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, code = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, code = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, code = c & 0x07, min = 0x10000;
        } else {
            return false;
        }
        if (i + extra >= s.size())
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            auto next = static_cast<unsigned char>(s[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Refuses overlong forms, surrogates and values past the Unicode range. C0 AF decodes to
        // 0x2F, below the two-byte minimum 0x80; ED A0 80 gives 0xD800, a surrogate.
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

bool SameAsciiNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

std::optional<std::string> LocalPathOf(std::string_view uri, std::string_view hostName)
{
    constexpr std::string_view kScheme = "file:";
    if (uri.size() < kScheme.size() || !SameAsciiNoCase(uri.substr(0, kScheme.size()), kScheme))
        return std::nullopt;
    std::string_view rest = uri.substr(kScheme.size());
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        size_t slash = rest.find('/');
        if (slash == std::string_view::npos)
            return std::nullopt;
        // The host is split off while still encoded, so an escaped slash in it cannot move the
        // boundary between host and path.
        std::optional<std::string> host = PercentDecode(rest.substr(0, slash));
        if (!host)
            return std::nullopt;
        bool local = host->empty() || SameAsciiNoCase(*host, "localhost") ||
                     (!hostName.empty() && SameAsciiNoCase(*host, hostName));
        if (!local)
            return std::nullopt;
        rest.remove_prefix(slash);
    }
    // A query or fragment has no meaning for a local file.
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.empty() || rest[0] != '/')
        return std::nullopt;
    // Decoding comes after the cut at '?' or '#', so an escaped "%23" survives as part of a file
    // name: "/a%23b" becomes "/a#b". The NUL and UTF-8 tests need the decoded bytes, since escapes
    // can produce either.
    std::optional<std::string> path = PercentDecode(rest);
    if (!path || path->find('\0') != std::string::npos || !IsValidUtf8(*path))
        return std::nullopt;
    return path;
}

} // namespace

std::vector<std::string> LocalPathsFromUriList(std::string_view text, std::string_view hostName)
{
    std::vector<std::string> paths;
    while (!text.empty()) {
        size_t end = text.find('\n');
        // Without a final LF, end is npos and substr takes all that is left, so an unterminated
        // last line still counts.
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // Lines end in CRLF; a bare LF is tolerated, as some sources send it.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        if (line.empty() || line.front() == '#')
            continue;
        if (std::optional<std::string> path = LocalPathOf(line, hostName))
            paths.push_back(std::move(*path));
    }
    return paths;
}

} // namespace gui
