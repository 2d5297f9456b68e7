// Names in the order people expect of a file list: the user's collation (LC_ALL, LC_COLLATE,
// LANG; the common Unicode order for C and POSIX), so "Müller" sorts beside "Muller" and not
// after "my", with runs of digits compared as numbers ("clip 2" before "clip 10").
#pragma once

#include <string>

namespace gui {

// <0, 0 or >0; 0 only for the same text. Any thread.
int CompareNaturally(const std::wstring& a, const std::wstring& b);

} // namespace gui
