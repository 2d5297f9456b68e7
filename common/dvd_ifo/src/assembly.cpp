// GenerateTitleset and GenerateToc: the order in which a title set and the table of
// contents are put together.
#include "dvd_ifo/assembly.h"

#include "dvd_ifo/attributes.h"
#include "dvd_ifo/big_endian.h"
#include "dvd_ifo/cells.h"
#include "dvd_ifo/ifo_writer.h"
#include "dvd_ifo/vob_scan.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace dvd
{

namespace
{

// Takes a described title set or table of contents through validation, stream scanning and table
// writing, in an order the later steps rely on. GenerateTitleset and GenerateToc both run
// CheckEntries, CollectVobs and ForceEntry on each menu language, then scan, demand VOBUs, assign
// cells and reconcile attributes for each VobSet that holds files. State travels in the caller's
// groups and VobSets: PGCs and sources get raw pointers to VOB records and palettes that the
// VobSet owns, so it must outlive their use. The two meet on disk, where GenerateToc reads back
// the IFO files that title set runs left in the folder. A failure leaves by exception, so nothing
// after it runs.
uint32_t AllowedEntries(int domain)
{
    // 0xF8 is bits 3 to 7, root up to PTT, and 0x04 is bit 2, title. A titles group gets 0, so
    // CheckEntries rejects any entry bit on a title PGC.
    return domain == kDomainVtsMenus ? 0xF8u : domain == kDomainTocMenus ? 0x04u : 0u;
}

// Must run before the loop over the languages, so that the added menu is checked and given its
// forced entries like a described one.
void EnsureJumppadMenu(Run& run, MenuDomain& menus, int domain)
{
    if (!run.jumppad() || !menus.languages.empty())
        return;
    run.Print("WARN: The use of jumppad requires a menu; creating a dummy ENGLISH menu\n");
    AddMenuLanguage(run, menus, "en", MakePgcGroup(domain));
}

bool FileExists(const std::string& path)
{
    struct stat status{};
    return ::stat(path.c_str(), &status) == 0;
}

// The VOB files a title set run has written so far: the menus' and the titles' from 1 on.
std::vector<std::string> TitlesetVobs(const std::string& base)
{
    std::vector<std::string> written;
    // Number 0 belongs to the menus and may be absent while title files exist, so it is tested
    // apart from the count, which ends at the first missing number.
    if (FileExists(VobFileName(base, 0)))
        written.push_back(VobFileName(base, 0));
    for (int n = 1; FileExists(VobFileName(base, n)); ++n)
        written.push_back(VobFileName(base, n));
    return written;
}

// A source without navigation packs (an empty file, a stream not made for DVD) gives no
// VOBU: a disc made of it plays nothing. The run fails and takes back the VOBs it wrote.
void RequireVobus(Run& run, const VobSet& set, const std::vector<std::string>& written)
{
    // One source without VOBUs is enough to fail the run, even if the others are good. It needs
    // the lists that ScanVobs fills, so it is called straight after it and before AssignCells.
    for (const auto& vob : set.vobs) {
        if (!vob->vi.empty())
            continue;
        // Removal comes first because Fail does not return. When a title source is at fault, the
        // list also names the menu VOB, so that goes too.
        for (const std::string& path : written)
            std::remove(path.c_str());
        run.Fail("ERR:  No VOBU in %s: it holds no DVD navigation pack, so there is nothing to author\n",
                 vob->fileName.c_str());
    }
}

} // namespace

void AddMenuLanguage(Run& run, MenuDomain& menus, const std::string& code, std::unique_ptr<PgcGroup> group)
{
    if (code.size() != 2)
        run.Fail("ERR:  Menu language '%s' is not two letters.\n", code.c_str());
    MenuLanguage language;
    // The code is kept in lower case with a closing zero, so "EN" becomes 'e', 'n', 0. The casts
    // matter because tolower is undefined for negative char values.
    language.code = {static_cast<char>(std::tolower(static_cast<unsigned char>(code[0]))),
                     static_cast<char>(std::tolower(static_cast<unsigned char>(code[1]))), '\0'};
    language.group = std::move(group);
    menus.languages.push_back(std::move(language));
}

// Problems with entries are printed as they are found and end the run only after the last PGC, so
// one run reports them all. It also completes the description, changing pauses, chapter marks and
// the group's entry totals.
void CheckEntries(Run& run, PgcGroup& group)
{
    bool failed = false;
    uint32_t seen = 0;
    for (size_t i = 0; i < group.pgcs.size(); ++i) {
        Pgc& pgc = *group.pgcs[i];
        // Without post commands there is nothing to run after the last cell, so that cell holds
        // for ever: 255 is the infinite pause and replaces whatever was set. Nothing changes if
        // the last source has no cells.
        if (!pgc.posti && !pgc.sources.empty() && !pgc.sources.back()->cells.empty())
            pgc.sources.back()->cells.back().pause = 255;
        for (int bit = 0; bit < 32; ++bit) {
            if (!(pgc.entries & (1u << bit)))
                continue;
            if (seen & (1u << bit)) {
                run.Print("ERR:  Multiple definitions for entry %s, 2nd occurance in PGC #%d\n", EntryName(bit),
                          static_cast<int>(i));
                failed = true;
            }
            if (!(AllowedEntries(group.domain) & (1u << bit))) {
                run.Print("ERR:  Entry %s is not allowed for menu type %s\n", EntryName(bit),
                          DomainWord(group.domain));
                failed = true;
            }
        }
        // Merged only after all bits of this PGC were tested; doing it earlier would make a PGC
        // clash with itself.
        seen |= pgc.entries;
        group.entriesInUse |= pgc.entries;
        bool firstWithCells = true;
        for (const auto& source : pgc.sources) {
            if (source->cells.empty()) {
                run.Print("WARN: Source has no cells (%s) in PGC %d\n", source->fileName.c_str(), static_cast<int>(i));
                continue;
            }
            // Only the first cell of the first source that has cells is forced. A program-only
            // mark (2) is overwritten as well, since just 1 counts as a chapter here.
            if (firstWithCells && source->cells.front().chapterKind != 1) {
                run.Print("WARN: First cell is not marked as a chapter in PGC %d, setting chapter flag\n",
                          static_cast<int>(i));
                source->cells.front().chapterKind = 1;
            }
            firstWithCells = false;
        }
    }
    int count = 0;
    // Eight bits suffice, because the allowed masks lie within bits 0 to 7 and any higher bit has
    // already set the failure flag.
    for (int bit = 0; bit < 8; ++bit)
        count += (group.entriesInUse >> bit) & 1;
    group.entryCount = count;
    if (failed)
        run.Abort();
}

// Gives an unclaimed entry to the group's first PGC. It belongs after CheckEntries: forced
// earlier, the bit would look like a duplicate when a later PGC declares the same entry. With
// neither PTT nor root declared, the first PGC ends up with both, 0x80 | 0x08 = 0x88.
void ForceEntry(Run& run, PgcGroup& group, int bit)
{
    const uint32_t mask = 1u << bit;
    // An empty group is left alone unless jumppad is on; then the entry is recorded as in use
    // although no PGC carries it.
    if ((group.entriesInUse & mask) || (group.pgcs.empty() && !run.jumppad()))
        return;
    if (!group.pgcs.empty())
        group.pgcs.front()->entries |= mask;
    group.entriesInUse |= mask;
    ++group.entryCount;
}

// Hands a PGC's palette pointer to each PGC of the group that plays one of the same VOB records,
// so they share one table rather than copies. Sources must already have their VOB set, as records
// are matched by address.
void ShareColourTables(Run& run, PgcGroup& group, VobSet&, bool warn)
{
    for (size_t i = 0; i < group.pgcs.size(); ++i) {
        Pgc& pgc = *group.pgcs[i];
        if (pgc.colours == nullptr)
            continue;
        for (const auto& source : pgc.sources)
            for (size_t k = 0; k < group.pgcs.size(); ++k) {
                Pgc& other = *group.pgcs[k];
                bool plays = false;
                for (const auto& s : other.sources)
                    plays = plays || s->vob == source->vob;
                if (!plays)
                    continue;
                if (other.colours == nullptr)
                    other.colours = pgc.colours;
                else if (other.colours != pgc.colours && warn)
                    run.Print("WARN: Conflict in colormap between PGC %d and %d\n", static_cast<int>(i),
                              static_cast<int>(k));
            }
    }
}

// Can be called several times on one VobSet, as the menu languages do: PGCs and files are
// appended, and a later language can reuse a file collected by an earlier one.
void CollectVobs(Run& run, PgcGroup& group, VobSet& set)
{
    for (auto& pgc : group.pgcs)
        set.pgcs.push_back(pgc.get());
    for (auto& pgc : group.pgcs)
        for (auto& source : pgc->sources) {
            VobFile* found = nullptr;
            // A VOB record has a single owner PGC, so it is shared only when neither side has
            // buttons. Two plain PGCs naming the same file get one record; a third with buttons
            // adds a second record for that file.
            if (pgc->buttons.empty())
                for (auto& vob : set.vobs)
                    if (vob->fileName == source->fileName && vob->owner != nullptr && vob->owner->buttons.empty()) {
                        found = vob.get();
                        break;
                    }
            if (found == nullptr) {
                auto vob = std::make_unique<VobFile>();
                vob->fileName = source->fileName;
                vob->owner = pgc.get();
                found = vob.get();
                set.vobs.push_back(std::move(vob));
            }
            source->vob = found;
        }
    // Described palettes spread first, so that a PGC playing the same file takes one of those
    // instead of a blank one.
    ShareColourTables(run, group, set, false);
    for (auto& pgc : group.pgcs) {
        if (pgc->colours != nullptr)
            continue;
        auto palette = std::make_unique<Palette>();
        palette->fill(kUnsetColour);
        pgc->colours = palette.get();
        set.palettes.push_back(std::move(palette));
        // Sharing after each new palette lets the following PGCs that play the same file adopt it,
        // and the loop then skips them.
        ShareColourTables(run, group, set, false);
    }
    // Only this last pass warns; the earlier ones repeat the same comparisons and would print each
    // conflict many times.
    ShareColourTables(run, group, set, true);
}

// Gaps are filled: with 01 and 03 present it picks 02. The IFO alone marks a number as taken, so a
// run that ended before writing one leaves its number free.
int PickTitlesetNumber(Run& run, const std::string& folder)
{
    for (int n = 1; n <= 99; ++n) {
        char path[4096];
        std::snprintf(path, sizeof path, "%s/VIDEO_TS/VTS_%02d_0.IFO", folder.c_str(), n);
        FileHandle probe(std::fopen(path, "rb"));
        if (!probe) {
            run.Print("STAT: Picking VTS %02d\n", n);
            return n;
        }
    }
    run.Fail("ERR:  Title sets 01 to 99 all exist in %s/VIDEO_TS; no title set number is free\n", folder.c_str());
}

void MakeOutputFolders(Run& run, const std::string& folder)
{
    // The parent comes first because mkdir creates a single level; the folder that holds it must
    // already exist. Existing folders are accepted, so several runs can add to one disc.
    for (const std::string& path : {folder, folder + "/VIDEO_TS", folder + "/AUDIO_TS"}) {
        if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
            run.Fail("ERR:  cannot create %s: %s\n", path.c_str(), std::strerror(errno));
    }
}

void ScanTitlesetIfo(Run& run, TitlesetTable& table, const std::string& path)
{
    FileHandle file(std::fopen(path.c_str(), "rb"));
    if (!file)
        run.Fail("ERR:  cannot open %s: %s\n", path.c_str(), std::strerror(errno));
    if (table.count >= kMaxTitlesets)
        run.Fail("ERR:  Too many VTSs\n");
    std::array<uint8_t, kSectorBytes> first{};
    std::array<uint8_t, kSectorBytes> second{};
    if (std::fread(first.data(), 1, kSectorBytes, file.get()) != kSectorBytes ||
        std::fread(second.data(), 1, kSectorBytes, file.get()) != kSectorBytes)
        run.Fail("ERR:  cannot read %s: it is shorter than two sectors\n", path.c_str());
    TitlesetInfo& info = table.slots[table.count];
    // Clears the slot, since the chapter counts below are appended.
    info = TitlesetInfo{};
    info.hasMenus = Get32(first.data() + 0xC0) != 0;
    // The header holds the number of the last sector, so the size is one more.
    info.sectors = static_cast<int32_t>(Get32(first.data() + 0x0C) + 1);
    std::memcpy(info.category.data(), first.data() + 0x22, 4);
    std::memcpy(info.attributes.data(), first.data() + 0x100, 768);
    const int titles = static_cast<int>(Get16(second.data()));
    // Keeps the offset reads below inside the sector: at most 510 titles fit, as 8 + 4 * 510 =
    // 2048.
    if (8 + 4 * titles > kSectorBytes)
        run.Fail("ERR:  %s lists %d titles, more than its chapter table holds\n", path.c_str(), titles);
    const uint32_t end = Get32(second.data() + 4);
    uint32_t start = 8 + 4 * static_cast<uint32_t>(titles);
    for (int i = 0; i < titles; ++i) {
        // A title's chapters run up to the next title's offset, or to the table's last byte plus
        // one. With 2 titles, start is 16; a second offset of 28 and an end of 35 give (28 - 16) /
        // 4 = 3 and (36 - 28) / 4 = 2 chapters.
        const uint32_t next = i < titles - 1 ? Get32(second.data() + 12 + 4 * i) : end + 1;
        // An offset that runs backwards counts as no chapters, as the unsigned subtraction would
        // wrap to a huge number.
        info.chapters.push_back(next >= start ? static_cast<int32_t>((next - start) / 4) : 0);
        start = next;
    }
    file.Close();
    // Counted last, so a file that fails part way never becomes a listed title set.
    ++table.count;
}

// The titles group must already own a VobSet, which is dereferenced without a test.
void GenerateTitleset(Run& run, MenuDomain& menus, PgcGroup& titles, const std::string& folder)
{
    run.Print("INFO: orvdvd creating VTS\n");
    MakeOutputFolders(run, folder);
    // Holds pointers, so a menu added or an entry forced below is still seen by the IFO writer.
    GenerationSet set{nullptr, &menus, &titles, 0};
    EnsureJumppadMenu(run, menus, kDomainVtsMenus);
    for (MenuLanguage& language : menus.languages) {
        CheckEntries(run, *language.group);
        CollectVobs(run, *language.group, *menus.vobSet);
        ForceEntry(run, *language.group, kEntryPtt);
        if (!language.group->pgcs.empty())
            ForceEntry(run, *language.group, kEntryRoot);
    }
    CheckEntries(run, titles);
    CollectVobs(run, titles, *titles.vobSet);
    // Checked before a number is picked or any VOB is written.
    if (titles.pgcs.empty())
        run.Fail("ERR:  no titles defined\n");
    const int number = PickTitlesetNumber(run, folder);
    char base[4096];
    std::snprintf(base, sizeof base, "%s/VIDEO_TS/VTS_%02d", folder.c_str(), number);
    VobSet& menuVobs = *menus.vobSet;
    VobSet& titleVobs = *titles.vobSet;
    if (!menuVobs.vobs.empty()) {
        ScanVobs(run, base, menuVobs, kDomainVtsMenus);
        RequireVobus(run, menuVobs, TitlesetVobs(base));
        AssignCells(run, menuVobs);
        ReconcileAttributes(run, menuVobs, kDomainVtsMenus);
    }
    ScanVobs(run, base, titleVobs, kDomainTitles);
    RequireVobus(run, titleVobs, TitlesetVobs(base));
    AssignCells(run, titleVobs);
    ReconcileAttributes(run, titleVobs, kDomainTitles);
    // Menus without VOBs have no stream to learn from, so they take the titles' video attributes.
    // This has to follow the titles' reconciliation and precede the IFO writer.
    if (menuVobs.vobs.empty())
        menuVobs.video = titleVobs.video;
    run.Print("\n");
    WriteTitlesetIfoAndBup(run, base, set);
    if (!menuVobs.vobs.empty())
        PatchNavPacks(run, base, menuVobs);
    PatchNavPacks(run, base, titleVobs);
}

void GenerateToc(Run& run, const Pgc* firstPlay, MenuDomain& menus, const std::string& folder)
{
    // Kept on the heap for its size: the 170 attribute blocks alone take 130,560 bytes.
    auto table = std::make_unique<TitlesetTable>();
    GenerationSet set{table.get(), &menus, nullptr, 0};
    EnsureJumppadMenu(run, menus, kDomainTocMenus);
    for (MenuLanguage& language : menus.languages) {
        CheckEntries(run, *language.group);
        CollectVobs(run, *language.group, *menus.vobSet);
        ForceEntry(run, *language.group, kEntryTitle);
    }
    run.Print("INFO: orvdvd creating table of contents\n");
    MakeOutputFolders(run, folder);
    const std::string video = folder + "/VIDEO_TS";
    // The title sets to read: the first always, and every other the folder holds, so that
    // none is written without the table of contents reaching it; one after a gap fails below.
    std::array<std::string, 100> names;
    // Listed without looking, so a folder lacking the first title set fails on opening it, with
    // the path in the message.
    names[1] = "VTS_01_0.IFO";
    for (int n = 2; n < 100; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "VTS_%02d_0.IFO", n);
        if (FileExists(video + "/" + name))
            names[n] = name;
    }
    int position = 1;
    for (; position < 100 && !names[position].empty(); ++position) {
        const std::string path = video + "/" + names[position];
        run.Print("INFO: Scanning %s\n", path.c_str());
        ScanTitlesetIfo(run, *table, path);
    }
    // With 01, 02 and 04 present, the scan stops at position 3 and this loop fails the run on 04.
    for (int later = position; later < 100; ++later)
        if (!names[later].empty())
            run.Fail("ERR:  Titleset #%d (%s) does not immediately follow the last titleset\n", later,
                     names[later].c_str());
    if (table->count == 0)
        run.Fail("ERR:  No .IFO files to process\n");
    VobSet& menuVobs = *menus.vobSet;
    if (!menuVobs.vobs.empty()) {
        run.Print("INFO: Creating menu for TOC\n");
        const std::string vob = video + "/VIDEO_TS.VOB";
        ScanVobs(run, vob, menuVobs, kDomainTocMenus);
        // These menus go into one file with a fixed name, so the list to take back is just that
        // path.
        RequireVobus(run, menuVobs, {vob});
        AssignCells(run, menuVobs);
        ReconcileAttributes(run, menuVobs, kDomainTocMenus);
        run.Print("\n");
        PatchNavPacks(run, vob, menuVobs);
    }
    WriteTocIfo(run, set, firstPlay, video + "/VIDEO_TS.IFO");
    WriteTocIfo(run, set, firstPlay, video + "/VIDEO_TS.BUP");
}

} // namespace dvd
