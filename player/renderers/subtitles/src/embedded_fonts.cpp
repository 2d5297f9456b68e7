// Fonts embedded in SSA and Xombie scripts: the "fontname:" sections and SSA's 6-bit
// encoding, installed as fonts private to this process.
#include "renderers/subtitles.h"

#include "gui/font_resources.h"
#include "text_helpers.h"

using namespace subtitles;

// Undoes a 6-bit encoding: each character minus 33 is six bits, and four characters make three
// bytes. A shorter last group is allowed: two characters give one byte, three give two. "A1" holds
// the values 32 and 16, so its single byte is 0x81.
bool DecodeEmbeddedFont(std::wstring_view text, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    // A single leftover character carries only six bits, less than a byte. Refusing it here is
    // also what lets the loop read value(i + 1) without a check.
    if (text.empty() || text.size() % 4 == 1)
        return false;
    bytes.reserve(text.size() / 4 * 3 + 2);
    auto value = [&](size_t i) { return static_cast<uint32_t>(text[i]) - 33u; };
    for (size_t i = 0; i < text.size(); i += 4) {
        const size_t left = text.size() - i;
        const uint32_t a = value(i), b = value(i + 1);
        const uint32_t c = left > 2 ? value(i + 2) : 0, d = left > 3 ? value(i + 3) : 0;
        bytes.push_back(static_cast<uint8_t>(a << 2 | ((b >> 4) & 3)));
        if (left > 2)
            bytes.push_back(static_cast<uint8_t>(((b << 4) & 0xF0) | ((c >> 2) & 0xF)));
        if (left > 3)
            bytes.push_back(static_cast<uint8_t>(((c << 6) & 0xC0) | (d & 0x3F)));
    }
    return true;
}

// Returns whether the system accepted the font. The decoded bytes are handed to the caller even
// when it did not, but nothing is appended when the text does not decode.
bool InstallEmbeddedFont(std::wstring_view text, std::vector<std::vector<uint8_t>>* decoded)
{
    std::vector<uint8_t> bytes;
    if (!DecodeEmbeddedFont(text, bytes))
        return false;
    DWORD faces = 0;
    // The font stays for the life of the process; nobody removes it.
    const bool installed = AddFontMemResourceEx(bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &faces);
    // Has to follow the install call, since the move empties bytes.
    if (decoded)
        decoded->push_back(std::move(bytes));
    return installed;
}

// Expects the first "fontname:" line to be consumed already, so the lines up to the next one
// belong to that font. Install failures are not reported; the result is true in every case.
bool ReadEmbeddedFontSection(CSubtitleTextFile& file, std::vector<std::vector<uint8_t>>* decoded)
{
    static const wchar_t* const kSectionHeads[] = {L"[Script Info]", L"[V4+ Styles]", L"[V4 Styles]",
                                                   L"[Events]",      L"[Fonts]",      L"[Graphics]"};
    std::wstring collected, line;
    int64_t lineStart = file.GetPosition();
    while (file.ReadString(line)) {
        line = Trim(line);
        if (line.empty())
            break;
        bool head = false;
        for (const wchar_t* section : kSectionHeads)
            head |= StartsWith(line, section);
        if (head) {
            // The section head is left for the script reader, which keeps its meaning.
            file.Seek(lineStart);
            break;
        }
        if (StartsWith(line, L"fontname:")) {
            InstallEmbeddedFont(collected, decoded);
            collected.clear();
        } else {
            collected += line;
        }
        // Must follow each line that is used up, so that the seek above lands on the start of the
        // section head and not behind it.
        lineStart = file.GetPosition();
    }
    if (!collected.empty())
        InstallEmbeddedFont(collected, decoded);
    return true;
}
