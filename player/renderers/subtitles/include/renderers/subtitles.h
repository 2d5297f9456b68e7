// Text subtitles: the document of timed entries with its segment table and styles, the
// line-oriented text file every reader reads, and the readers of the SubRip, SubViewer,
// MicroDVD, VPlayer, MPL2, SSA/ASS, Xombie, SAMI, USF and RealText formats.
// The readers take files from anywhere: every length and index they read is checked, a
// malformed line makes the reader return false, and nothing reads past its input.
// Entry texts carry override tags in braces ("{\i1}"), "\N" is a hard line break.
#pragma once

#include "renderers/realtext_parser.h"
#include "renderers/renderer_settings.h"
#include "renderers/usf_subtitles.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#pragma GCC visibility push(default)

struct SubtitleMargins {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct SubtitleEntry {
    std::wstring text;
    // False when every character holds one byte of an 8-bit or double-byte code page.
    bool unicode = true;
    std::wstring style, actor, effect;
    SubtitleMargins margins;
    int32_t layer = 0;
    int32_t start = 0, end = 0; // [start, end), milliseconds or frames (MicroDVD)
    int32_t readOrder = 0;
};

struct SubtitleSegment {
    int32_t start = 0, end = 0;
    std::vector<int32_t> entries; // indices, ordered by the entries' read order
};

class CTextSubtitles {
public:
    // Indices all segment lists may hold before Add takes no more entries; only crafted
    // files of thousands of nested spans come near it.
    static constexpr size_t kMaxListedIndices = size_t(1) << 25;

    // Adds one entry (trimmed, CR removed, LF as "\N"); an empty text or start > end is
    // dropped, and so is every entry once the segment lists hold kMaxListedIndices.
    // A negative read order becomes the entry's index.
    void Add(std::wstring text, bool unicode, int32_t start, int32_t end, std::wstring style = L"Default",
             std::wstring actor = {}, std::wstring effect = {}, SubtitleMargins margins = {}, int32_t layer = 0,
             int32_t readOrder = -1);
    // Takes the style under the name; an equal stored style is kept (the new one freed), a
    // different one is renamed (Main -> Main2 -> Main3, Top5 -> Top6) with its entries.
    void AddStyle(std::wstring name, std::unique_ptr<SubtitleStyle> style);
    // Lowers an entry's end after it was added (never below its start) and takes it off the
    // segments past the new end; a later end is ignored.
    void ShortenEntry(size_t index, int32_t end);

    std::vector<SubtitleEntry> entries;
    std::vector<SubtitleSegment> segments; // sorted by start, pairwise disjoint
    std::map<std::wstring, std::unique_ptr<SubtitleStyle>> styles;
    std::wstring name;
    int32_t encoding = 0;
    int32_t playResX = 0, playResY = 0; // 0 or below: not set
    int32_t wrapStyle = 0;
    int32_t collisions = 0;
    bool scaledBorderAndShadow = false;
    // The decoded bytes of every font the script embedded, in file order, installed or not.
    std::vector<std::vector<uint8_t>> embeddedFonts;

private:
    void InsertIntoSegments(int32_t start, int32_t end, int32_t index);
    void InsertIndex(std::vector<int32_t>& list, int32_t index);

    size_t m_listedIndices = 0;
};

// Each UTF-16 unit's low 8 bits, no code-page conversion.
std::string TruncateWideToNarrow(std::wstring_view text);

struct CharsetName {
    const wchar_t* name;
    int32_t value;
};
// The 20 GDI character-set names in their table order ("ANSI" 0 ... "BALTIC" 186).
const std::vector<CharsetName>& CharsetNameTable();

// A whole text file split into lines. Encoding 1, 2, 3: UTF-8, UTF-16LE, UTF-16BE, known
// by the byte-order mark (a file without one that is valid UTF-8 with non-ASCII text is
// read as 1); 0: 8-bit or double-byte text, each byte one character of the line. Lines
// end at LF, CR LF or CR. Files above kMaxBytes are refused.
class CSubtitleTextFile {
public:
    static constexpr size_t kMaxBytes = 64u << 20;

