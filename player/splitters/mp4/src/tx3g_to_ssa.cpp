// Timed-text samples to SSA: style, highlight, blink, text box and karaoke boxes become
// override tags around the characters they cover.
#include "mp4/tx3g_to_ssa.h"

#include <cstdarg>
#include <cstdio>
#include <vector>
#include <cwctype>

namespace
{
// Splits the text into characters, walks the sample's boxes and hangs override tags before and
// after the characters a range covers, then joins everything into one SSA event line. Default
// style tags open the line and are repeated where a styled range ends, so later text falls back to
// them. Box order matters: a highlight colour reaches just the boxes after it. The line-by-line
// karaoke fill is worked out after the walk, with the last highlight colour. Format cuts its
// output at 255 characters, so text of unknown length is joined outside it.
std::wstring Format(const char* format, ...)
{
    char buffer[256];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0)
        return std::wstring();
    std::wstring text;
    for (int i = 0; i < n && i < int(sizeof buffer) - 1; ++i)
        text += wchar_t(uint8_t(buffer[i]));
    return text;
}

// SSA puts blue first and counts alpha as transparency, so the order is reversed and alpha
// inverted: r=255, g=128, b=0, a=255 gives {\1c0080ff\1a00}.
std::wstring PrimaryColor(const MP4_Tx3gColor& c)
{
    return Format("{\\1c%02x%02x%02x\\1a%02x}", c.b, c.g, c.r, 255 - c.a);
}

// Reads four bytes unchecked; callers test the box length first.
MP4_Tx3gColor ColorAt(const uint8_t* p)
{
    return {p[0], p[1], p[2], p[3]};
}

uint16_t U16(const uint8_t* p)
{
    return MP4_LoadUInt16BE(p);
}

uint32_t U32(const uint8_t* p)
{
    return MP4_LoadUInt32BE(p);
}

// Both strings must end together, so "serif bold" does not match "serif".
bool EqualNoCase(const std::wstring& a, const wchar_t* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::towlower(wint_t(a[i])) != std::towlower(wint_t(b[i])))
            return false;
    return i == a.size() && b[i] == 0;
}

// Tags gather beside the character, not in the text, so character offsets in later boxes stay
// valid.
struct Character
{
    wchar_t c;
    std::wstring before, after;
};
} // namespace

