// Cell assignment after VOB scanning, and the patching of every navigation pack's
// presentation control (PCI) and data search (DSI) information after the IFO files.
#pragma once

#include "dvd_ifo/model.h"
#include "dvd_ifo/run.h"

#include <cstdint>
#include <string>

namespace dvd
{

void AssignCells(Run& run, VobSet& set);
void PatchNavPacks(Run& run, const std::string& base, VobSet& set);

int NearestVobu(const VobFile& vob, int64_t time);
uint32_t SearchOffset(const VobFile& vob, int current, int target, bool skipFlag, uint32_t none);
int FindButton(const Pgc& pgc, const std::string& name, int fallback);
int NextVideoVobu(const VobFile& vob, int vobu, int direction);
int FindAudioSector(const VobFile& vob, int slot, int64_t start, int64_t end);
int FindSubpictureTimestamp(const VobFile& vob, int slot, int64_t time);
int VobuAtSector(const VobFile& vob, int32_t sector);

// Fills the PCI and DSI of VOBU `v`'s navigation pack copy.
void FillNavPack(Run& run, const VobSet& set, const VobFile& vob, int v);

} // namespace dvd
