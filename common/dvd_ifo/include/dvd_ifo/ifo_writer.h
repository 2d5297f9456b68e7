// IFO and BUP files: the title set information file with its backup and the table of
// contents. Each table writer measures (null file) or writes with the same code, so the
// header can be filled before any table is written.
#pragma once

#include "dvd_ifo/model.h"
#include "dvd_ifo/run.h"
#include "dvd_ifo/table_file.h"

#include <string>

namespace dvd
{

void WriteTitlesetIfoAndBup(Run& run, const std::string& base, GenerationSet& set);
void WriteTitlesetIfo(Run& run, TableFile& file, GenerationSet& set);
void WriteTocIfo(Run& run, GenerationSet& set, const Pgc* firstPlay, const std::string& path);

int WriteTitleSearchTable(Run& run, TableFile* file, const TitlesetTable& table, int32_t firstSector);
int WritePttTable(Run& run, TableFile* file, const PgcGroup& titles);
void WriteTimeMapTable(Run& run, TableFile& file, const PgcGroup& titles);
int TimeMapSectors(Run& run, const PgcGroup& titles);
int WriteCellAddressTable(Run& run, TableFile* file, const VobSet& set);
void WriteVobuAddressMap(Run& run, TableFile& file, const VobSet& set);
int VobuAddressMapSectors(const VobSet& set);

bool HasMenus(const MenuDomain* menus);
int32_t VobSetSectors(const VobSet& set);

// The VOBU holding `time` (ticks from the PGC's start), with its file; null when none.
const VobuEntry* FindVobuForTimeMap(const Pgc& pgc, int64_t time);

} // namespace dvd
