// The MicroDVD reader: frame-numbered lines, style definitions and the one-line or
// whole-entry formatting codes.
#include "renderers/subtitles.h"

#include "timed_line_time.h"

#include "win/path.h"

#include <algorithm>
#include <cstdarg>
#include <cwchar>

using namespace subtitles;

namespace {

bool IsUpperAscii(wchar_t c)
{
    return c >= L'A' && c <= L'Z';
}

// The result must fit 128 characters with its terminator. vswprintf returns a negative number
// otherwise, and the caller then gets an empty string, so the tag is left out instead of being cut
// short.
std::wstring Format(const wchar_t* format, ...)
{
    wchar_t buffer[128];
    va_list args;
    va_start(args, format);
    int n = std::vswprintf(buffer, sizeof buffer / sizeof buffer[0], format, args);
    va_end(args);
    return n < 0 ? std::wstring() : std::wstring(buffer, static_cast<size_t>(n));
}

// A code from '{' to the next '}' (not included) or the end; `next` is past the '}'.
std::wstring_view CodeAt(std::wstring_view text, size_t pos, size_t& next)
{
    size_t close = text.find(L'}', pos);
    next = close == std::wstring_view::npos ? text.size() : close + 1;
    return text.substr(pos, close == std::wstring_view::npos ? std::wstring_view::npos : close - pos);
}

// The fallback is returned when not even the first field reads, so a caller can pass the present
// value to leave a setting unchanged.
int64_t ScanOne(std::wstring_view text, const wchar_t* format, int64_t fallback)
{
    std::vector<ScanField> f;
    return Scan(text, format, f) >= 1 ? f[0].number : fallback;
}

} // namespace

// Walks the codes from brace to brace and overwrites the defaults of a new style; text between
// codes and unknown codes are passed over. Code letters match in either case. A position code of 0
// gives alignment 8 (top centre), another number gives 2 (bottom centre).
std::unique_ptr<SubtitleStyle> ParseMicroDvdStyle(std::wstring_view codes)
{
    auto style = std::make_unique<SubtitleStyle>();
    std::vector<ScanField> f;
    for (size_t pos = codes.find(L'{'); pos != std::wstring_view::npos; pos = codes.find(L'{', pos)) {
        size_t next = 0;
        std::wstring code(CodeAt(codes, pos, next));
        pos = next;
        if (code.size() > 2)
            code[1] = win::LowerCase(code[1]);
        const std::wstring lower = Lower(code);
        // Taken from the code and not from its lower-case copy, so a font name keeps its capitals.
        // The three characters dropped are the brace, the letter and the colon.
        const std::wstring_view rest = After(code, 3);
        if (StartsWith(lower, L"{c:$")) {
            style->colors[0] = static_cast<uint32_t>(ScanOne(After(code, 4), L"%x", style->colors[0]));
        } else if (StartsWith(lower, L"{f:")) {
            style->fontName = std::wstring(rest);
        } else if (StartsWith(lower, L"{s:")) {
            if (Scan(rest, L"%lf", f) == 1)
                style->fontSize = f[0].real;
        } else if (StartsWith(lower, L"{h:")) {
            style->charset = static_cast<int32_t>(ScanOne(rest, L"%d", style->charset));
        } else if (StartsWith(lower, L"{y:")) {
            const std::wstring letters = Lower(rest);
            if (letters.find(L'b') != std::wstring::npos)
                style->weight = 700;
            // The flags are only ever switched on, so several "{y:" codes in one definition add
            // up: "{y:b}{y:i}" is bold and italic.
            style->italic |= letters.find(L'i') != std::wstring::npos;
            style->underline |= letters.find(L'u') != std::wstring::npos;
            style->strikeOut |= letters.find(L's') != std::wstring::npos;
        } else if (StartsWith(lower, L"{p:")) {
            // Without a number the alignment stays as it was.
            if (Scan(rest, L"%d", f) == 1)
                style->alignment = f[0].number != 0 ? 2 : 8;
        }
    }
    return style;
}

