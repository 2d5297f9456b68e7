// The message box's shortening of a long path in its message: the file-name part is cut and
// ends in "...", two characters of its stem and its extension, so that folder and file name
// fit the box. Pure text work; widths come from the caller (the box measures with its own
// window's font, tests with a table).
#pragma once

#include "mfc/cstring.h"

#include <functional>

// Pixel width of a text.
using TextWidthFn = std::function<int(const CString&)>;

// The shortened message, or the message unchanged when it holds no path separator ('\' or
// '/') or already fits. The cut keeps the separator the message used.
CString ShortenMessagePath(const CString& message, const TextWidthFn& textWidth);

// The tail that ends a cut file name: "..." + the last two characters of the stem (fewer
// when the stem is shorter) + the extension (from the last dot, dot included; none without).
CString ShortenedNameTail(const CString& fileName);
