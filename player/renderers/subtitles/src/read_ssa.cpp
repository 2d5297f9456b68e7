// The SSA/ASS reader (script versions 4, 4+ and 4++) and the Xombie reader.
#include "renderers/subtitles.h"

#include "script_fields.h"
#include "text_helpers.h"
#include "win/path.h"

#include <algorithm>

using namespace subtitles;

namespace {

// Takes the next field off the front of the line. A value too wide for 32 bits keeps its low bits
// instead of being capped, so 4294967295 becomes -1. The FieldError of a field that does not read
// passes through to the caller.
int32_t Int(std::wstring& line, wchar_t separator = L',')
{
    return static_cast<int32_t>(static_cast<uint32_t>(TakeIntField(line, separator)));
}

// Keeps all 32 bits, because newer SSA styles carry the alpha in the top byte.
uint32_t Colour(std::wstring& line)
{
    return static_cast<uint32_t>(TakeIntField(line));
}

// Both script resolutions from one of them: 1280 x 1024 or 4:3.
void SetPlayResX(CTextSubtitles& document, int32_t width)
{
    // The other dimension is derived only while it is unset: a width of 640 gives 480. A height
    // given later replaces the derived one.
    document.playResX = width;
    if (document.playResY <= 0)
        document.playResY = width == 1280 ? 1024 : static_cast<int32_t>(int64_t(width) * 3 / 4);
}

void SetPlayResY(CTextSubtitles& document, int32_t height)
{
    document.playResY = height;
    // Here the derived value can exceed 32 bits, as it is larger than the given one, hence the
    // saturation.
    if (document.playResX <= 0)
        document.playResX = height == 1024 ? 1280 : Saturate32(int64_t(height) * 4 / 3);
}

// Reads a PlayResX/PlayResY value; a value that does not read clears both.
bool ReadResolution(CTextSubtitles& document, std::wstring& value, bool horizontal)
{
    try {
        const int32_t v = Int(value);
        horizontal ? SetPlayResX(document, v) : SetPlayResY(document, v);
        return true;
    } catch (const FieldError&) {
        document.playResX = document.playResY = 0;
        return false;
    }
}

// Reads h:m:s.fraction. The scale turns the fraction into milliseconds: 10 for the hundredths of
// SSA, 1 for Xombie. "0:01:02.50" with scale 10 is 60000 + 2000 + 500 = 62500.
int32_t TakeTime(std::wstring& line, wchar_t lastSeparator, int64_t fractionScale)
{
    // Each read consumes its field, so the order of these lines is the order in the text. They are
    // 64-bit so that a large hour count is capped at the end and does not overflow in the sum.
    const int64_t h = Int(line, L':');
    const int64_t m = Int(line, L':');
    const int64_t s = Int(line, L'.');
    const int64_t fraction = Int(line, lastSeparator);
    return Saturate32(h * 3600000 + m * 60000 + s * 1000 + fraction * fractionScale);
}

// Drops leading asterisks and gives "default" its usual spelling in any letter case, so "*default"
// becomes "Default". A name made of asterisks alone becomes empty.
std::wstring NormalStyleName(std::wstring name)
{
    name.erase(0, name.find_first_not_of(L'*'));
    return win::EqualsNoCase(name, L"Default") ? std::wstring(L"Default") : name;
}

// Call it once per style: the border style read from the script is mapped from 3 to 1 and from
// anything else to 0, so a second call would turn 1 into 0.
void ClampCommon(SubtitleStyle& style)
{
    style.borderStyle = style.borderStyle == 3 ? 1 : 0;
    style.outlineX = std::max(style.outlineX, 0.0);
    style.outlineY = std::max(style.outlineY, 0.0);
    style.shadowX = std::max(style.shadowX, 0.0);
    style.shadowY = std::max(style.shadowY, 0.0);
    style.scaleX = std::max(style.scaleX, 0.0);
    style.scaleY = std::max(style.scaleY, 0.0);
}

// The fields both script formats share: outline, shadow, alignment and the three margins.
void ReadOutlineToMargins(SubtitleStyle& style, std::wstring& line)
{
    // The script has one value for both axes here, and one for shadow; the last margin likewise
    // serves as top and bottom.
    style.outlineX = style.outlineY = TakeRealField(line);
    style.shadowX = style.shadowY = TakeRealField(line);
    style.alignment = Int(line);
    style.marginLeft = Int(line);
    style.marginRight = Int(line);
    style.marginTop = style.marginBottom = Int(line);
}

// Each read takes the next field, so the order of the statements is the file format and must not
// change. The version decides which fields exist: 5 and up add underline to angle, 6 adds a bottom
// margin and relativeTo, and versions up to 4 have an alpha field instead. Conversion waits until
// all fields are read.
void ReadSsaStyle(CTextSubtitles& document, std::wstring& line, int version)
{
    auto style = std::make_unique<SubtitleStyle>();
    std::wstring name = TakeField(line);
    style->fontName = TakeField(line);
    style->fontSize = TakeRealField(line);
    for (uint32_t& colour : style->colors)
        colour = Colour(line);
    // Any non-zero value counts as bold, including the usual -1.
    style->weight = Int(line) ? 700 : 400;
    style->italic = Int(line) != 0;
    if (version >= 5) {
        style->underline = Int(line) != 0;
        style->strikeOut = Int(line) != 0;
        style->scaleX = TakeRealField(line);
        style->scaleY = TakeRealField(line);
        style->spacing = TakeRealField(line);
        style->angleZ = TakeRealField(line);
    }
    if (version >= 4)
        style->borderStyle = Int(line);
    ReadOutlineToMargins(*style, line);
    // Replaces the bottom margin that was just copied from the top one.
    if (version >= 6)
        style->marginBottom = Int(line);
    int32_t alphaLevel = 0;
    if (version <= 4)
        alphaLevel = Int(line);
    style->charset = Int(line);
    if (version >= 6)
        style->relativeTo = Int(line);

    if (version <= 4) {
        // In old scripts the fourth colour also serves as the third, and one alpha level covers
        // the first three colours while the last is fixed.
        style->colors[2] = style->colors[3];
        const uint8_t alpha = static_cast<uint8_t>(std::clamp(alphaLevel, 0, 255));
        style->alphas[0] = style->alphas[1] = style->alphas[2] = alpha;
        style->alphas[3] = 0x80;
        const int32_t a = style->alignment;
        // Old alignments hold the column in the low two bits, with 4 added for top and 8 for
        // middle. They become keypad positions: 2 stays 2, 6 becomes 8, and 10 becomes 5.
        style->alignment = (a & 4) ? (a & 3) + 6 : (a & 8) ? (a & 3) + 3 : (a & 3);
    } else {
        for (int i = 0; i < 4; ++i) {
            // The alpha must be taken before the mask clears it: 0x80FFFFFF splits into alpha 0x80
            // and colour 0xFFFFFF.
            style->alphas[i] = static_cast<uint8_t>(style->colors[i] >> 24);
            style->colors[i] &= 0xFFFFFF;
        }
    }
    style->angleX = style->angleY = 0;
    ClampCommon(*style);
    name.erase(0, name.find_first_not_of(L'*'));
    document.AddStyle(name, std::move(style));
}

// Takes the leading fields one by one; what then remains is the text, so its commas are kept. As
// with styles, the order of the reads is the format.
void ReadSsaDialogue(CTextSubtitles& document, std::wstring& line, int version, bool unicode)
{
    int32_t layer = 0;
    if (version <= 4) {
        // "Marked=0"; a layer number in its place is skipped as well.
        if (line.find(L'=') < line.find(L','))
            TakeField(line, L'=');
        Int(line);
    } else {
        layer = Int(line);
    }
    const int32_t start = TakeTime(line, L',', 10);
    const int32_t end = TakeTime(line, L',', 10);
    std::wstring style = TakeField(line);
    std::wstring actor = TakeField(line);
    SubtitleMargins margins;
    margins.left = Int(line);
    margins.right = Int(line);
    margins.top = margins.bottom = Int(line);
    if (version >= 6)
        margins.bottom = Int(line);
    // Without a comma left there is no effect field: the rest is the text.
    std::wstring effect;
    line = TrimLeft(line);
    if (line.find(L',') != std::wstring::npos) {
        effect = TakeField(line);
        const size_t shorter = std::min(effect.size(), line.size());
        // The effect is dropped when it and the text agree over the length of the shorter one:
        // effect "Hello" before the text "Hello there" is cleared. With an empty text nothing is
        // compared, and the effect is cleared too.
        if (effect.compare(0, shorter, line, 0, shorter) == 0)
            effect.clear();
    }
    document.Add(line, unicode, start, end, NormalStyleName(std::move(style)), std::move(actor), std::move(effect),
                 margins, layer);
}

// Besides recognising the key, a style section head sets the version by which its styles are read.
// The other two heads leave it alone. Keys must already be in lower case.
bool IsSectionKey(const std::wstring& key, int& styleVersion)
{
    if (key == L"[v4 styles]")
        styleVersion = 4;
    else if (key == L"[v4+ styles]")
        styleVersion = 5;
    else if (key == L"[v4++ styles]")
        styleVersion = 6;
    else
        return key == L"[script info]" || key == L"[events]";
    return true;
}

// The next stripped line that is neither empty nor a comment.
bool NextScriptLine(CSubtitleTextFile& file, std::wstring& line)
{
    while (file.ReadString(line)) {
        line = Trim(line);
        if (!line.empty() && line[0] != L';')
            return true;
    }
    return false;
}

} // namespace

