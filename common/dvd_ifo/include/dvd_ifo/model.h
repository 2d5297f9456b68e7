// The authoring description: menu domains and title groups of program chains (PGCs), their
// sources and cells, and what VOB scanning learns about each VOB file. Every record belongs
// to the run that built it; lists own their elements, a VobSet owns its VOB files and
// colour tables, which PGCs and sources only refer to.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dvd
{

constexpr int kSectorBytes = 2048;

enum DomainType : int32_t
{
    kDomainTitles = 0,     // "VTS"
    kDomainVtsMenus = 1,   // "VTSM"
    kDomainTocMenus = 2,   // "VMGM"
};

const char* DomainWord(int32_t domain);

// Entry bits of a menu PGC (bit n = entry n).
enum EntryBit : int32_t
{
    kEntryTitle = 2,
    kEntryRoot = 3,
    kEntrySubtitle = 4,
    kEntryAudio = 5,
    kEntryAngle = 6,
    kEntryPtt = 7,
};

const char* EntryName(int bit);

// One node of a parsed command list.
struct VmStatement
{
    int32_t op = 0;
    std::array<int32_t, 4> ints{};
    std::array<std::string, 4> texts;
    std::unique_ptr<VmStatement> child;
    std::unique_ptr<VmStatement> next;
};

struct VideoAttributes
{
    int32_t mpeg = 0;        // 1 mpeg1, 2 mpeg2
    int32_t resolution = 0;  // 1 720xfull, 2 704xfull, 3 352xfull, 4 352xhalf
    int32_t standard = 0;    // 1 ntsc, 2 pal
    int32_t aspect = 0;      // 1 4:3, 2 16:9
    int32_t widescreen = 0;  // 1 noletterbox, 2 nopanscan, 3 both
    int32_t frameRate = 0;   // codes 1-8
    int32_t caption = 0;     // bit 0 field1, bit 1 field2
};

struct AudioAttributes
{
    int32_t format = 0;       // 1 ac3, 2 mp2, 3 pcm, 4 dts
    int32_t quantisation = 0; // 1 16bps, 2 20bps, 3 24bps, 4 drc
    int32_t surround = 0;
    int32_t channels = 0;     // 1-8
    int32_t language = 0;     // 1 nolang, 2 lang
    int32_t streamNumber = 0; // stream + 1; 0 = not used by any VOB
    int32_t sampling = 0;     // 1 48khz, 2 96khz
    std::array<char, 3> code{};
};

struct SubpictureAttributes
{
    int32_t language = 0;
    int32_t streamNumber = 0;
    std::array<char, 3> code{};
};

// One audio or subpicture packet: its time range and sector.
struct AudioTimestamp
{
    int64_t start = 0;
    int64_t end = 0;
    int32_t sector = 0;
};

struct AudioChannelStats
{
    std::vector<AudioTimestamp> timestamps; // non-empty: the stream is in the file
    AudioAttributes observed;
    AudioAttributes warning;
};

// One video object unit: from one navigation pack to the next.
struct VobuEntry
{
    int32_t sector = 0;      // in the domain's VOB stream
    int32_t lastSector = 0;
    int32_t fileSector = 0;  // inside its output file
    int32_t fileNumber = 0;  // -1 when the output has no number
    int32_t vobCellId = 0;   // VOB id * 256 + cell id
    int32_t firstVobuOfCell = 0;
    int32_t lastVobuOfCell = 0;
    int32_t hasSequenceEnd = 0;
    int32_t hasVideo = 0;
    int64_t videoStart = 0;
    int64_t videoEnd = 0;
    std::array<int64_t, 2> sectpts{};
    int64_t firstVideoPts = -1;
    int32_t referenceCount = 0;
    int32_t fieldsBeforeI = 0;
    int32_t fields = 0;
    std::array<int32_t, 3> referenceEnds{};
    std::array<uint8_t, kSectorBytes> navPack{};
};

// Stream slots of a VOB file: 0-7 AC-3, 8-15 MPEG audio, 16-23 LPCM, 24-31 DTS,
// 32-63 subpicture streams.
constexpr int kStreamSlots = 64;
constexpr int kFirstSubpictureSlot = 32;

struct Pgc;
using Palette = std::array<int32_t, 16>;
constexpr int32_t kUnsetColour = 0x1000000;

struct VobFile
{
    std::string fileName;
    int32_t vobId = 0;
    int32_t cellCount = 0;
    Pgc* owner = nullptr;
    std::vector<VobuEntry> vi;
    std::array<AudioChannelStats, kStreamSlots> streams;
    std::array<uint8_t, 24> buttonColours{};
};

struct SourceCell
{
    int64_t start = 0;
    int64_t end = -1;        // negative: to the end of the source
    int32_t chapterKind = 0; // 0 neither, 1 chapter, 2 program only
    int32_t pause = 0;       // 0-254 s, 255 infinite
    int32_t firstVobCell = 0;
    int32_t lastVobCell = 0; // last plus one
    std::unique_ptr<VmStatement> command;
    // Nearest VOBU indexes, kept between the passes of cell assignment.
    int32_t startVobu = 0;
    int32_t endVobu = 0;
};

// Seconds as 90 kHz ticks, rounded the way cell times are.
int64_t SecondsToTicks(double seconds);

struct PgcSource
{
    std::string fileName;
    std::vector<SourceCell> cells;
    VobFile* vob = nullptr;
};

struct MenuButton
{
    std::string name;
    int32_t autoAction = 0;
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    std::array<std::string, 4> neighbours; // up, down, left, right
    int32_t group = 0;
    std::unique_ptr<VmStatement> command;
};

constexpr int kMaxButtons = 36;

struct Pgc
{
    int32_t chapters = 0;
    int32_t programs = 0;
    int32_t cells = 0;
    uint32_t entries = 0;
    int32_t pauseLength = 0;
    std::vector<std::unique_ptr<PgcSource>> sources;
    std::vector<MenuButton> buttons;
    std::unique_ptr<VmStatement> prei;
    std::unique_ptr<VmStatement> posti;
    Palette* colours = nullptr;
};

// The streams and VOB files of one domain.
struct VobSet
{
    int32_t audioCount = 0;
    int32_t subpictureCount = 0;
    std::vector<Pgc*> pgcs;
    std::vector<std::unique_ptr<VobFile>> vobs;
    std::vector<std::unique_ptr<Palette>> palettes;
    VideoAttributes video;
    VideoAttributes videoWarning;
    std::array<AudioAttributes, 8> audio;
    std::array<AudioAttributes, 8> audioWarning;
    std::array<SubpictureAttributes, 32> subpicture;
    std::array<SubpictureAttributes, 32> subpictureWarning;
    // Input names "-" (standard input) and "&N" (descriptor N) are special only when the
    // description asks for them; a path from the burn job is always a file name.
    bool specialInputNames = false;
};

struct PgcGroup
{
    int32_t domain = kDomainTitles;
    std::vector<std::unique_ptr<Pgc>> pgcs;
    uint32_t entriesInUse = 0;
    int32_t entryCount = 0;
    std::unique_ptr<VobSet> vobSet; // titles only; menus use their domain's
};

struct MenuLanguage
{
    std::array<char, 3> code{};
    std::unique_ptr<PgcGroup> group;
};

struct MenuDomain
{
    std::vector<MenuLanguage> languages;
    std::unique_ptr<VobSet> vobSet = std::make_unique<VobSet>();
};

struct TitlesetInfo
{
    int32_t hasMenus = 0;
    std::vector<int32_t> chapters; // per title
    int32_t sectors = 0;
    std::array<uint8_t, 768> attributes{};
    std::array<uint8_t, 4> category{};
};

constexpr int kMaxTitlesets = 169;

struct TitlesetTable
{
    std::array<TitlesetInfo, kMaxTitlesets + 1> slots;
    int32_t count = 0;
};

// What the IFO writer receives.
struct GenerationSet
{
    TitlesetTable* titlesets = nullptr; // table of contents only
    MenuDomain* menus = nullptr;
    PgcGroup* titles = nullptr;         // title set only
    int32_t currentLanguage = 0;
};

std::unique_ptr<PgcGroup> MakePgcGroup(int32_t domain);

} // namespace dvd
