// The USF reader: an XML file whose root element is "usfsubtitles", read into plain
// records and converted into a subtitle document. Included by renderers/subtitles.h.
// The XML is read without network access, entity substitution or DTD loading; files
// above kMaxFileBytes are refused.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>

#pragma GCC visibility push(default)

class CTextSubtitles;

struct UsfMetadata {
    std::wstring title, date, comment, authorName, authorEmail, authorUrl, languageCode, languageText,
        languageExtCode, languageExtText;
};

struct UsfFontStyle {
    std::wstring face, size, colors[4], weight, italic, underline, alpha, outlineLevel, shadowLevel, wrap;
};

struct UsfPosition {
    std::wstring alignment, relativeTo, horizontalMargin, verticalMargin, rotate[3]; // z, x, y
};

struct UsfStyle {
    std::wstring name;
    UsfFontStyle fontStyle;
    UsfPosition position;
};

struct UsfKeyframe {
    std::wstring position;
    UsfFontStyle fontStyle;
    UsfPosition pos;
};

struct UsfEffect {
    std::wstring name;
    std::list<std::unique_ptr<UsfKeyframe>> keyframes;
};

struct UsfText {
    int32_t start = 0, stop = 0; // ms
    std::wstring effect, style, text;
    UsfPosition position;
};

class CUSFSubtitles {
public:
    static constexpr size_t kMaxFileBytes = 16u << 20;

    virtual ~CUSFSubtitles() = default;

    // False when the file cannot be read or parsed, is too large, or has no "usfsubtitles".
    bool LoadFile(const std::wstring& path);
    bool LoadMemory(std::string_view bytes);
    // Always true.
    bool ConvertToTextSubtitles(CTextSubtitles& document) const;

    UsfMetadata metadata;
    std::list<std::unique_ptr<UsfStyle>> styles;
    std::list<std::unique_ptr<UsfEffect>> effects;
    std::list<std::unique_ptr<UsfText>> texts;
};

// Milliseconds; a last piece after '.' or ',' is a fraction of a second ("3.25" 3,250),
// otherwise the pieces count ms, s, min, h from the last. -1 when it does not read.
int32_t UsfTimeToMs(std::wstring_view text);
// "#RRGGBB" (or "#AARRGGBB") or a colour name, as 0xAABBGGRR; 0 when empty or unknown.
uint32_t UsfColorToBgr(std::wstring_view text);

#pragma GCC visibility pop
