// The text subtitle provider under the subpicture queue's contract: its segments walked by
// position, and each drawn into a real subpicture through the queue. The drawn glyphs are
// compared with the same text set directly by pango and cairo; where the text lands, its
// colour, alpha, outline and scaling are read from the subpicture's own pixels.
#include "subtitle_test_support.h"

#include "renderers/subtitle_provider.h"
#include "subpic_queue.h"
#include "subpic_test_support.h"

#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <memory>

namespace {

using presentertest::kSecond;
using presentertest::Make;
using presentertest::MemAllocator;

// For a document without a play resolution of its own, one script unit is one pixel at this size,
// so the tests can give font sizes and margins directly in pixels.
constexpr int kWidth = 384, kHeight = 288;
// Both the provider and the direct pango setting name this font, so the two have to resolve it to
// the same installed face.
constexpr const wchar_t* kFont = L"DejaVu Sans";

// A style of plain text: no outline, no shadow, the given size, colour and alignment.
std::unique_ptr<SubtitleStyle> PlainStyle(double size = 40, uint32_t bgr = 0xFFFFFF, uint8_t alpha = 0, int alignment = 2)
{
    // Without outline and shadow the drawn area holds nothing but glyph ink, which is what lets it
    // be compared with a direct setting. Index 0 is the fill; its colour is blue first, and alpha
    // 0 means opaque.
    auto style = std::make_unique<SubtitleStyle>();
    style->fontName = kFont;
    style->fontSize = size;
    style->weight = 400;
    style->outlineX = style->outlineY = 0;
    style->shadowX = style->shadowY = 0;
    style->colors[0] = bgr;
    style->alphas[0] = alpha;
    style->alignment = alignment;
    return style;
}

// Takes over the style and files it under Default, the name Add gives an entry without a style.
// The default span is 1 s to 2 s, so the tests look at 1.5 s to see the text.
std::shared_ptr<CTextSubtitles> Document(const std::wstring& text, std::unique_ptr<SubtitleStyle> style,
                                         int32_t start = 1000, int32_t end = 2000)
{
    auto document = std::make_shared<CTextSubtitles>();
    document->AddStyle(L"Default", std::move(style));
    document->Add(text, true, start, end);
    return document;
}

// A subpicture's pixels as the queue left them.
struct Picture {
    std::vector<uint32_t> pixels; // A8R8G8B8, alpha inverted
    int width = 0, height = 0;
    RECT dirty{};
    // Row by row without a bounds check; callers keep x and y inside width and height.
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    // Undoes the inverted alpha: 0xFF000000 has opacity 0 and 0x00FFFFFF is fully opaque white.
    uint8_t Opacity(int x, int y) const { return static_cast<uint8_t>(255 - (At(x, y) >> 24)); }
};

// Draws the provider's image of `rt` through a queue without a thread into a memory
// subpicture of kWidth x kHeight; false when the queue finds no image.
bool DrawThroughQueue(const std::shared_ptr<CTextSubtitles>& document, REFERENCE_TIME rt, Picture& out,
                      SIZE size = {kWidth, kHeight})
{
    auto allocator = Make<MemAllocator>(size);
    // Starts as a failure, so the check below passes just when the constructor reports success.
    HRESULT hr = E_FAIL;
    auto queue = Make<renderers::CSubPicQueueNoThread>(allocator.Get(), &hr);
    EXPECT_EQ(hr, S_OK);
    auto provider = Make<CTextSubtitleProvider>(document);
    queue->AttachProvider(provider.Get());
    ISubPic* pic = nullptr;
    // With no worker thread, the drawing happens within this call. On false the output picture is
    // left untouched.
    if (!queue->FindSubPicture(rt, &pic))
        return false;
    SIZE max{};
    pic->GetMaxSize(&max);
    out.width = max.cx;
    out.height = max.cy;
    // The rows are taken as packed without padding, so the width doubles as the stride. The pixels
    // must be copied before the release, which gives up the reference FindSubPicture handed out.
    const auto* pixels = static_cast<const uint32_t*>(pic->GetSurfaceObject());
    out.pixels.assign(pixels, pixels + static_cast<size_t>(max.cx) * max.cy);
    pic->GetDirtyRect(&out.dirty);
    pic->Release();
    return true;
}

// The opacity of the text set directly: `markup` by pango at `pixels` px in a 72 dpi map,
// white on transparent, cropped to its ink.
struct Mask {
    // The alpha holds width times height values, row by row; text that leaves no ink gives an
    // empty mask of size 0.
    int width = 0, height = 0;
    std::vector<uint8_t> alpha;
};

// Markup sizes are in 1024ths of a point, and at 72 dpi a point is a pixel, so font_size 40960
// means 40 px. A different map resolution would scale the reference glyphs away from the drawn
// ones.
Mask DirectMask(const std::string& markup)
{
    PangoFontMap* map = pango_cairo_font_map_new();
    pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map), 72.0);
    PangoContext* context = pango_font_map_create_context(map);
    cairo_font_options_t* options = cairo_font_options_create();
    // Grey antialiasing gives a single coverage value per pixel; subpixel rendering would vary by
    // channel and could not be compared as one alpha.
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_markup(layout, markup.c_str(), -1);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    // Starting away from the corner leaves room for ink that reaches outside the layout's origin.
    // The position itself doesn't matter after the crop.
    cairo_move_to(cr, 20, 20);
    pango_cairo_show_layout(cr, layout);
    // Cairo asks for a flush before the pixels are read directly, as pending drawing might
    // otherwise be missing.
    cairo_surface_flush(surface);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // The stride counts bytes, so the row is found before the cast to pixels. Alpha is the top
    // byte of a native 32-bit value and isn't inverted here, unlike in a subpicture.
    auto alphaAt = [&](int x, int y) { return static_cast<uint8_t>(reinterpret_cast<const uint32_t*>(data + y * stride)[x] >> 24); };
    // The box starts inside out, so the first inked pixel sets all four sides. If none is found, l
    // stays above r and the mask is returned empty.
    int l = kWidth, t = kHeight, r = 0, b = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (alphaAt(x, y))
                l = std::min(l, x), r = std::max(r, x + 1), t = std::min(t, y), b = std::max(b, y + 1);
    Mask m;
    if (l < r) {
        m.width = r - l;
        m.height = b - t;
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x)
                m.alpha.push_back(alphaAt(x, y));
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    g_object_unref(layout);
    g_object_unref(context);
    g_object_unref(map);
    return m;
}

