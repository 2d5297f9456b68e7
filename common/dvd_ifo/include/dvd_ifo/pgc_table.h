// PGC tables of an IFO: the titles' table, or the menu table with one PGC table per menu
// language; each PGC with its general information, command area, program map and cell
// tables, and one entry PGC per menu entry in use. Built in the engine's work buffer,
// which doubles whenever a table does not fit.
#pragma once

#include "dvd_ifo/model.h"
#include "dvd_ifo/run.h"
#include "dvd_ifo/table_file.h"

namespace dvd
{

// Size in sectors; with a file, the table is written padded to whole sectors.
int WritePgcTable(Run& run, TableFile* file, GenerationSet& set, int domain);
// Bytes used at `position` of the work buffer, or -1 when the buffer is too small.
int WritePgcGroup(Run& run, GenerationSet& set, int domain, PgcGroup& group, int position);
int WritePgc(Run& run, int position, GenerationSet& set, PgcGroup& group, int index, int domain);
int WriteEntryPgc(Run& run, int position, int target, const GenerationSet* set);

// Compiles through the engine's command compiler; fails the run naming `what` when none
// is built in.
uint8_t* CompileThrough(Run& run, const char* what, uint8_t* base, uint8_t* position, uint8_t* limit,
                        const GenerationSet& set, int pgcIndex, const VmStatement& list, int domain, int kind);

} // namespace dvd
