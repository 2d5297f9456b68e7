// VOB scanning and writing: reads a domain's MPEG-2 program streams pack by pack, writes
// them out as the domain's VOB files and builds each file's VOBU list with its times,
// audio time stamps and stream attributes.
#pragma once

#include "dvd_ifo/model.h"
#include "dvd_ifo/run.h"
#include "dvd_ifo/stream_parsers.h"

#include <string>

namespace dvd
{

// `base` is "<path>/VTS_nn" for title sets (files "%s_%d.VOB"), or the VOB's own name for
// the table of contents' menus (domain 2).
void ScanVobs(Run& run, const std::string& base, VobSet& set, int domain);

// The output file name of a domain's VOB number (negative: the base itself).
std::string VobFileName(const std::string& base, int number);

// True for a navigation pack: system header at 14, PCI at 38 and DSI at 1024.
bool IsNavPack(const uint8_t* pack);

int AudioGapBetweenCells(Run& run, const VobSet& set, int previous, int next, int slot);

int64_t AlignVideoPts(Run& run, const VobSet& set, bool warn, bool& misaligned, int64_t& base,
                      int64_t pts, int64_t fieldOffset);

// Works out every VOBU's presentation time range after the file's last VOBU.
void ComputeVobuTimes(Run& run, const VobSet& set, VobFile& vob);

// An information packet of a subpicture multiplexer ("orvdvd-data" at byte 20).
bool IsInfoPacket(const uint8_t* pack);
void ReadInfoPacket(Run& run, VobFile& vob, std::array<SubpictureRemap, 32>& remaps,
                    const uint8_t* pack);

} // namespace dvd
