// The subtitle text file: the whole file decoded once by its byte-order mark, then read
// line by line.
#include "renderers/subtitles.h"

#include "text_helpers.h"
#include "win/text.h"

#include <algorithm>

namespace {

// True when the bytes are valid UTF-8 holding at least one non-ASCII character.
bool LooksLikeUtf8(std::string_view bytes)
{
    bool wide = false;
    for (size_t i = 0; i < bytes.size();) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        // The top bits of the lead byte give the number of continuation bytes: 0xC3 >> 5 is 6, so
        // one follows; 0xE2 >> 4 is 14, so two follow. A stray continuation byte or a lead from
        // 0xF8 up gives 0 and rejects the whole input, as does a sequence cut off by the end.
        const size_t n = (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : 0;
        if (n == 0 || bytes.size() - i - 1 < n)
            return false;
        for (size_t k = 1; k <= n; ++k) {
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80)
                return false;
        }
        // Overlong forms and surrogates are not UTF-8.
        if (n == 1 && b < 0xC2)
            return false;
        // The bit tests alone would let through E0 80 80, an overlong zero, and ED A0 80, the
        // surrogate U+D800, so the second byte has a narrower range after these leads.
        if (n == 2) {
            const unsigned char c = static_cast<unsigned char>(bytes[i + 1]);
            if ((b == 0xE0 && c < 0xA0) || (b == 0xED && c >= 0xA0))
                return false;
        }
        if (n == 3) {
            const unsigned char c = static_cast<unsigned char>(bytes[i + 1]);
            if ((b == 0xF0 && c < 0x90) || b > 0xF4 || (b == 0xF4 && c >= 0x90))
                return false;
        }
        wide = true;
        i += n + 1;
    }
    // Pure ASCII gives false; OpenMemory then widens the bytes one by one, which yields the same
    // text but encoding 0.
    return wide;
}

// An odd last byte is dropped by the halving. The bytes 41 00 read little-endian give 0x0041, and
// big-endian 0x4100.
std::wstring FromUtf16Bytes(std::string_view bytes, bool bigEndian)
{
    std::u16string units(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
        const unsigned char a = static_cast<unsigned char>(bytes[2 * i]);
        const unsigned char b = static_cast<unsigned char>(bytes[2 * i + 1]);
        units[i] = static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
    }
    return win::FromUtf16(units);
}

} // namespace

using subtitles::ReadWholeFile;

bool CSubtitleTextFile::Open(const std::wstring& path)
{
    std::string bytes;
    // A failed read returns before any member changes, so the text opened earlier and its position
    // stay.
    if (!ReadWholeFile(path, kMaxBytes, bytes))
        return false;
    OpenMemory(bytes, path);
    return true;
}

void CSubtitleTextFile::OpenMemory(std::string_view bytes, std::wstring path)
{
    m_path = std::move(path);
    m_position = 0;
    // substr clamps to the input length, so input shorter than the mark simply compares unequal.
    auto starts = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
    if (starts("\xEF\xBB\xBF")) {
        m_encoding = 1;
        m_text = win::FromUtf8(bytes.substr(3));
    } else if (starts("\xFF\xFE")) {
        m_encoding = 2;
        m_text = FromUtf16Bytes(bytes.substr(2), false);
    } else if (starts("\xFE\xFF")) {
        m_encoding = 3;
        m_text = FromUtf16Bytes(bytes.substr(2), true);
    } else if (LooksLikeUtf8(bytes)) {
        m_encoding = 1;
        m_text = win::FromUtf8(bytes);
    } else {
        m_encoding = 0;
        m_text.assign(bytes.size(), L'\0');
        // Each byte becomes the character of the same value, 0xE9 becoming U+00E9. Going through
        // unsigned char keeps bytes from 0x80 up from being sign-extended.
        for (size_t i = 0; i < bytes.size(); ++i)
            m_text[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]));
    }
}

// False means only that the text is used up; a blank line returns true with `line` empty. A final
// line break adds no extra line: "a\n" gives "a", then false.
bool CSubtitleTextFile::ReadString(std::wstring& line)
{
    line.clear();
    if (m_position >= m_text.size())
        return false;
    size_t end = m_text.find_first_of(L"\r\n", m_position);
    if (end == std::wstring::npos) {
        line = m_text.substr(m_position);
        m_position = m_text.size();
        return true;
    }
    line = m_text.substr(m_position, end - m_position);
    m_position = end + 1;
    // A CR LF pair counts as one break. In "a\r\nb" the CR is at 1, the position goes to 2 and
    // then past the LF to 3; otherwise a blank line would appear between the two.
    if (m_text[end] == L'\r' && m_position < m_text.size() && m_text[m_position] == L'\n')
        ++m_position;
    return true;
}

void CSubtitleTextFile::Seek(int64_t position)
{
    // The position counts characters of the decoded text, not bytes of the file, and is clamped to
    // 0 up to the text length, where ReadString returns false.
    m_position = position < 0 ? 0 : std::min(static_cast<size_t>(position), m_text.size());
}
