// Parsers of the VOB scan: PES packets inside a 2048-byte pack, the video start-code
// scanner, the AC-3 and LPCM header scanners, the subpicture colour remapper, and the
// 33-bit time stamp readers and writers. Every read stays inside the pack it is given.
#pragma once

#include "dvd_ifo/model.h"
#include "dvd_ifo/run.h"

#include <cstdint>

namespace dvd
{

int64_t ReadScr(const uint8_t* packHeader);
void WriteScr(uint8_t* packHeader, int64_t scr);
int64_t ReadPts(const uint8_t* field);
void WritePts(uint8_t* field, int64_t pts);
// Shifts the SCR of a pack starting with a pack header and the PTS/DTS of its first packet.
void AdjustPackTimestamps(uint8_t* pack, int64_t offset);

// One PES packet of a pack, with its bounds clipped to the pack.
struct PesPacket
{
    int start = 0;        // position of 00 00 01
    int end = 0;          // one past the packet (at most the pack's end)
    int payload = 0;      // first payload byte
    int id = 0;
    bool truncated = false; // the stated length ran past the pack
    bool hasPts = false;
    int64_t pts = 0;
};

// Reads the packet at `position`; false when the header itself does not fit the pack.
bool ReadPesPacket(const uint8_t* pack, int position, PesPacket& packet);

struct GopState
{
    int32_t phase = 0; // 0 idle, 1 waiting for the VOBU's first GOP, 2 inside it
    int32_t firstTemporalReference = -1;
    int32_t shownBeforeI = 0;
    int32_t referencePending = 0;
};

// `payload` points into the pack; the scanner may rewrite sequence header bytes there.
void ScanVideoPacket(Run& run, VobSet& set, GopState& gop, uint8_t* payload, int length,
                     VobuEntry& vobu, int32_t sector, int32_t lastVideoSector);
// `code` points at 00 00 01 xx with at least 8 readable bytes.
void ScanVideoStartCode(Run& run, VobSet& set, uint8_t* code, VobuEntry& vobu, int32_t sector,
                        GopState& gop);
void CloseVobu(Run& run, VobSet& set, VobuEntry& vobu, int32_t lastVideoSector, GopState& gop);

// `data` .. `data + length` is the private-stream payload after its 4 header bytes'
// start; `firstAccessUnit` the offset of the first frame. False when the header is not
// inside the packet.
bool ScanAc3Header(Run& run, AudioChannelStats& slot, const uint8_t* data, int firstAccessUnit,
                   int length);
void ScanLpcmHeader(Run& run, AudioChannelStats& slot, const uint8_t* header);

struct SubpictureRemap
{
    std::array<int32_t, 16> colourMap{};
    int32_t state = 0;
    int32_t counter = 0;
    int32_t unitSize = 0;
    int32_t controlOffset = 0;
    int32_t skip = 0;
    int32_t nextControl = 0;
    int32_t command = 0;
    Palette* palette = nullptr;

    void Reset();
};

void RemapSubpicture(Run& run, SubpictureRemap& remap, uint8_t* data, int length, int64_t* endTime);
void RemapColourPair(Run& run, SubpictureRemap& remap, uint8_t& byte);

} // namespace dvd