// The subpicture's opacity over its drawn area.
Mask MaskOf(const Picture& p)
{
    // The drawn area is taken as reported and not cropped to its ink. A comparison of sizes with
    // DirectMask therefore also checks that the provider reports a tight rectangle.
    Mask m;
    m.width = p.dirty.right - p.dirty.left;
    m.height = p.dirty.bottom - p.dirty.top;
    for (int y = p.dirty.top; y < p.dirty.bottom; ++y)
        for (int x = p.dirty.left; x < p.dirty.right; ++x)
            m.alpha.push_back(p.Opacity(x, y));
    return m;
}

// Everything outside the drawn area is untouched (transparent black).
void ExpectClearOutsideTheDrawnArea(const Picture& p)
{
    // Counted and checked once, so a stray fill gives one failure with its extent instead of
    // thousands.
    size_t touched = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const bool inside = x >= p.dirty.left && x < p.dirty.right && y >= p.dirty.top && y < p.dirty.bottom;
            touched += !inside && p.At(x, y) != 0xFF000000u;
        }
    EXPECT_EQ(touched, 0u);
}

TEST(SubtitleProvider, WalksTheSegmentsInTimeOrder)
{
    auto document = std::make_shared<CTextSubtitles>();
    document->Add(L"One", true, 1000, 2000);
    document->Add(L"Two", true, 1500, 3000);
    auto provider = Make<CTextSubtitleProvider>(document);
    ASSERT_EQ(document->segments.size(), 3u); // [1000,1500) [1500,2000) [2000,3000)
    // A position is the segment's index plus one, leaving 0 to mean none. An instant gets the
    // first segment that ends after it, so times before the text, even negative ones, give 1.
    struct Case {
        REFERENCE_TIME rt;
        uintptr_t position;
    };
    // Ends are exclusive: one tick before 1.5 s is still position 1 and 1.5 s itself is 2. At 3 s
    // nothing is left, hence 0.
    for (const Case& c : {Case{0, 1}, Case{kSecond, 1}, Case{kSecond * 3 / 2 - 1, 1}, Case{kSecond * 3 / 2, 2},
                          Case{kSecond * 5 / 2, 3}, Case{3 * kSecond - 1, 3}, Case{3 * kSecond, 0}, Case{-kSecond, 1}}) {
        SCOPED_TRACE(c.rt);
        EXPECT_EQ(provider->GetStartPosition(c.rt, 25), c.position);
    }
    // The walk a queue makes: ask for a start position, then follow GetNext until it returns 0.
    uintptr_t position = provider->GetStartPosition(0, 25);
    std::vector<std::pair<REFERENCE_TIME, REFERENCE_TIME>> spans;
    for (; position; position = provider->GetNext(position)) {
        spans.emplace_back(provider->GetStart(position, 25), provider->GetStop(position, 25));
        EXPECT_FALSE(provider->IsAnimated(position));
    }
    const std::vector<std::pair<REFERENCE_TIME, REFERENCE_TIME>> want{
        {kSecond, kSecond * 3 / 2}, {kSecond * 3 / 2, 2 * kSecond}, {2 * kSecond, 3 * kSecond}};
    EXPECT_EQ(spans, want);
    // Position 0 and one past the table have no segment, and their times read as 0.
    EXPECT_EQ(provider->GetStart(0, 25), 0);
    EXPECT_EQ(provider->GetStop(9, 25), 0);
    SIZE max{}, virtualSize{};
    POINT topLeft{};
    EXPECT_EQ(provider->GetTextureSize(1, max, virtualSize, topLeft), E_NOTIMPL);
    EXPECT_EQ(provider->Lock(), S_OK);
    EXPECT_EQ(provider->Unlock(), S_OK);

    // Frame numbers (MicroDVD) become time by the queue's frame rate.
    auto frames = std::make_shared<CTextSubtitles>();
    // The entry's 25 and 50 are frame numbers because of the second constructor argument. At 25
    // frames a second they are 1 s and 2 s; at 50 the end falls at 1 s.
    frames->Add(L"Frames", true, 25, 50);
    auto byFrame = Make<CTextSubtitleProvider>(frames, 1);
    EXPECT_EQ(byFrame->GetStartPosition(kSecond * 3 / 2, 25), 1u);
    EXPECT_EQ(byFrame->GetStart(1, 25), kSecond);
    EXPECT_EQ(byFrame->GetStop(1, 25), 2 * kSecond);
    EXPECT_EQ(byFrame->GetStop(1, 50), kSecond);
    EXPECT_EQ(byFrame->GetStart(1, 0), 0); // no rate: no time

    // A document without entries has to end the walk at once, both at the start and on a step from
    // a position that doesn't exist.
    auto empty = Make<CTextSubtitleProvider>(std::make_shared<CTextSubtitles>());
    EXPECT_EQ(empty->GetStartPosition(0, 25), 0u);
    EXPECT_EQ(empty->GetNext(1), 0u);
}

