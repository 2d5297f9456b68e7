// Running a reader over text made by the test.
#pragma once

#include "renderers/subtitles.h"

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace subtitle_tests {

// Runs a reader in one of two ways and reduces the outcome to values a test can compare. ReadWith
// calls the reader in this process on bytes in memory, and EntriesOf takes times and text from the
// document. RunTool starts the separate subtitle_read program and cuts its output into lines, from
// which Matching picks one kind.
struct ReadResult {
    bool result = false;
    CTextSubtitles document;
};

inline ReadResult ReadWith(SubtitleReader reader, std::string_view bytes, int charset = 1)
{
    CSubtitleTextFile file;
    file.OpenMemory(bytes);
    ReadResult r;
    r.result = reader(file, r.document, charset);
    return r;
}

struct Entry {
    int32_t start, end;
    std::wstring text;
    // Covers start, end and text; an entry's style is not part of it and needs its own check.
    bool operator==(const Entry&) const = default;
};

inline std::vector<Entry> EntriesOf(const CTextSubtitles& d)
{
    std::vector<Entry> out;
    for (const SubtitleEntry& e : d.entries)
        out.push_back({e.start, e.end, e.text});
    return out;
}

// GoogleTest finds this by argument lookup, so it must stay in Entry's namespace. Characters from
// 0x80 up print as '?', so two texts can differ and still look alike in a failure message.
inline void PrintTo(const Entry& e, std::ostream* os)
{
    *os << "{" << e.start << ", " << e.end << ", \"";
    for (wchar_t c : e.text)
        *os << (c < 0x80 ? static_cast<char>(c) : '?');
    *os << "\"}";
}

// subtitle_read, built beside the test program.
inline std::string ToolPath()
{
    std::array<char, 4096> self{};
    // readlink writes no terminating zero, so the length comes from n; a failure (-1) gives an
    // empty path.
    const ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
    std::string path(self.data(), n > 0 ? static_cast<size_t>(n) : 0);
    // With no slash, npos + 1 wraps to 0 and the bare program name remains.
    return path.substr(0, path.rfind('/') + 1) + "subtitle_read";
}

struct ToolRun {
    int exitCode = -1;
    std::vector<std::string> lines;
};

// Runs subtitle_read with the arguments; its exit code and output lines.
inline ToolRun RunTool(const std::string& arguments)
{
    ToolRun run;
    // The command goes through a shell, so an argument containing spaces must arrive already
    // quoted.
    FILE* pipe = popen((ToolPath() + " " + arguments + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return run;
    std::string output;
    std::array<char, 4096> buffer{};
    // Reads to the end before pclose, so the tool can finish writing.
    for (size_t n; (n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
        output.append(buffer.data(), n);
    const int status = pclose(pipe);
    // A tool ended by a signal gives -1; one the shell can't find gives 127.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Text after the last newline is not kept as a line.
    for (size_t pos = 0, end; (end = output.find('\n', pos)) != std::string::npos; pos = end + 1)
        run.lines.push_back(output.substr(pos, end - pos));
    return run;
}

inline std::vector<std::string> Matching(const ToolRun& run, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& line : run.lines)
        if (line.rfind(prefix, 0) == 0)
            out.push_back(line);
    return out;
}

} // namespace subtitle_tests
