// The log viewer's reading of one conversion log: line by line into a 2,048-byte buffer,
// each line taken as UTF-8 (bad bytes become U+FFFD) and ended with CR LF. Reading stops at
// the end of the file, at the first line that does not fit the buffer (2,047 bytes or more
// without a line end; what came before is kept), or when `stop` is set (checked between
// lines). Any thread; the file is closed before it returns.
#pragma once

#include "mfc/cstring.h"

#include <atomic>

enum class LogReadResult {
    kRead,    // the text holds what was read
    kMissing, // the file could not be opened
    kStopped, // asked to stop; the text is incomplete
};

inline constexpr int kLogLineBufferBytes = 2048;

LogReadResult ReadLogFile(const CString& path, const std::atomic<bool>& stop, CString& text);