TEST(SubtitleProvider, DrawsTheTextOfTheInstantAsPangoSetsIt)
{
    const auto document = Document(L"Hello", PlainStyle());
    Picture p;
    ASSERT_TRUE(DrawThroughQueue(document, kSecond * 3 / 2, p));
    // An empty drawn area would let the pixel loops below pass without looking at anything.
    ASSERT_LT(p.dirty.left, p.dirty.right);
    ExpectClearOutsideTheDrawnArea(p);
    // The glyphs, pixel for pixel: DejaVu Sans at 40 px on a 288-line script shown at 288 lines.
    const Mask direct = DirectMask("<span font_family=\"DejaVu Sans\" font_size=\"40960\" font_weight=\"400\">Hello</span>");
    const Mask drawn = MaskOf(p);
    // Guards against two blank masks agreeing, for instance when the font yields no glyphs.
    ASSERT_GT(direct.width, 40);
    ASSERT_EQ(drawn.width, direct.width);
    ASSERT_EQ(drawn.height, direct.height);
    // One step of difference is allowed for rounding on the way through premultiplied and inverted
    // alpha.
    int worst = 0;
    for (size_t i = 0; i < drawn.alpha.size(); ++i)
        worst = std::max(worst, std::abs(int(drawn.alpha[i]) - int(direct.alpha[i])));
    EXPECT_LE(worst, 1);
    // White, premultiplied: each channel equals the opacity.
    int colourOff = 0;
    // An edge pixel of opacity 128 should hold about 128 in each channel; a full 255 there would
    // mean that the colour wasn't premultiplied.
    for (int y = p.dirty.top; y < p.dirty.bottom; ++y)
        for (int x = p.dirty.left; x < p.dirty.right; ++x) {
            const uint32_t v = p.At(x, y);
            const int opacity = p.Opacity(x, y);
            for (int c = 0; c < 3; ++c)
                colourOff = std::max(colourOff, std::abs(int((v >> (8 * c)) & 0xFF) - opacity));
        }
    EXPECT_LE(colourOff, 1);
    // Bottom centre, above the 20-line margin.
    EXPECT_NEAR((p.dirty.left + p.dirty.right) / 2.0, kWidth / 2.0, 2.0);
    EXPECT_LE(p.dirty.bottom, kHeight - 20);
    // Hello has no letter below the baseline, so its ink stops above the line's bottom edge at
    // 268, by up to the 14 pixels granted here.
    EXPECT_GE(p.dirty.bottom, kHeight - 20 - 14); // the line's descent at most
    // Between segments and after the last, nothing.
    Picture none;
    // Half a second is before the entry and 2 s is its exclusive end, so neither finds an image.
    EXPECT_FALSE(DrawThroughQueue(document, kSecond / 2, none));
    EXPECT_FALSE(DrawThroughQueue(document, 2 * kSecond, none));
}

