// ReadAuthoringXml: a pull-parser walk over the document; each element and attribute is
// looked up in a table of where it may appear, and one handler per element start, element
// end and attribute builds the description that GenerateTitleset and GenerateToc write.
#include "dvd_ifo/authoring_xml.h"

#include "authoring_output.h"
#include "dvd_ifo/assembly.h"
#include "dvd_ifo/attributes.h"
#include "dvd_ifo/command_parser.h"
#include "dvd_ifo/dvd_ifo.h"

#include <libxml/xmlreader.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dvd
{

namespace
{

// Turns an authoring document into title sets and a table of contents. ReadAuthoringXml opens a
// libxml2 reader and XmlAuthoring::Read pulls nodes from it; the current ReaderState and the tag
// name select a row of kElements. Its start handler creates an object, attribute handlers fill it,
// and the end handler passes it to its parent or to the AuthoringOutput. Errors stop the read in
// two ways: Flag sets m_error, which StartElement and Read check, while Fail and Abort must not
// return, since the code behind them relies on it.
enum ReaderState : int
{
    kOutside = 0,
    kInDocument = 1,
    kInSet = 2,   // "titleset" or "vmgm"
    kInGroup = 3, // "titles" or "menus"
    kInPgc = 4,
    kInVob = 5,
    kInLeaf = 6,
};

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // The casts matter: std::tolower is undefined for negative values, which a plain char above
    // 127 can be.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// 1 yes, 0 no, -1 neither.
int YesNo(std::string_view word)
{
    if (word == "1" || EqualsIgnoringCase(word, "on") || EqualsIgnoringCase(word, "yes"))
        return 1;
    if (word == "0" || EqualsIgnoringCase(word, "off") || EqualsIgnoringCase(word, "no"))
        return 0;
    return -1;
}

int32_t PauseValue(const std::string& text)
{
    // Other text goes through atoi, so "12" gives 12 and text without a leading number gives 0.
    return text == "inf" ? 255 : std::atoi(text.c_str());
}

// Accepts "5", "5." and ".5", but not ".", signs or exponents, so atof in ParseTimestamp sees
// plain decimals only and a parsed time is never negative.
bool IsDecimalNumber(std::string_view text)
{
    size_t digits = 0;
    size_t i = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        ++digits;
    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
            ++digits;
    return i == text.size() && digits > 0;
}

// [[h:]m:]s[.fraction] in seconds; an empty text is 0.
std::optional<double> ParseTimestamp(std::string_view text)
{
    if (text.empty())
        return 0.0;
    std::vector<std::string_view> fields;
    for (size_t start = 0;;) {
        const size_t colon = text.find(':', start);
        // With no further colon the count is npos, which makes substr take the rest of the text.
        fields.push_back(text.substr(start, colon == std::string_view::npos ? colon : colon - start));
        if (colon == std::string_view::npos)
            break;
        start = colon + 1;
    }
    if (fields.size() > 3)
        return std::nullopt;
    double prefix = 0.0; // hours and minutes as minutes, or minutes
    // Each field but the last must be whole digits, so ":30" is refused. "1:02:03.5" makes prefix
    // 1, then 62, and the result 62 * 60 + 3.5 = 3723.5.
    for (size_t i = 0; i + 1 < fields.size(); ++i) {
        if (fields[i].empty() || fields[i].find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        prefix = prefix * 60.0 + std::atof(std::string(fields[i]).c_str());
    }
    if (!IsDecimalNumber(fields.back()))
        return std::nullopt;
    return prefix * 60.0 + std::atof(std::string(fields.back()).c_str());
}

// Items between single commas or blanks; two separators in a row give an empty item.
std::vector<std::string> SplitList(const std::string& text)
{
    // The text "5:00, 10:00" gives "5:00", "" and "10:00". In a chapter list the empty item parses
    // as time 0, which EndVob passes over once a later time was seen.
    std::vector<std::string> items;
    std::string item;
    for (char c : text) {
        if (c == ',' || c == ' ') {
            items.push_back(item);
            item.clear();
        } else {
            item.push_back(c);
        }
    }
    items.push_back(item);
    return items;
}

// Works in thousandths: 16500 and 128500 are the offsets 16 and 128 plus 500 for rounding. White
// (255, 255, 255) gives y = 235545 / 1000 = 235 and 128 for both cr and cb, packed as 0xEB8080. No
// sum goes below zero, so the truncating division rounds properly.
int32_t RgbToYcrcb(uint32_t rgb)
{
    const int r = static_cast<int>(rgb >> 16 & 0xFF);
    const int g = static_cast<int>(rgb >> 8 & 0xFF);
    const int b = static_cast<int>(rgb & 0xFF);
    const int y = (257 * r + 504 * g + 98 * b + 16500) / 1000;
    const int cr = (439 * r - 368 * g - 71 * b + 128500) / 1000;
    const int cb = (-148 * r - 291 * g + 439 * b + 128500) / 1000;
    return y * 65536 + cr * 256 + cb;
}

class XmlAuthoring;

using Handler = void (XmlAuthoring::*)();
using AttributeHandler = void (XmlAuthoring::*)(const std::string& value, int kind);

// The parent is the state in which the element may appear, and own is the state while it is open.
// The start handler runs before the attributes are read, the end handler after the content.
struct ElementRow
{
    const char* name;
    int parent;
    int own;
    Handler start;
    Handler end;
};

// Looked up by element name, whatever the state. The kind is passed on to the handler, which lets
// one handler serve several attributes: an option code for video and audio, or 1 for the end time
// of a cell.
struct AttributeRow
{
    const char* element;
    const char* name;
    AttributeHandler handler;
    int kind;
};

// Keeps the two ways of dividing a <vob> apart: attributes arrive with its start tag, so StartCell
// can refuse a <cell> once they have set the form.
enum SourceForm : int
{
    kPlainSource = 0,
    kSourceWithAttributes = 1, // "chapters" or "pause"
    kSourceWithCells = 2,
};

// Lives as long as the PGC, not the <vob>: StartPgc resets it, and a <cell> or a chapter list in
// one source affects how EndVob treats the later ones.
enum ChapterMode : int
{
    kNoChapterYet = 0,
    kChapterSet = 1,
    kSourceChapterList = 2,
};

// Holds the description under construction. Each level has one current object (m_titles or
// m_menuGroup, m_pgc, m_source) that its start handler creates and its end handler moves away or
// outputs, so an attribute handler may use it only while its element is open.
class XmlAuthoring
{
public:
    XmlAuthoring(Run& run, AuthoringOutput& output) : m_run(run), m_output(output) {}

    // 0 when the document was read to the end of its root element.
    int Read(xmlTextReaderPtr reader);

    // Element handlers.
    void StartDocument() {}
    void EndDocument();
    void StartTitleset();
    void EndTitleset();
    void StartVmgm();
    void EndVmgm();
    void StartFpc();
    void EndFpc();
    void StartTitles();
    void StartMenus();
    void EndMenus();
    void StartVideo();
    void StartAudio();
    void StartSubpicture();
    void StartPgc();
    void EndPgc();
    // Permission lasts until the element ends, when StartElement or EndElement withdraws it.
    void StartText() { m_textAllowed = true; }
    void EndPre() { ParseInto(m_pgc->prei, "pre"); }
    void EndPost() { ParseInto(m_pgc->posti, "post"); }
    void StartButton();
    void EndButton();
    void StartVob();
    void EndVob();
    void StartCell();
    void EndCell();
    void Nothing() {}

    // Attribute handlers.
    void Dest(const std::string& value, int) { m_dest = value; }
    void Jumppad(const std::string& value, int);
    void Lang(const std::string& value, int) { m_menuLanguage = value; }
    void VobFileName(const std::string& value, int) { m_source->fileName = value; }
    void VobChapters(const std::string& value, int);
    void VobPause(const std::string& value, int);
    void CellTime(const std::string& value, int isEnd);
    void CellChapter(const std::string& value, int);
    void CellProgram(const std::string& value, int);
    void CellPause(const std::string& value, int) { m_cellPause = PauseValue(value); }
    void ButtonName(const std::string& value, int) { m_buttonName = value; }
    void VideoOption(const std::string& value, int kind) { SetVideoOption(m_run, GroupVobSet(), kind, value); }
    void AudioOption(const std::string& value, int kind);
    void SubpictureOption(const std::string& value, int kind)
    {
        SetSubpictureOption(m_run, GroupVobSet(), kind, value, m_subpictureIndex);
    }
    void PgcEntry(const std::string& value, int);
    void PgcPalette(const std::string& value, int);
    void PgcPause(const std::string& value, int) { m_pgc->pauseLength = PauseValue(value); }

private:
    // Only records the error, so the calling handler must return by itself without touching
    // objects it did not create.
    void Flag(const char* text)
    {
        m_run.Print("%s", text);
        m_error = true;
    }
    bool ResolveFolder();
    VobSet& GroupVobSet();
    void BeginGroup(PgcGroup& group);
    void ParseInto(std::unique_ptr<VmStatement>& target, const char* element);
    std::unique_ptr<VmStatement> ParseText();
    void AddCell(double start, double end, int chapterKind, int pause, std::unique_ptr<VmStatement> command);
    bool StartElement(xmlTextReaderPtr reader);
    void EndElement(int depth);

    Run& m_run;
    AuthoringOutput& m_output;
    // Filled by the "dest" attribute or, failing that, by ResolveFolder when a set ends; it then
    // serves the rest of the document.
    std::string m_dest;
    bool m_inToc = false;
    // Stays true after </vmgm>, both to refuse a second one and to tell EndDocument that there is
    // something to write.
    bool m_tocDefined = false;
    // Outlives its <vmgm> element, as the table of contents is only output in EndDocument.
    std::unique_ptr<MenuDomain> m_tocMenus;
    std::unique_ptr<Pgc> m_firstPlay;
    std::unique_ptr<MenuDomain> m_titlesetMenus;
    MenuDomain* m_menus = nullptr; // the current set's menu domain
    std::unique_ptr<PgcGroup> m_titles;
    std::unique_ptr<PgcGroup> m_menuGroup;
    // Not an owner: points to the group held by m_titles or m_menuGroup.
    PgcGroup* m_group = nullptr;
    bool m_videoDefined = false;
    // Stream counters start at -1 because the start handlers increment first, making the first
    // stream 0.
    int m_audioIndex = -1;
    int m_subpictureIndex = -1;
    std::string m_menuLanguage = "en";
    std::unique_ptr<Pgc> m_pgc;
    std::unique_ptr<PgcSource> m_source;
    int m_chapterMode = kNoChapterYet;
    std::string m_chapterList;
    int32_t m_sourcePause = 0;
    int m_sourceForm = kPlainSource;
    double m_nextCellStart = 0.0;
    double m_cellStart = 0.0;
    // In seconds; -1 means up to the end of the <vob>.
    double m_cellEnd = -1.0;
    // 0 starts nothing, 1 starts a chapter and a program, 2 starts a program only; AssignCells
    // counts them this way.
    int32_t m_cellChapterKind = 0;
    int32_t m_cellPause = 0;
    std::string m_buttonName;
    std::string m_text;
    bool m_textAllowed = false;
    bool m_error = false;
    int m_state = kOutside;
    std::vector<const ElementRow*> m_open; // by depth
};

// The state kInSet covers both <titleset> and <vmgm>, so the table alone admits <fpc> and <titles>
// in either; StartFpc and StartTitles make the finer check. No row has kInLeaf as its parent, so a
// leaf element cannot contain another.
const ElementRow kElements[] = {
    {"orvdvd", kOutside, kInDocument, &XmlAuthoring::StartDocument, &XmlAuthoring::EndDocument},
    {"titleset", kInDocument, kInSet, &XmlAuthoring::StartTitleset, &XmlAuthoring::EndTitleset},
    {"vmgm", kInDocument, kInSet, &XmlAuthoring::StartVmgm, &XmlAuthoring::EndVmgm},
    {"fpc", kInSet, kInLeaf, &XmlAuthoring::StartFpc, &XmlAuthoring::EndFpc},
    {"titles", kInSet, kInGroup, &XmlAuthoring::StartTitles, &XmlAuthoring::Nothing},
    {"menus", kInSet, kInGroup, &XmlAuthoring::StartMenus, &XmlAuthoring::EndMenus},
    {"video", kInGroup, kInLeaf, &XmlAuthoring::StartVideo, &XmlAuthoring::Nothing},
    {"audio", kInGroup, kInLeaf, &XmlAuthoring::StartAudio, &XmlAuthoring::Nothing},
    {"subpicture", kInGroup, kInLeaf, &XmlAuthoring::StartSubpicture, &XmlAuthoring::Nothing},
    {"pgc", kInGroup, kInPgc, &XmlAuthoring::StartPgc, &XmlAuthoring::EndPgc},
    {"pre", kInPgc, kInLeaf, &XmlAuthoring::StartText, &XmlAuthoring::EndPre},
    {"post", kInPgc, kInLeaf, &XmlAuthoring::StartText, &XmlAuthoring::EndPost},
    {"button", kInPgc, kInLeaf, &XmlAuthoring::StartButton, &XmlAuthoring::EndButton},
    {"vob", kInPgc, kInVob, &XmlAuthoring::StartVob, &XmlAuthoring::EndVob},
    {"cell", kInVob, kInLeaf, &XmlAuthoring::StartCell, &XmlAuthoring::EndCell},
};

const AttributeRow kAttributes[] = {
    {"orvdvd", "dest", &XmlAuthoring::Dest, 0},
    {"orvdvd", "jumppad", &XmlAuthoring::Jumppad, 0},
    {"menus", "lang", &XmlAuthoring::Lang, 0},
    {"vob", "file", &XmlAuthoring::VobFileName, 0},
    {"vob", "chapters", &XmlAuthoring::VobChapters, 0},
    {"vob", "pause", &XmlAuthoring::VobPause, 0},
    {"cell", "start", &XmlAuthoring::CellTime, 0},
    {"cell", "end", &XmlAuthoring::CellTime, 1},
    {"cell", "chapter", &XmlAuthoring::CellChapter, 0},
    {"cell", "program", &XmlAuthoring::CellProgram, 0},
    {"cell", "pause", &XmlAuthoring::CellPause, 0},
    {"button", "name", &XmlAuthoring::ButtonName, 0},
    {"video", "format", &XmlAuthoring::VideoOption, kVideoStandard},
    {"video", "aspect", &XmlAuthoring::VideoOption, kVideoAspect},
    {"video", "resolution", &XmlAuthoring::VideoOption, kVideoResolution},
    {"video", "widescreen", &XmlAuthoring::VideoOption, kVideoWidescreen},
    {"video", "caption", &XmlAuthoring::VideoOption, kVideoCaption},
    {"audio", "format", &XmlAuthoring::AudioOption, kAudioFormat},
    {"audio", "quant", &XmlAuthoring::AudioOption, kAudioQuantisation},
    {"audio", "dolby", &XmlAuthoring::AudioOption, kAudioSurround},
    {"audio", "lang", &XmlAuthoring::AudioOption, kAudioLanguage},
    {"audio", "channels", &XmlAuthoring::AudioOption, kAudioChannels},
    {"audio", "samplerate", &XmlAuthoring::AudioOption, kAudioSampling},
    {"subpicture", "lang", &XmlAuthoring::SubpictureOption, 1},
    {"pgc", "entry", &XmlAuthoring::PgcEntry, 0},
    {"pgc", "palette", &XmlAuthoring::PgcPalette, 0},
    {"pgc", "pause", &XmlAuthoring::PgcPause, 0},
};

bool XmlAuthoring::ResolveFolder()
{
    // The setting is only a fallback: a folder given in the document, or one found for an earlier
    // set, is kept.
    if (m_dest.empty())
        m_dest = ReadWorkdirSetting();
    if (m_dest.empty()) {
        Flag("ERR:  Must specify working directory\n");
        return false;
    }
    return true;
}

VobSet& XmlAuthoring::GroupVobSet()
{
    // A title group has its own VOB set, while the menu groups of a set share the one of their
    // domain, whatever their language. Needs a current group, which holds for the elements nested
    // in <titles> or <menus>.
    if (m_group->domain == kDomainTitles)
        return *m_group->vobSet;
    return *m_menus->vobSet;
}

void XmlAuthoring::EndDocument()
{
    // Written after the title sets, which EndTitleset has already output one by one, even if
    // <vmgm> comes first in the document.
    if (!m_dest.empty() && m_tocDefined)
        m_output.Toc(m_run, m_firstPlay.get(), *m_tocMenus, m_dest);
    m_firstPlay.reset();
    m_tocMenus.reset();
}

void XmlAuthoring::StartTitleset()
{
    m_titlesetMenus = std::make_unique<MenuDomain>();
    m_menus = m_titlesetMenus.get();
    m_inToc = false;
}

void XmlAuthoring::EndTitleset()
{
    if (!ResolveFolder())
        return;
    // A set without <titles> is still output, with an empty group in its place.
    if (!m_titles)
        m_titles = MakePgcGroup(kDomainTitles);
    m_output.Titleset(m_run, *m_titlesetMenus, *m_titles, m_dest);
    // Must be cleared here, or StartTitles in the next <titleset> would report the titles as
    // already defined.
    m_titles.reset();
    m_titlesetMenus.reset();
    m_menus = nullptr;
}

void XmlAuthoring::StartVmgm()
{
    if (m_tocDefined)
        return Flag("ERR:  Can only define one VMGM\n");
    m_tocMenus = std::make_unique<MenuDomain>();
    m_menus = m_tocMenus.get();
    m_inToc = true;
    m_tocDefined = true;
}

void XmlAuthoring::EndVmgm()
{
    // The result can be ignored: nothing is output here, and a missing folder has already set
    // m_error, which ends the read.
    ResolveFolder();
    m_inToc = false;
    m_menus = nullptr;
}

void XmlAuthoring::StartFpc()
{
    if (!m_inToc)
        return Flag("ERR:  Can only specify <fpc> under <vmgm>\n");
    if (m_firstPlay)
        return Flag("ERR:  Already defined <fpc>\n");
    // Has no enclosing group; it is kept until EndDocument passes it to the output, or null if the
    // document has no <fpc>.
    m_firstPlay = std::make_unique<Pgc>();
    m_textAllowed = true;
}

void XmlAuthoring::EndFpc()
{
    m_firstPlay->prei = ParseText();
}

// Restarts the per-group bookkeeping, so each group may have one <video> and numbers its audio and
// subpicture streams from 0.
void XmlAuthoring::BeginGroup(PgcGroup& group)
{
    m_group = &group;
    m_videoDefined = false;
    m_audioIndex = -1;
    m_subpictureIndex = -1;
}

void XmlAuthoring::StartTitles()
{
    if (m_titles)
        return Flag("ERR:  Titles already defined\n");
    if (m_inToc)
        return Flag("ERR:  Cannot have titles in a VMGM\n");
    m_titles = MakePgcGroup(kDomainTitles);
    BeginGroup(*m_titles);
}

void XmlAuthoring::StartMenus()
{
    // Decided by m_inToc, which tells the menus of a <vmgm> from those of a <titleset>.
    m_menuGroup = MakePgcGroup(m_inToc ? kDomainTocMenus : kDomainVtsMenus);
    BeginGroup(*m_menuGroup);
    // Reset for each <menus>, because otherwise one without "lang" would take over the language of
    // the group before it. The attribute is handled later and overrides this.
    m_menuLanguage = "en";
}

void XmlAuthoring::EndMenus()
{
    // Cleared first, since the next line gives the group away and the pointer would no longer
    // refer to something owned here.
    m_group = nullptr;
    AddMenuLanguage(m_run, *m_menus, m_menuLanguage, std::move(m_menuGroup));
}

void XmlAuthoring::StartVideo()
{
    if (m_videoDefined)
        return Flag("ERR:  Already defined video characteristics for this PGC group\n");
    m_videoDefined = true;
}

void XmlAuthoring::StartAudio()
{
    // Valid indices are 0 to 7, so the ninth <audio> is refused. Counting here, before the
    // attributes, makes AudioOption write to the new stream.
    if (++m_audioIndex > 7)
        Flag("ERR:  Attempting to define too many audio streams for this PGC group\n");
}

void XmlAuthoring::StartSubpicture()
{
    // Indices run from 0 to 31; the 33rd <subpicture> is refused.
    if (++m_subpictureIndex > 31)
        Flag("ERR:  Attempting to define too many subpicture streams for this PGC group\n");
}

void XmlAuthoring::AudioOption(const std::string& value, int kind)
{
    // A bare channel count ("2") is the word "2ch".
    const std::string text = kind == kAudioChannels && value.size() == 1 ? value + "ch" : value;
    SetVobSetAudioOption(m_run, GroupVobSet(), kind, text, m_audioIndex);
}

void XmlAuthoring::StartPgc()
{
    m_pgc = std::make_unique<Pgc>();
    m_chapterMode = kNoChapterYet;
}

void XmlAuthoring::EndPgc()
{
    // Leaves m_pgc null until the next StartPgc.
    m_group->pgcs.push_back(std::move(m_pgc));
}

void XmlAuthoring::PgcEntry(const std::string& value, int)
{
    for (const std::string& name : SplitList(value)) {
        // Stays -1 when no entry name matches, which is reported as an unknown entry. A matching
        // name sets one bit of the mask, so a PGC can serve several entries, but naming the same
        // one twice fails.
        int bit = -1;
        for (int b = kEntryTitle; b <= kEntryPtt; ++b)
            if (EqualsIgnoringCase(name, EntryName(b)))
                bit = b;
        if (bit < 0)
            m_run.Fail("ERR:  Unknown entry '%s'\n", name.c_str());
        if (m_pgc->entries & (1u << bit))
            m_run.Fail("ERR:  Defined entry '%s' multiple times for the same PGC\n", name.c_str());
        m_pgc->entries |= 1u << bit;
    }
}

void XmlAuthoring::PgcPalette(const std::string& value, int)
{
    // A name in the document is always a file name, never an inherited descriptor.
    FileHandle file(std::fopen(value.c_str(), "r"));
    if (!file)
        m_run.Fail("ERR:  Cannot open palette file '%s'\n", value.c_str());
    // The file name decides the meaning of the numbers: with ".rgb", in either case, each is
    // converted, otherwise it is stored as read.
    const bool rgb = value.size() >= 4 && EqualsIgnoringCase(std::string_view(value).substr(value.size() - 4), ".rgb");
    auto palette = std::make_unique<Palette>();
    for (int i = 0; i < 16; ++i) {
        unsigned int number = 0;
        // Sixteen hexadecimal numbers separated by white space are needed; further content is not
        // read. On failure i equals the number of colours read so far.
        if (std::fscanf(file.get(), "%x", &number) != 1)
            m_run.Fail("ERR:  Palette file '%s' holds %d colours, 16 are needed\n", value.c_str(), i);
        (*palette)[i] = rgb ? RgbToYcrcb(number) : static_cast<int32_t>(number);
    }
    // The PGC only borrows the palette, and the VOB set owns it. Take the pointer before the move
    // empties the unique_ptr; the palette itself stays at its address.
    m_pgc->colours = palette.get();
    GroupVobSet().palettes.push_back(std::move(palette));
}

void XmlAuthoring::ParseInto(std::unique_ptr<VmStatement>& target, const char* element)
{
    // Only a target already holding a statement counts as a duplicate.
    if (target)
        m_run.Fail("ERR:  A PGC can have only one <%s>\n", element);
    target = ParseText();
}

std::unique_ptr<VmStatement> XmlAuthoring::ParseText()
{
    // Text that is absent is passed as null rather than as an empty string.
    return ParseCommands(m_run, m_text.empty() ? nullptr : m_text.c_str());
}

void XmlAuthoring::StartButton()
{
    m_textAllowed = true;
    // Without this an unnamed button would inherit the name of the previous one.
    m_buttonName.clear();
}

void XmlAuthoring::EndButton()
{
    if (m_pgc->buttons.size() >= static_cast<size_t>(kMaxButtons))
        m_run.Fail("ERR:  Limit of up to 36 buttons\n");
    MenuButton button;
    // Unnamed buttons are called by their position, counting the named ones too: the third button
    // of a PGC becomes "3".
    button.name = m_buttonName.empty() ? std::to_string(m_pgc->buttons.size() + 1) : m_buttonName;
    button.command = ParseText();
    m_pgc->buttons.push_back(std::move(button));
}

void XmlAuthoring::StartVob()
{
    // Resets what belongs to one source; m_chapterMode is deliberately absent from the list, as it
    // carries over within the PGC.
    m_source = std::make_unique<PgcSource>();
    m_sourcePause = 0;
    m_sourceForm = kPlainSource;
    m_chapterList.clear();
    m_nextCellStart = 0.0;
}

void XmlAuthoring::VobChapters(const std::string& value, int)
{
    m_sourceForm = kSourceWithAttributes;
    m_chapterMode = kSourceChapterList;
    // Only stored here and split in EndVob, because "pause" may follow as a later attribute and
    // belongs to the last cell.
    m_chapterList = value;
}

void XmlAuthoring::VobPause(const std::string& value, int)
{
    m_sourceForm = kSourceWithAttributes;
    m_sourcePause = PauseValue(value);
}

void XmlAuthoring::AddCell(double start, double end, int chapterKind, int pause, std::unique_ptr<VmStatement> command)
{
    SourceCell cell;
    // The end may be -1 and has to remain negative as ticks, because AssignCells takes a negative
    // end for the end of the file.
    cell.start = SecondsToTicks(start);
    cell.end = SecondsToTicks(end);
    cell.chapterKind = chapterKind;
    cell.pause = pause;
    cell.command = std::move(command);
    m_source->cells.push_back(std::move(cell));
}

void XmlAuthoring::EndVob()
{
    // With <cell> children the cells were already added by EndCell; otherwise they are derived
    // from the attributes here.
    if (m_sourceForm != kSourceWithCells) {
        if (m_chapterMode == kSourceChapterList) {
            double last = 0.0;
            // Kind of the cell about to be closed. It is 0 until a chapter time has been reached,
            // so material before the first listed time starts no chapter.
            int flag = 0;
            for (const std::string& item : SplitList(m_chapterList)) {
                const std::optional<double> time = ParseTimestamp(item);
                if (!time)
                    m_run.Fail("ERR:  Cannot parse chapter timestamp '%s'\n", item.c_str());
                // Each later time closes the cell before it. "0,5:00" gives 0 to 300 and 300 to
                // the end, both as chapters; "5:00" alone gives the same cells, but the first has
                // kind 0.
                if (*time > last) {
                    AddCell(last, *time, flag, 0, nullptr);
                    flag = 1;
                    last = *time;
                } else if (*time == last) {
                    // A time equal to the current start adds no empty cell, it only makes the
                    // coming one a chapter; a time before it is passed over.
                    flag = 1;
                }
            }
            // The rest of the file forms the last cell, the only one that gets the pause of the
            // <vob>.
            AddCell(last, -1.0, flag, m_sourcePause, nullptr);
            m_chapterMode = kChapterSet;
        } else {
            // One cell for the whole file. It opens a chapter unless an earlier source of this PGC
            // had cells or a chapter list, in which case it carries on.
            AddCell(0.0, -1.0, m_chapterMode == kNoChapterYet ? 1 : 0, m_sourcePause, nullptr);
        }
    }
    m_pgc->sources.push_back(std::move(m_source));
}

void XmlAuthoring::StartCell()
{
    if (m_sourceForm == kSourceWithAttributes)
        m_run.Fail("ERR:  A <vob> with 'chapters' or 'pause' cannot also have <cell>s\n");
    m_sourceForm = kSourceWithCells;
    // A cell without "start" continues where the previous one ended, or at 0 for the first.
    // CellTime may replace this, as attributes come after the start handler.
    m_cellStart = m_nextCellStart;
    m_cellEnd = -1.0;
    m_cellChapterKind = 0;
    m_cellPause = 0;
    // From here on the PGC has explicit cells, so a later <vob> without any does not open a
    // chapter by itself.
    m_chapterMode = kChapterSet;
    m_textAllowed = true;
}

void XmlAuthoring::CellTime(const std::string& value, int isEnd)
{
    const std::optional<double> time = ParseTimestamp(value);
    if (!time)
        m_run.Fail("ERR:  Cannot parse chapter timestamp '%s'\n", value.c_str());
    (isEnd ? m_cellEnd : m_cellStart) = *time;
}

void XmlAuthoring::CellChapter(const std::string& value, int)
{
    const int word = YesNo(value);
    if (word < 0)
        m_run.Fail("ERR:  Unknown chapter cmd '%s'\n", value.c_str());
    // A "no" leaves the kind alone instead of clearing it, so a program set by the other attribute
    // survives.
    if (word == 1)
        m_cellChapterKind = 1;
}

void XmlAuthoring::CellProgram(const std::string& value, int)
{
    const int word = YesNo(value);
    if (word < 0)
        m_run.Fail("ERR:  Unknown program cmd '%s'\n", value.c_str());
    // A chapter already implies a program. Together with CellChapter, which overwrites 2 with 1,
    // this gives the same kind in either attribute order.
    if (word == 1 && m_cellChapterKind != 1)
        m_cellChapterKind = 2;
}

void XmlAuthoring::EndCell()
{
    // Parsed times are not negative, so this is the -1 taken from m_nextCellStart: the previous
    // cell had no "end" and this one no "start".
    if (m_cellStart < 0)
        m_run.Fail("ERR:  A <cell> after one that runs to the end of its <vob> needs a 'start'\n");
    AddCell(m_cellStart, m_cellEnd, m_cellChapterKind, m_cellPause,
            m_text.empty() ? nullptr : ParseCommands(m_run, m_text.c_str()));
    // Passes on the -1 of an open-ended cell too, which is what the check above detects for the
    // next one.
    m_nextCellStart = m_cellEnd;
    m_cellPause = 0;
}

void XmlAuthoring::Jumppad(const std::string& value, int)
{
    const int word = YesNo(value);
    if (word < 0)
        m_run.Fail("ERR:  Unknown jumppad cmd '%s'\n", value.c_str());
    // Only ever switches the flag on; ReadAuthoringXml clears it before and after the document.
    if (word == 1)
        m_run.engine().jumppad = true;
}

std::string Text(const xmlChar* text)
{
    // Constructing a std::string from a null pointer is undefined, so null becomes the empty text.
    return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

bool XmlAuthoring::StartElement(xmlTextReaderPtr reader)
{
    const std::string name = Text(xmlTextReaderConstName(reader));
    const ElementRow* row = nullptr;
    // Both state and name must match, so a known element in the wrong place is rejected like an
    // unknown one, with the tags allowed at this point listed.
    for (const ElementRow& r : kElements)
        if (r.parent == m_state && name == r.name) {
            row = &r;
            break;
        }
    if (row == nullptr) {
        m_run.Print("ERR:  Cannot match start tag '%s'.  Valid tags are:\n", name.c_str());
        for (const ElementRow& r : kElements)
            if (r.parent == m_state)
                m_run.Print("ERR:      %s\n", r.name);
        m_run.Abort();
    }
    // Read both values now: once the reader stands on an attribute, they describe the attribute
    // and not the element.
    const bool empty = xmlTextReaderIsEmptyElement(reader) == 1;
    const int depth = xmlTextReaderDepth(reader);
    (this->*row->start)();
    // Stops before the attributes, as a start handler that flagged an error may not have created
    // the object they would write to.
    if (m_error)
        return false;
    for (int more = xmlTextReaderMoveToFirstAttribute(reader); more == 1; more = xmlTextReaderMoveToNextAttribute(reader)) {
        const std::string attribute = Text(xmlTextReaderConstName(reader));
        const AttributeRow* match = nullptr;
        for (const AttributeRow& a : kAttributes)
            if (name == a.element && attribute == a.name) {
                match = &a;
                break;
            }
        if (match == nullptr) {
            m_run.Print("ERR:  Cannot match attribute '%s' in tag '%s'.  Valid attributes are:\n", attribute.c_str(),
                        name.c_str());
            for (const AttributeRow& a : kAttributes)
                if (name == a.element)
                    m_run.Print("ERR:      %s\n", a.name);
            m_run.Abort();
        }
        (this->*match->handler)(Text(xmlTextReaderConstValue(reader)), match->kind);
        if (m_error)
            return false;
    }
    // Returns from the last attribute to the element before reading goes on.
    xmlTextReaderMoveToElement(reader);
    // The reader reports no end node for <x/>, so the end handler runs here, and the state is left
    // as it was because no child can follow.
    if (empty) {
        (this->*row->end)();
        m_text.clear();
        m_textAllowed = false;
        return !m_error;
    }
    if (depth < 0)
        m_run.Fail("ERR:  Error in parsing XML\n");
    // The reader's depth is the index: the root is at 0, a <titleset> at 1, its <titles> at 2.
    if (m_open.size() <= static_cast<size_t>(depth))
        m_open.resize(static_cast<size_t>(depth) + 1, nullptr);
    m_open[static_cast<size_t>(depth)] = row;
    m_state = row->own;
    return true;
}

void XmlAuthoring::EndElement(int depth)
{
    // An end node has the same depth as its start node, which finds the row to finish; a null slot
    // means there is no matching start.
    const ElementRow* row = depth >= 0 && static_cast<size_t>(depth) < m_open.size() ? m_open[static_cast<size_t>(depth)] : nullptr;
    if (row == nullptr)
        m_run.Fail("ERR:  Error in parsing XML\n");
    m_open[static_cast<size_t>(depth)] = nullptr;
    (this->*row->end)();
    // The row was chosen because its parent equalled the state at the time, so this restores it
    // without a separate stack.
    m_state = row->parent;
    // Cleared after the end handler has used the text, so that it does not leak into the next
    // element.
    m_text.clear();
    m_textAllowed = false;
}

int XmlAuthoring::Read(xmlTextReaderPtr reader)
{
    for (;;) {
        const int got = xmlTextReaderRead(reader);
        // The end of input is a failure here, since a finished root element leaves the loop
        // through the state check below.
        if (got == 0)
            m_run.Fail("ERR:  Read premature EOF\n");
        if (got < 0)
            m_run.Fail("ERR:  Error in parsing XML\n");
        const int type = xmlTextReaderNodeType(reader);
        switch (type) {
        case XML_READER_TYPE_ELEMENT:
            if (!StartElement(reader))
                return 1;
            break;
        case XML_READER_TYPE_END_ELEMENT:
            EndElement(xmlTextReaderDepth(reader));
            if (m_error)
                return 1;
            break;
        case XML_READER_TYPE_TEXT: {
            const std::string text = Text(xmlTextReaderConstValue(reader));
            // White space before any real text is dropped wherever it stands, which allows
            // indentation between elements; once text has begun, it is kept.
            if (m_text.empty() && text.find_first_not_of(" \t\r\n") == std::string::npos)
                break;
            if (!m_textAllowed)
                m_run.Fail("ERR:  text not allowed here\n");
            // Appended, not assigned: a comment inside a command text splits it into several text
            // nodes.
            m_text += text;
            break;
        }
        case XML_READER_TYPE_COMMENT:
        case XML_READER_TYPE_WHITESPACE:
        case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
            break;
        // Node types such as CDATA sections and processing instructions are not accepted and end
        // the read.
        default:
            m_run.Fail("ERR:  Unknown XML node type %d\n", type);
        }
        if (m_state == kOutside)
            return 0;
    }
}

// libxml2's own reasons for a parse error go to the run's diagnostics.
void ForwardXmlError(void* run, const char* message, xmlParserSeverities severity, xmlTextReaderLocatorPtr)
{
    const bool warning = severity == XML_PARSER_SEVERITY_WARNING || severity == XML_PARSER_SEVERITY_VALIDITY_WARNING;
    std::string text = message != nullptr ? message : "";
    // Drops the line end of the library's message, since the format below adds its own.
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    static_cast<Run*>(run)->Print("%s%s\n", warning ? "WARN: " : "ERR:  ", text.c_str());
}

// Lets unique_ptr free the reader when Fail leaves by exception, too.
struct ReaderCloser
{
    void operator()(xmlTextReaderPtr reader) const { xmlFreeTextReader(reader); }
};

// The output for real runs: forwards each finished part straight to the generators, which
// therefore work while the document is still being read.
class AssemblyOutput : public AuthoringOutput
{
public:
    void Titleset(Run& run, MenuDomain& menus, PgcGroup& titles, const std::string& folder) override
    {
        GenerateTitleset(run, menus, titles, folder);
    }
    void Toc(Run& run, const Pgc* firstPlay, MenuDomain& menus, const std::string& folder) override
    {
        GenerateToc(run, firstPlay, menus, folder);
    }
};

} // namespace

int ReadAuthoringXml(const char* path)
{
    AssemblyOutput output;
    return ReadAuthoringXml(path, output);
}

int ReadAuthoringXml(const char* path, AuthoringOutput& output)
{
    // Held until the function returns, so the engine state is reserved for this document during
    // reading and generation alike.
    EngineLock lock;
    EngineState& engine = lock.state();
    // The jumppad flag belongs to this document only: it neither comes from an earlier one
    // nor reaches the entry points afterwards.
    engine.jumppad = false;
    Run run(engine);
    int result = 1;
    try {
        const std::string name = path != nullptr ? path : "";
        // No network access; external entities are never loaded.
        const int options = XML_PARSE_NONET;
        xmlTextReaderPtr opened = nullptr;
        // A name such as "&3" means the already open descriptor 3 and not a file. The fcntl call
        // checks that it is open; if not, the reader stays null and the error below is reported.
        if (name.size() >= 2 && name[0] == '&' && std::isdigit(static_cast<unsigned char>(name[1]))) {
            const int fd = std::atoi(name.c_str() + 1);
            if (fcntl(fd, F_GETFD) != -1)
                opened = xmlReaderForFd(fd, nullptr, nullptr, options);
        } else {
            opened = xmlReaderForFile(name.c_str(), nullptr, options);
        }
        std::unique_ptr<xmlTextReader, ReaderCloser> reader(opened);
        if (!reader)
            run.Fail("ERR:  Unable to open XML file %s\n", name.c_str());
        // The handler keeps the address of run, which is declared before the reader and so
        // outlives it.
        xmlTextReaderSetErrorHandler(reader.get(), &ForwardXmlError, &run);
        XmlAuthoring authoring(run, output);
        result = authoring.Read(reader.get());
    } catch (const RunFailure&) {
        result = 1;
    }
    // Reached after a RunFailure as well, because the catch above only sets the result.
    engine.jumppad = false;
    return result;
}

} // namespace dvd
