// INI decoding, line classification and line-level edits that keep the rest of the file.
#include "ini_document.h"

#include "win/path.h"
#include "win/text.h"

namespace win::ini {
namespace {

// White space in a file's lines: the C white space set, and ^Z (a DOS end of file).
bool IsBlank(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\v' || c == L'\f' || c == L'\r' || c == L'\n' || c == 0x1A;
}

// The result is a view into the caller's text, valid only as long as that text; a blank input
// gives an empty view.
std::wstring_view Trim(std::wstring_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool IsValidUtf8(const std::string& bytes)
{
    size_t i = 0;
    while (i < bytes.size()) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        // The lead byte tells how many bytes follow: 0xC3 >> 5 is 0x6, so one more is expected,
        // and -1 marks a byte that cannot start a sequence.
        int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
        // 0xC0 and 0xC1 would encode ASCII in two bytes, hence the 0xC2 limit. The size test comes
        // before the loop below, which reads up to bytes[i + extra].
        if (extra < 0 || (extra == 1 && c < 0xC2) || (extra > 0 && i + extra >= bytes.size()))
            return false;
        for (int j = 1; j <= extra; ++j) {
            if ((static_cast<unsigned char>(bytes[i + j]) & 0xC0) != 0x80)
                return false;
        }
        i += extra + 1;
    }
    return true;
}

// Byte order marks are tested first, since they settle the encoding; text without one is UTF-8 if
// it validates and Latin-1 otherwise. The mark is dropped from the text, and *encoding lets Encode
// put it back.
std::wstring DecodeText(const std::string& bytes, Encoding* encoding)
{
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
        *encoding = Encoding::Utf16Le;
        std::u16string units;
        // Units are little-endian pairs, so 41 00 becomes 0x0041. An odd byte at the end has no
        // partner and is left out.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
        return FromUtf16(units);
    }
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) {
        *encoding = Encoding::Utf8Bom;
        return FromUtf8(std::string_view(bytes).substr(3));
    }
    if (IsValidUtf8(bytes)) {
        *encoding = Encoding::Utf8;
        return FromUtf8(bytes);
    }
    *encoding = Encoding::Latin1;
    std::wstring text;
    for (unsigned char c : bytes)
        text += static_cast<wchar_t>(c);
    return text;
}

} // namespace

std::wstring_view GivenName(std::wstring_view name)
{
    while (!name.empty() && name.front() == L' ')
        name.remove_prefix(1);
    while (!name.empty() && name.back() == L' ')
        name.remove_suffix(1);
    return name;
}