TEST(SubtitleProvider, AlignmentsPlaceTheTextByTheirMargins)
{
    struct Case {
        int alignment;
        const char* where;
    };
    for (const Case& c : {Case{1, "bottom left"}, Case{3, "bottom right"}, Case{5, "middle centre"},
                          Case{7, "top left"}, Case{8, "top centre"}, Case{9, "top right"}}) {
        SCOPED_TRACE(c.where);
        Picture p;
        ASSERT_TRUE(DrawThroughQueue(Document(L"Mm", PlainStyle(30, 0xFFFFFF, 0, c.alignment)), kSecond * 3 / 2, p));
        // Alignments follow the numeric pad: 9 gives column 2 and row 2, top right, while 5 gives
        // column 1 and row 1, the middle.
        const int column = (c.alignment - 1) % 3, row = (c.alignment - 1) / 3;
        if (column == 0) {
            EXPECT_GE(p.dirty.left, 20);
            // The margin bounds the line and not its ink, so a few pixels of blank space beside
            // the first glyph are accepted.
            EXPECT_LE(p.dirty.left, 20 + 6);
        } else if (column == 2) {
            EXPECT_LE(p.dirty.right, kWidth - 20);
            EXPECT_GE(p.dirty.right, kWidth - 20 - 6);
        } else {
            EXPECT_NEAR((p.dirty.left + p.dirty.right) / 2.0, kWidth / 2.0, 2.0);
        }
        if (row == 2) {
            EXPECT_GE(p.dirty.top, 20);
            EXPECT_LE(p.dirty.top, 20 + 12);
        } else if (row == 1) {
            // The line box is centred, including room above and below the letters, so the ink
            // itself may sit somewhat off the middle.
            EXPECT_NEAR((p.dirty.top + p.dirty.bottom) / 2.0, kHeight / 2.0, 8.0);
        } else {
            EXPECT_LE(p.dirty.bottom, kHeight - 20);
            EXPECT_GE(p.dirty.bottom, kHeight - 20 - 12);
        }
    }
    // An \an override wins over the style; two lines of one alignment do not overlap.
    Picture top;
    // The style asks for alignment 2, at the bottom, so text near the top can come from the
    // override alone.
    ASSERT_TRUE(DrawThroughQueue(Document(L"{\\an8}Mm", PlainStyle(30)), kSecond * 3 / 2, top));
    EXPECT_LE(top.dirty.top, 20 + 12);
    auto two = Document(L"Upper", PlainStyle(30));
    two->Add(L"Lower", true, 1000, 2000);
    Picture stacked, single;
    ASSERT_TRUE(DrawThroughQueue(two, kSecond * 3 / 2, stacked));
    ASSERT_TRUE(DrawThroughQueue(Document(L"Upper", PlainStyle(30)), kSecond * 3 / 2, single));
    // Two lines drawn over each other would be about one line high. The 4 pixels of slack allow
    // for the two words having different letters.
    EXPECT_GT(stacked.dirty.bottom - stacked.dirty.top, 2 * (single.dirty.bottom - single.dirty.top) - 4);
}

