// Readers of the one-entry-per-line formats: SubRip (both forms), VPlayer, MPL2, SubViewer.
#include "renderers/subtitles.h"

#include "api/text_lists.h"
#include "timed_line_time.h"
#include "win/path.h"

#include <algorithm>
#include <list>

using namespace subtitles;

namespace subtitles {

// Each bar becomes a line feed in place, so the length stays the same. The search is
// FindCharInText rather than a plain find because, in text that is not Unicode, a bar can be the
// second byte of a double-byte character; such a bar is left alone.
std::wstring BarsToLineFeeds(std::wstring line, bool unicode, int charset)
{
    for (int at = FindCharInText(line, L'|', 0, unicode, charset); at >= 0;
         at = FindCharInText(line, L'|', static_cast<size_t>(at) + 1, unicode, charset))
        line[static_cast<size_t>(at)] = L'\n';
    return line;
}

} // namespace subtitles

namespace {

// The text after the `count`-th occurrence of `c`; empty when there are fewer.
std::wstring AfterNth(const std::wstring& line, wchar_t c, int count)
{
    size_t pos = 0;
    for (int i = 0; i < count; ++i) {
        size_t found = line.find(c, pos);
        if (found == std::wstring::npos)
            return {};
        // A separator at the very end leaves pos equal to line.size(), which substr accepts and
        // answers with an empty string.
        pos = found + 1;
    }
    return line.substr(pos);
}

// The next stripped, non-empty line.
bool NextLine(CSubtitleTextFile& file, std::wstring& line)
{
    // On success the line is trimmed and has at least one character, so callers may look at
    // line[0] without a test.
    while (file.ReadString(line)) {
        line = Trim(line);
        if (!line.empty())
            return true;
    }
    return false;
}

} // namespace

// Works as two nested loops: the outer one looks for a timing line, the inner one collects the
// text below it. Entries go into the document as they are found and stay there even when a later
// line makes the reader return false.
bool ReadSubRip(CSubtitleTextFile& file, CTextSubtitles& document, int)
{
    std::wstring line;
    std::vector<ScanField> f;
    while (NextLine(file, line)) {
        // The separators are read as characters, so "00:00:01,500" and "00:00:01.500" both pass.
        // They take the odd places up to f[5]; the arrow is literal text, so the end time starts
        // at f[7] and its separators are f[8], f[10] and f[12].
        const int result = Scan(line, L"%d%c%d%c%d%c%d --> %d%c%d%c%d%c%d\n", f);
        if (result == 14) {
            const int32_t start = TimeOf(f[0].number, f[2].number, f[4].number, f[6].number);
            const int32_t end = TimeOf(f[7].number, f[9].number, f[11].number, f[13].number);
            std::wstring text;
            bool sawEmpty = false;
            std::vector<ScanField> counter;
            // A blank line alone does not end the entry, since subtitle text may contain blank
            // lines. Only a bare number after a blank line does, as it is the counter of the next
            // entry. That counter is used up here, so the outer loop carries on at the timing
            // line. With "Hi", "", "there", "", "7" the text keeps "Hi", the blank line and
            // "there".
            while (file.ReadString(line)) {
                line = Trim(line);
                if (line.empty())
                    sawEmpty = true;
                else if (sawEmpty && Scan(line, L"%d%c", counter) == 1)
                    break;
                text += line + L"\n";
            }
            // Also reached when the file ends inside the text, so the last entry needs no counter
            // after it.
            document.Add(ConvertHtmlTags(text), file.IsUnicode(), start, end);
        } else if (result != 1 && result != -1) {
            // A lone number (a counter) and the result -1 are passed over; any other partial match
            // means the file is not in this format.
            return false;
        }
    }
    // A file that gave no entry at all counts as not recognised, just like one with a foreign
    // line. The other readers here end the same way.
    return !document.entries.empty();
}

