// PGC tables: search pointers, PGCs with their command areas, program maps and cell
// tables, entry PGCs, and the per-language menu table.
#include "dvd_ifo/pgc_table.h"

#include "dvd_ifo/attributes.h"
#include "dvd_ifo/big_endian.h"
#include "dvd_ifo/vob_scan.h"

#include <algorithm>
#include <cstring>

namespace dvd
{

namespace
{

// Builds a complete PGC table in the run's shared buffer and writes it out padded, or only
// measures it. WritePgcTable lays out the title group or one group per menu language;
// WritePgcGroup reserves the pointers and appends ordinary PGCs, then entry PGCs. Each writer
// returns the bytes it used, which places the next item. A group that runs short of room returns
// -1, and WritePgcTable then doubles the buffer and starts over. Fields that are not written rely
// on the buffer having been zeroed at the start of the pass.
constexpr int kCommandArea = 0xEC;
constexpr int kFirstCommand = 0xF4;
constexpr int kMaxCommands = 128;
constexpr int kRoomPerPgc = 117228;

VobSet& SetOfDomain(GenerationSet& set, int domain)
{
    return domain == kDomainTitles ? *set.titles->vobSet : *set.menus->vobSet;
}

uint8_t* Buffer(Run& run)
{
    return run.engine().pgcBuffer.data();
}

int CountCommands(const uint8_t* from, const uint8_t* to)
{
    return static_cast<int>((to - from) / kCommandBytes);
}

struct CellTables
{
    std::vector<uint8_t> programMap;
    std::vector<uint8_t> playback;
    std::vector<uint8_t> positions;
};

// Expands the sources into three parallel results: the first cell number of each program, a
// 24-byte playback entry per VOB cell and a 4-byte position entry. cellCommands must hold one
// number per source cell, with 0 for none.
CellTables BuildCellTables(Run& run, const VobSet& set, const Pgc& pgc, const std::vector<int>& cellCommands)
{
    CellTables t;
    // Set when the next cell cannot follow seamlessly. It starts true because the first cell has
    // no predecessor.
    bool flag = true;
    int previous = -1;
    int vobCellNumber = 0;
    size_t cellIndex = 0;
    for (const auto& source : pgc.sources) {
        const VobFile& vob = *source->vob;
        for (const SourceCell& cell : source->cells) {
            // The index advances even for an empty cell range, because WritePgc adds a number for
            // those cells too.
            const int command = cellCommands[cellIndex++];
            if (cell.firstVobCell >= cell.lastVobCell)
                continue;
            // A chapter starts a program at the next cell to be written; cells are numbered from 1
            // across all sources.
            if (cell.chapterKind != 0)
                t.programMap.push_back(static_cast<uint8_t>(vobCellNumber + 1));
            for (int c = cell.firstVobCell; c < cell.lastVobCell; ++c) {
                ++vobCellNumber;
                const int id = vob.vobId * 256 + c;
                for (int i = 0; i < set.audioCount; ++i) {
                    const int slot = AudioSlotOfStream(set, i);
                    if (slot >= 0 && previous != -1 && AudioGapBetweenCells(run, set, previous, id, slot))
                        flag = true;
                }
                uint8_t entry[24] = {};
                // Bit 0x08 marks seamless playback and 0x02 a clock discontinuity. After VOB 1
                // cell 1 (id 257), cell 2 (258) gets 0x08 if no audio gap was found; going to VOB
                // 2 cell 1 (513) adds 0x02.
                entry[0] = static_cast<uint8_t>((flag ? 0 : 0x08) | (previous + 1 != id ? 0x02 : 0));
                flag = false;
                // One source cell can span several VOB cells, so its pause and command go on the
                // last of them. Either one also prevents seamless entry into the cell that
                // follows.
                if (c == cell.lastVobCell - 1) {
                    if (cell.pause > 0) {
                        entry[2] = static_cast<uint8_t>(cell.pause);
                        flag = true;
                    }
                    if (command > 0) {
                        entry[3] = static_cast<uint8_t>(command);
                        flag = true;
                    }
                }
                // The cell's last VOBU is the one before the next cell's first. If the range is
                // empty or runs past the list, the time and sectors stay zero.
                const int first = FindVobuOfCell(vob, c);
                const int last = FindVobuOfCell(vob, c + 1) - 1;
                if (first <= last && last < static_cast<int>(vob.vi.size())) {
                    Put32(entry + 4, EncodePlaybackTime(set, vob.vi[last].sectpts[1] - vob.vi[first].sectpts[0]));
                    Put32(entry + 8, static_cast<uint32_t>(vob.vi[first].sector));
                    Put32(entry + 16, static_cast<uint32_t>(vob.vi[last].sector));
                    Put32(entry + 20, static_cast<uint32_t>(vob.vi[last].lastSector));
                }
                t.playback.insert(t.playback.end(), entry, entry + 24);
                const uint8_t position[4] = {0, static_cast<uint8_t>(vob.vobId), 0, static_cast<uint8_t>(c)};
                t.positions.insert(t.positions.end(), position, position + 4);
                previous = id;
            }
        }
    }
    // An odd program count gets a zero byte, so the playback table begins at an even offset.
    if (t.programMap.size() % 2)
        t.programMap.push_back(0);
    return t;
}

} // namespace

// Fails the run when no compiler is installed. A null result from the compiler is passed back, so
// that each caller can name the PGC or button in its own message.
uint8_t* CompileThrough(Run& run, const char* what, uint8_t* base, uint8_t* position, uint8_t* limit,
                        const GenerationSet& set, int pgcIndex, const VmStatement& list, int domain, int kind)
{
    CommandCompiler* compiler = run.engine().compiler;
    if (compiler == nullptr)
        run.Fail("ERR:  %s: VM commands need the command compiler, which this build lacks\n", what);
    return compiler->CompileCommands(run, base, position, limit, set, pgcIndex, list, domain, kind);
}

// Writes one PGC at position and returns its size. Only the compiler receives limit; the direct
// writes here depend on the room check WritePgcGroup makes beforehand.
int WritePgc(Run& run, int position, GenerationSet& set, PgcGroup& group, int index, int domain)
{
    Pgc& pgc = *group.pgcs[index];
    const VobSet& vobs = SetOfDomain(set, domain);
    uint8_t* p = Buffer(run) + position;
    uint8_t* limit = Buffer(run) + run.engine().pgcBuffer.size();
    const char* word = DomainWord(domain);
    char what[160];

    p[2] = static_cast<uint8_t>(pgc.programs);
    p[3] = static_cast<uint8_t>(pgc.cells);
    Put32(p + 4, EncodePlaybackTime(vobs, PgcDuration(pgc)));
    // Stream numbers are stored one higher than the real ones so that 0 can mean absent. Number 1
    // is written as 0x80, where the top bit marks the stream as available.
    for (int i = 0; i < vobs.audioCount; ++i)
        if (vobs.audio[i].streamNumber != 0)
            p[0x0C + 2 * i] = static_cast<uint8_t>((vobs.audio[i].streamNumber - 1) | 0x80);
    for (int i = 0; i < vobs.subpictureCount; ++i)
        if (vobs.subpicture[i].streamNumber != 0) {
            // The same stream is entered for all four display modes; the availability bit goes
            // only on the first byte.
            const uint8_t n = static_cast<uint8_t>(vobs.subpicture[i].streamNumber - 1);
            p[0x1C + 4 * i] = n | 0x80;
            p[0x1D + 4 * i] = n;
            p[0x1E + 4 * i] = n;
            p[0x1F + 4 * i] = n;
        }
    p[0xA3] = static_cast<uint8_t>(pgc.pauseLength);
    for (int i = 0; i < 16; ++i) {
        // Entries without a colour, or a PGC without a palette, get 0x108080.
        const int32_t colour = pgc.colours != nullptr ? (*pgc.colours)[i] : kUnsetColour;
        Put32(p + 0xA4 + 4 * i, static_cast<uint32_t>(colour >= kUnsetColour ? 0x108080 : colour));
    }
    Put16(p + 0xE4, kCommandArea);

    // Pre commands.
    uint8_t* pre = p + kFirstCommand;
    uint8_t* at = pre;
    if (pgc.prei) {
        std::snprintf(what, sizeof what, "pre commands of %s pgc %d", word, index);
        at = CompileThrough(run, what, pre, at, limit, set, index, *pgc.prei, domain, kCommandPre);
        if (at == nullptr)
            run.Fail("ERR:  in %s pgc %d, <pre>\n", word, index);
    } else if (!pgc.buttons.empty()) {
        // A menu without its own <pre> starts with button 1 highlighted: 0x0400 carries the button
        // number in its upper six bits.
        PutCommand(at, 0x56, 0, 0, 0, 0x04, 0, 0, 0);
        at += kCommandBytes;
    }
    const int preCount = CountCommands(pre, at);

    // Post commands, with one goto per button in front of the buttons' own commands.
    uint8_t* post = at;
    // The goto lines are unknown until the code before each button's commands is compiled, so
    // their slots are reserved now and filled later.
    std::vector<uint8_t*> reserved;
    if (!pgc.buttons.empty()) {
        // Copies the chosen button from register 15 to register 14 and clears 15, so a later pass
        // through the post commands does not repeat the choice.
        PutCommand(at, 0x61, 0, 0, 0x0E, 0, 0x0F, 0, 0);
        PutCommand(at + 8, 0x71, 0, 0, 0x0F, 0, 0, 0, 0);
        at += 16;
        for (size_t b = 0; b < pgc.buttons.size(); ++b) {
            reserved.push_back(at);
            at += kCommandBytes;
        }
    }
    if (pgc.posti) {
        std::snprintf(what, sizeof what, "post commands of %s pgc %d", word, index);
        at = CompileThrough(run, what, post, at, limit, set, index, *pgc.posti, domain, kCommandPost);
        if (at == nullptr)
            run.Fail("ERR:  in %s pgc %d, <post>\n", word, index);
    } else {
        // Without a <post>, an exit command ends the group's main path and keeps it from running
        // into the button commands.
        PutCommand(at, 0x30, 0x01, 0, 0, 0, 0, 0, 0);
        at += kCommandBytes;
    }
    for (size_t b = 0; b < pgc.buttons.size(); ++b) {
        const int line = CountCommands(post, at) + 1;
        PutCommand(reserved[b], 0x00, 0xA1, 0x00, 0x0E, 0x00, static_cast<uint8_t>(b + 1), 0x00,
                   static_cast<uint8_t>(line));
        const MenuButton& button = pgc.buttons[b];
        static const VmStatement kNothing;
        std::snprintf(what, sizeof what, "commands of button %s in %s pgc %d", button.name.c_str(), word, index);
        // A button without a command compiles an empty list. Base stays post, not the button's own
        // start, since the button code belongs to the post group.
        at = CompileThrough(run, what, post, at, limit, set, index, button.command ? *button.command : kNothing,
                            domain, kCommandPost);
        if (at == nullptr)
            run.Fail("ERR:  in %s pgc %d, button %s\n", word, index, button.name.c_str());
    }
    const int postCount = CountCommands(post, at);

    // Cell commands, numbered from 1 in source and cell order.
    uint8_t* cellGroup = at;
    std::vector<int> cellCommands;
    for (const auto& source : pgc.sources)
        for (const SourceCell& cell : source->cells) {
            // The 0 keeps this list in step with the cells and means that no command is attached.
            if (!cell.command) {
                cellCommands.push_back(0);
                continue;
            }
            std::snprintf(what, sizeof what, "cell command in %s pgc %d", word, index);
            uint8_t* next = CompileThrough(run, what, cellGroup, at, limit, set, index, *cell.command, domain,
                                           kCommandCell);
            // A playback entry has room for just one command number, so anything but exactly one
            // instruction is refused.
            if (next == nullptr || next != at + kCommandBytes)
                run.Fail("ERR:  Cell command can only compile to one VM instruction.\n");
            at = next;
            cellCommands.push_back(CountCommands(cellGroup, at));
        }
    const int cellCount = CountCommands(cellGroup, at);
    const int total = preCount + postCount + cellCount;
    // The limit covers the three groups together, not each one separately.
    if (total > kMaxCommands)
        run.Fail("ERR:  %s pgc %d has %d pre/post/cell commands (%d allowed)\n", word, index, total, kMaxCommands);
    Put16(p + kCommandArea, static_cast<uint32_t>(preCount));
    Put16(p + kCommandArea + 2, static_cast<uint32_t>(postCount));
    Put16(p + kCommandArea + 4, static_cast<uint32_t>(cellCount));
    // Holds the offset of the area's last byte, counting its 8-byte header: three commands give
    // 31.
    Put16(p + kCommandArea + 6, static_cast<uint32_t>(8 + 8 * total - 1));

    int size = kFirstCommand + 8 * total;
    if (!pgc.sources.empty()) {
        const CellTables tables = BuildCellTables(run, vobs, pgc, cellCommands);
        // An empty table has no storage to copy from (its data() may be null).
        auto append = [&](const std::vector<uint8_t>& table) {
            if (!table.empty())
                std::memcpy(p + size, table.data(), table.size());
            size += static_cast<int>(table.size());
        };
        // The three offsets are relative to the PGC's start and remain zero when it has no
        // sources.
        Put16(p + 0xE6, static_cast<uint32_t>(size));
        append(tables.programMap);
        Put16(p + 0xE8, static_cast<uint32_t>(size));
        append(tables.playback);
        Put16(p + 0xEA, static_cast<uint32_t>(size));
        append(tables.positions);
    }
    return size;
}

namespace
{

using Commands = std::vector<std::array<uint8_t, 8>>;

// The table of contents' "title" entry: turns a jumppad request (register 15 = target × 256
// + selector, register 14 = chapter) into a jump to the title set's "ptt" menu.
void TocDispatcher(const TitlesetTable& table, Commands& out)
{
    // Titles are numbered across all title sets, from 0x81. If the first set has two titles,
    // request 0x8301 means the first title of the second set and becomes 0x8103. The new selector
    // is at least 2, so later comparisons, which need selector 1, cannot match it again.
    int counter = 0x81;
    for (int i = 0; i < table.count; ++i)
        for (size_t j = 0; j < table.slots[i].chapters.size(); ++j, ++counter)
            out.push_back({0x71, 0xA0, 0x0F, 0x0F, static_cast<uint8_t>(0x81 + j), static_cast<uint8_t>(i + 2),
                           static_cast<uint8_t>(counter), 0x01});
    // These four commands swap chapter and selector without a spare register, by adding, masking,
    // subtracting and swapping. Register 15 = 0x8103 with register 14 = 5 ends as 15 = 0x8105 and
    // 14 = 3.
    out.push_back({0x63, 0, 0, 0x0E, 0, 0x0F, 0, 0});
    out.push_back({0x79, 0, 0, 0x0F, 0, 0xFF, 0, 0});
    out.push_back({0x64, 0, 0, 0x0E, 0, 0x0F, 0, 0});
    out.push_back({0x62, 0, 0, 0x0E, 0, 0x0F, 0, 0});
    // This jump form can only compare two registers, so the selector is loaded into register 13
    // first. Selector 3 leads to title set 2.
    for (int i = 0; i < table.count; ++i) {
        out.push_back({0x71, 0, 0, 0x0D, 0, static_cast<uint8_t>(i + 2), 0, 0});
        out.push_back({0x30, 0x26, 0, 0x01, static_cast<uint8_t>(i + 1), 0x87, 0x0E, 0x0D});
    }
    // Reached only when no title set matched; clears the request before the entry's normal command
    // runs.
    out.push_back({0x71, 0, 0, 0x0F, 0, 0, 0, 0});
}

// A title set's "ptt" entry: links to the menu or jumps to the title (and chapter) that
// register 15 asked for.
void TitlesetDispatcher(const GenerationSet& set, Commands& out)
{
    // The request is moved to register 14 and register 15 is cleared first, so the menu or title
    // reached does not see it again.
    out.push_back({0x61, 0, 0, 0x0E, 0, 0x0F, 0, 0});
    out.push_back({0x71, 0, 0, 0x0F, 0, 0, 0, 0});
    // Menus come from the language whose table is being written, so PGC numbers match that group.
    // Without a valid language no menu links are produced.
    const PgcGroup* menus = nullptr;
    if (set.menus != nullptr && set.currentLanguage >= 0 &&
        static_cast<size_t>(set.currentLanguage) < set.menus->languages.size())
        menus = set.menus->languages[static_cast<size_t>(set.currentLanguage)].group.get();
    const size_t pgcs = menus ? menus->pgcs.size() : 0;
    // Entry menus are requested as (k + 120) × 256, that is 122 to 127 in the high byte, and are
    // tested ahead of plain PGC numbers.
    for (int k = 2; k <= 7; ++k)
        for (size_t p = 0; p < pgcs; ++p)
            if (menus->pgcs[p]->entries & (1u << k))
                out.push_back({0x20, 0xA4, 0, 0x0E, static_cast<uint8_t>(k + 120), 0, 0, static_cast<uint8_t>(p + 1)});
    for (size_t p = 0; p < pgcs; ++p)
        out.push_back({0x20, 0xA4, 0, 0x0E, static_cast<uint8_t>(p + 1), 0, 0, static_cast<uint8_t>(p + 1)});
    const size_t titles = set.titles ? set.titles->pgcs.size() : 0;
    for (size_t t = 0; t < titles; ++t)
        for (int n = 0; n <= set.titles->pgcs[t]->chapters; ++n) {
            // Title 2, chapter 3 is requested as 0x8203. Chapter 0 jumps to the title itself,
            // other values to that chapter. Each combination costs two commands, so a title with
            // 20 chapters takes 42 of the 128 allowed.
            out.push_back({0x71, 0, 0, 0x0D, static_cast<uint8_t>(0x80 + t + 1), static_cast<uint8_t>(n), 0, 0});
            out.push_back({0x30, static_cast<uint8_t>(n == 0 ? 0x23 : 0x25), 0, static_cast<uint8_t>(n), 0,
                           static_cast<uint8_t>(t + 1), 0x0E, 0x0D});
        }
}

} // namespace

// Writes a PGC made only of pre commands. With a set, the dispatcher comes first and the ordinary
// jump last, so requests that match nothing still go where the entry would normally lead.
int WriteEntryPgc(Run& run, int position, int target, const GenerationSet* set)
{
    Commands commands;
    if (set != nullptr) {
        if (set->titlesets != nullptr)
            TocDispatcher(*set->titlesets, commands);
        else
            TitlesetDispatcher(*set, commands);
    }
    // Links to the PGC that claims this entry; with none, jumps to the disc's first-play PGC.
    if (target > 0)
        commands.push_back({0x20, 0x04, 0, 0, 0, 0, 0, static_cast<uint8_t>(target)});
    else
        commands.push_back({0x30, 0x06, 0, 0, 0, 0, 0, 0});
    const int count = static_cast<int>(commands.size());
    if (count > kMaxCommands)
        run.Fail("ERR:  Too many pre/post/cell commands.  Reduce complexity and/or disable\njumppad.\n");
    uint8_t* p = Buffer(run) + position;
    for (int i = 0; i < count; ++i)
        std::memcpy(p + kFirstCommand + 8 * i, commands[static_cast<size_t>(i)].data(), kCommandBytes);
    Put16(p + 0xE4, kCommandArea);
    Put16(p + kCommandArea, static_cast<uint32_t>(count));
    // The last byte's offset includes the 8-byte header, so one command gives 15.
    Put16(p + kCommandArea + 6, static_cast<uint32_t>(8 * count + 7));
    return kFirstCommand + 8 * count;
}

// Offsets in the table are relative to its own start, not to the buffer. Returns the bytes used,
// or -1 if the buffer is too small, in which case the partial contents must be discarded.
int WritePgcGroup(Run& run, GenerationSet& set, int domain, PgcGroup& group, int position)
{
    const int bufferSize = static_cast<int>(run.engine().pgcBuffer.size());
    const int ordinary = static_cast<int>(group.pgcs.size());
    std::vector<int> entryBits;
    for (int k = 2; k <= 7; ++k)
        if (group.entriesInUse & (1u << k))
            entryBits.push_back(k);
    const int count = ordinary + static_cast<int>(entryBits.size());
    uint8_t* table = Buffer(run) + position;
    if (position + 8 + 8 * count > bufferSize)
        return -1;
    Put16(table, static_cast<uint32_t>(count));
    int next = 8 + 8 * count;
    for (int i = 0; i < count; ++i) {
        // Checked before each PGC, ordinary or entry, because the writers themselves do not test
        // every write.
        if (bufferSize - (position + next) < kRoomPerPgc)
            return -1;
        uint8_t* pointer = table + 8 + 8 * i;
        Put32(pointer + 4, static_cast<uint32_t>(next));
        if (i < ordinary) {
            // Title PGCs are marked as entries with their title number; ordinary menu PGCs carry
            // 0, since the entry PGCs added after them serve as the entry points.
            pointer[0] = domain == kDomainTitles ? static_cast<uint8_t>(0x80 + i + 1) : 0;
            next += WritePgc(run, position + next, set, group, i, domain);
            continue;
        }
        const int k = entryBits[i - ordinary];
        int target = -1;
        // The first PGC claiming the entry wins. The target stays -1 if none does.
        for (int j = 0; j < ordinary && target < 0; ++j)
            if (group.pgcs[j]->entries & (1u << k))
                target = j + 1;
        pointer[0] = static_cast<uint8_t>(0x80 + k);
        // Only the "ptt" entry of a title set and the "title" entry of the table of contents
        // handle jumppad requests.
        const bool dispatcher = run.jumppad() && ((k == kEntryPtt && domain == kDomainVtsMenus) ||
                                                  (k == kEntryTitle && domain == kDomainTocMenus));
        next += WriteEntryPgc(run, position + next, target, dispatcher ? &set : nullptr);
    }
    Put32(table + 4, static_cast<uint32_t>(next - 1));
    return next;
}

// Returns the table's size in sectors. A null file runs the same build without output, which gives
// the size alone. The buffer must not be empty on entry, because doubling zero would not make
// room.
int WritePgcTable(Run& run, TableFile* file, GenerationSet& set, int domain)
{
    for (;;) {
        std::vector<uint8_t>& buffer = run.engine().pgcBuffer;
        std::fill(buffer.begin(), buffer.end(), 0);
        int bytes = 0;
        if (domain == kDomainTitles) {
            bytes = WritePgcGroup(run, set, domain, *set.titles, 0);
        } else {
            MenuDomain& menus = *set.menus;
            const int languages = static_cast<int>(menus.languages.size());
            Put16(buffer.data(), static_cast<uint32_t>(languages));
            bytes = 8 + 8 * languages;
            for (int n = 0; n < languages && bytes >= 0; ++n) {
                uint8_t* unit = buffer.data() + 8 + 8 * n;
                const MenuLanguage& language = menus.languages[n];
                unit[0] = static_cast<uint8_t>(language.code[0]);
                unit[1] = static_cast<uint8_t>(language.code[1]);
                unit[3] = domain == kDomainTocMenus ? 0x80 : static_cast<uint8_t>(language.group->entriesInUse);
                // The unit's offset is where its group will begin, directly after the groups of
                // earlier languages.
                Put32(unit + 4, static_cast<uint32_t>(bytes));
                // Must be set before the group is written, as TitlesetDispatcher reads it to find
                // the menus.
                set.currentLanguage = n;
                const int used = WritePgcGroup(run, set, domain, *language.group, bytes);
                bytes = used < 0 ? -1 : bytes + used;
            }
            if (bytes >= 0)
                Put32(buffer.data() + 4, static_cast<uint32_t>(bytes - 1));
        }
        if (bytes < 0) {
            // Resizing may move the storage, so it happens only between passes, when no pointer
            // into the buffer is in use. The next pass recompiles all commands.
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (file != nullptr)
            file->WritePadded(buffer.data(), static_cast<size_t>(bytes));
        // Rounds up: 2049 bytes take two sectors.
        return (bytes + kSectorBytes - 1) / kSectorBytes;
    }
}

} // namespace dvd