TEST(SubtitleProvider, ColoursAlphaOutlineAndOverridesReachThePixels)
{
    // Half-transparent red (0x0000FF in BGR, alpha 0x80): the cores are 127 opaque, red only.
    Picture red;
    ASSERT_TRUE(DrawThroughQueue(Document(L"Hello", PlainStyle(40, 0x0000FF, 0x80)), kSecond * 3 / 2, red));
    int maxOpacity = 0;
    uint32_t core = 0;
    // Edges are thinned by antialiasing, so the most opaque pixel is taken as a glyph core: alpha
    // 0x80 leaves 255 - 128 = 127.
    for (int y = red.dirty.top; y < red.dirty.bottom; ++y)
        for (int x = red.dirty.left; x < red.dirty.right; ++x)
            if (red.Opacity(x, y) > maxOpacity)
                maxOpacity = red.Opacity(x, y), core = red.At(x, y);
    EXPECT_NEAR(maxOpacity, 127, 1);
    // Blue first in the style, red first in the pixel: 0x0000FF has to arrive in bits 16 to 23,
    // premultiplied to 127, with green and blue at zero.
    EXPECT_NEAR(int((core >> 16) & 0xFF), 127, 1);
    EXPECT_EQ(core & 0xFFFF, 0u);

    // A green override colours its span only; the rest stays the style's white.
    Picture mixed;
    ASSERT_TRUE(DrawThroughQueue(Document(L"{\\c&H00FF00&}Go{\\r} on", PlainStyle()), kSecond * 3 / 2, mixed));
    int green = 0, white = 0;
    for (int y = mixed.dirty.top; y < mixed.dirty.bottom; ++y)
        for (int x = mixed.dirty.left; x < mixed.dirty.right; ++x) {
            const uint32_t v = mixed.At(x, y);
            // Just fully opaque pixels are counted, since edges hold darker premultiplied shades.
            // With inverted alpha, opaque green is 0x0000FF00 and opaque white 0x00FFFFFF.
            if (mixed.Opacity(x, y) == 255) {
                green += v == 0x0000FF00u;
                white += v == 0x00FFFFFFu;
            }
        }
    EXPECT_GT(green, 20);
    EXPECT_GT(white, 20);

    // Italic: the glyphs of a direct italic setting.
    Picture italic;
    ASSERT_TRUE(DrawThroughQueue(Document(L"{\\i1}Hello", PlainStyle()), kSecond * 3 / 2, italic));
    const Mask direct = DirectMask(
        "<span font_family=\"DejaVu Sans\" font_size=\"40960\" font_weight=\"400\" font_style=\"italic\">Hello</span>");
    const Mask drawn = MaskOf(italic);
    ASSERT_GT(direct.width, 40);
    ASSERT_EQ(drawn.width, direct.width);
    ASSERT_EQ(drawn.height, direct.height);
    // The sizes were asserted equal above, so the second range is long enough for this form of
    // equal.
    EXPECT_TRUE(std::equal(drawn.alpha.begin(), drawn.alpha.end(), direct.alpha.begin(),
                           [](uint8_t a, uint8_t b) { return std::abs(int(a) - int(b)) <= 1; }));

    // A 3-pixel black outline: opaque black around the glyphs, the area 3 pixels wider each way.
    Picture plain, outlined;
    ASSERT_TRUE(DrawThroughQueue(Document(L"Hello", PlainStyle()), kSecond * 3 / 2, plain));
    auto style = PlainStyle();
    style->outlineX = style->outlineY = 3;
    ASSERT_TRUE(DrawThroughQueue(Document(L"Hello", std::move(style)), kSecond * 3 / 2, outlined));
    // Three pixels on the left and three on the right make the area 6 wider.
    EXPECT_NEAR(outlined.dirty.right - outlined.dirty.left, plain.dirty.right - plain.dirty.left + 6, 1);
    // Opaque black is 0 and untouched background is 0xFF000000, so the count can't pick up empty
    // pixels.
    int black = 0;
    for (int y = outlined.dirty.top; y < outlined.dirty.bottom; ++y)
        for (int x = outlined.dirty.left; x < outlined.dirty.right; ++x)
            black += outlined.At(x, y) == 0x00000000u; // opaque, colour 0
    EXPECT_GT(black, 100);
}

