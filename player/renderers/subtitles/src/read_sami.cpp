// The SAMI reader: SYNC start times, comments and titles, and the HTML markup it carries.
#include "renderers/subtitles.h"

#include "text_helpers.h"

#include <algorithm>
#include <vector>

using namespace subtitles;

namespace {

// Turns the colour attributes of a font tag into override tags and ignores the others. The
// attributes must be in lower case and end before the tag's closing bracket: a bracket at the
// front would not be consumed, and the loop would not end.
std::wstring FontTagColours(std::wstring attributes)
{
    // Without quotes and hash signs, a quoted "#ff0000" and a bare ff0000 read the same.
    std::erase(attributes, L'"');
    std::erase(attributes, L'#');
    std::wstring out;
    while (true) {
        attributes = TrimLeft(attributes);
        if (attributes.empty())
            break;
        size_t end = attributes.find_first_of(L" \t>");
        const std::wstring attribute = attributes.substr(0, end);
        attributes.erase(0, end == std::wstring::npos ? attributes.size() : end);
        if (!StartsWith(attribute, L"color="))
            continue;
        // A colour that reads as 0 is black.
        out += ColourOverride(ColourByNameOrHex(attribute.substr(6)));
    }
    return out;
}

} // namespace

// Replaces the simple tags and entities first, in any letter case, then goes over what is left:
// font tags become colour tags or their reset, and other tags are removed.
std::wstring ConvertSamiMarkup(std::wstring text)
{
    static const std::pair<const wchar_t*, const wchar_t*> kReplacements[] = {
        {L"&nbsp;", L" "}, {L"&quot;", L"\""}, {L"<br>", L"\\N"}, {L"<i>", L"{\\i1}"},
        {L"</i>", L"{\\i}"}, {L"<b>", L"{\\b1}"}, {L"</b>", L"{\\b}"},
    };
    for (const auto& [pattern, replacement] : kReplacements)
        ReplaceNoCase(text, pattern, replacement);

    // A lower-case copy to search in, while text keeps its capitals. Both get the same replacement
    // at the same place, otherwise the positions found in one would no longer fit the other.
    std::wstring lower = Lower(text);
    for (size_t i = 0, tag; (tag = lower.find(L'<', i)) != std::wstring::npos;) {
        const size_t close = lower.find(L'>', tag);
        // A tag that is never closed reaches to the end of the text and is removed with everything
        // in it.
        const size_t tagEnd = close == std::wstring::npos ? lower.size() : close + 1;
        std::wstring inserted;
        if (lower.compare(tag, 6, L"<font ") == 0) {
            const size_t attributesEnd = close == std::wstring::npos ? lower.size() : close;
            inserted = FontTagColours(lower.substr(tag + 6, attributesEnd > tag + 6 ? attributesEnd - tag - 6 : 0));
        } else if (lower.compare(tag, 7, L"</font>") == 0) {
            inserted = L"{\\c}";
        }
        text.replace(tag, tagEnd - tag, inserted);
        lower.replace(tag, tagEnd - tag, inserted);
        // Continues behind the inserted text, so that is not searched again.
        i = tag + inserted.size();
    }
    return text;
}

namespace {

bool Contains(const std::wstring& text, const wchar_t* part)
{
    return text.find(part) != std::wstring::npos;
}

// The number after "<SYNC START=": digits accumulate, '>' or 'M' ends it, others are skipped.
int32_t SyncTime(std::wstring_view rest)
{
    int64_t value = 0;
    for (wchar_t c : rest) {
        // The caller passes an upper-case line, so 'M' also catches a lower-case "ms" unit.
        // "1000MS" reads as 1000.
        if (c == L'>' || c == L'M')
            break;
        // The cap is applied after every digit, so the 64-bit product cannot overflow however many
        // digits follow.
        if (IsDigit(c))
            value = std::min<int64_t>(value * 10 + (c - L'0'), 0x7FFFFFFF);
    }
    return static_cast<int32_t>(value);
}

} // namespace

// A SYNC line gives only a start time, so text is collected until the next one supplies its end.
// With SYNC at 1000 and 3000, the text between them is added as 1000 to 3000. Once the SAMI tag is
// found the result is true, even if no entry was added.
bool ReadSami(CSubtitleTextFile& file, CTextSubtitles& document, int)
{
    const int64_t start = file.GetPosition();
    std::wstring line;
    bool found = false;
    while (!found && file.ReadString(line))
        found = Contains(Upper(line), L"<SAMI>");
    if (!found)
        return false;
    // The search for the tag consumed lines; going back lets the main loop see them too.
    file.Seek(start);

    bool comment = false;
    std::wstring collected;
    int32_t previous = 0;
    static const std::wstring_view kSync = L"<SYNC START=";
    while (file.ReadString(line)) {
        line = Trim(line);
        if (line.empty())
            continue;
        const std::wstring upper = Upper(line);
        // Comments and titles are dropped by whole lines, including other text on the opening or
        // closing line.
        if (Contains(upper, L"<!--") || Contains(upper, L"<TITLE>")) {
            comment = true;
        } else if (!comment) {
            const size_t sync = upper.find(kSync);
            if (sync != std::wstring::npos) {
                const int32_t time = SyncTime(After(upper, sync + kSync.size()));
                document.Add(ConvertSamiMarkup(collected), file.IsUnicode(), previous, time);
                previous = time;
                collected.clear();
            }
            // The SYNC line is collected as well, since text may follow the tag; the tag itself is
            // removed by ConvertSamiMarkup.
            collected += line;
        }
        // Tested after the line was handled, and also for the line that opened the comment, so a
        // one-line comment ends where it began.
        if (Contains(upper, L"-->") || Contains(upper, L"</TITLE>"))
            comment = false;
    }
    // No later SYNC closes the last text, so it runs to the largest time.
    document.Add(ConvertSamiMarkup(collected), file.IsUnicode(), previous, 0x7FFFFFFF);
    return true;
}
