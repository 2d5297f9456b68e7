// Running a reader over text made by the test.
#pragma once

#include "renderers/subtitles.h"

#include <string>
#include <vector>

namespace subtitle_tests {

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
    bool operator==(const Entry&) const = default;
};

inline std::vector<Entry> EntriesOf(const CTextSubtitles& d)
{
    std::vector<Entry> out;
    for (const SubtitleEntry& e : d.entries)
        out.push_back({e.start, e.end, e.text});
    return out;
}

inline void PrintTo(const Entry& e, std::ostream* os)
{
    *os << "{" << e.start << ", " << e.end << ", \"";
    for (wchar_t c : e.text)
        *os << (c < 0x80 ? static_cast<char>(c) : '?');
    *os << "\"}";
}

} // namespace subtitle_tests
