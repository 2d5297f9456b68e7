// Lists of texts: splitting at a separator with each piece trimmed, and joining.
#pragma once

#include <list>
#include <string>

#pragma GCC visibility push(default)

// Splits at `separator`, trimming white space from each piece; a limit of 0 means none.
// Returns the first piece.
std::wstring SplitAndTrim(const std::wstring& text, std::list<std::wstring>& pieces, wchar_t separator,
                          int limit = 0);
std::wstring JoinWithSeparator(const std::list<std::wstring>& pieces, wchar_t separator);

#pragma GCC visibility pop
