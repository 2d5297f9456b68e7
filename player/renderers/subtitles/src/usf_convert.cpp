// USF records into the subtitle document: styles with their numbers, texts with the
// position and wrapping that differ from their style as override tags.
#include "renderers/subtitles.h"

#include "api/mpeg_strip.h"
#include "text_helpers.h"
#include "win/path.h"

#include <algorithm>
#include <cwchar>

using namespace subtitles;

namespace {

// Turns USF records into a text subtitle document, and parses the USF time and colour notations,
// which the XML loader uses as well. ReadUsf looks for the root element's name in the lines, has
// the file loaded into CUSFSubtitles, then calls ConvertToTextSubtitles. That call converts the
// styles before the texts, because the Default style may set the document's wrapping and each
// text's wrapping is compared with it. Values that a text sets itself become margins of its entry
// or override tags in front of its words.
bool IsTimeSeparator(wchar_t c)
{
    return c == L':' || c == L'.' || c == L',';
}

// Accepts leading spaces and one sign before the first digit, so " -5x" passes and "x5" does not.
// UsfTimeToMs relies on it to reject pieces that hold no number.
bool StartsWithNumber(std::wstring_view piece)
{
    size_t i = 0;
    while (i < piece.size() && IsSpace(piece[i]))
        ++i;
    if (i < piece.size() && (piece[i] == L'+' || piece[i] == L'-'))
        ++i;
    return i < piece.size() && IsDigit(piece[i]);
}

// Milliseconds of a fraction of a second: its first three digits, padded with zeros.
int32_t FractionMs(std::wstring_view piece)
{
    // Digits past the third are skipped, not rounded: "5" gives 500 and "1234" gives 123.
    std::wstring digits;
    for (wchar_t c : piece) {
        if (IsDigit(c) && digits.size() < 3)
            digits.push_back(c);
        else if (!IsDigit(c) && !digits.empty())
            break;
    }
    digits.resize(3, L'0');
    return DecimalValue(digits);
}

} // namespace

// Takes one to four pieces, read from the right as milliseconds or fraction, seconds, minutes and
// hours. "1:02:03.5" gives 500 + 3 * 1000 + 2 * 60000 + 3600000 = 3723500. The result -1 means the
// text is no time, and callers test for a negative value.
int32_t UsfTimeToMs(std::wstring_view text)
{
    std::vector<std::wstring_view> pieces;
    wchar_t beforeLast = 0, separator = 0;
    size_t begin = 0;
    // The loop runs one step past the end, so the last piece is stored without needing a separator
    // after it.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !IsTimeSeparator(text[i]))
            continue;
        if (i > begin) {
            pieces.push_back(text.substr(begin, i - begin));
            // Set only when a piece is stored, so it ends up as the separator in front of the last
            // piece. A trailing separator, as in "1.5:", does not change it, and empty pieces are
            // dropped.
            beforeLast = separator;
        }
        if (i < text.size())
            separator = text[i];
        begin = i + 1;
    }
    if (pieces.empty() || pieces.size() >= 5)
        return -1;
    for (std::wstring_view piece : pieces)
        if (!StartsWithNumber(piece))
            return -1;
    // The last piece counts milliseconds, or after '.' or ',' a fraction of a second.
    const bool fraction = pieces.size() > 1 && (beforeLast == L'.' || beforeLast == L',');
    static const int64_t kWeights[4] = {1, 1000, 60000, 3600000};
    int64_t total = fraction ? FractionMs(pieces.back()) : DecimalValue(pieces.back());
    for (size_t k = 1; k < pieces.size(); ++k)
        total += kWeights[k] * DecimalValue(pieces[pieces.size() - 1 - k]);
    return Saturate32(total);
}