TEST(SubtitleProvider, AScriptsPlayResolutionScalesOntoTheVideo)
{
    // 20 px text of a 640 x 480 script shown on a 320 x 240 subpicture: glyphs of 10 px.
    constexpr char kScript[] = "[Script Info]\nScriptType: v4.00+\nPlayResX: 640\nPlayResY: 480\n\n[V4+ Styles]\n"
                               "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
                               "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, "
                               "BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
                               "Style: Default,DejaVu Sans,40,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,"
                               "100,100,0,0,1,0,0,8,10,10,40,1\n\n[Events]\n"
                               "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
                               "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Hello\n";
    // The document goes through the real reader, so the play resolution reaches the provider the
    // way it does for a file.
    subtitle_tests::ReadResult read = subtitle_tests::ReadWith(ReadSsa, kScript);
    ASSERT_TRUE(read.result);
    auto document = std::make_shared<CTextSubtitles>(std::move(read.document));
    Picture big, small;
    ASSERT_TRUE(DrawThroughQueue(document, kSecond * 3 / 2, big, SIZE{640, 480}));
    ASSERT_TRUE(DrawThroughQueue(document, kSecond * 3 / 2, small, SIZE{320, 240}));
    // The style's 40 units on a 480-line script become 40 * 240 / 480 = 20 px, hence font_size
    // 20480.
    const Mask direct = DirectMask("<span font_family=\"DejaVu Sans\" font_size=\"20480\" font_weight=\"400\">Hello</span>");
    const Mask drawn = MaskOf(small);
    ASSERT_GT(direct.width, 20);
    EXPECT_EQ(drawn.width, direct.width);
    EXPECT_EQ(drawn.height, direct.height);
    // At 640 x 480 the script is shown unscaled, so half its ink height should match the small
    // picture, apart from rounding to whole pixels.
    EXPECT_NEAR((big.dirty.bottom - big.dirty.top) / 2.0, small.dirty.bottom - small.dirty.top, 1.5);
    // Top alignment with the script's 40-line margin, halved.
    EXPECT_GE(small.dirty.top, 20);
    EXPECT_LE(small.dirty.top, 20 + 6);
}

TEST(SubtitleProvider, RendersSixteenBitSurfacesAndRefusesOthers)
{
    const auto document = Document(L"Hello", PlainStyle());
    auto provider = Make<CTextSubtitleProvider>(document);
    // Both buffers start as transparent black in their own format. Render fills just the text's
    // area, and the comparison below runs over the whole surface, so the untouched parts have to
    // correspond as well.
    std::vector<uint32_t> wide(kWidth * kHeight, 0xFF000000u);
    std::vector<uint16_t> narrow(kWidth * kHeight, 0xF000);
    SubPicSurfaceDesc d32;
    d32.width = kWidth;
    d32.height = kHeight;
    d32.bitsPerPixel = 32;
    // Pitches are in bytes, so the 16-bit copy of the description needs its own.
    d32.rowPitch = kWidth * 4;
    d32.pixels = reinterpret_cast<BYTE*>(wide.data());
    SubPicSurfaceDesc d16 = d32;
    d16.bitsPerPixel = 16;
    d16.rowPitch = kWidth * 2;
    d16.pixels = reinterpret_cast<BYTE*>(narrow.data());
    RECT box32{}, box16{};
    ASSERT_EQ(provider->Render(d32, kSecond * 3 / 2, 25, box32), S_OK);
    ASSERT_EQ(provider->Render(d16, kSecond * 3 / 2, 25, box16), S_OK);
    EXPECT_TRUE(EqualRect(&box32, &box16));
    int off = 0;
    // The 16-bit pixel keeps the top four bits of each channel, cut and not rounded: 0xFF000000
    // becomes 0xF000 and opaque white 0x00FFFFFF becomes 0x0FFF.
    for (size_t i = 0; i < wide.size(); ++i) {
        const uint32_t w = wide[i];
        const uint16_t want = static_cast<uint16_t>((w >> 28) << 12 | ((w >> 20) & 0xF) << 8 | ((w >> 12) & 0xF) << 4 |
                                                    ((w >> 4) & 0xF));
        off += narrow[i] != want;
    }
    EXPECT_EQ(off, 0);
    // Nothing at an instant without text.
    RECT box{1, 2, 3, 4};
    EXPECT_EQ(provider->Render(d32, 5 * kSecond, 25, box), S_FALSE);
    EXPECT_TRUE(IsRectEmpty(&box));
    // Each refusal starts again from the good description and breaks one thing: the depth, the
    // pixel pointer, or a pitch too short for a row of 32-bit pixels.
    SubPicSurfaceDesc bad = d32;
    bad.bitsPerPixel = 24;
    EXPECT_EQ(provider->Render(bad, kSecond * 3 / 2, 25, box), E_INVALIDARG);
    bad = d32;
    bad.pixels = nullptr;
    EXPECT_EQ(provider->Render(bad, kSecond * 3 / 2, 25, box), E_INVALIDARG);
    bad = d32;
    bad.rowPitch = kWidth;
    EXPECT_EQ(provider->Render(bad, kSecond * 3 / 2, 25, box), E_INVALIDARG);
}

