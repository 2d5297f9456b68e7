// Windows command-line splitting and quoting.
#include "win/command_line.h"

namespace win {
namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// The program name: quotes group, nothing is escaped.
size_t ReadProgram(std::wstring_view line, std::wstring* out)
{
    // Given "C:\a b\x.exe" in quotes and then -v, it yields C:\a b\x.exe and stops at the blank;
    // backslashes are plain here.
    size_t i = 0;
    bool quoted = false;
    while (i < line.size() && (quoted || !IsBlank(line[i]))) {
        if (line[i] == L'"')
            quoted = !quoted;
        else
            *out += line[i];
        ++i;
    }
    return i;
}

size_t ReadArgument(std::wstring_view line, size_t i, std::wstring* out)
{
    bool quoted = false;
    while (i < line.size() && (quoted || !IsBlank(line[i]))) {
        if (line[i] == L'\\') {
            size_t count = 0;
            while (i < line.size() && line[i] == L'\\') {
                ++count;
                ++i;
            }
            if (i < line.size() && line[i] == L'"') {
                out->append(count / 2, L'\\');
                if (count % 2 == 1) {
                    *out += L'"';
                    ++i;
                }
            } else {
                out->append(count, L'\\');
            }
            continue;
        }
        if (line[i] == L'"') {
            // Inside quotes a doubled quote is one literal quote and quoting goes on, so "a""b"
            // gives a"b.
            if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
                *out += L'"';
                i += 2;
                continue;
            }
            quoted = !quoted;
            ++i;
            continue;
        }
        *out += line[i++];
    }
    return i;
}

} // namespace

std::vector<std::wstring> SplitCommandLine(std::wstring_view line)
{
    std::vector<std::wstring> arguments;
    size_t i = 0;
    while (i < line.size() && IsBlank(line[i]))
        ++i;
    if (i == line.size())
        return arguments;
    std::wstring program;
    // ReadProgram counts from the start of the substring, hence the addition; ReadArgument returns
    // a position in the whole line.
    i += ReadProgram(line.substr(i), &program);
    arguments.push_back(std::move(program));
    for (;;) {
        while (i < line.size() && IsBlank(line[i]))
            ++i;
        if (i >= line.size())
            break;
        std::wstring argument;
        i = ReadArgument(line, i, &argument);
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

std::wstring JoinCommandLine(const std::vector<std::wstring>& arguments)
{
    std::wstring line;
    for (size_t n = 0; n < arguments.size(); ++n) {
        const std::wstring& argument = arguments[n];
        if (n > 0)
            line += L' ';
        if (n == 0) {
            line += L'"' + argument + L'"'; // a program name cannot hold a quote
            continue;
        }
        // An empty argument needs quotes or it would vanish on splitting. Backslashes alone need
        // none, as they are literal away from a quote.
        bool plain = !argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos;
        if (plain) {
            line += argument;
            continue;
        }
        line += L'"';
        // Held back until the next character shows whether they must be doubled.
        size_t backslashes = 0;
        for (wchar_t c : argument) {
            if (c == L'\\') {
                ++backslashes;
                continue;
            }
            if (c == L'"') {
                line.append(backslashes * 2 + 1, L'\\');
                line += L'"';
            } else {
                line.append(backslashes, L'\\');
                line += c;
            }
            backslashes = 0;
        }
        line.append(backslashes * 2, L'\\');
        line += L'"';
    }
    return line;
}

} // namespace win