std::wstring ConvertTx3gToSsa(const std::wstring& text, const std::wstring& font_name, const uint8_t* boxes,
                              int32_t boxesSize, int32_t width, int32_t height, int32_t dx, int32_t dy,
                              int32_t durationMs, MP4_TextBox& box, const MP4_Tx3gDescription& d)
{
    std::vector<Character> chars;
    chars.reserve(text.size());
    for (wchar_t c : text)
        chars.push_back({c, {}, {}});
    // With empty text this is 0, and range() then refuses every range before chars is indexed.
    const uint32_t count = uint32_t(chars.size());
    box.left = d.default_text_box.left;
    box.top = d.default_text_box.top;
    box.right = d.default_text_box.right;
    box.bottom = d.default_text_box.bottom;

    const int h = d.horizontal_justification, v = d.vertical_justification;
    // The \an codes follow the numeric keypad: h=1, v=-1 gives 2, bottom centre; h=0, v=0 gives 7,
    // top left.
    int align;
    if (h == 0)
        align = v < 0 ? 1 : v > 0 ? 4 : 7;
    else if (h > 0)
        align = v < 0 ? 2 : v > 0 ? 5 : 8;
    else
        align = v < 0 ? 3 : v > 0 ? 6 : 9;

    std::wstring font = font_name;
    if (EqualNoCase(font, L"serif"))
        font = L"Times New Roman";
    else if (EqualNoCase(font, L"sans-serif"))
        font = L"Arial";
    else if (EqualNoCase(font, L"monospace"))
        font = L"Courier New";

    const auto& style = d.default_style;
    const std::wstring C = PrimaryColor(style.text_color);
    const std::wstring S = Format("{\\fs%d}", style.font_size);
    const std::wstring F = Format("{\\b%d\\i%d\\u%d}", style.font_face & 1, (style.font_face >> 1) & 1,
                                  (style.font_face >> 2) & 1);
    std::wstring header;
    // Later lines add at both ends; the final order is face, size, colour, font, alignment,
    // secondary colour.
    header = Format("{\\an%d}", align) + header;
    header = L"{\\fn" + font + L"}" + header;
    header = C + header;
    // Karaoke shows the secondary colour until a syllable is filled, so unsung text keeps the
    // normal text colour.
    header += Format("{\\2c%02x%02x%02x\\2a%02x}", style.text_color.b, style.text_color.g, style.text_color.r,
                     255 - style.text_color.a);
    header = S + header;
    header = F + header;

    MP4_Tx3gColor highlight = d.background_color;
    // A character range (s, e) applies when s < e after e is cut to the text.
    auto range = [&](const uint8_t* p, uint32_t& s, uint32_t& e) {
        // With 5 characters, a range 3 to 9 becomes 3 to 5 and covers characters 3 and 4; e is
        // exclusive, hence the e - 1 below.
        s = U16(p);
        e = U16(p + 2);
        if (e > count)
            e = count;
        return s < e;
    };

    // 64 bits keep the comparison with a 32-bit box size from wrapping.
    int64_t remaining = boxes ? boxesSize : 0;
    const uint8_t* place = boxes;
    while (remaining > 8)
    {
        const uint32_t size = U32(place);
        const uint32_t type = U32(place + 4);
        // A box breaking the limits ends the walk: nothing outside the sample is read.
        if (size < 8 || int64_t(size) > remaining)
            break;
        const uint8_t* payload = place + 8;
        const uint32_t length = size - 8;
        uint32_t s = 0, e = 0;
        switch (type)
        {
        case MP4_Type("styl"):
            if (length >= 2)
            {
                // The stored count is cut to the whole 12-byte records present: a length of 27
                // leaves room for (27 - 2) / 12 = 2.
                uint32_t records = U16(payload);
                if (records > (length - 2) / 12)
                    records = (length - 2) / 12;
                for (uint32_t i = 0; i < records; ++i)
                {
                    const uint8_t* r = payload + 2 + 12 * i;
                    if (!range(r, s, e))
                        continue;
                    const uint8_t face = r[6];
                    chars[s].before += PrimaryColor(ColorAt(r + 8));
                    chars[s].before += Format("{\\fs%d}", r[7]);
                    chars[s].before += Format("{\\b%d\\i%d\\u%d}", face & 1, (face >> 1) & 1, (face >> 2) & 1);
                    // An adjacent range starting at e still works, because its own tags are
                    // written after these resets.
                    chars[e - 1].after += C;
                    chars[e - 1].after += S;
                    chars[e - 1].after += F;
                }
            }
            break;
        case MP4_Type("hclr"):
            if (length >= 4)
                highlight = ColorAt(payload);
            break;
        case MP4_Type("hlit"):
            if (length >= 4 && range(payload, s, e))
            {
                chars[s].before += Format("{\\3c%02x%02x%02x\\3a%02x}", highlight.b, highlight.g, highlight.r,
                                          255 - highlight.a);
                chars[s].before += L"{\\bord0.1}";
                chars[e - 1].after += C;
                chars[e - 1].after += L"{\\bord}";
            }
            break;
        case MP4_Type("blnk"):
            if (length >= 4 && range(payload, s, e))
            {
                if (durationMs > 0)
                {
                    bool visible = false;
                    // Each step fades to the opposite state over 750 ms, first to hidden; 2000 ms
                    // gives steps at 0, 750 and 1500.
                    for (int64_t t = 0; t < durationMs; t += 750)
                    {
                        chars[s].before += Format("{\\t(%d, %d, \\alpha&H%02x&)}", int(t), int(t + 750),
                                                  visible ? 0x00 : 0xff);
                        visible = !visible;
                    }
                }
                chars[e - 1].after += L"{\\alpha}";
            }
            break;
        case MP4_Type("tbox"):
            if (length >= 8)
            {
                // The payload order is top, left, bottom, right.
                box.left = U16(payload + 2);
                box.top = U16(payload);
                box.right = U16(payload + 6);
                box.bottom = U16(payload + 4);
            }
            break;
        case MP4_Type("krok"):
            if (!(d.display_flags & 0x800) && length >= 6)
            {
                uint32_t p = U32(payload);
                uint32_t records = U16(payload + 4);
                if (records > (length - 6) / 8)
                    records = (length - 6) / 8;
                for (uint32_t i = 0; i < records; ++i)
                {
                    const uint8_t* r = payload + 6 + 8 * i;
                    const uint32_t end_time = U32(r);
                    if (range(r + 4, s, e))
                    {
                        // Times go from milliseconds to hundredths: p=1000 and end_time=1500 give
                        // \kt100\kf50.
                        chars[s].before += Format("{\\kt%u\\kf%u}", p / 10, (end_time - p) / 10);
                        chars[s].before += PrimaryColor(highlight);
                        chars[e - 1].after += L"{\\kt}";
                        chars[e - 1].after += C;
                    }
                    // Moves on even when the range was refused, so the next syllable starts at the
                    // right time.
                    p = end_time;
                }
            }
            break;
        default:
            break;
        }
        remaining -= size;
        place += size;
    }

    if (d.display_flags & 0x800)
    {
        header += PrimaryColor(highlight);
        uint32_t lines = 0;
        for (const Character& c : chars)
            if (c.c == L'\n')
                ++lines;
        // Keeps the divisor count - lines above zero when the text is empty or all newlines.
        if (lines < count)
        {
            const int32_t d_ms = durationMs - 500 > 0 ? durationMs - 500 : 0;
            const float total = float(d_ms) / 10.0f;
            uint32_t q = 0;
            // Runs to count inclusive to close a last line without a newline. Lines share the time
            // by length: "ab\ncdef" over 3500 ms has 300 hundredths for 6 characters, so 100 and
            // 200.
            for (uint32_t j = 0; j <= count; ++j)
            {
                if (j < count && chars[j].c != L'\n')
                    continue;
                // After a trailing newline q equals count, and there is no character to tag.
                if (q < count)
                    chars[q].before += Format("{\\kf%d}", int(float(j - q) * total / float(count - lines)));
                q = j + 1;
            }
        }
    }

    std::wstring body;
    const bool vertical = d.display_flags & 0x20000;
    for (const Character& c : chars)
    {
        body += c.before;
        body += c.c;
        // A line break after each character stacks the text downwards.
        if (vertical)
            body += L"\\N";
        body += c.after;
    }

    // An empty or inverted box falls back to the whole frame, before the shift so that dx and dy
    // still apply.
    if (box.right <= box.left || box.bottom <= box.top)
        box = {0, 0, width, height};
    box.left += dx;
    box.right += dx;
    box.top += dy;
    box.bottom += dy;
    // Margins come from a box 2 units smaller on each side, while the clip uses the full box:
    // width 640 with box 100 to 500 gives margins 102 and 142.
    const MP4_TextBox inner{box.left + 2, box.top + 2, box.right - 2, box.bottom - 2};
    int32_t margin_left = 0, margin_right = 0, margin_top = 0, margin_bottom = 0;
    if (inner.right - inner.left > 0)
    {
        margin_left = inner.left;
        margin_right = width - inner.right;
    }
    if (inner.bottom - inner.top > 0)
    {
        margin_top = inner.top;
        margin_bottom = height - inner.bottom;
    }
    return Format("0,0,Text,,%d,%d,%d,%d,,{\\clip(%d,%d,%d,%d)}", margin_left, margin_right, margin_top,
                  margin_bottom, box.left, box.top, box.right, box.bottom) +
           header + body;
}
