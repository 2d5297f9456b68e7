// The text subtitle provider: segments walked by position, each entry of a segment laid out
// by pango in its style and drawn by cairo (shadow, outline, then the text) into a
// premultiplied picture, which becomes the subpicture's inverted-alpha pixels.
#include "renderers/subtitle_provider.h"

#include "win/text.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

namespace {

// The script size assumed when a document gives neither width nor height.
constexpr int kDefaultPlayResX = 384, kDefaultPlayResY = 288;

struct Rgba {
    double r, g, b, a;
};

// A style colour (0x00BBGGRR) with its alpha (0 opaque, 255 transparent).
Rgba ColourOf(uint32_t bgr, uint8_t alpha)
{
    return {(bgr & 0xFF) / 255.0, ((bgr >> 8) & 0xFF) / 255.0, ((bgr >> 16) & 0xFF) / 255.0, (255 - alpha) / 255.0};
}

// "&H00BBGGRR&" or "H..." as written after \c: the colour, false when no hex digit follows.
bool ParseTagColour(std::wstring_view value, uint32_t& bgr)
{
    size_t i = 0;
    while (i < value.size() && (value[i] == L'&' || value[i] == L'H' || value[i] == L'h'))
        ++i;
    uint32_t v = 0;
    size_t digits = 0;
    // For "&H0000FF&" six digits are read and the closing sign stops the loop, which gives
    // 0x0000FF, pure red. Of eight digits the top two are masked off below. Without a digit the
    // caller's colour stays as it was.
    for (; i < value.size() && std::iswxdigit(value[i]) && digits < 8; ++i, ++digits)
        v = v * 16 + static_cast<uint32_t>(std::iswdigit(value[i]) ? value[i] - L'0' : (std::towlower(value[i]) - L'a' + 10));
    if (!digits)
        return false;
    bgr = v & 0xFFFFFF;
    return true;
}

// Makes text and font names fit to stand in markup, where a raw "<" or "&" would make pango reject
// the whole string. The escaped copy belongs to this function and is released with g_free.
std::string Escaped(const std::wstring& text)
{
    char* escaped = g_markup_escape_text(win::ToUtf8(text).c_str(), -1);
    std::string out = escaped ? escaped : "";
    g_free(escaped);
    return out;
}

// The state the override tags change while a line is converted to pango markup.
struct Run {
    // Bold is kept apart from the weight, so switching it off does not lose the weight the style
    // or a tag had set.
    bool italic, bold, underline, strike;
    int weight;
    uint32_t colour;
    std::wstring font;
    double size; // script pixels
};

struct Converted {
    std::string markup;
    int alignment = 0; // from \an, 0 when none
};

std::string OpenSpan(const Run& r, double scale)
{
    char colour[8];
    // The colour has red in its lowest byte while markup wants red first, so 0x0000FF is written
    // as "#FF0000". The buffer holds exactly the seven characters and the final zero.
    std::snprintf(colour, sizeof colour, "#%02X%02X%02X", r.colour & 0xFF, (r.colour >> 8) & 0xFF, (r.colour >> 16) & 0xFF);
    // Size 18 at scale 2.5 is 45 pixels, written as 45 * 1024 = 46080 pango units. The lower limit
    // of 1 keeps a tiny size from rounding to 0. Bold text has a weight of at least 700, other
    // text at most 400.
    std::string span = "<span font_family=\"" + Escaped(r.font) + "\" font_size=\"" +
                       std::to_string(std::max(1L, std::lround(r.size * scale * PANGO_SCALE))) + "\" font_weight=\"" +
                       std::to_string(r.bold ? std::max(r.weight, 700) : std::min(r.weight, 400)) + "\"";
    span += std::string(" foreground=\"") + colour + "\"";
    if (r.italic)
        span += " font_style=\"italic\"";
    if (r.underline)
        span += " underline=\"single\"";
    if (r.strike)
        span += " strikethrough=\"true\"";
    // pango takes the size in absolute units here: a size in pixels, not points.
    return span + ">";
}

// One override block's tags ("\i1\c&H0000FF&") applied to the run.
void ApplyTags(std::wstring_view block, Run& run, const Run& base, int& alignment)
{
    size_t i = 0;
    while ((i = block.find(L'\\', i)) != std::wstring_view::npos) {
        size_t end = block.find(L'\\', i + 1);
        if (end == std::wstring_view::npos)
            end = block.size();
        // A tag runs from its backslash to the next one or to the end of the block. Text before
        // the first backslash is ignored.
        const std::wstring_view tag = block.substr(i + 1, end - i - 1);
        i = end;
        // Matches only the exact name followed by 0 or 1, so a longer tag that begins with the
        // same letter is not taken for this one.
        auto flag = [&](std::wstring_view name, bool& value) {
            if (tag.size() == name.size() + 1 && tag.substr(0, name.size()) == name && (tag.back() == L'0' || tag.back() == L'1')) {
                value = tag.back() == L'1';
                return true;
            }
            return false;
        };
        if (flag(L"i", run.italic) || flag(L"u", run.underline) || flag(L"s", run.strike))
            continue;
        // The digit test keeps other tags that begin with b out. \b0 and \b1 switch bold and leave
        // the weight alone; a larger number is a weight, and from 700 up it counts as bold.
        if (tag.size() >= 2 && tag[0] == L'b' && std::iswdigit(tag[1])) {
            const int v = std::wcstol(std::wstring(tag.substr(1)).c_str(), nullptr, 10);
            run.bold = v == 1 || v >= 700;
            if (v > 1)
                run.weight = v;
        } else if (tag.rfind(L"1c", 0) == 0 || (tag.size() > 1 && tag[0] == L'c' && tag[1] == L'&')) {
            // The "&" is required after a plain \c, so that other tags beginning with c are not
            // read as colours.
            ParseTagColour(tag.substr(tag[0] == L'1' ? 2 : 1), run.colour);
        } else if (tag.rfind(L"fn", 0) == 0 && tag.size() > 2) {
            run.font = std::wstring(tag.substr(2));
        } else if (tag.rfind(L"fs", 0) == 0 && tag.size() > 2 && std::iswdigit(tag[2])) {
            const double v = std::wcstod(std::wstring(tag.substr(2)).c_str(), nullptr);
            // Zero, negative and huge sizes are ignored and the size in force stays.
            if (v > 0 && v < 10000)
                run.size = v;
        } else if (tag.rfind(L"an", 0) == 0 && tag.size() == 3 && tag[2] >= L'1' && tag[2] <= L'9') {
            // The first alignment tag of an entry wins; later ones are ignored.
            if (!alignment)
                alignment = tag[2] - L'0';
        } else if (tag == L"r") {
            // Brings back the style the entry started with. The alignment is not part of the run
            // and stays.
            run = base;
        }
    }
}

// An entry's text as pango markup: override blocks become spans, \N and \n line breaks
// (\n only when the wrap style keeps soft breaks), \h a no-break space.
Converted ToMarkup(const std::wstring& text, const Run& base, double scale, int wrapStyle)
{
    Converted out;
    Run run = base;
    std::wstring plain;
    // Closes the text gathered so far into a span with the current run. "a{\i1}b" becomes two
    // spans, and only the second is italic.
    auto flush = [&] {
        if (!plain.empty())
            out.markup += OpenSpan(run, scale) + Escaped(plain) + "</span>";
        plain.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c == L'{') {
            const size_t close = text.find(L'}', i);
            if (close != std::wstring::npos) {
                // The waiting text belongs to the formatting before the block, so it must be
                // written before the tags change the run.
                flush();
                ApplyTags(std::wstring_view(text).substr(i + 1, close - i - 1), run, base, out.alignment);
                // The loop's own step then moves past the closing brace. Without a closing brace
                // the opening one falls through and is shown as ordinary text.
                i = close;
                continue;
            }
        }
        if (c == L'\\' && i + 1 < text.size()) {
            const wchar_t n = text[i + 1];
            if (n == L'N' || (n == L'n' && wrapStyle == 2)) {
                plain += L'\n';
                ++i;
                continue;
            }
            if (n == L'n') {
                plain += L' ';
                ++i;
                continue;
            }
            if (n == L'h') {
                plain += L'\u00A0';
                ++i;
                continue;
            }
        }
        // A backslash that starts none of the sequences above is kept as text too.
        plain += c;
    }
    flush();
    return out;
}

