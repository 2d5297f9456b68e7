// The RealText reader: the whole file through the parser, each timed line one entry with
// its HTML-like tags as override tags.
#include "renderers/subtitles.h"

#include "text_helpers.h"

using namespace subtitles;

namespace {

// An empty member means that the style's own value applies. The colour is held as a finished
// override tag, the face and size as bare values.
struct FontState {
    std::wstring face, size, colour;
};

// Attributes of a "<font name="value" ...>" tag as BuildLine writes it.
FontState ReadFontTag(std::wstring_view tag, const FontState& outer)
{
    // Attributes the tag does not name are inherited from the enclosing font tag.
    FontState state = outer;
    // Finds each equals sign, then looks back to the nearest space for the name and ahead to the
    // quotes for the value.
    for (size_t pos = 0; (pos = tag.find(L'=', pos)) != std::wstring_view::npos;) {
        const size_t nameStart = tag.rfind(L' ', pos);
        const std::wstring name(tag.substr(nameStart == std::wstring_view::npos ? 0 : nameStart + 1,
                                           pos - (nameStart == std::wstring_view::npos ? 0 : nameStart + 1)));
        const size_t open = tag.find(L'"', pos);
        const size_t close = open == std::wstring_view::npos ? open : tag.find(L'"', open + 1);
        // A value without both quotes ends the reading; the attributes found so far are kept.
        if (close == std::wstring_view::npos)
            break;
        const std::wstring value(tag.substr(open + 1, close - open - 1));
        if (name == L"face")
            state.face = value;
        else if (name == L"size" && !value.empty() && IsDigit(value[0]))
            state.size = value;
        else if (name == L"color")
            state.colour = ColourOverride(ColourByNameOrHex(Lower(value)));
        // Continues behind the closing quote, so an equals sign inside a value is not taken for
        // another attribute.
        pos = close + 1;
    }
    return state;
}

// The tags that take `from` to `to`: a new value, or the style's when `to` has none.
std::wstring Transition(const FontState& from, const FontState& to)
{
    // Only members that differ produce a tag. Going from size 20 to an empty size gives "{\fs}"
    // and leaves face and colour alone.
    std::wstring out;
    if (from.face != to.face)
        out += to.face.empty() ? L"{\\fn}" : L"{\\fn" + to.face + L"}";
    if (from.size != to.size)
        out += to.size.empty() ? L"{\\fs}" : L"{\\fs" + to.size + L"}";
    if (from.colour != to.colour)
        out += to.colour.empty() ? L"{\\c}" : to.colour;
    return out;
}

} // namespace

// Keeps a stack of font states: an opening tag pushes the merged state, a closing tag pops it, and
// each writes the difference. A font tag of size 20 around "a", followed by "b", gives
// "{\fs20}a{\fs}b". An opening tag without its end bracket is copied as plain text.
std::wstring ConvertRealTextFontTags(std::wstring_view line)
{
    std::vector<FontState> stack{FontState{}};
    std::wstring out;
    size_t pos = 0;
    while (pos < line.size()) {
        const bool opening = line.compare(pos, 6, L"<font ") == 0 || line.compare(pos, 6, L"<font>") == 0;
        const bool closing = line.compare(pos, 7, L"</font>") == 0;
        const size_t end = opening ? line.find(L'>', pos) : std::wstring_view::npos;
        if (opening && end != std::wstring_view::npos) {
            // Five characters are skipped, not six, so the space before the first attribute
            // remains for ReadFontTag's search. For a tag without attributes the piece is empty
            // and the state is a copy of the outer one.
            stack.push_back(ReadFontTag(line.substr(pos + 5, end - pos - 5), stack.back()));
            out += Transition(stack[stack.size() - 2], stack.back());
            pos = end + 1;
        } else if (closing) {
            // The bottom state stands for the style itself and must stay, because back() needs an
            // element. A surplus closing tag is dropped without output.
            if (stack.size() > 1) {
                const FontState inner = stack.back();
                stack.pop_back();
                out += Transition(inner, stack.back());
            }
            pos += 7;
        } else {
            out.push_back(line[pos++]);
        }
    }
    return out;
}

// Joins the non-empty lines, since the parser works on the whole text at once. Fails when parsing
// fails or no entry results.
bool ReadRealText(CSubtitleTextFile& file, CTextSubtitles& document, int)
{
    std::wstring text, line;
    while (file.ReadString(line)) {
        line = Trim(line);
        if (!line.empty())
            text += L"\n" + line;
    }
    CRealTextParser parser;
    if (!parser.Parse(text))
        return false;
    // The font tags are converted last, from the output of ConvertHtmlTags. The two parts of the
    // span are the start and end times.
    for (const auto& [span, timed] : parser.Result().lines)
        document.Add(ConvertRealTextFontTags(ConvertHtmlTags(timed)), file.IsUnicode(), span.first, span.second);
    return !document.entries.empty();
}
