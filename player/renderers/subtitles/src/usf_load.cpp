// Reading a USF document with libxml2 into the reader's records. Element and attribute
// names match regardless of case; text nodes give their decoded text.
#include "renderers/subtitles.h"

#include "text_helpers.h"
#include "win/char_case.h"
#include "win/path.h"
#include "win/text.h"

#include <libxml/parser.h>
#include <libxml/tree.h>


using namespace subtitles;

namespace {

// Parses a USF document with libxml2 and walks the tree recursively into the lists of
// CUSFSubtitles. LoadMemory holds the tree in XmlDocument, which frees it on every return path,
// and ReadDocumentNode finds the root element and hands its sections to the readers. Markup inside
// texts becomes override tags and subtitle times become milliseconds during the walk, while style
// and position values stay strings until conversion. Once the walk is done, LoadMemory fills empty
// style fields from the Default style and names that style in texts without one, so this step
// needs the complete lists.
struct XmlDocument {
    xmlDocPtr doc = nullptr;
    ~XmlDocument() { xmlFreeDoc(doc); }
};

// Names are compared in lower case throughout, so the literals they are compared with must be
// lower case too. A null name gives an empty string.
std::wstring LowerName(const xmlChar* name)
{
    std::wstring wide = name ? win::FromUtf8(reinterpret_cast<const char*>(name)) : std::wstring();
    CharLowerBuffW(wide.data(), static_cast<DWORD>(wide.size()));
    return wide;
}

// The '#' keeps these two names apart from real elements, because an XML name cannot contain it.
// Comments, processing instructions and the document node itself come out as "#other".
std::wstring NameOf(xmlNodePtr node)
{
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE)
        return L"#text";
    if (node->type != XML_ELEMENT_NODE)
        return L"#other";
    return LowerName(node->name);
}

// Collects UTF-8 bytes in document order; NodeTextOf converts them once at the end. Attribute
// nodes are let through because libxml2 keeps an attribute's value in child text nodes.
void AppendText(xmlNodePtr node, std::string& out)
{
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
        if (node->content)
            out += reinterpret_cast<const char*>(node->content);
        return;
    }
    if (node->type != XML_ELEMENT_NODE && node->type != XML_ATTRIBUTE_NODE)
        return;
    for (xmlNodePtr c = node->children; c; c = c->next)
        AppendText(c, out);
}

// The text of the node and its descendants. Entity references stay unexpanded (they give
// nothing), so nested entities cannot blow the text up.
std::wstring NodeTextOf(xmlNodePtr node)
{
    std::string text;
    AppendText(node, text);
    return win::FromUtf8(text);
}

// The text with CR removed, LF as a space and every run of spaces one space.
std::wstring FlattenedText(xmlNodePtr node)
{
    // "a\r\n  b" becomes "a b": the CR goes, the LF turns into a space and the following spaces
    // merge with it. Merging looks at this node's text alone, so a space ending one node and a
    // space starting the next both remain.
    std::wstring out;
    for (wchar_t c : NodeTextOf(node)) {
        if (c == L'\r')
            continue;
        if (c == L'\n')
            c = L' ';
        if (c == L' ' && !out.empty() && out.back() == L' ')
            continue;
        out.push_back(c);
    }
    return out;
}

// A missing attribute and an empty one both give an empty string, which the rest of the reader
// treats as "not given". If two attributes differ only in case, the first wins.
std::wstring AttributeOf(xmlNodePtr node, const wchar_t* name)
{
    if (node->type != XML_ELEMENT_NODE)
        return {};
    for (xmlAttrPtr a = node->properties; a; a = a->next)
        if (LowerName(a->name) == name)
            return NodeTextOf(reinterpret_cast<xmlNodePtr>(a));
    return {};
}

// Serves both the fontstyle element of a style and the font element inside a text. It assigns all
// fields, so a second fontstyle in one style replaces the first completely, with absent attributes
// becoming empty.
void ReadFontStyleAttributes(xmlNodePtr node, UsfFontStyle& f)
{
    static const wchar_t* const kColours[4] = {L"color", L"back-color", L"outline-color", L"shadow-color"};
    f.face = AttributeOf(node, L"face");
    f.size = AttributeOf(node, L"size");
    for (int i = 0; i < 4; ++i)
        f.colors[i] = AttributeOf(node, kColours[i]);
    f.weight = AttributeOf(node, L"weight");
    f.italic = AttributeOf(node, L"italic");
    f.underline = AttributeOf(node, L"underline");
    f.alpha = AttributeOf(node, L"alpha");
    f.outlineLevel = AttributeOf(node, L"outline-level");
    f.shadowLevel = AttributeOf(node, L"shadow-level");
    f.wrap = AttributeOf(node, L"wrap");
}