void SetSource(cairo_t* cr, const Rgba& c)
{
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

} // namespace

CTextSubtitleProvider::CTextSubtitleProvider(std::shared_ptr<const CTextSubtitles> document, int timeUnit)
    : CUnknown(L"CTextSubtitleProvider", nullptr), m_document(std::move(document)), m_timeUnit(timeUnit)
{
    // A font map of its own, made now, sees every font the script embedded while it was read.
    m_fontMap = pango_cairo_font_map_new();
    // At 72 dots per inch one point is one pixel, so sizes given in pixels come out unchanged.
    pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(m_fontMap), 72.0);
}

CTextSubtitleProvider::~CTextSubtitleProvider()
{
    if (m_fontMap)
        g_object_unref(m_fontMap);
}

// Lets a caller hold the document across several calls. The methods below lock m_lock again
// themselves, so it has to be a mutex the same thread can take more than once.
HRESULT CTextSubtitleProvider::Lock()
{
    m_lock.lock();
    return S_OK;
}

HRESULT CTextSubtitleProvider::Unlock()
{
    m_lock.unlock();
    return S_OK;
}

// Document times are frame numbers when the unit is 1 and milliseconds otherwise; the result is in
// units of 100 ns. Frame 50 at 25 fps gives 20000000, two seconds. Without a usable frame rate a
// frame number becomes 0.
REFERENCE_TIME CTextSubtitleProvider::ToTime(int32_t value, double fps) const
{
    if (m_timeUnit == 1)
        return fps > 0 ? static_cast<REFERENCE_TIME>(std::llround(value * 10000000.0 / fps)) : 0;
    return static_cast<REFERENCE_TIME>(value) * 10000;
}