bool ReadSubRipBraced(CSubtitleTextFile& file, CTextSubtitles& document, int charset)
{
    std::wstring line;
    std::vector<ScanField> f;
    while (NextLine(file, line)) {
        // Bars are replaced before the scan, while the braces of the whole line are still in
        // place: FindCharInText follows font charset tags inside braces.
        line = BarsToLineFeeds(line, file.IsUnicode(), charset);
        const int result = Scan(line, L"{%d:%d:%d}{%d:%d:%d}", f);
        if (result == 6) {
            // "{0:0:1}{0:0:3}Hi|there" gives 1 to 3 seconds and the text after the second closing
            // brace, "Hi" and "there" on two lines. This form has no milliseconds, hence the 0.
            document.Add(AfterNth(line, L'}', 2), file.IsUnicode(), TimeOf(f[0].number, f[1].number, f[2].number, 0),
                         TimeOf(f[3].number, f[4].number, f[5].number, 0));
        } else if (result != -1) {
            return false;
        }
    }
    return !document.entries.empty();
}

// The format gives only a start time, so the end is worked out from the length of the text.
bool ReadVPlayer(CSubtitleTextFile& file, CTextSubtitles& document, int charset)
{
    std::wstring line;
    std::vector<ScanField> f;
    while (NextLine(file, line)) {
        line = BarsToLineFeeds(line, file.IsUnicode(), charset);
        const int result = Scan(line, L"%d:%d:%d:", f);
        if (result == 3) {
            // With fewer than three colons AfterNth would return an empty string, so the whole
            // line is kept as the text instead.
            const std::wstring text = std::count(line.begin(), line.end(), L':') >= 3 ? AfterNth(line, L':', 3) : line;
            const int32_t start = TimeOf(f[0].number, f[1].number, f[2].number, 0);
            // One second plus 50 ms for each character: 20 characters stay for 2000 ms. The sum is
            // made in 64 bits and then limited, so a start near the top of the 32-bit range cannot
            // wrap round.
            const int64_t end = int64_t(start) + 1000 + 50 * static_cast<int64_t>(text.size());
            document.Add(text, file.IsUnicode(), start, Saturate32(end));
        } else if (result != -1) {
            return false;
        }
    }
    return !document.entries.empty();
}

// Splits at the bars and gives each piece that begins with a slash its own italic pair, so italics
// end with the line they were set for. "/Hello|world" becomes "{\i1}Hello{\i0}\Nworld".
std::wstring ConvertMpl2Markup(const std::wstring& text)
{
    std::list<std::wstring> pieces;
    SplitAndTrim(text, pieces, L'|');
    for (std::wstring& piece : pieces)
        if (!piece.empty() && piece[0] == L'/')
            piece = L"{\\i1}" + piece.substr(1) + L"{\\i0}";
    return ReplaceAll(JoinWithSeparator(pieces, L'\n'), L"\n", L"\\N");
}

bool ReadMpl2(CSubtitleTextFile& file, CTextSubtitles& document, int)
{
    std::wstring line;
    std::vector<ScanField> f;
    while (NextLine(file, line)) {
        const int result = Scan(line, L"[%d][%d]", f);
        if (result == 2) {
            // Times are in tenths of a second: [15][32] becomes 1500 to 3200 ms. The product is
            // limited to 32 bits before it is stored.
            document.Add(ConvertMpl2Markup(AfterNth(line, L']', 2)), file.IsUnicode(), Saturate32(f[0].number * 100),
                         Saturate32(f[1].number * 100));
        } else if (result != -1) {
            return false;
        }
    }
    return !document.entries.empty();
}

namespace {

// The header settings of a SubViewer file, kept across lines.
struct SubViewerSettings {
    // The style that header values are compared with. A value equal to it is kept as empty or
    // false, so Prefix writes no tag for it.
    SubtitleStyle defaults;
    std::wstring font, colour, size;
    bool bold = false, italic = false, strikeOut = false, underline = false;

