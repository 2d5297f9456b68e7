// The RealText parser: "window", "time", "font", "b", "i", "br", "clear" tags and the text
// between them become timed lines with HTML-like tags. Included by renderers/subtitles.h.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#pragma GCC visibility push(default)

struct RealTextTag {
    std::wstring name; // lower-cased; the text of a text element, the content of a comment
    bool open = false;
    bool close = false;
    bool comment = false;
    bool isText = false;
    std::map<std::wstring, std::wstring> attributes; // lower-cased names
};

struct RealTextResult {
    RealTextTag windowTag;
    bool centered = false;
    std::map<std::pair<int32_t, int32_t>, std::wstring> lines; // (start, end) ms -> line
};

class CRealTextParser {
public:
    virtual ~CRealTextParser() = default;

    // Parses a whole text into the result; false for markup that cannot be read (a name,
    // attribute or value running to the end, a tag without '>') and for a text whose lines
    // grow past 100,000 tags or 16 M characters in all.
    bool Parse(std::wstring_view text);
    const RealTextResult& Result() const { return m_result; }

    // Milliseconds: "12.5" 12,500; "1:02:03.25" 3,723,250; "90" 90,000; "1:30" 90,000.
    static int32_t ParseTimecode(std::wstring_view value);

    bool skipFontTags = false;
    bool skipFontSize = false;
    bool skipFontColor = false;
    bool skipBoldItalic = false;
    bool skipFontFace = false;
    int32_t minFontSize = 14;
    int32_t maxFontSize = 25;
    int32_t defaultDurationMs = 4000;
    bool tolerateErrors = true;

private:
    bool ReadTag(std::wstring_view& text, RealTextTag& tag) const;
    bool ReadText(std::wstring_view& text, RealTextTag& tag) const;
    bool ReadAttributes(std::wstring_view text, size_t& pos, std::map<std::wstring, std::wstring>& attributes) const;
    std::wstring BuildLine(const std::vector<RealTextTag>& tags) const;
    bool KeepFontAttribute(const std::wstring& name, const std::wstring& value) const;

    RealTextResult m_result;
};

// The line's "<font ...>" and "</font>" as override tags: face, size (a number), colour
// (a name or "#RRGGBB"); a closing tag brings back what the enclosing font gave.
std::wstring ConvertRealTextFontTags(std::wstring_view line);

#pragma GCC visibility pop