// Swaps the lowest byte with the third and keeps the second and the top one: "#FF8000" is read as
// 0xFF8000 and returned as 0x0080FF. The top byte survives because ConvertStyle uses it as
// transparency. Empty text and unknown colour names give 0.
uint32_t UsfColorToBgr(std::wstring_view text)
{
    if (text.empty())
        return 0;
    uint32_t c = 0;
    if (text[0] == L'#') {
        std::vector<ScanField> f;
        const std::wstring_view hex = After(text, text.find_first_not_of(L'#'));
        if (Scan(hex, L"%x", f) == 1)
            c = static_cast<uint32_t>(std::min<int64_t>(f[0].number, 0x7FFFFFFF));
    } else {
        const auto& names = ColourNameMap();
        auto found = names.find(std::wstring(text));
        c = found == names.end() ? 0 : found->second;
    }
    return (c & 0xFF00FF00u) | ((c & 0xFF) << 16) | ((c >> 16) & 0xFF);
}

namespace {

// A '%' anywhere makes the number a share of size: "10%" of 640 is 64, while "25" stays 25 pixels.
// The product is formed in 64 bits so that a large percentage cannot overflow before the division.
int32_t MarginToPixels(const std::wstring& text, int32_t size)
{
    const int32_t value = DecimalValue(text);
    return text.find(L'%') == std::wstring::npos ? value : Saturate32(int64_t(size) * value / 100);
}

// The order of the names is the numbering: "TopCenter" has index 7 and returns 8. Empty or unknown
// text returns 2, bottom centre.
int32_t AlignmentToNumpad(const std::wstring& text)
{
    static const wchar_t* const kNames[9] = {L"BottomLeft", L"BottomCenter", L"BottomRight",
                                             L"MiddleLeft", L"MiddleCenter", L"MiddleRight",
                                             L"TopLeft",    L"TopCenter",    L"TopRight"};
    for (int i = 0; i < 9; ++i)
        if (win::EqualsNoCase(text, kNames[i]))
            return i + 1;
    return 2;
}

// The numbers are those of the \q tag: 2 breaks at explicit line breaks only, 1 wraps at the end
// of the line. Empty text also gives 1, so callers check for it first.
int32_t WrapOf(const std::wstring& wrap)
{
    return win::EqualsNoCase(wrap, L"no") ? 2 : 1;
}

// A known name overrides whatever number was read from the text, and a result of 0 becomes the
// normal weight 400.
int32_t WeightOf(const std::wstring& weight)
{
    static const std::pair<const wchar_t*, int32_t> kNames[] = {
        {L"normal", 400}, {L"bold", 700}, {L"lighter", 300}, {L"bolder", 600}};
    int32_t value = DecimalValue(weight);
    for (const auto& [name, named] : kNames)
        if (win::EqualsNoCase(weight, name))
            value = named;
    return value == 0 ? 400 : value;
}

// The format must take exactly one int. The tags used here stay far below 48 characters even with
// an 11-character number.
std::wstring Tag(const wchar_t* format, int32_t value)
{
    wchar_t buffer[48];
    std::swprintf(buffer, 48, format, value);
    return buffer;
}

// An empty string mostly means "not given" and leaves the value SubtitleStyle was built with.
// Alignment, colours and transparency are set regardless, from what their parsers return for empty
// text.
std::unique_ptr<SubtitleStyle> ConvertStyle(const UsfStyle& usf)
{
    auto style = std::make_unique<SubtitleStyle>();
    const UsfFontStyle& f = usf.fontStyle;
    const UsfPosition& p = usf.position;
    // One value serves both sides. The bases 640 and 480 must match the playResX and playResY that
    // ConvertToTextSubtitles sets, or percentages would come out in another scale.
    if (!p.horizontalMargin.empty())
        style->marginLeft = style->marginRight = MarginToPixels(p.horizontalMargin, 640);
    if (!p.verticalMargin.empty())
        style->marginTop = style->marginBottom = MarginToPixels(p.verticalMargin, 480);
    style->alignment = AlignmentToNumpad(p.alignment);
    if (!p.relativeTo.empty())
        style->relativeTo = win::EqualsNoCase(p.relativeTo, L"video") ? 1 : 0;
    style->borderStyle = 0;
    if (!f.outlineLevel.empty())
        style->outlineX = style->outlineY = DecimalValue(f.outlineLevel);
    if (!f.shadowLevel.empty())
        style->shadowX = style->shadowY = DecimalValue(f.shadowLevel);
    // A percentage: the low byte is taken first and then capped at 100, so 300 becomes 44 and 200
    // becomes 100.
    const uint32_t alpha = std::min<uint32_t>(static_cast<uint32_t>(DecimalValue(f.alpha)) & 0xFF, 100);
    for (int i = 0; i < 4; ++i) {
        const uint32_t c = UsfColorToBgr(f.colors[i]);
        style->colors[i] = c & 0xFFFFFF;
        // The style's percentage takes its share of what the colour's own top byte leaves open.
        // With a top byte of 64 and alpha 50 this is 64 + 191 * 50 / 100 = 159; at 100 percent it
        // is 255, so the byte cannot overflow.
        style->alphas[i] = static_cast<uint8_t>((c >> 24) + (255 - (c >> 24)) * alpha / 100);
    }
    if (!f.face.empty())
        style->fontName = f.face;
    if (!f.size.empty())
        style->fontSize = DecimalValue(f.size);
    if (!f.weight.empty())
        style->weight = WeightOf(f.weight);
    if (!f.italic.empty())
        style->italic = win::EqualsNoCase(f.italic, L"yes");
    if (!f.underline.empty())
        style->underline = win::EqualsNoCase(f.underline, L"yes");
    // The order z, x, y is the one ReadPositionAttributes fills rotate in; kRotations below
    // follows it too.
    double* angles[3] = {&style->angleZ, &style->angleX, &style->angleY};
    for (int i = 0; i < 3; ++i)
        if (!p.rotate[i].empty())
            *angles[i] = DecimalValue(p.rotate[i]);
    style->charset = 1;
    return style;
}

} // namespace