int32_t CTextSubtitleProvider::FromTime(REFERENCE_TIME rt, double fps) const
{
    // Rounds down, so a moment within a millisecond or frame belongs to the one that has begun:
    // 15000 units of 100 ns give 1 ms.
    const double v = m_timeUnit == 1 ? (fps > 0 ? std::floor(rt * fps / 10000000.0) : 0) : std::floor(rt / 10000.0);
    // Limited before the cast, because converting a double outside the int32_t range is undefined.
    return static_cast<int32_t>(std::clamp(v, double(INT32_MIN), double(INT32_MAX)));
}

// Positions are segment indexes plus one, which leaves 0 free to mean "none".
uintptr_t CTextSubtitleProvider::GetStartPosition(REFERENCE_TIME rt, double fps)
{
    std::lock_guard lock(m_lock);
    if (!m_document)
        return 0;
    const int32_t t = FromTime(rt, fps);
    const auto& segments = m_document->segments;
    // Finds the first segment that ends after t, which may not have started yet. With segments 0
    // to 1000 and 2000 to 3000, a time of 1000 gives position 2. The binary search needs the
    // segments ordered by end time.
    const auto it = std::upper_bound(segments.begin(), segments.end(), t,
                                     [](int32_t value, const SubtitleSegment& s) { return value < s.end; });
    return it == segments.end() ? 0 : static_cast<uintptr_t>(it - segments.begin()) + 1;
}

uintptr_t CTextSubtitleProvider::GetNext(uintptr_t position)
{
    std::lock_guard lock(m_lock);
    // The last position equals the segment count, so it and anything beyond give 0, the end of the
    // walk.
    return m_document && position && position < m_document->segments.size() ? position + 1 : 0;
}

REFERENCE_TIME CTextSubtitleProvider::GetStart(uintptr_t position, double fps)
{
    std::lock_guard lock(m_lock);
    // Position 0 and positions past the last segment give time 0; the others are turned back into
    // an index by taking off one.
    if (!m_document || !position || position > m_document->segments.size())
        return 0;
    return ToTime(m_document->segments[position - 1].start, fps);
}

