// The shell item lists of this platform: a marker, then the zero-ended wide path, in memory
// from CoTaskMemAlloc (freed with ILFree or CoTaskMemFree).
#pragma once

#include "gui/shlobj.h"

#include <string>

namespace gui {

// A new list for `path`, or null when memory runs out.
PIDLIST_ABSOLUTE MakeItemList(const std::wstring& path);
// The path a list holds; false for a list that is not one of ours.
bool ItemListPath(PCIDLIST_ABSOLUTE list, std::wstring& path);

} // namespace gui
