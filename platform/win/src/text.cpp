// UTF-8 / UTF-16 / UTF-32 conversions.
#include "win/text.h"

namespace win {
namespace {

// Converts between wide strings, UTF-8 and UTF-16, with each wchar_t holding one whole code point.
// Malformed input does not make a conversion fail: the bad unit or sequence becomes this
// replacement character and decoding goes on. The fixed-field helpers build on the UTF-16 pair,
// and writing to a field is the one operation that can be refused, when the text does not fit.
constexpr char32_t kReplacement = 0xFFFD;

// Surrogates are code units of UTF-16, not characters, so they are rejected along with values
// above 0x10FFFF.
bool IsScalar(char32_t c) { return c < 0x110000 && (c < 0xD800 || c > 0xDFFF); }

// The lead byte's high bits give the sequence length and each later byte carries six bits: U+20AC
// becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c)
{
    if (!IsScalar(c))
        c = kReplacement;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

std::string ToUtf8(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t w : text)
        AppendUtf8(out, static_cast<char32_t>(w));
    return out;
}

std::wstring FromUtf8(std::string_view text)
{
    std::wstring out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        // A stray continuation byte or an impossible lead yields -1 and costs one byte.
        int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
        if (extra < 0) {
            out += static_cast<wchar_t>(kReplacement);
            ++i;
            continue;
        }
        // The mask drops the length bits of the lead: two extra bytes leave 0x0F, three leave
        // 0x07.
        char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        size_t j = 1;
        for (; j <= static_cast<size_t>(extra); ++j) {
            if (i + j >= text.size() || (static_cast<unsigned char>(text[i + j]) & 0xC0) != 0x80)
                break;
            c = (c << 6) | (static_cast<unsigned char>(text[i + j]) & 0x3F);
        }
        if (j <= static_cast<size_t>(extra)) {
            out += static_cast<wchar_t>(kReplacement);
            // Only the bytes accepted so far are skipped, so the one that broke the sequence is
            // read again as a lead. E2 82 41 gives one replacement and then "A".
            i += j;
            continue;
        }
        // Smallest value that needs each length; C0 80 decodes to 0, below 0x80, and is replaced.
        static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (c < kMin[extra] || !IsScalar(c))
            c = kReplacement; // overlong or surrogate
        out += static_cast<wchar_t>(c);
        i += extra + 1;
    }
    return out;
}

std::u16string ToUtf16(std::wstring_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (wchar_t w : text) {
        char32_t c = static_cast<char32_t>(w);
        if (!IsScalar(c))
            c = kReplacement;
        if (c < 0x10000) {
            out += static_cast<char16_t>(c);
        } else {
            // U+1F600 becomes 0xF600 after the subtraction, which splits into D83D and DE00.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        }
    }
    return out;
}

std::wstring FromUtf16(std::u16string_view text)
{
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate counts only with a low one right after it; either kind alone is
        // replaced.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        out += static_cast<wchar_t>(c);
    }
    return out;
}

bool CopyToUtf16Field(std::wstring_view text, char16_t* field, size_t capacity)
{
    std::u16string units = ToUtf16(text);
    // Capacity is in UTF-16 units and must include the terminator. A text that doesn't fit is
    // refused whole and the field stays unchanged.
    if (capacity == 0 || units.size() + 1 > capacity)
        return false;
    std::char_traits<char16_t>::copy(field, units.data(), units.size());
    // Zeroing the whole remainder terminates the text and clears what an earlier, longer value
    // left behind.
    std::char_traits<char16_t>::assign(field + units.size(), capacity - units.size(), u'\0');
    return true;
}

std::wstring ReadUtf16Field(const char16_t* field, size_t capacity)
{
    size_t length = 0;
    // The capacity bound lets a completely filled field without a terminator be read too.
    while (length < capacity && field[length] != u'\0')
        ++length;
    return FromUtf16(std::u16string_view(field, length));
}

} // namespace win
