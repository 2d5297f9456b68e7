// The RealText parser: tags and texts are taken from the front of the markup; "time" tags
// close the line built so far, "clear" starts a new one with the formatting still open.
#include "renderers/realtext_parser.h"

#include "text_helpers.h"

#include <algorithm>
#include <cstddef>

using namespace subtitles;

namespace {

// False means the text ended, so after true text[pos] may be read; the tag readers below rely on
// this.
bool SkipWhitespace(std::wstring_view text, size_t& pos)
{
    while (pos < text.size() && IsSpace(text[pos]))
        ++pos;
    return pos < text.size();
}

// Appends to `out` up to one of `delimiters`; false when the text ends first.
bool ReadUntil(std::wstring_view text, size_t& pos, std::wstring_view delimiters, std::wstring& out)
{
    size_t end = text.find_first_of(delimiters, pos);
    out.append(text.substr(pos, end == std::wstring_view::npos ? std::wstring_view::npos : end - pos));
    // pos stops on the delimiter itself, which the callers then test or step over.
    pos = end == std::wstring_view::npos ? text.size() : end;
    return end != std::wstring_view::npos;
}

bool IsQuote(wchar_t c)
{
    return c == L'"' || c == L'\'';
}

// Searches from the back, so a closing tag ends the innermost open tag of its name and the others
// keep their order. Without a match nothing changes.
void RemoveLastOpenTag(std::vector<RealTextTag>& tags, const std::wstring& name)
{
    for (size_t i = tags.size(); i-- > 0;) {
        if (tags[i].name == name) {
            tags.erase(tags.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

std::wstring Attribute(const RealTextTag& tag, const wchar_t* name)
{
    auto found = tag.attributes.find(name);
    return found == tag.attributes.end() ? std::wstring() : found->second;
}

} // namespace

// Reads from right to left, so the unit grows from part to part however many parts there are.
// "1:02.5" adds 500, then 2 * 1000, then 1 * 60000, which is 62500 ms; "1:30" adds 30 * 1000 and 1
// * 60000, which is 90000 ms.
int32_t CRealTextParser::ParseTimecode(std::wstring_view value)
{
    constexpr int64_t kCap = int64_t(1) << 40;
    // Without a fraction the last part counts seconds.
    int64_t multiplier = value.find(L'.') == std::wstring_view::npos ? 1000 : 1;
    int64_t total = 0;
    std::wstring part;
    auto add = [&] { total = std::min(total + multiplier * std::min<int64_t>(DecimalValue(part), kCap), kCap); };
    for (size_t i = value.size(); i-- > 0;) {
        const wchar_t c = value[i];
        if (IsDigit(c)) {
            // Digits go in at the front because the text is read backwards. Characters other than
            // digits, dots and colons are skipped.
            if (part.size() < 12)
                part.insert(part.begin(), c);
        } else if (c == L'.' || c == L':') {
            // Still in the fraction: it is filled with zeros on the right, so ".5" means 500 ms
            // and not 5.
            if (multiplier == 1)
                part.resize(std::max<size_t>(part.size(), 3), L'0');
            add();
            multiplier = multiplier == 1 ? 1000 : std::min(multiplier * 60, kCap / 1000);
            part.clear();
        }
    }
    // The leftmost part has no separator before it, so it is added after the loop.
    add();
    return Saturate32(total);
}

// Starts just after the tag name and on success stops on the "/" or ">" that ends the list,
// leaving it for ReadTag. Running out of text is a failure.
bool CRealTextParser::ReadAttributes(std::wstring_view text, size_t& pos,
                                     std::map<std::wstring, std::wstring>& attributes) const
{
    if (!SkipWhitespace(text, pos))
        return false;
    while (pos < text.size() && text[pos] != L'/' && text[pos] != L'>') {
        std::wstring name, value;
        if (!ReadUntil(text, pos, L"\r\n\t =", name) || !SkipWhitespace(text, pos))
            return false;
        if (text[pos] != L'=') {
            if (!tolerateErrors)
                return false;
            // In tolerant mode whatever stands between the name and the next equals sign is
            // skipped.
            pos = text.find(L'=', pos);
            if (pos == std::wstring_view::npos)
                return false;
        }
        ++pos;
        if (!SkipWhitespace(text, pos))
            return false;
        const bool quoted = IsQuote(text[pos]);
        if (quoted)
            ++pos;
        // A quoted value may contain spaces and ends at either kind of quote; an unquoted one ends
        // at a space or tab. A slash or ">" ends both.
        if (!SkipWhitespace(text, pos) || !ReadUntil(text, pos, quoted ? L"\"'/>" : L" \t/>", value))
            return false;
        // Names are put in lower case for the later lookups, values stay as written, and a
        // repeated name keeps its last value.
        attributes[Lower(name)] = value;
        if (!SkipWhitespace(text, pos))
            return false;
        // The value stopped on its closing quote, which must be stepped over before the next name
        // is read.
        if (IsQuote(text[pos]))
            ++pos;
        if (!SkipWhitespace(text, pos))
            return false;
    }
    return true;
}

// On success the view is moved past the tag's ">", so the caller goes on with what follows. "<b>"
// sets open, "</b>" sets close, and "<br/>" sets both.
bool CRealTextParser::ReadTag(std::wstring_view& text, RealTextTag& tag) const
{
    if (text.size() < 2 || text[0] != L'<') {
        const size_t at = tolerateErrors ? text.find(L'<') : std::wstring_view::npos;
        if (at == std::wstring_view::npos)
            return false;
        text.remove_prefix(at);
        if (text.size() < 2)
            return false;
    }
    size_t pos = 1;
    // A comment runs to the first ">" and is reported as a tag, so that the caller can drop it.
    if (text[1] == L'!') {
        pos = 2;
        tag.comment = true;
        if (!ReadUntil(text, pos, L">", tag.name))
            return false;
        text.remove_prefix(pos + 1);
        return true;
    }
    if (!SkipWhitespace(text, pos))
        return false;
    if (text[pos] == L'/') {
        tag.close = true;
        ++pos;
    } else {
        tag.open = true;
    }
    std::wstring name;
    if (!ReadUntil(text, pos, L"\r\n\t />", name))
        return false;
    tag.name = Lower(name);
    if (!ReadAttributes(text, pos, tag.attributes))
        return false;
    if (pos < text.size() && text[pos] == L'/') {
        tag.close = true;
        ++pos;
    }
    if (pos < text.size() && text[pos] == L'>') {
        text.remove_prefix(pos + 1);
        return true;
    }
    // In tolerant mode anything left before the next ">" is thrown away with the tag.
    const size_t close = tolerateErrors ? text.find(L'>', pos) : std::wstring_view::npos;
    if (close == std::wstring_view::npos)
        return false;
    text.remove_prefix(close + 1);
    return true;
}

// Text up to the next tag; text after the last tag is the rest of the markup.
bool CRealTextParser::ReadText(std::wstring_view& text, RealTextTag& tag) const
{
    tag.isText = true;
    if (text.empty() || text[0] == L'<')
        return tolerateErrors;
    size_t pos = 0;
    // Only whitespace was left: it is used up, and the tag stays a text with an empty name, which
    // BuildLine does not count as content.
    if (!SkipWhitespace(text, pos)) {
        text = {};
        return true;
    }
    // The missing delimiter at the end of the markup is no failure here, so the result is not
    // tested. Whitespace before the text has already been dropped.
    ReadUntil(text, pos, L"<", tag.name);
    text.remove_prefix(pos);
    return true;
}

bool CRealTextParser::KeepFontAttribute(const std::wstring& name, const std::wstring& value) const
{
    if (name == L"size") {
        if (skipFontSize)
            return false;
        // The limits apply to plain numbers only. A relative size such as "+1" does not begin with
        // a digit and passes unchecked.
        if (!value.empty() && IsDigit(value[0])) {
            const int32_t size = DecimalValue(value);
            if (size > 0 && (size < minFontSize || size > maxFontSize))
                return false;
        }
    }
    return !(name == L"color" && skipFontColor) && !(name == L"face" && skipFontFace);
}

std::wstring CRealTextParser::BuildLine(const std::vector<RealTextTag>& tags) const
{
    std::wstring line;
    // Formatting and line breaks alone do not make a line: without any text the result is empty,
    // and Parse stores nothing for it.
    bool nonEmpty = false;
    for (const RealTextTag& tag : tags) {
        if (tag.isText) {
            line += tag.name;
            nonEmpty |= !tag.name.empty();
        } else if (tag.name == L"br") {
            line += L"\n";
        } else if ((tag.name == L"b" || tag.name == L"i") && !skipBoldItalic) {
            line += tag.open ? L"<" + tag.name + L">" : tag.close ? L"</" + tag.name + L">" : L"";
        } else if (tag.name == L"font" && !skipFontTags) {
            if (tag.open && !tag.close) {
                line += L"<font";
                for (const auto& [name, value] : tag.attributes)
                    if (KeepFontAttribute(name, value))
                        line += L" " + name + L"=\"" + value + L"\"";
                line += L">";
            } else {
                line += L"</font>";
            }
        }
    }
    return nonEmpty ? line : std::wstring();
}

// A line is known to be complete only when the next "time" tag or the end of the markup comes, so
// each "time" tag stores the line before it. With a begin of 1, "Hello", a begin of 3, a "clear"
// and "World", and no end times, "Hello" is stored for 1000 to 3000 ms, and "World" from 3000 ms
// for the default duration.
bool CRealTextParser::Parse(std::wstring_view text)
{
    std::vector<RealTextTag> tags, openTags;
    std::vector<int32_t> starts, ends;
    bool openEnd = false;
    // Lines accumulate until a "clear": a file of endless time tags without one would
    // otherwise cost time and memory by the square of its length.
    constexpr size_t kMaxTags = 100000, kMaxStored = size_t(16) << 20;
    size_t stored = 0;
    auto store = [&](std::pair<int32_t, int32_t> span, const std::wstring& line) {
        if (!line.empty()) {
            stored += line.size();
            // A second line with the same start and end replaces the first.
            m_result.lines[span] = line;
        }
    };
    auto later = [&](int32_t time) { return Saturate32(int64_t(time) + defaultDurationMs); };
    while (!text.empty()) {
        if (tags.size() > kMaxTags || stored > kMaxStored)
            return false;
        RealTextTag tag;
        if (text[0] != L'<') {
            if (!ReadText(text, tag))
                return false;
            tags.push_back(std::move(tag));
            continue;
        }
        if (!ReadTag(text, tag))
            return false;
        if (tag.comment || tag.name.empty() || tag.name == L"required")
            continue;
        if (tag.name == L"time") {
            const int32_t start = ParseTimecode(Attribute(tag, L"begin"));
            const int32_t end = ParseTimecode(Attribute(tag, L"end"));
            const std::wstring line = BuildLine(tags);
            // The previous "time" tag gave no end, so its line lasts until this start. A start
            // that is not later would make an empty or negative span, and the default duration is
            // used instead.
            if (openEnd) {
                std::pair<int32_t, int32_t> span(starts.back(), start);
                if (span.first >= span.second)
                    span.second = later(span.first);
                store(span, line);
                openEnd = false;
            } else if (!starts.empty() && !ends.empty()) {
                store({starts.back(), ends.back()}, line);
            }
            // openEnd is true just when the newest start has no end yet. When it is false and
            // there are starts, the last elements of both lists belong to the same tag.
            starts.push_back(start);
            if (end > 0)
                ends.push_back(end);
            else
                openEnd = true;
        } else if (tag.name == L"b" || tag.name == L"i" || tag.name == L"font") {
            // The open tag is copied, not moved, because it is also needed in `tags` below. A tag
            // that opens and closes at once is added and removed again straight away.
            if (tag.open)
                openTags.push_back(tag);
            if (tag.close)
                RemoveLastOpenTag(openTags, tag.name);
            tags.push_back(std::move(tag));
        } else if (tag.name == L"clear") {
            // The new line begins with copies of the tags still open, so bold text stays bold
            // after a "clear".
            tags = openTags;
        } else if (tag.name == L"window") {
            if (tag.open)
                m_result.windowTag = std::move(tag);
        } else if (tag.name == L"center") {
            m_result.centered = true;
        } else {
            // Unknown tags are kept too, but BuildLine writes only line breaks among them.
            tags.push_back(std::move(tag));
        }
    }
    // No "time" tag follows the last line, so it is stored here by the same two cases as in the
    // loop.
    const std::wstring line = BuildLine(tags);
    if (openEnd)
        store({starts.back(), later(starts.back())}, line);
    else if (!starts.empty() && !ends.empty())
        store({starts.back(), ends.back()}, line);
    return true;
}