// Works on one line without its line end and looks at no other line. The first character after
// trimming decides between comment and section; only then does "=" count, so ";a=b" is a comment
// and "[a=b]" a section.
Line Classify(std::wstring_view raw)
{
    std::wstring_view text = Trim(raw);
    Line line;
    if (text.empty())
        return line;
    if (text.front() == L';') {
        line.kind = LineKind::Comment;
        return line;
    }
    if (text.front() == L'[') {
        line.kind = LineKind::Section;
        size_t close = text.find(L']');
        // Text after "]" is ignored, and a header without "]" takes the rest of the line: "[ab] x"
        // and "[ab" both give the name "ab". For "[ab]" close is 3, so two characters are taken.
        line.name = Trim(text.substr(1, close == std::wstring_view::npos ? std::wstring_view::npos : close - 1));
        return line;
    }
    // The first "=" splits the line, so "a=b=c" has the name "a" and the value "b=c". Without one,
    // substr takes the whole text as the name.
    size_t equals = text.find(L'=');
    line.kind = equals == std::wstring_view::npos ? LineKind::Text : LineKind::Entry;
    line.name = Trim(text.substr(0, equals));
    if (equals != std::wstring_view::npos) {
        std::wstring_view value = Trim(text.substr(equals + 1));
        // One matching pair of quotes is removed after trimming, so blanks inside the quotes
        // survive. The size test keeps a lone quote character, which is its own front and back, as
        // the value.
        if (value.size() >= 2 && (value.front() == L'"' || value.front() == L'\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        line.value = value;
    }
    return line;
}

Document Document::Empty() { return Document(); }

Document Document::Decode(const std::string& bytes)
{
    Document doc;
    std::wstring text = DecodeText(bytes, &doc.m_encoding);
    // NULs at the end of a file (padding some editors leave) are no part of its text.
    while (!text.empty() && text.back() == L'\0')
        text.pop_back();
    const bool crlf = text.find(L"\r\n") != std::wstring::npos;
    const bool lf = text.find(L'\n') != std::wstring::npos;
    const bool cr = text.find(L'\r') != std::wstring::npos;
    // One line end is chosen for the whole document, and Encode uses it for all lines. CR LF wins
    // if it occurs anywhere; a text without line ends gets CR LF too.
    doc.m_lineEnd = crlf || (!lf && !cr) ? L"\r\n" : lf ? L"\n" : L"\r";
    // A line ends at LF, CR LF or a lone CR.
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of(L"\r\n", start);
        doc.m_lines.push_back(text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
        // Only text after the last line end gets here, so "a" clears the flag and "a\n" leaves it
        // true. Both give the single line "a".
        if (end == std::wstring::npos) {
            doc.m_finalLineEnd = false;
            break;
        }
        // CR LF is skipped as one end; stepping by 1 would add an empty line after each line of
        // such a file.
        start = end + (text[end] == L'\r' && end + 1 < text.size() && text[end + 1] == L'\n' ? 2 : 1);
    }
    return doc;
}

std::string Document::Encode() const
{
    std::wstring text;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        text += m_lines[i];
        // The last line gets a line end only if the file had one or an edit set the flag, so an
        // unedited document does not gain one.
        if (i + 1 < m_lines.size() || m_finalLineEnd)
            text += m_lineEnd;
    }
    switch (m_encoding) {
    case Encoding::Utf16Le: {
        std::string bytes = "\xFF\xFE";
        for (char16_t unit : ToUtf16(text)) {
            bytes += static_cast<char>(unit & 0xFF);
            bytes += static_cast<char>(unit >> 8);
        }
        return bytes;
    }
    case Encoding::Utf8Bom: return "\xEF\xBB\xBF" + ToUtf8(text);
    case Encoding::Latin1: {
        std::string bytes;
        for (wchar_t c : text) {
            if (static_cast<uint32_t>(c) > 0xFF)
                return ToUtf8(text); // would lose characters: the file becomes UTF-8
            bytes += static_cast<char>(c);
        }
        return bytes;
    }
    case Encoding::Utf8: break;
    }
    return ToUtf8(text);
}

// Fills m_frozen index for index with m_lines. The editing methods must clear it before they
// change a line.
void Document::Freeze()
{
    m_frozen.clear();
    m_frozen.reserve(m_lines.size());
    for (const std::wstring& raw : m_lines)
        m_frozen.push_back(Classify(raw));
}

const Line& Document::LineAt(size_t i, Line& scratch) const
{
    // Equal sizes stand for a current m_frozen. SetValue can replace a line without changing the
    // count, so this test alone would not notice a stale list. The reference returned lasts until
    // scratch is reused or m_frozen changes.
    if (m_frozen.size() == m_lines.size())
        return m_frozen[i];
    scratch = Classify(m_lines[i]);
    return scratch;
}

std::vector<std::wstring> Document::SectionNames() const
{
    std::vector<std::wstring> names;
    Line scratch;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        const Line& line = LineAt(i, scratch);
        if (line.kind == LineKind::Section)
            names.push_back(line.name);
    }
    return names;
}

// The first section with the name wins, without regard to case; a later duplicate is not reached.
// For the lines "[a]", "x=1", "", "[b]", section "a" gives header 0, first 1 and end 3, so the
// blank line belongs to it.
std::optional<SectionRange> Document::FindSection(std::wstring_view name) const
{
    Line scratch;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        const Line& line = LineAt(i, scratch);
        if (line.kind != LineKind::Section || !EqualsNoCase(line.name, name))
            continue;
        size_t end = i + 1;
        // This may overwrite scratch, and with it the line matched above, so line must not be read
        // from here on.
        while (end < m_lines.size() && LineAt(end, scratch).kind != LineKind::Section)
            ++end;
        return SectionRange{i, i + 1, end};
    }
    return std::nullopt;
}

