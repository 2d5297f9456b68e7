// Pango-based font resolution and text runs. A negative LOGFONT height is the em size in
// pixels; a positive height is the cell (ascent + descent), reached by scaling the em size.
#include "text_engine.h"

#include "win/text.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace gui {

namespace {

// Turns LOGFONTW values into Pango fonts, and measures and draws runs of text with them. One
// Engine serves the whole process, and its mutex guards the font map, the context and both caches.
// The public functions take that lock, directly or through one another, and hand the Engine to the
// helpers above them, which expect it to be held. The mutex is not recursive, so no public
// function that locks may be called under it. SetApplicationFonts empties the caches when the set
// of fonts changes.
struct Engine {
    std::mutex lock;
    PangoFontMap* map = nullptr;
    PangoContext* context = nullptr;
    std::map<std::wstring, PangoFontDescription*> descriptions;
    std::map<std::wstring, FontMetrics> metrics;

    Engine()
    {
        map = pango_cairo_font_map_new();
        pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map), 96.0);
        context = pango_font_map_create_context(map);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
        // Metrics are rounded to whole pixels, which keeps measured and drawn advances in step.
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
        pango_cairo_context_set_font_options(context, options);
        cairo_font_options_destroy(options);
    }
};

Engine& TheEngine()
{
    // Never destroyed, so threads or static destructors still running at exit can go on using it.
    static Engine* engine = new Engine(); // lives for the whole process
    return *engine;
}

// Holds the fields that shape a description, such as "Arial|-16|700|0". Underline and strikeout
// are missing because MakeLayout adds them per layout; a further field used by MakeDescription
// must be added here, or different fonts would share an entry.
std::wstring Key(const LOGFONTW& f)
{
    std::wstring key(f.lfFaceName, wcsnlen(f.lfFaceName, 32));
    key += L"|" + std::to_wstring(f.lfHeight) + L"|" + std::to_wstring(f.lfWeight) + L"|" + std::to_wstring(f.lfItalic);
    return key;
}

std::string FamilyFor(const LOGFONTW& f)
{
    std::wstring face(f.lfFaceName, wcsnlen(f.lfFaceName, 32));
    if (face.empty() || face == L"MS Shell Dlg" || face == L"MS Shell Dlg 2" || face == L"MS Sans Serif" ||
        face == L"System")
        face = L"Tahoma";
    // Condensed faces fall back to a narrow family first, so text laid out for them still fits.
    const bool condensed = face == L"Franklin Gothic Medium" || face == L"Arial Narrow";
    // The families are tried in order. "Arial Narrow" gives "Arial Narrow,Liberation Sans
    // Narrow,Liberation Sans,DejaVu Sans,sans-serif".
    return win::ToUtf8(face) + (condensed ? ",Liberation Sans Narrow" : "") + ",Liberation Sans,DejaVu Sans,sans-serif";
}

PangoFontDescription* MakeDescription(const LOGFONTW& f, double emPixels)
{
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, FamilyFor(f).c_str());
    pango_font_description_set_weight(d, static_cast<PangoWeight>(f.lfWeight ? std::clamp<LONG>(f.lfWeight, 100, 1000) : 400));
    pango_font_description_set_style(d, f.lfItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    // An absolute size is in device units and not points, so the 96 dpi setting does not scale it
    // again.
    pango_font_description_set_absolute_size(d, emPixels * PANGO_SCALE);
    return d;
}

void RawMetrics(Engine& e, PangoFontDescription* d, double* ascent, double* descent)
{
    PangoFontMetrics* m = pango_context_get_metrics(e.context, d, nullptr);
    *ascent = pango_font_metrics_get_ascent(m) / static_cast<double>(PANGO_SCALE);
    *descent = pango_font_metrics_get_descent(m) / static_cast<double>(PANGO_SCALE);
    pango_font_metrics_unref(m);
}

// Lock held.
PangoFontDescription* Description(Engine& e, const LOGFONTW& f)
{
    // The cache owns the description: callers must not free it, nor keep it after releasing the
    // lock, since SetApplicationFonts frees the entries.
    std::wstring key = Key(f);
    auto it = e.descriptions.find(key);
    if (it != e.descriptions.end())
        return it->second;
    double em = f.lfHeight < 0 ? -f.lfHeight : (f.lfHeight == 0 ? 13 : f.lfHeight);
    PangoFontDescription* d = MakeDescription(f, em);
    // The first description serves as a trial at em = height. If height 16 measures 20 from ascent
    // to descent, the em becomes 16 * 16 / 20 = 12.8, which brings the cell to about 16.
    if (f.lfHeight > 0) {
        double a, de;
        RawMetrics(e, d, &a, &de);
        if (a + de > 0) {
            pango_font_description_free(d);
            d = MakeDescription(f, em * f.lfHeight / (a + de));
        }
    }
    e.descriptions[key] = d;
    return d;
}

// Needs the lock, as it goes through the description cache. The caller owns the layout and
// releases it with g_object_unref.
PangoLayout* MakeLayout(Engine& e, const LOGFONTW& f, std::wstring_view text)
{
    PangoLayout* layout = pango_layout_new(e.context);
    pango_layout_set_font_description(layout, Description(e, f));
    std::string utf8 = win::ToUtf8(text);
    pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
    // Keeps line break characters from starting a new line, so a run stays one line high.
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    PangoAttrList* attrs = pango_attr_list_new();
    if (f.lfUnderline)
        pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (f.lfStrikeOut)
        pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    return layout;
}