// Reads "key: value" lines and ignores unknown keys. The result is true once a known section head
// was seen, even without entries, but a field that does not read ends everything with false. What
// was added before that stays in the document.
bool ReadSsa(CSubtitleTextFile& file, CTextSubtitles& document, int)
{
    // Two versions are kept because a style section head changes only the one for styles, while
    // dialogue lines follow the script type. The script type sets both, so whichever comes later
    // decides for styles.
    int version = 3, styleVersion = 3;
    bool result = false;
    std::wstring line;
    while (NextScriptLine(file, line)) {
        std::wstring rest = line;
        const std::wstring key = Lower(TakeField(rest, L':'));
        if (IsSectionKey(key, styleVersion)) {
            result = true;
        } else if (key == L"playresx" || key == L"playresy") {
            if (!ReadResolution(document, rest, key == L"playresx"))
                return false;
        } else if (key == L"fontname") {
            // Moves the file on past the font data, so the next line read here is the one after
            // the section.
            ReadEmbeddedFontSection(file, &document.embeddedFonts);
        } else {
            try {
                if (key == L"wrapstyle") {
                    try {
                        document.wrapStyle = Int(rest);
                    } catch (const FieldError&) {
                        // Leaves a defined wrap style behind, then passes the error on so that the
                        // file is still refused.
                        document.wrapStyle = 1;
                        throw;
                    }
                } else if (key == L"scripttype") {
                    const std::wstring value = Lower(rest);
                    // The three endings exclude one another, so their order does not matter. Any
                    // other script type leaves both versions as they were.
                    if (EndsWith(value, L"4.00"))
                        version = styleVersion = 4;
                    else if (EndsWith(value, L"4.00+"))
                        version = styleVersion = 5;
                    else if (EndsWith(value, L"4.00++"))
                        version = styleVersion = 6;
                } else if (key == L"collisions") {
                    document.collisions = Lower(TakeField(rest)).find(L"reverse") != std::wstring::npos ? 1 : 0;
                } else if (key == L"scaledborderandshadow") {
                    document.scaledBorderAndShadow = Lower(TakeField(rest)).find(L"yes") != std::wstring::npos;
                } else if (key == L"style") {
                    ReadSsaStyle(document, rest, styleVersion);
                } else if (key == L"dialogue") {
                    ReadSsaDialogue(document, rest, version, file.IsUnicode());
                }
            } catch (const FieldError&) {
                return false;
            }
        }
    }
    return result;
}

