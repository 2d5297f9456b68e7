// Reading a conversion log for the log viewer.
#include "dialogs/log_file_reader.h"

#include "win/code_pages.h"
#include "win/path.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Reads a log line by line as UTF-8 and gathers it in one string with uniform line ends. The
// caller's stop flag is polled before each line, so a long read can be broken off, with the lines
// read so far left in the text.
struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

CString LineText(const char* bytes, int length)
{
    // MultiByteToWideChar treats a length of zero as an error, so blank lines are answered here.
    if (length <= 0)
        return CString();
    // Large enough for any line passed in, since UTF-8 never decodes to more UTF-16 units than it
    // has bytes.
    wchar_t wide[kLogLineBufferBytes] = {};
    const int count = ::MultiByteToWideChar(CP_UTF8, 0, bytes, length, wide, kLogLineBufferBytes);
    return CString(wide, count > 0 ? count : 0);
}

} // namespace

LogReadResult ReadLogFile(const CString& path, const std::atomic<bool>& stop, CString& text)
{
    text.Empty();
    const std::filesystem::path resolved = win::ResolvePath(std::wstring_view(path, path.GetLength()));
    std::unique_ptr<FILE, FileCloser> file(resolved.empty() ? nullptr : std::fopen(resolved.c_str(), "rb"));
    if (!file)
        return LogReadResult::kMissing;
    char line[kLogLineBufferBytes];
    while (!stop.load()) {
        if (!std::fgets(line, sizeof line, file.get()))
            return LogReadResult::kRead;
        int length = static_cast<int>(std::strlen(line));
        const bool ended = length > 0 && line[length - 1] == '\n';
        if (!ended && length >= kLogLineBufferBytes - 1)
            return LogReadResult::kRead; // a line longer than the buffer ends the log here
        // The file is opened in binary mode, so "\r\n" arrives whole; both characters go, and one
        // "\r\n" is added back below.
        while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r'))
            --length;
        text += LineText(line, length);
        text += L"\r\n";
    }
    return LogReadResult::kStopped;
}