// Splits the entry at the bars, then rewrites each line's codes as override tags. A lower-case
// code letter lasts to the end of its line, an upper-case one for the rest of the entry:
// "{y:i}Hi|you" becomes "{\i1}Hi{\i}\Nyou", while "{Y:i}Hi|you" becomes "{\i1}Hi\Nyou".
std::wstring ConvertMicroDvdCodes(std::wstring_view text, bool unicode, int charset)
{
    // Runs parallel to restore: colour, font, size, charset, then bold, italic, underline and
    // strike-out. A change of order here must be repeated in the indices used below.
    static const wchar_t* const kClosers[8] = {L"{\\c}", L"{\\fn}", L"{\\fs}", L"{\\fe}",
                                               L"{\\b}", L"{\\i}",  L"{\\u}",  L"{\\s}"};
    bool restore[8] = {};
    std::vector<std::wstring_view> lines;
    size_t begin = 0;
    for (int bar = FindCharInText(text, L'|', 0, unicode, charset); bar >= 0;
         bar = FindCharInText(text, L'|', begin, unicode, charset)) {
        lines.push_back(text.substr(begin, static_cast<size_t>(bar) - begin));
        begin = static_cast<size_t>(bar) + 1;
    }
    // The piece after the last bar, or the whole text when there is none, so lines is not empty.
    lines.push_back(After(text, begin));

    std::wstring out;
    std::vector<ScanField> f;
    for (size_t k = 0; k < lines.size(); ++k) {
        const std::wstring_view line = lines[k];
        for (size_t pos = 0; pos < line.size();) {
            if (line[pos] != L'{') {
                out.push_back(line[pos++]);
                continue;
            }
            size_t next = 0;
            const std::wstring_view code = CodeAt(line, pos, next);
            // CodeAt leaves out the closing brace, so next lies beyond the code's end only if a
            // brace was found. For an unclosed code both equal the line's length.
            const bool closed = next > pos + code.size();
            pos = next;
            const std::wstring lower = Lower(code);
            // Has to look at the original code, as the lower-case copy has lost the distinction.
            const bool upper = code.size() > 1 && IsUpperAscii(code[1]);
            if (StartsWith(lower, L"{c:$")) {
                // Assigned, not or-ed: the last colour code in the line decides. An upper-case
                // code after a lower-case one cancels the pending reset.
                restore[0] = !upper;
                out += Format(L"{\\c&H%x&}", static_cast<unsigned>(ScanOne(lower, L"{c:$%x", 0)));
            } else if (StartsWith(lower, L"{f:")) {
                restore[1] = !upper;
                out += L"{\\fn" + std::wstring(After(code, 3)) + L"}";
            } else if (StartsWith(lower, L"{s:")) {
                restore[2] = !upper;
                // The size is written with six decimals, so "{s:18}" gives "{\fs18.000000}". A
                // size that does not read gives 0.
                out += Format(L"{\\fs%f}", Scan(After(lower, 3), L"%lf", f) == 1 ? f[0].real : 0.0);
            } else if (StartsWith(lower, L"{h:")) {
                restore[3] = !upper;
                out += Format(L"{\\fe%d}", static_cast<int>(ScanOne(lower, L"{h:%d", 0)));
            } else if (StartsWith(lower, L"{y:")) {
                const std::wstring_view letters = After(lower, 3);
                // All letters of one code share a single pair of braces: "{y:bi}" gives
                // "{\b1\i1}". Each letter has its own reset flag, so only the attributes switched
                // on here are closed at the line's end.
                out += L'{';
                if (letters.find(L'b') != std::wstring_view::npos)
                    out += L"\\b1", restore[4] = !upper;
                if (letters.find(L'i') != std::wstring_view::npos)
                    out += L"\\i1", restore[5] = !upper;
                if (letters.find(L'u') != std::wstring_view::npos)
                    out += L"\\u1", restore[6] = !upper;
                if (letters.find(L's') != std::wstring_view::npos)
                    out += L"\\s1", restore[7] = !upper;
                out += L'}';
            } else if (StartsWith(lower, L"{o:")) {
                int64_t x = 0, y = 0;
                // The middle field is whatever character separates the numbers, so y is the third
                // field. "{o:10,20}" gives "{\move(10,20,0,0,0,0)}"; with one number y stays 0.
                if (Scan(lower, L"{o:%d%c%d", f) >= 1) {
                    x = f[0].number;
                    y = f.size() >= 3 ? f[2].number : 0;
                }
                out += Format(L"{\\move(%d,%d,0,0,0,0)}", static_cast<int>(x), static_cast<int>(y));
            } else {
                // Unknown codes go through unchanged, which lets override tags already in the text
                // survive. The brace is added back only where there was one.
                out += code;
                if (closed)
                    out += L'}';
            }
        }
        // Resets are written only between lines. After the last line no text follows that they
        // could affect.
        if (k + 1 < lines.size()) {
            for (int m = 0; m < 8; ++m)
                if (restore[m])
                    out += kClosers[m];
            // Without this a reset would be repeated at the end of every later line.
            std::fill(std::begin(restore), std::end(restore), false);
            out += L"\\N";
        }
    }
    return out;
}