void ReadPositionAttributes(xmlNodePtr node, UsfPosition& p)
{
    p.alignment = AttributeOf(node, L"alignment");
    p.relativeTo = AttributeOf(node, L"relative-to");
    p.horizontalMargin = AttributeOf(node, L"horizontal-margin");
    p.verticalMargin = AttributeOf(node, L"vertical-margin");
    // The order z, x, y is a contract with the conversion, which pairs these indexes with its
    // angles and rotation tags.
    p.rotate[0] = AttributeOf(node, L"rotate-z");
    p.rotate[1] = AttributeOf(node, L"rotate-x");
    p.rotate[2] = AttributeOf(node, L"rotate-y");
}

// Goes down through unknown elements, so the fields are found at any depth below the metadata
// section. When an element occurs twice, the later one overwrites the earlier.
void ReadMetadataNode(xmlNodePtr node, UsfMetadata& m)
{
    const std::wstring name = NameOf(node);
    if (name == L"title")
        m.title = NodeTextOf(node);
    else if (name == L"date")
        m.date = NodeTextOf(node);
    else if (name == L"comment")
        m.comment = NodeTextOf(node);
    else if (name == L"language")
        m.languageText = NodeTextOf(node), m.languageCode = AttributeOf(node, L"code");
    else if (name == L"languageext")
        m.languageExtText = NodeTextOf(node), m.languageExtCode = AttributeOf(node, L"code");
    // The author's children are read here and the walk stops, so "name", "email" and "url" count
    // only directly inside an author element.
    if (name == L"author") {
        for (xmlNodePtr c = node->children; c; c = c->next) {
            const std::wstring child = NameOf(c);
            if (child == L"name")
                m.authorName = NodeTextOf(c);
            else if (child == L"email")
                m.authorEmail = NodeTextOf(c);
            else if (child == L"url")
                m.authorUrl = NodeTextOf(c);
        }
        return;
    }
    for (xmlNodePtr c = node->children; c; c = c->next)
        ReadMetadataNode(c, m);
}

// Starts at the style element itself, which gives the name, and searches its descendants. A
// fontstyle or position element ends the descent, as its values are attributes.
void ReadStyleNode(xmlNodePtr node, UsfStyle& style)
{
    const std::wstring name = NameOf(node);
    if (name == L"fontstyle") {
        ReadFontStyleAttributes(node, style.fontStyle);
        return;
    }
    if (name == L"position") {
        ReadPositionAttributes(node, style.position);
        return;
    }
    if (name == L"style")
        style.name = AttributeOf(node, L"name");
    for (xmlNodePtr c = node->children; c; c = c->next)
        ReadStyleNode(c, style);
}

// Works like ReadStyleNode: the effect element gives the name, and keyframes are appended in
// document order. Only direct keyframe children of a keyframes element count.
void ReadEffectNode(xmlNodePtr node, UsfEffect& effect)
{
    const std::wstring name = NameOf(node);
    if (name == L"keyframes") {
        for (xmlNodePtr c = node->children; c; c = c->next) {
            if (NameOf(c) != L"keyframe")
                continue;
            auto keyframe = std::make_unique<UsfKeyframe>();
            keyframe->position = AttributeOf(c, L"position");
            effect.keyframes.push_back(std::move(keyframe));
        }
        return;
    }
    if (name == L"effect")
        effect.name = AttributeOf(node, L"name");
    for (xmlNodePtr c = node->children; c; c = c->next)
        ReadEffectNode(c, effect);
}

// Both arguments are always passed; a format that uses just the first ignores the second, which
// the printf family permits. The colour reset tag depends on this.
std::wstring Format(const wchar_t* format, int n, unsigned value)
{
    wchar_t buffer[48];
    std::swprintf(buffer, 48, format, n, value);
    return buffer;
}