namespace {

// Same principle as ReadSsaStyle, but with one fixed list of fields and the alphas in fields of
// their own.
void ReadXombieStyle(CTextSubtitles& document, std::wstring& line)
{
    auto style = std::make_unique<SubtitleStyle>();
    const std::wstring first = TakeField(line);
    // The first field must be taken beforehand, as it stands first in the line but last in the
    // name: "1,Main" gives "Main_1". ReadXombieLine builds its style name the same way, and the
    // two must agree for an entry to find its style.
    const std::wstring name = TakeField(line) + L"_" + first;
    style->fontName = TakeField(line);
    style->fontSize = TakeRealField(line);
    for (uint32_t& colour : style->colors)
        colour = Colour(line);
    for (uint8_t& alpha : style->alphas)
        alpha = static_cast<uint8_t>(Int(line) & 0xFF);
    style->weight = Int(line) ? 700 : 400;
    style->italic = Int(line) != 0;
    style->underline = Int(line) != 0;
    style->strikeOut = Int(line) != 0;
    style->auxLevel = Int(line);
    style->scaleX = TakeRealField(line);
    style->scaleY = TakeRealField(line);
    style->spacing = TakeRealField(line);
    style->angleX = TakeRealField(line);
    style->angleY = TakeRealField(line);
    style->angleZ = TakeRealField(line);
    style->borderStyle = Int(line);
    ReadOutlineToMargins(*style, line);
    style->charset = Int(line);
    style->spacing = std::max(style->spacing, 0.0);
    ClampCommon(*style);
    document.AddStyle(name, std::move(style));
}

// Lines whose first field is not "D" are ignored without an error.
void ReadXombieLine(CTextSubtitles& document, std::wstring& line, bool unicode)
{
    if (TakeField(line) != L"D")
        return;
    // This field is not used, but has to be taken so that the layer comes next.
    TakeField(line);
    const int32_t layer = Int(line);
    const int32_t start = TakeTime(line, L',', 1);
    const int32_t end = TakeTime(line, L',', 1);
    const std::wstring first = TakeField(line);
    std::wstring style = TakeField(line) + L"_" + first;
    std::wstring actor = TakeField(line);
    SubtitleMargins margins;
    margins.left = Int(line);
    margins.right = Int(line);
    margins.top = margins.bottom = Int(line);
    document.Add(line, unicode, start, end, NormalStyleName(std::move(style)), std::move(actor), {}, margins, layer);
}

} // namespace

// Works like ReadSsa with '=' after the key and no sections or versions. Without a section head to
// go by, success depends on at least one entry.
bool ReadXombie(CSubtitleTextFile& file, CTextSubtitles& document, int)
{
    std::wstring line;
    while (NextScriptLine(file, line)) {
        std::wstring rest = line;
        const std::wstring key = Lower(TakeField(rest, L'='));
        if (key == L"screenhorizontal" || key == L"screenvertical") {
            if (!ReadResolution(document, rest, key == L"screenhorizontal"))
                return false;
        } else if (key == L"fontname") {
            ReadEmbeddedFontSection(file, &document.embeddedFonts);
        } else {
            try {
                if (key == L"style")
                    ReadXombieStyle(document, rest);
                else if (key == L"line")
                    ReadXombieLine(document, rest, file.IsUnicode());
            } catch (const FieldError&) {
                return false;
            }
        }
    }
    return !document.entries.empty();
}