    // False when the file cannot be read or is too large.
    bool Open(const std::wstring& path);
    // Reads text from memory; `path` is what GetFilePath answers.
    void OpenMemory(std::string_view bytes, std::wstring path = {});

    // The next line without its terminator; false at the end.
    bool ReadString(std::wstring& line);
    int64_t GetPosition() const { return m_position; }
    void Seek(int64_t position);
    const std::wstring& GetFilePath() const { return m_path; }
    int32_t GetEncoding() const { return m_encoding; }
    bool IsUnicode() const { return m_encoding != 0; }

private:
    std::wstring m_text;
    size_t m_position = 0;
    std::wstring m_path;
    int32_t m_encoding = 0;
};

// Every reader: (file, document, charset) -> bool. False when the file does not have the
// reader's form; otherwise true when the document holds at least one entry (SSA: once a
// section key was seen; USF: loaded and converted). Entries added before a failure stay.
using SubtitleReader = bool (*)(CSubtitleTextFile& file, CTextSubtitles& document, int charset);

bool ReadSubRip(CSubtitleTextFile& file, CTextSubtitles& document, int charset);
bool ReadSubRipBraced(CSubtitleTextFile& file, CTextSubtitles& document, int charset);
bool ReadSubViewer(CSubtitleTextFile& file, CTextSubtitles& document, int charset);
bool ReadMicroDvd(CSubtitleTextFile& file, CTextSubtitles& document, int charset);
bool ReadSami(CSubtitleTextFile& file, CTextSubtitles& document, int charset);
bool ReadVPlayer(CSubtitleTextFile& file, CTextSubtitles& document, int charset);
bool ReadSsa(CSubtitleTextFile& file, CTextSubtitles& document, int charset);
bool ReadXombie(CSubtitleTextFile& file, CTextSubtitles& document, int charset);
bool ReadUsf(CSubtitleTextFile& file, CTextSubtitles& document, int charset);
bool ReadMpl2(CSubtitleTextFile& file, CTextSubtitles& document, int charset);
bool ReadRealText(CSubtitleTextFile& file, CTextSubtitles& document, int charset);

struct SubtitleReaderRow {
    SubtitleReader reader;
    int32_t timeUnit; // 0 milliseconds, 1 frame numbers
    int32_t formatCode;
};
// The eleven readers in their table order (SubRip first, RealText last).
const std::vector<SubtitleReaderRow>& SubtitleReaderTable();

// Index of `c` at or after `from`, or -1. Text that is not Unicode is scanned from its
// start in the charset's code page, skipping the trail byte after each lead byte; "\fe<n>"
// inside braces switches the charset for the rest of the scan.
int FindCharInText(std::wstring_view text, wchar_t c, size_t from, bool unicode, int charset);
std::wstring ConvertHtmlTags(std::wstring text);
std::wstring ConvertMpl2Markup(const std::wstring& text);
std::wstring ConvertMicroDvdCodes(std::wstring_view text, bool unicode, int charset);
std::unique_ptr<SubtitleStyle> ParseMicroDvdStyle(std::wstring_view codes);
std::wstring ConvertSamiMarkup(std::wstring text);

// Reads the font lines after a "fontname:" line, installing each font (and keeping its
// bytes in `decoded` when given); the section head that ends it is left unread. Always true.
bool ReadEmbeddedFontSection(CSubtitleTextFile& file, std::vector<std::vector<uint8_t>>* decoded = nullptr);
// Decodes SSA's embedded-file encoding (6 bits a character from '!'); false for an empty
// text or a length of 1 mod 4 (no bytes then).
bool DecodeEmbeddedFont(std::wstring_view text, std::vector<uint8_t>& bytes);
// Decodes and installs one font for this process; false when it does not decode or the
// system refuses the bytes.
bool InstallEmbeddedFont(std::wstring_view text, std::vector<std::vector<uint8_t>>* decoded = nullptr);

#pragma GCC visibility pop