// Returns the node's content as subtitle text with override tags, built from the inside out by
// recursion. An element without a case of its own, including the text element the caller passes,
// adds nothing but its children.
std::wstring ConvertTextMarkup(xmlNodePtr node)
{
    const std::wstring name = NameOf(node);
    if (name == L"#text")
        return FlattenedText(node);
    if (name == L"#other")
        return {};
    if (name == L"br")
        return L"\\N";
    // Milliseconds become the hundredths of a second that \kf counts: t="500" gives {\kf50}. The
    // element's children are not visited, so the syllable is the text that follows it.
    if (name == L"k") {
        wchar_t buffer[32];
        std::swprintf(buffer, 32, L"{\\kf%d}", DecimalValue(AttributeOf(node, L"t")) / 10);
        return buffer;
    }
    std::wstring prefix, suffix;
    // <b>Hi</b> becomes {\b1}Hi{\b}. A closing tag without a value returns to the setting of the
    // line's style.
    if (name == L"b" || name == L"i" || name == L"u") {
        prefix = L"{\\" + name + L"1}";
        suffix = L"{\\" + name + L"}";
    } else if (name == L"font") {
        UsfFontStyle f;
        ReadFontStyleAttributes(node, f);
        const std::pair<const std::wstring*, const wchar_t*> parts[] = {
            {&f.face, L"fn"}, {&f.size, L"fs"}, {&f.outlineLevel, L"bord"}, {&f.shadowLevel, L"shad"}};
        // Only attributes that are present write tags, so a font element with just a size of 20
        // gives {\fs20} before its content and {\fs} after it.
        for (const auto& [value, tag] : parts) {
            if (value->empty())
                continue;
            prefix += L"{\\" + std::wstring(tag) + *value + L"}";
            suffix += L"{\\" + std::wstring(tag) + L"}";
        }
        // The index n is the number in the tag: \1c to \4c take color, back-color, outline-color
        // and shadow-color in that order. The value "#FF8000" for color gives {\1c&H0080ff&},
        // since the tag wants blue first.
        for (int n = 1; n <= 4; ++n) {
            if (f.colors[n - 1].empty())
                continue;
            prefix += Format(L"{\\%dc&H%06x&}", n, UsfColorToBgr(f.colors[n - 1]));
            suffix += Format(L"{\\%dc}", n, 0);
        }
    }
    std::wstring out = prefix;
    for (xmlNodePtr c = node->children; c; c = c->next)
        out += ConvertTextMarkup(c);
    return out + suffix;
}

// Each text or karaoke element found at any depth becomes an entry of its own, all with the times
// of the enclosing subtitle. The descent ends there, so such elements nested in one another do not
// make further entries.
void ReadSubtitleNode(xmlNodePtr node, int32_t start, int32_t stop, CUSFSubtitles& usf)
{
    const std::wstring name = NameOf(node);
    if (name == L"text" || name == L"karaoke") {
        auto text = std::make_unique<UsfText>();
        text->start = start;
        text->stop = stop;
        text->style = AttributeOf(node, L"style");
        text->effect = AttributeOf(node, L"effect");
        ReadPositionAttributes(node, text->position);
        text->text = ConvertTextMarkup(node);
        usf.texts.push_back(std::move(text));
        return;
    }
    for (xmlNodePtr c = node->children; c; c = c->next)
        ReadSubtitleNode(c, start, stop, usf);
}

void ReadSubtitles(xmlNodePtr subtitles, CUSFSubtitles& usf)
{
    for (xmlNodePtr s = subtitles->children; s; s = s->next) {
        if (NameOf(s) != L"subtitle")
            continue;
        const std::wstring start = AttributeOf(s, L"start"), stop = AttributeOf(s, L"stop"),
                           duration = AttributeOf(s, L"duration");
        // A subtitle needs a start and either a stop or a duration; anything less is skipped
        // without failing the load.
        if (start.empty() || (stop.empty() && duration.empty()))
            continue;
        const int32_t startMs = UsfTimeToMs(start);
        // A given stop wins over the duration. The length is then 0, so that an unreadable
        // duration nobody needs does not drop the subtitle.
        const int32_t length = stop.empty() ? UsfTimeToMs(duration) : 0;
        // A time that does not read drops the subtitle.
        if (startMs < 0 || length < 0)
            continue;
        // With start "1.0" and duration "2.5" this is 1000 + 2500 = 3500. The sum is formed in 64
        // bits and saturated, as two large 32-bit times could overflow.
        const int32_t stopMs = stop.empty() ? Saturate32(int64_t(startMs) + length) : UsfTimeToMs(stop);
        if (stopMs < 0)
            continue;
        ReadSubtitleNode(s, startMs, stopMs, usf);
    }
}

