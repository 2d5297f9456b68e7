// The title set information file (VTSI) and its backup.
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

// VTSI_MAT positions.
constexpr int kLastSector = 0x0C;
constexpr int kIfoLastSector = 0x1C;
constexpr int kVersion = 0x21;
constexpr int kIfoLastByte = 0x80;
constexpr int kMenuVobs = 0xC0;
constexpr int kTitleVobs = 0xC4;
constexpr int kPttSrpt = 0xC8;
constexpr int kMenuAttributes = 0x100;
constexpr int kTitleAttributes = 0x200;
static_assert(kPttSrpt + 8 * 4 == 0xE8, "eight table pointers end at 0xE8");
static_assert(kTitleAttributes - kMenuAttributes == 0x100);

// Start sector of each table, counted from the start of the IFO. The header occupies sector 0, so
// the chapter table begins at 1, and 0 means that the table is absent.
struct Layout
{
    int ptt = 1;
    int pgcit = 0;
    int menuPgcit = 0;
    int tmap = 0;
    int menuCadt = 0;
    int menuAdmap = 0;
    int cadt = 0;
    int admap = 0;
    int total = 0;
};

} // namespace

// Works in two passes. The first calls the table writers without a file to learn their sizes and
// fills the layout; the second writes the header and then the tables. Both passes must visit the
// same tables in the same order under the same conditions, or the header would point at wrong
// sectors.
void WriteTitlesetIfo(Run& run, TableFile& file, GenerationSet& set)
{
    PgcGroup& titles = *set.titles;
    const VobSet& menuVobs = *set.menus->vobSet;
    const VobSet& titleVobs = *titles.vobSet;
    // Jumppads need the menu tables even when no menu exists.
    const bool menuTables = run.jumppad() || HasMenus(set.menus);

    Layout l;
    int next = 1;
    next += WritePttTable(run, nullptr, titles);
    l.pgcit = next;
    next += WritePgcTable(run, nullptr, set, kDomainTitles);
    if (menuTables) {
        l.menuPgcit = next;
        next += WritePgcTable(run, nullptr, set, kDomainVtsMenus);
    }
    l.tmap = next;
    next += TimeMapSectors(run, titles);
    if (menuTables) {
        l.menuCadt = next;
        next += WriteCellAddressTable(run, nullptr, menuVobs);
        l.menuAdmap = next;
        next += VobuAddressMapSectors(menuVobs);
    }
    l.cadt = next;
    next += WriteCellAddressTable(run, nullptr, titleVobs);
    l.admap = next;
    next += VobuAddressMapSectors(titleVobs);
    l.total = next;

    const int32_t n = l.total;
    const int32_t m = menuTables ? VobSetSectors(menuVobs) : 0;
    const int32_t t = titles.pgcs.empty() ? 0 : VobSetSectors(titleVobs);
    std::array<uint8_t, kSectorBytes> header{};
    uint8_t* h = header.data();
    std::memcpy(h, "DVDVIDEO-VTS", 12);
    // The titleset consists of the IFO, menu VOBs, title VOBs and a backup as long as the IFO.
    // With n = 10, m = 100 and t = 1000 the last sector is 1119.
    Put32(h + kLastSector, static_cast<uint32_t>(2 * n + m + t - 1));
    Put32(h + kIfoLastSector, static_cast<uint32_t>(n - 1));
    h[kVersion] = 0x11;
    Put32(h + kIfoLastByte, 0x7FF);
    if (menuTables)
        Put32(h + kMenuVobs, static_cast<uint32_t>(n));
    // The title VOBs follow the menu VOBs, which start right after the IFO at sector n. Without
    // menu tables m is 0 and the title VOBs start at n themselves.
    Put32(h + kTitleVobs, static_cast<uint32_t>(n + m));
    // The order here is fixed by the header positions from 0xC8 to 0xE4; absent menu tables leave
    // a 0.
    const int pointers[8] = {l.ptt, l.pgcit, l.menuPgcit, l.tmap, l.menuCadt, l.menuAdmap, l.cadt, l.admap};
    for (int i = 0; i < 8; ++i)
        Put32(h + kPttSrpt + 4 * i, static_cast<uint32_t>(pointers[i]));
    if (menuTables)
        WriteAttributeBlock(h + kMenuAttributes, menuVobs);
    WriteAttributeBlock(h + kTitleAttributes, titleVobs);
    file.Write(h, kSectorBytes);

    WritePttTable(run, &file, titles);
    WritePgcTable(run, &file, set, kDomainTitles);
    if (menuTables)
        WritePgcTable(run, &file, set, kDomainVtsMenus);
    WriteTimeMapTable(run, file, titles);
    if (menuTables) {
        WriteCellAddressTable(run, &file, menuVobs);
        WriteVobuAddressMap(run, file, menuVobs);
    }
    WriteCellAddressTable(run, &file, titleVobs);
    WriteVobuAddressMap(run, file, titleVobs);
}

void WriteTitlesetIfoAndBup(Run& run, const std::string& base, GenerationSet& set)
{
    // The backup is generated afresh, not copied. The PGC tables are thus built four times over,
    // twice for each file, and must come out the same size each time.
    for (const char* suffix : {"_0.IFO", "_0.BUP"}) {
        TableFile file(run, base + suffix);
        WriteTitlesetIfo(run, file, set);
        file.Close();
    }
}

} // namespace dvd
