// Fonts as GDI objects and text output: TextOutW, ExtTextOutW, DrawTextW and measuring.
//
// DrawTextW lays out as Windows does: lines end at CR/LF (unless DT_SINGLELINE); with
// DT_WORDBREAK a line breaks at the last space that fits, and a single word wider than the
// rectangle stays whole on its own line; '&' marks the next character as a mnemonic ("&&" is a
// literal '&') unless DT_NOPREFIX; DT_CALCRECT keeps left/top and sets right/bottom to the
// widest line and the total height without drawing; the result is the text height.
#include "gui/gdi.h"

#include "dc.h"
#include "fill.h"
#include "text_engine.h"

#include <cstring>
#include <cwchar>

namespace gui {

namespace {

// Creates GDI fonts, and measures and draws text on device contexts. DrawTextW sends its text
// through Layout, which yields finished lines, and passes these to DrawLineText; ExtTextOutW
// treats its text as a single line and uses the same drawing step. Widths and heights come from
// RunWidth and MetricsOf in the text engine, so measuring and drawing rest on the same figures.
// FontOf supplies the selected font, or a shared bold Arial when the context has none.
const LOGFONTW& FontOf(const DeviceContext& dc)
{
    static LOGFONTW fallback = [] {
        LOGFONTW f{};
        f.lfHeight = 16;
        f.lfWeight = FW_BOLD;
        wcscpy(f.lfFaceName, L"Arial");
        return f;
    }();
    return dc.state.font ? dc.state.font->logFont : fallback;
}

// The index counts characters of the stored text, after prefixes are removed, so whoever splits or
// shortens the text must adjust it too.
struct Line {
    std::wstring text;
    int underline = -1; // index of the mnemonic character, or -1
};

// Removes '&' prefixes; returns the index of the underlined character in the result.
std::wstring StripPrefixes(std::wstring_view in, int* underline)
{
    std::wstring out;
    *underline = -1;
    for (size_t i = 0; i < in.size(); ++i) {
        // With several mnemonics the last one wins: "&Save && E&xit" becomes "Save & Exit" with
        // index 8, the x, after index 0 was set first.
        if (in[i] == L'&') {
            if (i + 1 < in.size() && in[i + 1] == L'&') {
                out.push_back(L'&');
                ++i;
                continue;
            }
            // A lone '&' at the very end is dropped and marks nothing, as no character follows it.
            if (i + 1 < in.size())
                *underline = static_cast<int>(out.size());
            continue;
        }
        out.push_back(in[i]);
    }
    return out;
}

std::wstring ExpandTabs(std::wstring_view in)
{
    std::wstring out;
    for (wchar_t c : in) {
        if (c == L'\t') {
            // Stops lie at multiples of 8 characters, not pixels: at length 3 a tab adds 5 spaces,
            // at length 8 it adds 8. Layout calls this before prefixes are stripped, so an '&'
            // takes up a position.
            size_t next = (out.size() / 8 + 1) * 8;
            out.append(next - out.size(), L' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::vector<std::wstring> SplitParagraphs(std::wstring_view text, bool single)
{
    std::vector<std::wstring> out;
    std::wstring current;
    for (size_t i = 0; i < text.size(); ++i) {
        wchar_t c = text[i];
        if (c == L'\r' || c == L'\n') {
            // In single-line mode the break characters vanish without a space in their place:
            // "a\r\nb" becomes "ab".
            if (single)
                continue;
            out.push_back(current);
            current.clear();
            // CR LF is one break, so the LF is skipped; otherwise each such pair would add an
            // empty line.
            if (c == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n')
                ++i;
            continue;
        }
        current.push_back(c);
    }
    // Runs for empty text as well, so there is at least one paragraph, and "a\n" gives "a" and an
    // empty one.
    out.push_back(current);
    return out;
}

std::wstring TrimRight(std::wstring s)
{
    while (!s.empty() && s.back() == L' ')
        s.pop_back();
    return s;
}

// Greedy word wrap of one paragraph to `width` pixels.
std::vector<std::wstring> Wrap(const LOGFONTW& font, const std::wstring& paragraph, int width)
{
    std::vector<std::wstring> lines;
    std::wstring line;
    size_t i = 0;
    while (i < paragraph.size()) {
        size_t end = i;
        // A piece is a word together with the spaces after it, so joining pieces restores the
        // paragraph exactly. Spaces at the start form a piece of their own.
        while (end < paragraph.size() && paragraph[end] != L' ')
            ++end;
        while (end < paragraph.size() && paragraph[end] == L' ')
            ++end;
        std::wstring word = paragraph.substr(i, end - i);
        std::wstring candidate = line + word;
        // The width is taken without trailing spaces, so these cannot force a break. The test for
        // an empty line lets a word that is too wide stand alone, where it would otherwise leave
        // an empty line before it.
        if (!line.empty() && RunWidth(font, TrimRight(candidate)) > width) {
            lines.push_back(TrimRight(line));
            line = word;
        } else {
            line = candidate;
        }
        i = end;
    }
    // Also gives an empty paragraph its one line, which keeps blank lines in the height.
    lines.push_back(TrimRight(line));
    return lines;
}

std::wstring WithEllipsis(const LOGFONTW& font, const std::wstring& text, int width)
{
    if (RunWidth(font, text) <= width)
        return text;
    std::wstring cut = text;
    // Drops one character at a time and measures again with the dots, so a long text costs many
    // measurements. If nothing fits beside them, the bare dots are returned even when they are too
    // wide.
    while (!cut.empty()) {
        cut.pop_back();
        std::wstring candidate = cut + L"...";
        if (RunWidth(font, candidate) <= width)
            return candidate;
    }
    return L"...";
}

// The order of steps matters: prefixes go before wrapping, so that a hidden '&' takes no width,
// and shortening comes last, on the final lines.
std::vector<Line> Layout(const LOGFONTW& font, std::wstring_view text, int width, UINT format)
{
    std::vector<Line> lines;
    bool single = (format & DT_SINGLELINE) != 0;
    for (std::wstring paragraph : SplitParagraphs(text, single)) {
        if (format & DT_EXPANDTABS)
            paragraph = ExpandTabs(paragraph);
        int underline = -1;
        std::wstring shown = (format & DT_NOPREFIX) ? paragraph : StripPrefixes(paragraph, &underline);
        if ((format & DT_WORDBREAK) && !single) {
            // Where the current part starts within shown, needed to turn the paragraph's index
            // into one for the line. For "Open &file" wrapped after "Open" the index is 5; the
            // second part starts at 5, so its own index is 0.
            int consumed = 0;
            for (const std::wstring& part : Wrap(font, shown, width)) {
                Line l{part, -1};
                if (underline >= consumed && underline < consumed + static_cast<int>(part.size()))
                    l.underline = underline - consumed;
                consumed += static_cast<int>(part.size());
                // Wrap cut these spaces from the end of the part; without skipping them the start
                // of later parts would be too low.
                while (consumed < static_cast<int>(shown.size()) && shown[static_cast<size_t>(consumed)] == L' ')
                    ++consumed;
                lines.push_back(l);
            }
        } else {
            lines.push_back(Line{shown, underline});
        }
    }
    if (format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS)) {
        for (Line& l : lines) {
            std::wstring e = WithEllipsis(font, l.text, width);
            // Drops the mark if its character was replaced by the dots. "Save As" cut to "Save..."
            // keeps characters 0 to 3, so index 5 is cleared and index 0 stays.
            if (e != l.text && l.underline >= static_cast<int>(e.size()) - 3)
                l.underline = -1;
            l.text = e;
        }
    }
    return lines;
}

void DrawLineText(DeviceContext& dc, const LOGFONTW& font, const Line& line, int x, int y, const FontMetrics& m,
                  const RECT* clip, bool hidePrefix)
{
    int width = RunWidth(font, line.text);
    // The background goes in before the glyphs, and spans just the measured text, not the rest of
    // the rectangle.
    if (dc.state.bkMode == OPAQUE) {
        Region cell(RECT{x, y, x + width, y + m.height});
        if (clip)
            cell.Intersect(*clip);
        FillLogicalRegionColor(dc, cell, dc.state.bkColor);
    }
    cairo_t* cr = BeginCairo(dc);
    if (!cr)
        return;
    if (clip) {
        cairo_rectangle(cr, clip->left, clip->top, clip->right - clip->left, clip->bottom - clip->top);
        cairo_clip(cr);
    }
    DrawRun(cr, font, line.text, x, y, dc.state.textColor);
    // The rectangle reaches 2 pixels further left and 4 further right than the measured run, since
    // glyphs can overhang their advance width.
    FinishCairo(dc, cr, RECT{x - 2, y, x + width + 4, y + m.height});
    if (line.underline >= 0 && !hidePrefix && line.underline < static_cast<int>(line.text.size())) {
        // Both edges come from widths of the text up to the mnemonic, without and with it. If
        // these are 20 and 27, the bar runs from x + 20 to x + 27, one pixel high just below the
        // baseline.
        int from = line.underline == 0 ? 0 : RunWidth(font, std::wstring_view(line.text).substr(0, static_cast<size_t>(line.underline)));
        int to = RunWidth(font, std::wstring_view(line.text).substr(0, static_cast<size_t>(line.underline) + 1));
        Region bar(RECT{x + from, y + m.ascent + 1, x + to, y + m.ascent + 2});
        if (clip)
            bar.Intersect(*clip);
        FillLogicalRegionColor(dc, bar, dc.state.textColor);
    }
}

} // namespace

} // namespace gui

using namespace gui;

HFONT CreateFontIndirectW(const LOGFONTW* font)
{
    if (!font)
        return nullptr;
    auto f = std::make_shared<FontObject>();
    f->logFont = *font;
    // The caller may have filled all 32 characters; this makes sure the stored name ends.
    f->logFont.lfFaceName[31] = 0;
    return static_cast<HFONT>(InsertGdiObject(f));
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCWSTR face)
{
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = static_cast<BYTE>(italic);
    lf.lfUnderline = static_cast<BYTE>(underline);
    lf.lfStrikeOut = static_cast<BYTE>(strikeOut);
    lf.lfCharSet = static_cast<BYTE>(charSet);
    lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
    lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    lf.lfQuality = static_cast<BYTE>(quality);
    lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    // At most 31 characters are copied into the zeroed structure, so the last one stays a
    // terminator. A null face leaves the name empty, which the text engine treats as Tahoma.
    if (face)
        wcsncpy(lf.lfFaceName, face, 31);
    return CreateFontIndirectW(&lf);
}

BOOL GetTextMetricsW(HDC hdc, TEXTMETRICW* out)
{
    DeviceContextPtr dc = LookupDc(hdc);
    if (!dc || !out)
        return FALSE;
    const LOGFONTW& font = FontOf(*dc);
    FontMetrics m = MetricsOf(font);
    *out = TEXTMETRICW{};
    out->tmHeight = m.height;
    out->tmAscent = m.ascent;
    out->tmDescent = m.descent;
    out->tmInternalLeading = m.internalLeading;
    out->tmExternalLeading = m.externalLeading;
    out->tmAveCharWidth = m.aveCharWidth;
    out->tmMaxCharWidth = m.maxCharWidth;
    // Weight 0 leaves the choice open; the text engine draws it as 400, so the same normal weight
    // is reported.
    out->tmWeight = font.lfWeight ? font.lfWeight : FW_NORMAL;
    out->tmItalic = font.lfItalic;
    out->tmUnderlined = font.lfUnderline;
    out->tmStruckOut = font.lfStrikeOut;
    // The character range, pitch and family are fixed values and are not read from the font.
    out->tmFirstChar = 0x20;
    out->tmLastChar = 0xFFFC;
    out->tmDefaultChar = 0x1F;
    out->tmBreakChar = 0x20;
    out->tmPitchAndFamily = VARIABLE_PITCH | 0x06;
    out->tmCharSet = font.lfCharSet;
    out->tmDigitizedAspectX = out->tmDigitizedAspectY = 96;
    return TRUE;
}

BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int length, LPSIZE size)
{
    DeviceContextPtr dc = LookupDc(hdc);
    // Null text is accepted with length 0 and measured as an empty string, which still gives the
    // line height.
    if (!dc || !size || length < 0 || (!text && length))
        return FALSE;
    const LOGFONTW& font = FontOf(*dc);
    size->cx = RunWidth(font, std::wstring_view(text ? text : L"", static_cast<size_t>(length)));
    size->cy = MetricsOf(font).height;
    return TRUE;
}

BOOL GetTextExtentExPointW(HDC hdc, LPCWSTR text, int length, int maxExtent, LPINT fit, LPINT dx, LPSIZE size)
{
    DeviceContextPtr dc = LookupDc(hdc);
    if (!dc || length < 0 || (!text && length))
        return FALSE;
    const LOGFONTW& font = FontOf(*dc);
    std::wstring_view run(text ? text : L"", static_cast<size_t>(length));
    // Entry i is the width of the first i + 1 characters, so the last entry is the width of the
    // whole run.
    std::vector<int> offsets = RunOffsets(font, run);
    int fits = 0;
    // With offsets 7, 15, 22 and a limit of 16, two characters fit; an offset equal to the limit
    // still counts.
    for (int offset : offsets) {
        if (offset > maxExtent)
            break;
        ++fits;
    }
    if (fit)
        *fit = fits;
    // Filled for the whole run and not just the part that fits, so the array needs room for length
    // entries.
    if (dx)
        for (size_t i = 0; i < offsets.size(); ++i)
            dx[i] = offsets[i];
    if (size)
        *size = SIZE{offsets.empty() ? 0 : offsets.back(), MetricsOf(font).height};
    return TRUE;
}

int GetTextFaceW(HDC hdc, int capacity, LPWSTR face)
{
    DeviceContextPtr dc = LookupDc(hdc);
    if (!dc)
        return 0;
    const LOGFONTW& font = FontOf(*dc);
    size_t n = wcsnlen(font.lfFaceName, 32);
    // The size query counts the terminator, while the copy below returns the length without it:
    // "Arial" with capacity 4 is stored as "Ari" and gives 3.
    if (!face)
        return static_cast<int>(n + 1);
    if (capacity <= 0)
        return 0;
    size_t copy = std::min(n, static_cast<size_t>(capacity - 1));
    std::wmemcpy(face, font.lfFaceName, copy);
    face[copy] = 0;
    return static_cast<int>(copy);
}

BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT length, const INT*)
{
    DeviceContextPtr dc = LookupDc(hdc);
    if (!dc)
        return FALSE;
    // Done before the test for text, because callers may pass no text just to fill a rectangle.
    if ((options & ETO_OPAQUE) && rect)
        FillLogicalRegionColor(*dc, Region(*rect), dc->state.bkColor);
    if (!text || !length)
        return TRUE;
    const LOGFONTW& font = FontOf(*dc);
    FontMetrics m = MetricsOf(font);
    std::wstring run(text, length);
    int width = RunWidth(font, run);
    UINT align = dc->state.textAlign;
    // In this mode the x and y arguments are ignored in favour of the context's current position.
    if (align & TA_UPDATECP) {
        x = dc->state.position.x;
        y = dc->state.position.y;
    }
    int left = x;
    // TA_CENTER contains the bit of TA_RIGHT, and TA_BASELINE that of TA_BOTTOM. The wider values
    // are therefore compared in full and first, or centred text would be taken for right-aligned.
    if ((align & TA_CENTER) == TA_CENTER)
        left = x - width / 2;
    else if (align & TA_RIGHT)
        left = x - width;
    int top = y;
    if ((align & TA_BASELINE) == TA_BASELINE)
        top = y - m.ascent;
    else if (align & TA_BOTTOM)
        top = y - m.height;
    // Lets the next call go on where this one ended: left-aligned text at 10 with width 40 moves
    // the position to 50.
    if (align & TA_UPDATECP)
        dc->state.position.x = (align & TA_RIGHT) ? left : left + width;
    Line line{run, -1};
    DrawLineText(*dc, font, line, left, top, m, (options & ETO_CLIPPED) ? rect : nullptr, true);
    return TRUE;
}

BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR text, int length)
{
    // Refused before the cast, which would turn a negative length into a huge count.
    if (length < 0)
        return FALSE;
    return ExtTextOutW(hdc, x, y, 0, nullptr, text, static_cast<UINT>(length), nullptr);
}

int DrawTextW(HDC hdc, LPCWSTR text, int length, LPRECT rect, UINT format)
{
    DeviceContextPtr dc = LookupDc(hdc);
    if (!dc || !rect || !text)
        return 0;
    std::wstring_view all(text, length < 0 ? std::wcslen(text) : static_cast<size_t>(length));
    const LOGFONTW& font = FontOf(*dc);
    FontMetrics m = MetricsOf(font);
    int lineHeight = m.height + ((format & DT_EXTERNALLEADING) ? m.externalLeading : 0);
    int width = rect->right - rect->left;
    // Needs its own branch, since Layout would make one empty line and so a height even without
    // DT_SINGLELINE.
    if (all.empty()) {
        if (format & DT_CALCRECT) {
            rect->right = rect->left;
            rect->bottom = rect->top + ((format & DT_SINGLELINE) ? lineHeight : 0);
        }
        return (format & DT_SINGLELINE) ? lineHeight : 0;
    }
    std::vector<Line> lines = Layout(font, all, width, format);
    int widest = 0;
    std::vector<int> widths;
    for (const Line& l : lines) {
        widths.push_back(RunWidth(font, l.text));
        widest = std::max(widest, widths.back());
    }
    int total = lineHeight * static_cast<int>(lines.size());
    // The incoming width has already served as the wrapping limit; now the right edge moves to the
    // widest line, and nothing is drawn.
    if (format & DT_CALCRECT) {
        rect->right = rect->left + widest;
        rect->bottom = rect->top + total;
        return total;
    }
    int y = rect->top;
    // Vertical alignment applies to single lines alone. In a rectangle 30 high a line of 16 starts
    // 7 below the top; a line taller than the rectangle starts above it when centred.
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            y = rect->top + ((rect->bottom - rect->top) - lineHeight) / 2;
        else if (format & DT_BOTTOM)
            y = rect->bottom - lineHeight;
    }
    const RECT* clip = (format & DT_NOCLIP) ? nullptr : rect;
    bool hidePrefix = (format & DT_HIDEPREFIX) != 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        int x = rect->left;
        if (format & DT_CENTER)
            x = rect->left + (width - widths[i]) / 2;
        else if (format & DT_RIGHT)
            x = rect->right - widths[i];
        if (!(format & DT_PREFIXONLY))
            DrawLineText(*dc, font, lines[i], x, y, m, clip, hidePrefix);
        y += lineHeight;
    }
    // After the loop y is the bottom of the line, so the result includes the offset from the top:
    // 7 + 16 = 23 in the case above.
    if ((format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM)))
        return y - rect->top;
    return total;
}

// The last argument is ignored, and the text is left unchanged although its type would allow
// writing.
int DrawTextExW(HDC hdc, LPWSTR text, int length, LPRECT rect, UINT format, void*)
{
    return DrawTextW(hdc, text, length, rect, format);
}