// Searches depth first for the root element and reads the first one found. False means that the
// tree has none, and then nothing has been added to the lists.
bool ReadDocumentNode(xmlNodePtr node, CUSFSubtitles& usf)
{
    if (NameOf(node) != L"usfsubtitles") {
        for (xmlNodePtr c = node->children; c; c = c->next)
            if (ReadDocumentNode(c, usf))
                return true;
        return false;
    }
    // One pass per kind of section, so the sections may stand in any order in the file. Repeated
    // style, effect and subtitle sections add to the same lists.
    for (xmlNodePtr c = node->children; c; c = c->next)
        if (NameOf(c) == L"metadata")
            ReadMetadataNode(c, usf.metadata);
    for (xmlNodePtr c = node->children; c; c = c->next)
        if (NameOf(c) == L"styles")
            for (xmlNodePtr s = c->children; s; s = s->next)
                if (NameOf(s) == L"style") {
                    auto style = std::make_unique<UsfStyle>();
                    ReadStyleNode(s, *style);
                    usf.styles.push_back(std::move(style));
                }
    for (xmlNodePtr c = node->children; c; c = c->next)
        if (NameOf(c) == L"effects")
            for (xmlNodePtr e = c->children; e; e = e->next)
                if (NameOf(e) == L"effect") {
                    auto effect = std::make_unique<UsfEffect>();
                    ReadEffectNode(e, *effect);
                    usf.effects.push_back(std::move(effect));
                }
    for (xmlNodePtr c = node->children; c; c = c->next)
        if (NameOf(c) == L"subtitles")
            ReadSubtitles(c, usf);
    return true;
}

// The 20 font-style and position strings of a style, for filling from the default.
std::vector<std::wstring*> StyleFields(UsfStyle& s)
{
    // The loader copies defaults by index, so both styles must list their fields in the same
    // order. A field missing here is not inherited; the style's name is left out on purpose, as it
    // must stay its own. The pointers are valid as long as the style lives.
    UsfFontStyle& f = s.fontStyle;
    UsfPosition& p = s.position;
    return {&f.face,      &f.size,      &f.colors[0], &f.colors[1],    &f.colors[2],   &f.colors[3], &f.weight,
            &f.italic,    &f.underline, &f.alpha,     &f.outlineLevel, &f.shadowLevel, &f.wrap,      &p.alignment,
            &p.relativeTo, &p.horizontalMargin, &p.verticalMargin, &p.rotate[0], &p.rotate[1], &p.rotate[2]};
}

} // namespace

bool CUSFSubtitles::LoadFile(const std::wstring& path)
{
    std::string bytes;
    if (!ReadWholeFile(path, kMaxFileBytes, bytes))
        return false;
    return LoadMemory(bytes);
}

bool CUSFSubtitles::LoadMemory(std::string_view bytes)
{
    // Checked here as well as in LoadFile, because a caller can pass bytes directly; it also comes
    // before the size is narrowed to int.
    if (bytes.size() > kMaxFileBytes)
        return false;
    XmlDocument xml;
    // No network, no entity substitution, no external DTD: a file cannot make us read others.
    xml.doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                            XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // A document that does not parse returns before the lists are cleared and leaves them as they
    // were. One that parses but lacks the root element leaves them empty.
    if (!xml.doc)
        return false;
    styles.clear();
    effects.clear();
    texts.clear();
    // The document node shares its leading fields with xmlNode too. Its name comes out as
    // "#other", so the search goes straight on to its children.
    if (!ReadDocumentNode(reinterpret_cast<xmlNodePtr>(xml.doc), *this))
        return false;

    // The first style named Default, in any case, is the source; later ones of that name are
    // neither source nor target. A style with no size takes "24" if Default has "24", while values
    // of its own stay.
    UsfStyle* defaults = nullptr;
    for (auto& style : styles)
        if (!defaults && win::EqualsNoCase(style->name, L"Default"))
            defaults = style.get();
    if (defaults) {
        const std::vector<std::wstring*> from = StyleFields(*defaults);
        for (auto& style : styles) {
            if (win::EqualsNoCase(style->name, L"Default"))
                continue;
            std::vector<std::wstring*> to = StyleFields(*style);
            for (size_t i = 0; i < to.size(); ++i)
                if (to[i]->empty())
                    *to[i] = *from[i];
        }
    }
    // The conversion compares this name to tell texts that use the document's own wrapping.
    for (auto& text : texts)
        if (text->style.empty())
            text->style = L"Default";
    return true;
}