FontMetrics ComputeMetrics(Engine& e, const LOGFONTW& f)
{
    FontMetrics m;
    PangoFontDescription* d = Description(e, f);
    double a, de;
    RawMetrics(e, d, &a, &de);
    // Rounds up so that glyphs fit, but forgives tiny excesses: 12.004 gives 12, while 12.3 gives
    // 13.
    m.ascent = static_cast<int>(std::ceil(a - 0.01));
    m.descent = static_cast<int>(std::ceil(de - 0.01));
    m.height = m.ascent + m.descent;
    double em = pango_font_description_get_size(d) / static_cast<double>(PANGO_SCALE);
    // The part of the cell beyond the em size: height 19 with em 16 gives 3.
    m.internalLeading = std::max(0, m.height - static_cast<int>(std::lround(em)));
    PangoFontMetrics* pm = pango_context_get_metrics(e.context, d, nullptr);
    m.aveCharWidth = std::max(1, static_cast<int>(std::lround(pango_font_metrics_get_approximate_char_width(pm) /
                                                              static_cast<double>(PANGO_SCALE))));
    pango_font_metrics_unref(pm);
    // The width of a "W" stands in for the widest character, and is never reported below the
    // average width.
    PangoLayout* wide = MakeLayout(e, f, L"W");
    PangoRectangle logical;
    pango_layout_get_pixel_extents(wide, nullptr, &logical);
    g_object_unref(wide);
    m.maxCharWidth = std::max(logical.width, m.aveCharWidth);
    return m;
}

} // namespace

FontMetrics MetricsOf(const LOGFONTW& font)
{
    Engine& e = TheEngine();
    std::lock_guard guard(e.lock);
    std::wstring key = Key(font);
    auto it = e.metrics.find(key);
    if (it != e.metrics.end())
        return it->second;
    FontMetrics m = ComputeMetrics(e, font);
    e.metrics[key] = m;
    return m;
}

int RunWidth(const LOGFONTW& font, std::wstring_view text)
{
    if (text.empty())
        return 0;
    Engine& e = TheEngine();
    std::lock_guard guard(e.lock);
    PangoLayout* layout = MakeLayout(e, font, text);
    int width, height;
    pango_layout_get_size(layout, &width, &height);
    g_object_unref(layout);
    // Rounded once for the whole run, so fractions of single characters do not add up.
    return static_cast<int>(std::lround(width / static_cast<double>(PANGO_SCALE)));
}

// Lays out each prefix afresh, so kerning is included, but the work grows with the square of the
// length. RunWidth takes the lock each time, so it must not be held here.
std::vector<int> RunOffsets(const LOGFONTW& font, std::wstring_view text)
{
    std::vector<int> offsets;
    offsets.reserve(text.size());
    for (size_t i = 1; i <= text.size(); ++i)
        offsets.push_back(RunWidth(font, text.substr(0, i)));
    return offsets;
}

void DrawRun(cairo_t* cr, const LOGFONTW& font, std::wstring_view text, double x, double y, COLORREF color,
             double alpha)
{
    if (text.empty())
        return;
    // Fetched before the lock is taken, because MetricsOf locks the same mutex and would deadlock
    // below.
    FontMetrics m = MetricsOf(font);
    Engine& e = TheEngine();
    std::lock_guard guard(e.lock);
    PangoLayout* layout = MakeLayout(e, font, text);
    // Adapts the shared context to the target's matrix and options; the layout was made before
    // that and must be told to recompute.
    pango_cairo_update_context(cr, e.context);
    pango_layout_context_changed(layout);
    double baseline = pango_layout_get_baseline(layout) / static_cast<double>(PANGO_SCALE);
    cairo_set_source_rgba(cr, GetRValue(color) / 255.0, GetGValue(color) / 255.0, GetBValue(color) / 255.0, alpha);
    // Pango places a layout by its top, so the top is shifted to put the baseline at y + ascent
    // even if a fallback font sits differently. With y 10, ascent 15 and baseline 17 it goes to 8.
    cairo_move_to(cr, x, std::round(y + m.ascent - baseline));
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
}

std::wstring ResolvedFamily(const LOGFONTW& font)
{
    Engine& e = TheEngine();
    std::lock_guard guard(e.lock);
    PangoFont* f = pango_font_map_load_font(e.map, e.context, Description(e, font));
    if (!f)
        return std::wstring();
    // The new description is owned here, and the family string belongs to it, so the name is
    // converted before the free.
    PangoFontDescription* d = pango_font_describe(f);
    std::wstring family = win::FromUtf8(pango_font_description_get_family(d) ? pango_font_description_get_family(d) : "");
    pango_font_description_free(d);
    g_object_unref(f);
    return family;
}

bool SetApplicationFonts(const std::vector<std::string>& files)
{
    Engine& e = TheEngine();
    std::lock_guard guard(e.lock);
    // Clearing first makes the given files replace the earlier set instead of adding to it.
    FcConfigAppFontClear(nullptr);
    bool all = true;
    // A file that fails does not stop the rest from being added; it just turns the result false.
    for (const std::string& file : files)
        all &= FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(file.c_str())) == FcTrue;
    // Sizes and metrics were worked out with the old fonts and may no longer hold. The map stores
    // plain pointers, so they are freed before it is cleared.
    for (auto& [key, description] : e.descriptions)
        pango_font_description_free(description);
    e.descriptions.clear();
    e.metrics.clear();
    // The font map keeps its own results from fontconfig and would go on using the old fonts
    // without this notice.
    if (PANGO_IS_FC_FONT_MAP(e.map))
        pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(e.map));
    return all;
}

} // namespace gui