std::vector<Line> Document::Entries(const SectionRange& range, bool withText) const
{
    std::vector<Line> entries;
    Line scratch;
    for (size_t i = range.first; i < range.end; ++i) {
        const Line& line = LineAt(i, scratch);
        if (line.kind == LineKind::Entry || (withText && line.kind == LineKind::Text))
            entries.push_back(line);
    }
    return entries;
}

std::optional<size_t> Document::FindKey(const SectionRange& range, std::wstring_view key) const
{
    Line scratch;
    for (size_t i = range.first; i < range.end; ++i) {
        const Line& line = LineAt(i, scratch);
        if (line.kind == LineKind::Entry && EqualsNoCase(line.name, key))
            return i;
    }
    return std::nullopt;
}

// Returns the index of the new header. The flag is set because the header, or a line added after
// it, now ends the document.
size_t Document::AppendSection(std::wstring_view section)
{
    m_frozen.clear();
    m_lines.push_back(L"[" + std::wstring(section) + L"]");
    m_finalLineEnd = true;
    return m_lines.size() - 1;
}

void Document::SetValue(std::wstring_view section, std::wstring_view key, std::wstring_view value)
{
    m_frozen.clear();
    std::wstring entry = std::wstring(key) + L"=" + std::wstring(value);
    std::optional<SectionRange> range = FindSection(section);
    if (!range) {
        AppendSection(section);
        m_lines.push_back(entry);
        return;
    }
    // An existing key keeps its place, but its whole line is rewritten, including the key's
    // spelling and any quotes around the old value.
    if (std::optional<size_t> at = FindKey(*range, key)) {
        m_lines[*at] = entry;
        return;
    }
    // A new key goes after the last non-blank line, ahead of the blank lines before the next
    // section. With "[a]", "x=1", "", "[b]" insertAt moves from 1 to 2; in an empty section it
    // stays right below the header.
    size_t insertAt = range->first;
    for (size_t i = range->first; i < range->end; ++i) {
        if (Classify(m_lines[i]).kind != LineKind::Blank)
            insertAt = i + 1;
    }
    m_lines.insert(m_lines.begin() + static_cast<ptrdiff_t>(insertAt), entry);
    // The size already counts the new line, so this holds when the entry became the last line of
    // the document.
    if (insertAt == m_lines.size() - 1)
        m_finalLineEnd = true;
}

bool Document::DeleteKey(std::wstring_view section, std::wstring_view key)
{
    m_frozen.clear();
    std::optional<SectionRange> range = FindSection(section);
    if (!range)
        return false;
    std::optional<size_t> at = FindKey(*range, key);
    if (!at)
        return false;
    m_lines.erase(m_lines.begin() + static_cast<ptrdiff_t>(*at));
    return true;
}

bool Document::DeleteSection(std::wstring_view section)
{
    m_frozen.clear();
    std::optional<SectionRange> range = FindSection(section);
    if (!range)
        return false;
    // Takes the header and everything up to the next header, comments and blank lines included.
    m_lines.erase(m_lines.begin() + static_cast<ptrdiff_t>(range->header), m_lines.begin() + static_cast<ptrdiff_t>(range->end));
    return true;
}

void Document::ReplaceSection(std::wstring_view section, const std::vector<std::wstring>& entries)
{
    m_frozen.clear();
    std::optional<SectionRange> range = FindSection(section);
    // A section just appended has no lines yet, so its end is header + 1 and the erase below
    // removes nothing.
    size_t header = range ? range->header : AppendSection(section);
    size_t end = range ? range->end : header + 1;
    // Keep the blank lines that separate this section from the next one.
    size_t keepFrom = end;
    // Only the blank run at the section's end is kept; comments and blank lines between entries
    // are replaced with the rest. The bound stops the walk at the header when all lines are blank.
    while (keepFrom > header + 1 && Classify(m_lines[keepFrom - 1]).kind == LineKind::Blank)
        --keepFrom;
    m_lines.erase(m_lines.begin() + static_cast<ptrdiff_t>(header + 1), m_lines.begin() + static_cast<ptrdiff_t>(keepFrom));
    m_lines.insert(m_lines.begin() + static_cast<ptrdiff_t>(header + 1), entries.begin(), entries.end());
    m_finalLineEnd = true;
}

} // namespace win::ini
