// The tables of IFO files that are built in the table buffer or streamed: title search,
// chapters, time maps, cell addresses and VOBU address maps.
#include "dvd_ifo/attributes.h"
#include "dvd_ifo/big_endian.h"
#include "dvd_ifo/ifo_writer.h"

#include <algorithm>
#include <cstring>

namespace dvd
{

namespace
{

// Rounds up to whole sectors: 2048 bytes give 1, 2049 give 2, and 0 bytes give 0.
int Sectors(size_t bytes)
{
    return static_cast<int>((bytes + kSectorBytes - 1) / kSectorBytes);
}

// Checks a table against the table buffer before it is built there, and zeroes that room.
uint8_t* TableRoom(Run& run, const char* name, size_t bytes)
{
    if (bytes > run.tableBuffer.size())
        run.Fail("ERR:  %s needs %d bytes, more than the %d of the table buffer\n", name, static_cast<int>(bytes),
                 static_cast<int>(run.tableBuffer.size()));
    // The one buffer serves table after table. Zeroing clears what the previous table left and
    // gives zero to the bytes the builders don't set. A pointer from an earlier call sees its data
    // overwritten here.
    std::fill_n(run.tableBuffer.begin(), bytes, uint8_t{0});
    return run.tableBuffer.data();
}

// A null file means a measuring pass: nothing is written, but the sector count comes from the same
// bytes, so the measured and the written size agree.
int Finish(TableFile* file, const uint8_t* data, size_t bytes)
{
    if (file != nullptr)
        file->WritePadded(data, bytes);
    return Sectors(bytes);
}

// The time map of one PGC: unit is the number of seconds between entries, and each entry is a VOBU
// sector whose top bit marks a cell change.
struct TimeMap
{
    int unit = 1;
    std::vector<uint32_t> entries;
};

TimeMap BuildTimeMap(const VobSet& set, const Pgc& pgc)
{
    TimeMap map;
    const int64_t c = ClockDenominator(set);
    const int64_t seconds = PgcDuration(pgc) / c;
    // Picks the smallest whole number of seconds that keeps the map to 2040 entries or fewer. 2040
    // seconds give unit 1, 2041 give unit 2 with 1020 entries, and 7200 give unit 4 with 1800.
    // Under one second the unit is 1, which avoids a division by zero, and the map stays empty.
    map.unit = seconds == 0 ? 1 : static_cast<int>((seconds + 2039) / 2040);
    const int64_t count = seconds / map.unit;
    std::vector<const VobuEntry*> vobus;
    for (int64_t k = 1; k <= count; ++k) {
        // Entry k is looked up one frame before k units have passed. The first failed lookup ends
        // the map, which can leave it shorter than count.
        const VobuEntry* vobu = FindVobuForTimeMap(pgc, k * map.unit * c - FrameDuration(set));
        if (vobu == nullptr)
            break;
        vobus.push_back(vobu);
    }
    for (size_t k = 0; k < vobus.size(); ++k) {
        uint32_t entry = static_cast<uint32_t>(vobus[k]->sector);
        // The flag says that the next entry lies in another cell, which is why the VOBUs are
        // collected first and encoded in a second loop. The last entry has no successor and stays
        // unflagged.
        if (k + 1 < vobus.size() && vobus[k + 1]->vobCellId != vobus[k]->vobCellId)
            entry |= 0x80000000u;
        map.entries.push_back(entry);
    }
    return map;
}

} // namespace

// Takes a time counted from the start of the PGC and walks its cells in playing order, subtracting
// the duration of each cell that ends at or before it. Returns null when the time lies past the
// last cell; the pointer refers into the VOB's own VOBU list.
const VobuEntry* FindVobuForTimeMap(const Pgc& pgc, int64_t time)
{
    for (const auto& source : pgc.sources) {
        const VobFile& vob = *source->vob;
        for (const SourceCell& cell : source->cells) {
            // lastVobCell is exclusive, so equal bounds mean an empty cell with nothing to play.
            if (cell.firstVobCell >= cell.lastVobCell)
                continue;
            const int first = FindVobuOfCell(vob, cell.firstVobCell);
            if (first >= static_cast<int>(vob.vi.size()))
                continue;
            // BuildTimeMap can ask for a negative time, since it steps back one frame; the answer
            // is then the first VOBU of the first cell that has one.
            if (time < 0)
                return &vob.vi[first];
            int64_t duration = 0;
            for (int c = cell.firstVobCell; c < cell.lastVobCell; ++c)
                duration += VobCellDuration(vob, c);
            if (time >= duration) {
                time -= duration;
                continue;
            }
            const int last = static_cast<int>(vob.vi.size()) - 1;
            // The remaining time is relative to the cell, so the cell's first timestamp is added
            // to reach the VOB's own clock. The search range runs to the end of the VOB, and an
            // index outside it counts as not found.
            const int found = FindVobuAtTime(vob, time + vob.vi[first].sectpts[0], first, last);
            return found >= first && found <= last ? &vob.vi[found] : nullptr;
        }
    }
    return nullptr;
}

// Entries run through the titlesets in order, one for each title. The size does not depend on
// firstSector, so a measuring call may pass any value there.
int WriteTitleSearchTable(Run& run, TableFile* file, const TitlesetTable& table, int32_t firstSector)
{
    int titles = 0;
    for (int i = 0; i < table.count; ++i)
        titles += static_cast<int>(table.slots[i].chapters.size());
    const size_t bytes = 8 + 12 * static_cast<size_t>(titles);
    uint8_t* p = TableRoom(run, "The title search table", bytes);
    Put16(p, static_cast<uint32_t>(titles));
    // The field holds the offset of the last byte, not the size: two titles take 8 + 24 = 32 bytes
    // and store 31. The other tables here follow the same rule.
    Put32(p + 4, static_cast<uint32_t>(bytes - 1));
    uint8_t* entry = p + 8;
    int32_t sector = firstSector;
    for (int i = 0; i < table.count; ++i) {
        const TitlesetInfo& info = table.slots[i];
        for (size_t j = 0; j < info.chapters.size(); ++j, entry += 12) {
            entry[0] = 0x3C;
            entry[1] = 1;
            Put16(entry + 2, static_cast<uint32_t>(info.chapters[j]));
            // Both numbers count from 1: the titleset within the disc, then the title within that
            // titleset.
            entry[6] = static_cast<uint8_t>(i + 1);
            entry[7] = static_cast<uint8_t>(j + 1);
            Put32(entry + 8, static_cast<uint32_t>(sector));
        }
        // Titlesets lie back to back. With firstSector 100 and a first titleset of 500 sectors,
        // the second one starts at 600.
        sector += info.sectors;
    }
    return Finish(file, p, bytes);
}

int WritePttTable(Run& run, TableFile* file, const PgcGroup& titles)
{
    const int n = static_cast<int>(titles.pgcs.size());
    // The header and the title offsets must fit in the first sector: 8 + 4 * 510 is exactly 2048.
    if (8 + 4 * n > kSectorBytes)
        run.Fail("ERR:  Too many titles for the chapter table (%d, 510 allowed)\n", n);
    std::vector<std::vector<int>> programs(static_cast<size_t>(n));
    size_t bytes = 8 + 4 * static_cast<size_t>(n);
    for (int j = 0; j < n; ++j) {
        int program = 0;
        for (const auto& source : titles.pgcs[j]->sources)
            for (const SourceCell& cell : source->cells) {
                // Kinds 1 and 2 both begin a program, and kind 1 also marks a chapter; a cell of
                // another kind begins neither. Cells of kinds 1, 2, 1 give programs 1 to 3 and
                // chapters at programs 1 and 3. Empty cells must be skipped, or the numbers after
                // them would shift.
                if (cell.firstVobCell >= cell.lastVobCell || (cell.chapterKind != 1 && cell.chapterKind != 2))
                    continue;
                ++program;
                if (cell.chapterKind == 1)
                    programs[j].push_back(program);
            }
        bytes += 4 * programs[j].size();
    }
    uint8_t* p = TableRoom(run, "The chapter table", bytes);
    Put16(p, static_cast<uint32_t>(n));
    Put32(p + 4, static_cast<uint32_t>(bytes - 1));
    size_t offset = 8 + 4 * static_cast<size_t>(n);
    for (int j = 0; j < n; ++j) {
        // Offsets count from the start of the table. A title without chapters gets the same offset
        // as the title after it.
        Put32(p + 8 + 4 * j, static_cast<uint32_t>(offset));
        for (int program : programs[j]) {
            Put16(p + offset, static_cast<uint32_t>(j + 1));
            Put16(p + offset + 2, static_cast<uint32_t>(program));
            offset += 4;
        }
    }
    return Finish(file, p, bytes);
}

namespace
{

// Builds the whole table in its own vector, so the size of the table buffer does not limit it.
// TimeMapSectors and WriteTimeMapTable both call this, which keeps the measured size equal to the
// written one.
std::vector<uint8_t> TimeMapBytes(const PgcGroup& titles)
{
    const VobSet& set = *titles.vobSet;
    const int n = static_cast<int>(titles.pgcs.size());
    std::vector<TimeMap> maps;
    size_t size = 8 + 4 * static_cast<size_t>(n);
    for (const auto& pgc : titles.pgcs) {
        maps.push_back(BuildTimeMap(set, *pgc));
        size += 4 + 4 * maps.back().entries.size();
    }
    std::vector<uint8_t> bytes(size, 0);
    Put16(bytes.data(), static_cast<uint32_t>(n));
    Put32(bytes.data() + 4, static_cast<uint32_t>(size - 1));
    size_t offset = 8 + 4 * static_cast<size_t>(n);
    for (int i = 0; i < n; ++i) {
        Put32(bytes.data() + 8 + 4 * i, static_cast<uint32_t>(offset));
        bytes[offset] = static_cast<uint8_t>(maps[i].unit);
        Put16(bytes.data() + offset + 2, static_cast<uint32_t>(maps[i].entries.size()));
        offset += 4;
        for (uint32_t entry : maps[i].entries) {
            Put32(bytes.data() + offset, entry);
            offset += 4;
        }
    }
    return bytes;
}

} // namespace

void WriteTimeMapTable(Run&, TableFile& file, const PgcGroup& titles)
{
    const std::vector<uint8_t> bytes = TimeMapBytes(titles);
    file.WritePadded(bytes.data(), bytes.size());
}

int TimeMapSectors(Run&, const PgcGroup& titles)
{
    return Sectors(TimeMapBytes(titles).size());
}

int WriteCellAddressTable(Run& run, TableFile* file, const VobSet& set)
{
    // One entry per run of VOBUs with the same vobCellId, and each VOB starts a new run even if
    // the id repeats. The writing loop below must split runs in the same way, or it would fill
    // more or less than the room reserved here.
    size_t entries = 0;
    for (const auto& vob : set.vobs)
        for (size_t i = 0; i < vob->vi.size(); ++i)
            if (i == 0 || vob->vi[i].vobCellId != vob->vi[i - 1].vobCellId)
                ++entries;
    const size_t bytes = 8 + 12 * entries;
    uint8_t* p = TableRoom(run, "The cell address table", bytes);
    Put16(p, static_cast<uint32_t>(entries));
    Put32(p + 4, static_cast<uint32_t>(bytes - 1));
    uint8_t* entry = p + 8;
    for (const auto& vob : set.vobs) {
        const auto& vi = vob->vi;
        for (size_t i = 0; i < vi.size(); ++i) {
            if (i > 0 && vi[i].vobCellId == vi[i - 1].vobCellId)
                continue;
            size_t last = i;
            while (last + 1 < vi.size() && vi[last + 1].vobCellId == vi[i].vobCellId)
                ++last;
            // The id packs the VOB number above the low 8 bits and the cell number in them: 0x0203
            // is VOB 2, cell 3.
            Put16(entry, static_cast<uint32_t>(vi[i].vobCellId >> 8));
            entry[2] = static_cast<uint8_t>(vi[i].vobCellId & 255);
            Put32(entry + 4, static_cast<uint32_t>(vi[i].sector));
            Put32(entry + 8, static_cast<uint32_t>(vi[last].lastSector));
            entry += 12;
        }
    }
    return Finish(file, p, bytes);
}

void WriteVobuAddressMap(Run&, TableFile& file, const VobSet& set)
{
    std::vector<uint8_t> bytes(4);
    size_t count = 0;
    for (const auto& vob : set.vobs)
        for (const VobuEntry& v : vob->vi) {
            uint8_t sector[4];
            Put32(sector, static_cast<uint32_t>(v.sector));
            bytes.insert(bytes.end(), sector, sector + 4);
            ++count;
        }
    // The map is 4 bytes of header plus 4 per VOBU, and the header holds the offset of the last
    // byte: three VOBUs take 16 bytes and store 15.
    Put32(bytes.data(), static_cast<uint32_t>(4 * count + 3));
    file.WritePadded(bytes.data(), bytes.size());
}

// Must match what WriteVobuAddressMap writes, as the sectors of later tables depend on it: 511
// VOBUs fill one sector, 512 need two.
int VobuAddressMapSectors(const VobSet& set)
{
    size_t count = 0;
    for (const auto& vob : set.vobs)
        count += vob->vi.size();
    return static_cast<int>((4 * count + 4 + 2047) / 2048);
}

// Looks at the first language alone; PGCs in a later language do not count.
bool HasMenus(const MenuDomain* menus)
{
    return menus != nullptr && !menus->languages.empty() && !menus->languages[0].group->pgcs.empty();
}

// Searches backwards because trailing VOBs may hold no VOBUs. The last sector number plus one
// serves as the size of the set, which relies on sectors being numbered through the whole set.
// Without VOBUs the result is 0.
int32_t VobSetSectors(const VobSet& set)
{
    for (auto it = set.vobs.rbegin(); it != set.vobs.rend(); ++it)
        if (!(*it)->vi.empty())
            return (*it)->vi.back().lastSector + 1;
    return 0;
}

} // namespace dvd