// The queue's worker renders ahead under the provider's lock: one image a segment, each
// with the segment's span, the same pixels as drawn on demand.
TEST(SubtitleProvider, TheRenderAheadQueueKeepsOneImageASegment)
{
    // The texts leave a gap from 2 s to 2.5 s. It has no segment, so two images are expected and
    // not three.
    auto document = Document(L"First", PlainStyle());
    document->Add(L"Second", true, 2500, 3000);
    auto allocator = Make<MemAllocator>(SIZE{kWidth, kHeight});
    HRESULT hr = E_FAIL;
    auto queue = Make<renderers::CSubPicQueue>(4, false, allocator.Get(), &hr);
    ASSERT_EQ(hr, S_OK);
    auto provider = Make<CTextSubtitleProvider>(document);
    // Rate and playback time are set before the provider is attached, so the worker already has
    // both when there is something to render.
    queue->SetFrameRate(25);
    queue->SetPlaybackTime(0);
    queue->AttachProvider(provider.Get());
    // The worker fills the queue on its own thread, so the count means something only after it has
    // gone idle.
    ASSERT_TRUE(queue->WaitUntilIdle(20000));
    int count = 0;
    queue->GetQueueState(&count, nullptr, nullptr, nullptr);
    ASSERT_EQ(count, 2);
    REFERENCE_TIME start = 0, stop = 0;
    // Index 1 is the second image, and its span is exactly that of the text Second, 2.5 s to 3 s.
    ASSERT_EQ(queue->GetEntryTimes(1, &start, &stop), S_OK);
    EXPECT_EQ(start, kSecond * 5 / 2);
    EXPECT_EQ(stop, 3 * kSecond);
    ISubPic* pic = nullptr;
    ASSERT_TRUE(queue->FindSubPicture(kSecond * 3 / 2, &pic));
    RECT dirty{};
    pic->GetDirtyRect(&dirty);
    SIZE max{};
    pic->GetMaxSize(&max);
    const auto* pixels = static_cast<const uint32_t*>(pic->GetSurfaceObject());
    Picture ahead;
    // Copied out while the reference is held, as in DrawThroughQueue, because the surface belongs
    // to the subpicture.
    ahead.width = max.cx;
    ahead.height = max.cy;
    ahead.dirty = dirty;
    ahead.pixels.assign(pixels, pixels + static_cast<size_t>(max.cx) * max.cy);
    pic->Release();
    Picture onDemand;
    // The reference document holds First alone, so equal pixels also show that the later text
    // leaves no trace in the first image.
    ASSERT_TRUE(DrawThroughQueue(Document(L"First", PlainStyle()), kSecond * 3 / 2, onDemand));
    EXPECT_TRUE(EqualRect(&ahead.dirty, &onDemand.dirty));
    EXPECT_TRUE(ahead.pixels == onDemand.pixels);
}

} // namespace