namespace {

// "{MAIN}" and "{main}" both name the style "Main".
std::wstring StyleNameOf(std::wstring_view name)
{
    std::wstring out = Upper(name);
    for (size_t i = 1; i < out.size(); ++i)
        out[i] = win::LowerCase(out[i]);
    return out;
}

} // namespace

// Takes three kinds of line: "{10}{50}text", the open-ended "{10}{}text", and "{NAME}" followed by
// style codes, which sets the style and charset of the entries after it. A non-empty line of
// another kind rejects the file, though entries added before it stay in the document. Times are
// kept as frame numbers.
bool ReadMicroDvd(CSubtitleTextFile& file, CTextSubtitles& document, int charset)
{
    std::wstring style = L"Default";
    int currentCharset = charset;
    bool clamp = false;
    std::wstring line;
    std::vector<ScanField> f;
    while (file.ReadString(line)) {
        line = Trim(line);
        if (line.empty())
            continue;
        int32_t start = 0, end = 0;
        bool openEnd = false;
        if (Scan(line, L"{%d}{%d}", f) == 2) {
            start = static_cast<int32_t>(f[0].number);
            end = static_cast<int32_t>(f[1].number);
        } else if (Scan(line, L"{%d}{}", f) == 1) {
            start = static_cast<int32_t>(f[0].number);
            // A provisional length of 60 frames, cut when the next timed line starts sooner.
            // "{100}{}" runs to 160; if the next line starts at 130 it ends at 130, and if that
            // starts at 200 it stays at 160.
            end = Saturate32(int64_t(start) + 60);
            openEnd = true;
        } else {
            const size_t close = line.find(L'}');
            // Position 1 for the closing brace would mean an empty name, so "{}" is refused. The
            // substr below relies on close being at least 2.
            if (line[0] != L'{' || close == std::wstring::npos || close < 2)
                return false;
            style = StyleNameOf(std::wstring_view(line).substr(1, close - 1));
            std::unique_ptr<SubtitleStyle> parsed = ParseMicroDvdStyle(After(line, close + 1));
            // Must be read before the style is moved into the document.
            currentCharset = parsed->charset;
            document.AddStyle(style, std::move(parsed));
            continue;
        }
        // Runs before the new entry is added, while the last entry is still the open-ended one.
        // Style lines jump past this block, so the pending cut survives them.
        if (clamp && !document.entries.empty()) {
            const size_t last = document.entries.size() - 1;
            if (start < document.entries[last].end)
                document.ShortenEntry(last, start);
            clamp = false;
        }
        // Add may leave the document unchanged; the count taken here shows that below.
        const size_t before = document.entries.size();
        std::wstring text;
        size_t first = line.find(L'}');
        // The text starts behind the second brace, the one closing the end time. Later braces
        // belong to formatting codes and are left to the converter.
        size_t second = first == std::wstring::npos ? first : line.find(L'}', first + 1);
        if (second != std::wstring::npos)
            text = line.substr(second + 1);
        document.Add(ConvertMicroDvdCodes(text, file.IsUnicode(), currentCharset), file.IsUnicode(), start, end, style);
        // Only an open-ended entry that was really added is lowered by the next start.
        if (openEnd)
            clamp = document.entries.size() > before;
    }
    return !document.entries.empty();
}
