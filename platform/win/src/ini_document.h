// Private: an INI file as decoded lines, with the encoding it came in.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace win::ini {

enum class Encoding { Utf8, Utf8Bom, Utf16Le, Latin1 };

// Entry: "name=value"; Text: a line without "=", which is no key (listed only by
// GetPrivateProfileSectionW, as written).
enum class LineKind { Blank, Comment, Section, Entry, Text };

struct Line {
    LineKind kind = LineKind::Blank;
    std::wstring name;  // section or key name (or a Text line), white space trimmed
    std::wstring value; // entry value, white space trimmed and unquoted
};

// A section or key name as a caller gives it: Windows strips spaces (not tabs) from both
// ends, in reads and in writes.
std::wstring_view GivenName(std::wstring_view name);

// Lines [first, end) after a section header.
struct SectionRange {
    size_t header;
    size_t first;
    size_t end;
};

class Document {
public:
    // Never fails: undecodable bytes are read as Latin-1.
    static Document Decode(const std::string& bytes);
    static Document Empty();
    std::string Encode() const;

    std::vector<std::wstring> SectionNames() const;
    std::optional<SectionRange> FindSection(std::wstring_view name) const;
    // Classifies every line once, for a document that is only read from then on (a
    // change undoes it); after this the const queries allocate only what they return.
    void Freeze();

    // Entry lines of a section, in file order; with `withText`, the lines without "=" too.
    std::vector<Line> Entries(const SectionRange& range, bool withText = false) const;
    // The first entry of the section with that key.
    std::optional<size_t> FindKey(const SectionRange& range, std::wstring_view key) const;

    void SetValue(std::wstring_view section, std::wstring_view key, std::wstring_view value);
    bool DeleteKey(std::wstring_view section, std::wstring_view key);
    bool DeleteSection(std::wstring_view section);
    // Replaces the section's non-blank lines with `entries` (creating the section).
    void ReplaceSection(std::wstring_view section, const std::vector<std::wstring>& entries);

private:
    size_t AppendSection(std::wstring_view section);
    // Line i classified: from the frozen lines, else into `scratch`.
    const Line& LineAt(size_t i, Line& scratch) const;

    Encoding m_encoding = Encoding::Utf8;
    std::wstring m_lineEnd = L"\r\n";
    bool m_finalLineEnd = true;
    std::vector<std::wstring> m_lines;
    std::vector<Line> m_frozen; // m_lines classified, or empty
};

Line Classify(std::wstring_view text);

} // namespace win::ini
