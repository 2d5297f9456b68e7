// Title set and table-of-contents assembly: checks and completes the description, gathers
// each domain's VOB files, shares colour tables, then drives VOB scanning, cell
// assignment, attribute reconciliation, the IFO writers and navigation-pack patching.
#pragma once

#include "dvd_ifo/model.h"
#include "dvd_ifo/run.h"

#include <string>

namespace dvd
{

void GenerateTitleset(Run& run, MenuDomain& menus, PgcGroup& titles, const std::string& folder);
void GenerateToc(Run& run, const Pgc* firstPlay, MenuDomain& menus, const std::string& folder);

void ScanTitlesetIfo(Run& run, TitlesetTable& table, const std::string& path);
// The first title set number whose IFO is missing; fails the run when 01-99 all exist.
int PickTitlesetNumber(Run& run, const std::string& folder);
void MakeOutputFolders(Run& run, const std::string& folder);
void CheckEntries(Run& run, PgcGroup& group);
void CollectVobs(Run& run, PgcGroup& group, VobSet& set);
void ForceEntry(Run& run, PgcGroup& group, int bit);
void ShareColourTables(Run& run, PgcGroup& group, VobSet& set, bool warn);
void AddMenuLanguage(Run& run, MenuDomain& menus, const std::string& code, std::unique_ptr<PgcGroup> group);

} // namespace dvd