REFERENCE_TIME CTextSubtitleProvider::GetStop(uintptr_t position, double fps)
{
    std::lock_guard lock(m_lock);
    if (!m_document || !position || position > m_document->segments.size())
        return 0;
    return ToTime(m_document->segments[position - 1].end, fps);
}

bool CTextSubtitleProvider::IsAnimated(uintptr_t)
{
    return false;
}

HRESULT CTextSubtitleProvider::GetTextureSize(uintptr_t, SIZE&, SIZE&, POINT&)
{
    return E_NOTIMPL;
}

// Draws all entries of the segment at the given time into a picture of its own, then copies the
// part that was drawn. S_OK means pixels were written and boundingBox covers them; S_FALSE means
// there was nothing to show and the target is unchanged.
HRESULT CTextSubtitleProvider::Render(SubPicSurfaceDesc& target, REFERENCE_TIME rt, double fps, RECT& boundingBox)
{
    std::lock_guard lock(m_lock);
    boundingBox = {0, 0, 0, 0};
    // The pitch must hold a whole row, because the copy at the end addresses pixels by it. Only 32
    // and 16 bits per pixel have a conversion there.
    if (!target.pixels || target.width <= 0 || target.height <= 0 ||
        (target.bitsPerPixel != 32 && target.bitsPerPixel != 16) ||
        target.rowPitch < target.width * target.bitsPerPixel / 8)
        return E_INVALIDARG;
    if (!m_document)
        return S_FALSE;
    const int32_t t = FromTime(rt, fps);
    const SubtitleSegment* segment = nullptr;
    for (const SubtitleSegment& s : m_document->segments)
        if (s.start <= t && t < s.end) {
            segment = &s;
            break;
        }
    if (!segment || segment->entries.empty())
        return S_FALSE;

    // The script's coordinates scaled onto the video area (the whole surface without one).
    RECT area = target.videoRect;
    if (area.right <= area.left || area.bottom <= area.top)
        area = {0, 0, target.width, target.height};
    area.right = std::min<LONG>(area.right, target.width);
    area.bottom = std::min<LONG>(area.bottom, target.height);
    int playX = m_document->playResX, playY = m_document->playResY;
    // With only one dimension given, the other follows from a 4:3 picture: a height of 480 gives a
    // width of 640, and the reverse.
    if (playX <= 0 && playY <= 0)
        playX = kDefaultPlayResX, playY = kDefaultPlayResY;
    else if (playX <= 0)
        playX = playY * 4 / 3;
    else if (playY <= 0)
        playY = playX * 3 / 4;
    // On an area of 1920 by 1080 the default script size gives sx = 5 and sy = 3.75; horizontal
    // and vertical distances are scaled separately.
    const double sx = double(area.right - area.left) / playX, sy = double(area.bottom - area.top) / playY;

    // The picture starts fully transparent, which is what lets the scan at the end tell drawn
    // pixels from untouched ones.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, target.width, target.height);
    cairo_t* cr = cairo_create(surface);
    PangoContext* context = pango_font_map_create_context(m_fontMap);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);

    // Lower layers first, then read order; lines of one alignment stack away from their edge.
    std::vector<const SubtitleEntry*> entries;
    // Indexes outside the entry list are skipped. The pointers stay good while drawing because the
    // document is only read here.
    for (int32_t index : segment->entries)
        if (index >= 0 && static_cast<size_t>(index) < m_document->entries.size())
            entries.push_back(&m_document->entries[static_cast<size_t>(index)]);
    std::stable_sort(entries.begin(), entries.end(),
                     [](const SubtitleEntry* a, const SubtitleEntry* b) { return a->layer < b->layer; });
    double stacked[3] = {0, 0, 0}; // bottom, middle, top rows
    // Stands in when the entry names a style the document lacks or one whose pointer is empty.
    const SubtitleStyle fallback;
    for (const SubtitleEntry* entry : entries) {
        const auto found = m_document->styles.find(entry->style);
        const SubtitleStyle& style = found != m_document->styles.end() && found->second ? *found->second : fallback;
        // Text height follows the vertical scale and the style's percentage: size 18 with sy =
        // 3.75 and scaleY = 100 is 67.5 pixels.
        const double fontScale = sy * style.scaleY / 100.0;
        const Run base{style.italic, style.weight >= 700, style.underline, style.strikeOut, style.weight,
                       style.colors[0], style.fontName, style.fontSize};
        const Converted converted = ToMarkup(entry->text, base, fontScale, m_document->wrapStyle);
        // An alignment tag in the text comes first, then a style value from 1 to 9, and otherwise
        // 2, the bottom centre.
        const int alignment = converted.alignment ? converted.alignment
                              : style.alignment >= 1 && style.alignment <= 9 ? style.alignment
                                                                              : 2;
        // A margin of 0 in the entry means that the style's margin applies; this holds for all
        // four sides.
        const double left = (entry->margins.left ? entry->margins.left : style.marginLeft) * sx;
        const double right = (entry->margins.right ? entry->margins.right : style.marginRight) * sx;
        const double top = (entry->margins.top ? entry->margins.top : style.marginTop) * sy;
        const double bottom = (entry->margins.bottom ? entry->margins.bottom : style.marginBottom) * sy;
        // At least one pixel, because pango takes a negative width as "no wrapping" when the
        // margins are wider than the area.
        const double width = std::max(1.0, (area.right - area.left) - left - right);

        PangoLayout* layout = pango_layout_new(context);
        pango_layout_set_markup(layout, converted.markup.c_str(), -1);
        // Wrap style 2 leaves the width unset, so lines break only where the text says so.
        if (m_document->wrapStyle != 2)
            pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        // Alignment is laid out like a number pad: 1 to 3 bottom, 4 to 6 middle, 7 to 9 top. For 8
        // the column is (8 - 1) % 3 = 1, the centre, and the row below is 2, the top.
        const int column = (alignment - 1) % 3; // 0 left, 1 centre, 2 right
        pango_layout_set_alignment(layout, column == 0 ? PANGO_ALIGN_LEFT : column == 1 ? PANGO_ALIGN_CENTER : PANGO_ALIGN_RIGHT);
        PangoRectangle ink{}, logical{};
        pango_layout_get_pixel_extents(layout, &ink, &logical);
        const int row = alignment >= 7 ? 2 : alignment >= 4 ? 1 : 0;
        double x = area.left + left;
        // Without a set width pango aligns the lines only against each other, so the block as a
        // whole has to be put left, centre or right by hand.
        if (m_document->wrapStyle == 2)
            x = column == 0 ? area.left + left
                : column == 1 ? area.left + left + (width - logical.width) / 2
                              : area.right - right - logical.width;
        double y;
        // Bottom lines grow upwards, top and middle ones downwards. With two bottom entries 40
        // pixels high, the second is placed 40 pixels above the first.
        if (row == 0)
            y = area.bottom - bottom - logical.height - stacked[0];
        else if (row == 2)
            y = area.top + top + stacked[2];
        else
            y = area.top + ((area.bottom - area.top) - logical.height) / 2.0 + stacked[1];
        // Counted per row for this call only. The logical height includes the line spacing and not
        // just the inked part, so stacked entries keep an even distance.
        stacked[row] += logical.height;

        // A pen has one width, so the larger of the two scaled outline values is used in both
        // directions.
        const double outline = std::max(style.outlineX * sx, style.outlineY * sy);
        const double shadowX = style.shadowX * sx, shadowY = style.shadowY * sy;
        if (style.borderStyle == 3) {
            // An opaque box in the outline colour behind the text, its shadow behind it.
            const double pad = std::max(outline, 0.0);
            // The shadow is painted first so that the box, and then the text, cover it.
            if (shadowX || shadowY) {
                SetSource(cr, ColourOf(style.colors[3], style.alphas[3]));
                // The logical offset matters when a width is set: a centred line then begins
                // somewhere inside the layout, not at x.
                cairo_rectangle(cr, x + logical.x - pad + shadowX, y + logical.y - pad + shadowY,
                                logical.width + 2 * pad, logical.height + 2 * pad);
                cairo_fill(cr);
            }
            SetSource(cr, ColourOf(style.colors[2], style.alphas[2]));
            cairo_rectangle(cr, x + logical.x - pad, y + logical.y - pad, logical.width + 2 * pad, logical.height + 2 * pad);
            cairo_fill(cr);
        } else {
            if (shadowX || shadowY) {
                cairo_move_to(cr, x + shadowX, y + shadowY);
                pango_cairo_layout_path(cr, layout);
                SetSource(cr, ColourOf(style.colors[3], style.alphas[3]));
                if (outline > 0) {
                    // A stroke is centred on the glyph edge, so twice the width leaves one full
                    // outline outside. The inner half is covered when the text is painted.
                    cairo_set_line_width(cr, 2 * outline);
                    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
                    // Keeps the path for the fill that follows, so the shadow has the shape of the
                    // text together with its outline.
                    cairo_stroke_preserve(cr);
                }
                cairo_fill(cr);
            }
            if (outline > 0) {
                cairo_move_to(cr, x, y);
                pango_cairo_layout_path(cr, layout);
                SetSource(cr, ColourOf(style.colors[2], style.alphas[2]));
                cairo_set_line_width(cr, 2 * outline);
                cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
                cairo_stroke(cr);
            }
        }
        // The text itself: each span's colour, at the primary colour's alpha.
        cairo_push_group(cr);
        cairo_move_to(cr, x, y);
        // Opaque on purpose, as the alpha comes with the paint below. Each span's own foreground
        // colour replaces this one.
        SetSource(cr, ColourOf(style.colors[0], 0));
        pango_cairo_show_layout(cr, layout);
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, (255 - style.alphas[0]) / 255.0);
        g_object_unref(layout);
    }
    g_object_unref(context);
    cairo_destroy(cr);
    // Cairo requires a flush before the pixel memory is read directly, so that all pending drawing
    // has arrived there.
    cairo_surface_flush(surface);

    // Premultiplied ARGB becomes the subpicture's inverted alpha; only the drawn area is written.
    const uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // Starts inside out, with left at the full width and right at 0, so the first drawn pixel sets
    // all four sides. If none is found, left stays greater than right and the copy is skipped.
    RECT box{target.width, target.height, 0, 0};
    for (int y = 0; y < target.height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        for (int x = 0; x < target.width; ++x)
            if (row[x] >> 24) {
                box.left = std::min<LONG>(box.left, x);
                // Right and bottom are one past the last drawn pixel, as usual for a RECT and as
                // the copy loops expect.
                box.right = std::max<LONG>(box.right, x + 1);
                box.top = std::min<LONG>(box.top, y);
                box.bottom = std::max<LONG>(box.bottom, y + 1);
            }
    }
    HRESULT hr = S_FALSE;
    if (box.left < box.right) {
        for (int y = box.top; y < box.bottom; ++y) {
            const auto* from = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
            BYTE* to = target.pixels + static_cast<ptrdiff_t>(y) * target.rowPitch;
            for (int x = box.left; x < box.right; ++x) {
                const uint32_t p = from[x];
                // An opaque pixel gets 0 and an untouched one 255. Untouched pixels within the box
                // are written as well, as black with alpha 255. The colours stay premultiplied.
                const uint32_t a = 255 - (p >> 24);
                if (target.bitsPerPixel == 32) {
                    reinterpret_cast<uint32_t*>(to)[x] = (p & 0xFFFFFF) | a << 24;
                } else {
                    // Keeps the top four bits of each channel, alpha first. The opaque pixel
                    // 0xFF80FF40 has the inverted alpha 0 and becomes 0x08F4.
                    reinterpret_cast<uint16_t*>(to)[x] = static_cast<uint16_t>(
                        (a >> 4) << 12 | ((p >> 20) & 0xF) << 8 | ((p >> 12) & 0xF) << 4 | ((p >> 4) & 0xF));
                }
            }
        }
        boundingBox = box;
        hr = S_OK;
    }
    cairo_surface_destroy(surface);
    return hr;
}
