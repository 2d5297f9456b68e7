// The table of contents' information file (VMGI): header, first-play PGC, title search
// table, menu tables and the title set attribute table.
#include "dvd_ifo/attributes.h"
#include "dvd_ifo/big_endian.h"
#include "dvd_ifo/ifo_writer.h"
#include "dvd_ifo/pgc_table.h"

#include <array>
#include <cstring>

namespace dvd
{

namespace
{

constexpr int kFirstPlay = 0x400;
// The first-play PGC starts at 0x400, its command table 0xEC bytes further on, and the commands
// follow that table's 8-byte header: 0x400 + 0xEC + 8 = 0x4F4.
constexpr int kFirstPlayCommands = 0x4F4;
constexpr int kMaxFirstPlayCommands = 128;
static_assert(kFirstPlayCommands + 8 * kMaxFirstPlayCommands > kSectorBytes,
              "128 commands overflow the header sector; the count is checked before writing");

// Must agree with the size WriteAttributeTable builds: 8 bytes, then a 4-byte offset and a
// 776-byte record per titleset. Three titlesets take 2348 bytes, hence 2 sectors.
int AttributeTableSectors(int titlesets)
{
    return static_cast<int>((8 + 4 * static_cast<size_t>(titlesets) + 776 * static_cast<size_t>(titlesets) +
                             kSectorBytes - 1) / kSectorBytes);
}

void WriteAttributeTable(TableFile& file, const TitlesetTable& table)
{
    const int n = table.count;
    std::vector<uint8_t> bytes(8 + 4 * static_cast<size_t>(n) + 776 * static_cast<size_t>(n), 0);
    Put16(bytes.data(), static_cast<uint32_t>(n));
    Put32(bytes.data() + 4, static_cast<uint32_t>(780 * n + 7));
    for (int i = 0; i < n; ++i) {
        // Records start after the header and all the offsets: with two titlesets they lie at 16
        // and 792.
        const size_t offset = 4 * static_cast<size_t>(n) + 8 + 776 * static_cast<size_t>(i);
        Put32(bytes.data() + 8 + 4 * i, static_cast<uint32_t>(offset));
        uint8_t* record = bytes.data() + offset;
        // The offset of the record's last byte: 4 bytes for this field, 4 of category and 768 of
        // attributes make 776.
        Put32(record, 775);
        std::memcpy(record + 4, table.slots[i].category.data(), 4);
        std::memcpy(record + 8, table.slots[i].attributes.data(), 768);
    }
    file.WritePadded(bytes.data(), bytes.size());
}

// The first-play commands into the header; returns their number.
int WriteFirstPlay(Run& run, uint8_t* h, GenerationSet& set, const Pgc* firstPlay)
{
    uint8_t* commands = h + kFirstPlayCommands;
    // Without a first-play PGC a single built-in command is chosen by what the disc offers: the
    // disc's own menus come first, then the menus of the first titleset, and the last branch
    // covers a disc with neither.
    if (firstPlay == nullptr) {
        if (HasMenus(set.menus))
            PutCommand(commands, 0x30, 0x06, 0, 0, 0, 0x42, 0, 0);
        else if (set.titlesets->count > 0 && set.titlesets->slots[0].hasMenus)
            PutCommand(commands, 0x30, 0x06, 0, 0x01, 0x01, 0x83, 0, 0);
        else
            PutCommand(commands, 0x30, 0x02, 0, 0, 0, 0x01, 0, 0);
        return 1;
    }
    if (!firstPlay->sources.empty() || !firstPlay->buttons.empty() || firstPlay->entries != 0 || firstPlay->posti)
        run.Fail("ERR:  FPC can ONLY contain prei commands, nothing else\n");
    // No commands is a valid result: the count is 0 and the command area stays zero.
    if (!firstPlay->prei)
        return 0;
    // Compiled into a scratch area first, so that too many commands never overrun the header.
    std::vector<uint8_t> area(8 * (kMaxFirstPlayCommands + 1) + 64, 0);
    // The area has room for one command above the maximum plus 64 spare bytes, so 129 commands can
    // still be compiled, counted and then refused with their number.
    uint8_t* end = CompileThrough(run, "first-play commands", area.data(), area.data(),
                                  area.data() + area.size(), set, -1, *firstPlay->prei, kDomainTocMenus,
                                  kCommandPre);
    if (end == nullptr)
        run.Fail("ERR:  in FPC\n");
    const int count = static_cast<int>((end - area.data()) / kCommandBytes);
    // The header sector is the tighter limit. The commands start at byte 1268, so 97 of them end
    // at 2044 and fit, while 98 would end at 2052.
    if (count > kMaxFirstPlayCommands || kFirstPlayCommands + 8 * count > kSectorBytes)
        run.Fail("ERR:  FPC has %d commands, more than fit\n", count);
    std::memcpy(commands, area.data(), static_cast<size_t>(8 * count));
    return count;
}

} // namespace

// The header is completed in memory before the file is opened, so a failure in the first-play
// commands or in measuring a table comes before the TableFile exists. The tables are then written
// in the order in which they were measured; a change to one sequence has to be made in the other
// too.
void WriteTocIfo(Run& run, GenerationSet& set, const Pgc* firstPlay, const std::string& path)
{
    const TitlesetTable& table = *set.titlesets;
    const VobSet& menuVobs = *set.menus->vobSet;
    const bool menuTables = run.jumppad() || HasMenus(set.menus);

    std::array<uint8_t, kSectorBytes> header{};
    uint8_t* h = header.data();
    const int commands = WriteFirstPlay(run, h, set, firstPlay);

    int next = 1;
    const int ttSrpt = next;
    // The real start sector of the titlesets depends on n and m, which are unknown until the
    // measuring is done. Zero will do here, because the value does not affect the size.
    next += WriteTitleSearchTable(run, nullptr, table, 0);
    int menuPgcit = 0;
    if (menuTables) {
        menuPgcit = next;
        next += WritePgcTable(run, nullptr, set, kDomainTocMenus);
    }
    const int atrt = next;
    next += AttributeTableSectors(table.count);
    int menuCadt = 0;
    int menuAdmap = 0;
    if (menuTables) {
        menuCadt = next;
        next += WriteCellAddressTable(run, nullptr, menuVobs);
        menuAdmap = next;
        next += VobuAddressMapSectors(menuVobs);
    }
    const int32_t n = next;
    const int32_t m = menuTables ? VobSetSectors(menuVobs) : 0;

    std::memcpy(h, "DVDVIDEO-VMG", 12);
    // Counts the IFO, the menu VOBs and a backup as long as the IFO: n = 8 and m = 200 give a last
    // sector of 215.
    Put32(h + 0x0C, static_cast<uint32_t>(2 * n + m - 1));
    Put32(h + 0x1C, static_cast<uint32_t>(n - 1));
    h[0x21] = 0x11;
    h[0x27] = 1;
    h[0x29] = 1;
    h[0x2A] = 1;
    Put16(h + 0x3E, static_cast<uint32_t>(table.count));
    std::strncpy(reinterpret_cast<char*>(h + 0x40), "ORVDVD 1.0", 31);
    // Offset of the last command byte in the header. Commands start at 1268, so one command gives
    // 1275.
    Put16(h + 0x82, static_cast<uint32_t>(1267 + 8 * commands));
    Put32(h + 0x84, kFirstPlay);
    if (menuTables)
        Put32(h + 0xC0, static_cast<uint32_t>(n));
    Put32(h + 0xC4, static_cast<uint32_t>(ttSrpt));
    if (menuTables)
        Put32(h + 0xC8, static_cast<uint32_t>(menuPgcit));
    Put32(h + 0xD0, static_cast<uint32_t>(atrt));
    if (menuTables) {
        Put32(h + 0xD8, static_cast<uint32_t>(menuCadt));
        Put32(h + 0xDC, static_cast<uint32_t>(menuAdmap));
    }
    // Jumppads alone bring in the menu tables but no attributes: without real menus this block
    // stays zero.
    if (HasMenus(set.menus))
        WriteAttributeBlock(h + 0x100, menuVobs);
    h[kFirstPlay + 7] = 0xC0;
    // Offset of the command table within the first-play PGC. The count goes to the table's start,
    // and at its byte 6 the offset of its last byte: one command gives 8 + 7 = 15.
    Put16(h + kFirstPlay + 0xE4, 0x00EC);
    Put16(h + kFirstPlay + 0xEC, static_cast<uint32_t>(commands));
    Put16(h + kFirstPlay + 0xF2, static_cast<uint32_t>(8 * commands + 7));

    TableFile file(run, path);
    file.Write(h, kSectorBytes);
    // The first titleset starts right behind the IFO, menu VOBs and backup, one sector past the
    // last sector stored at 0x0C.
    WriteTitleSearchTable(run, &file, table, 2 * n + m);
    if (menuTables)
        WritePgcTable(run, &file, set, kDomainTocMenus);
    WriteAttributeTable(file, table);
    if (menuTables) {
        WriteCellAddressTable(run, &file, menuVobs);
        WriteVobuAddressMap(run, file, menuVobs);
    }
    file.Close();
}

} // namespace dvd
