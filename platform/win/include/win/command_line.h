// Command lines as Windows programs write them, split into argument vectors.
// Keeps the runtime library's rules: arguments are separated by spaces and tabs; double
// quotes group (and are removed); 2n backslashes before a quote give n backslashes and
// the quote acts, 2n+1 give n backslashes and a literal quote; backslashes elsewhere are
// literal; "" inside a quoted argument is a literal quote. The first argument (the program)
// ends at the next space or tab outside quotes and takes backslashes literally.
// Also builds a command line that splits back into the given arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#pragma GCC visibility push(default)

namespace win {

std::vector<std::wstring> SplitCommandLine(std::wstring_view commandLine);
// Quotes where needed so that SplitCommandLine gives `arguments` back.
std::wstring JoinCommandLine(const std::vector<std::wstring>& arguments);

} // namespace win

#pragma GCC visibility pop