    // The tag must already be in lower case, as ReadHeaderLine passes it. Unknown tags are
    // ignored, and a repeated tag replaces the earlier setting.
    void Apply(const std::wstring& tag, const std::wstring& value)
    {
        std::vector<ScanField> f;
        if (tag == L"font") {
            font = win::EqualsNoCase(value, defaults.fontName) ? std::wstring() : value;
        } else if (tag == L"colf") {
            // The first two characters are skipped as the prefix of the hexadecimal number. A
            // value that is too short or does not read compares as 0, yet it is the text as
            // written that is stored.
            int64_t c = value.size() >= 3 && Scan(value.substr(2), L"%x", f) == 1 ? f[0].number : 0;
            colour = c == defaults.colors[0] ? std::wstring() : value;
        } else if (tag == L"size") {
            int64_t s = Scan(value, L"%d", f) == 1 ? f[0].number : 0;
            size = s == static_cast<int64_t>(defaults.fontSize) ? std::wstring() : value;
        } else if (tag == L"style") {
            if (value.find(L"no") != std::wstring::npos) {
                bold = italic = strikeOut = underline = false;
            } else {
                // Each flag is set only when the default style lacks that trait, as a tag would
                // then change nothing. All four are assigned again, so a new style value replaces
                // the earlier one completely.
                bold = value.find(L"bd") != std::wstring::npos && defaults.weight < 700;
                italic = value.find(L"it") != std::wstring::npos && !defaults.italic;
                strikeOut = value.find(L"st") != std::wstring::npos && !defaults.strikeOut;
                underline = value.find(L"ud") != std::wstring::npos && !defaults.underline;
            }
        }
    }

    // One line may hold several settings. In "[SIZE]18,[FONT]Tahoma" the first value runs up to
    // the next bracket, "18,", and trimming the comma leaves "18"; the second runs to the end of
    // the line.
    void ReadHeaderLine(const std::wstring& line)
    {
        size_t pos = 0;
        while (pos < line.size() && line[pos] == L'[') {
            size_t close = line.find(L']', pos);
            if (close == std::wstring::npos)
                return;
            const std::wstring tag = Lower(Trim(std::wstring_view(line).substr(pos + 1, close - pos - 1)));
            size_t next = line.find(L'[', close + 1);
            const size_t valueEnd = next == std::wstring::npos ? line.size() : next;
            Apply(tag, Trim(std::wstring_view(line).substr(close + 1, valueEnd - close - 1), L" \t,"));
            // valueEnd lies beyond the closing bracket, so each turn moves forward and the loop
            // ends.
            pos = valueEnd;
        }
    }

    // Builds one override block to put before each text: the font Arial with bold gives
    // "{\fnArial\b1}". With nothing set the result is empty, not an empty pair of braces.
    std::wstring Prefix() const
    {
        std::wstring p;
        if (!font.empty())
            p += L"\\fn" + font;
        if (!colour.empty())
            p += L"\\c" + colour;
        if (!size.empty())
            p += L"\\fs" + size;
        if (bold)
            p += L"\\b1";
        if (italic)
            p += L"\\i1";
        if (strikeOut)
            p += L"\\s1";
        if (underline)
            p += L"\\u1";
        return p.empty() ? p : L"{" + p + L"}";
    }
};

} // namespace

bool ReadSubViewer(CSubtitleTextFile& file, CTextSubtitles& document, int)
{
    SubViewerSettings settings;
    std::wstring line;
    std::vector<ScanField> f;
    while (NextLine(file, line)) {
        if (line[0] == L'[') {
            // Settings may also come between entries; they then apply to the entries read after
            // them, because Prefix is asked anew for each one.
            settings.ReadHeaderLine(line);
            continue;
        }
        const int result = Scan(line, L"%d:%d:%d%c%d,%d:%d:%d%c%d\n", f);
        if (result == 10) {
            // The fraction is in hundredths: in "00:00:01.50,00:00:03.20" the 50 becomes 500 ms.
            // f[3] and f[8] hold the separator characters.
            const int32_t start = TimeOf(f[0].number, f[1].number, f[2].number, f[4].number * 10);
            const int32_t end = TimeOf(f[5].number, f[6].number, f[7].number, f[9].number * 10);
            std::wstring text;
            // The text is the very next line, read directly and not through NextLine. An empty
            // line is therefore an empty text; skipping it would take the following timing line as
            // text.
            file.ReadString(text);
            document.Add(settings.Prefix() + ReplaceAll(text, L"[br]", L"\\N"), file.IsUnicode(), start, end);
        } else if (result != -1) {
            return false;
        }
    }
    return !document.entries.empty();
}