bool CUSFSubtitles::ConvertToTextSubtitles(CTextSubtitles& document) const
{
    document.name = metadata.languageText;
    document.encoding = 1;
    document.playResX = 640;
    document.playResY = 480;
    document.scaledBorderAndShadow = true;
    document.wrapStyle = 1;

    for (const auto& style : styles) {
        if (win::EqualsNoCase(style->name, L"Default") && !style->fontStyle.wrap.empty())
            document.wrapStyle = WrapOf(style->fontStyle.wrap);
        document.AddStyle(style->name, ConvertStyle(*style));
    }

    // Each tag is put in front of the string, so the one added last stands first, as in
    // {\q2}{\rz10}{\an8}text.
    for (const auto& text : texts) {
        std::wstring s = text->text;
        const UsfPosition& p = text->position;
        if (!p.alignment.empty())
            s = Tag(L"{\\an%d}", AlignmentToNumpad(p.alignment)) + s;
        SubtitleMargins margins;
        if (!p.horizontalMargin.empty())
            margins.left = margins.right = MarginToPixels(p.horizontalMargin, document.playResX);
        if (!p.verticalMargin.empty())
            margins.top = margins.bottom = MarginToPixels(p.verticalMargin, document.playResY);
        static const wchar_t* const kRotations[3] = {L"{\\rz%d}", L"{\\rx%d}", L"{\\ry%d}"};
        for (int i = 0; i < 3; ++i)
            if (const int32_t v = DecimalValue(p.rotate[i]); v != 0)
                s = Tag(kRotations[i], v) + s;
        // Default texts need no \q tag, since that style's wrapping is already the document's. For
        // others the first style of exactly that name with a wrap value decides, and a tag is
        // written only if it differs.
        if (!win::EqualsNoCase(text->style, L"Default")) {
            for (const auto& style : styles) {
                if (style->name != text->style || style->fontStyle.wrap.empty())
                    continue;
                if (const int32_t w = WrapOf(style->fontStyle.wrap); w != document.wrapStyle)
                    s = Tag(L"{\\q%d}", w) + s;
                break;
            }
        }
        document.Add(s, true, text->start, text->stop, text->style, {}, {}, margins, 0, -1);
    }
    return true;
}

// The lines serve only to recognise the format; the document is then read again from its path,
// whatever position the line reader has reached.
bool ReadUsf(CSubtitleTextFile& file, CTextSubtitles& document, int)
{
    std::wstring line;
    bool found = false;
    while (!found && file.ReadString(line))
        found = line.find(L"USFSubtitles") != std::wstring::npos;
    if (!found)
        return false;
    CUSFSubtitles usf;
    return usf.LoadFile(file.GetFilePath()) && usf.ConvertToTextSubtitles(document);
}
