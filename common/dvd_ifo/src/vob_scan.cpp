// The pack loop of the VOB scan: drops what precedes the first navigation pack, moves every
// input to start at time 0, starts a VOBU at each navigation pack and hands the packets to
// the stream parsers before writing the pack out.
#include "dvd_ifo/vob_scan.h"

#include "dvd_ifo/attributes.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace dvd
{

namespace
{

// Layer II rates in kbit/s, indexed by the header's four-bit rate code. Code 0 has no usable rate,
// and the frame check admits only 1 to 14.
constexpr int kMpegAudioBitRates[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};

// Kept per stream, since a four-byte frame header can be split between packets with up to three
// bytes in the earlier one.
struct MpegAudioState
{
    std::array<uint8_t, 3> carry{};
    int next = 0; // position of the next frame header relative to the next payload
};

struct FileScan
{
    // Indexed by the low five bits of the substream id. It lives as long as the input file,
    // because subpicture units run across packets.
    std::array<SubpictureRemap, 32> remaps;
    std::array<MpegAudioState, 8> mpegAudio;
    GopState gop;
    // The input's SCR at its first navigation pack, taken off every later time stamp.
    int64_t offset = 0;
    int64_t lastScr = -1;
    int32_t lastVideoSector = -1;
};

// Counts MPEG audio frames in a payload: returns the ticks of frames whose header began in
// the previous packet (carry-in) and adds the others to `end`.
int64_t CountMpegAudio(MpegAudioState& state, const uint8_t* payload, int length, int64_t& end)
{
    int64_t carryIn = 0;
    // Negative positions read the carried bytes: -1 is carry[2] and -3 is carry[0].
    auto byteAt = [&](int i) -> int { return i < 0 ? state.carry[3 + i] : payload[i]; };
    int i = state.next;
    // Stops as soon as the four header bytes are not all here; the rest of the test is left to the
    // next packet.
    while (i + 3 < length) {
        const int b0 = byteAt(i), b1 = byteAt(i + 1), b2 = byteAt(i + 2), b3 = byteAt(i + 3);
        const int rate = b2 >> 4;
        // Accepts MPEG-1 Layer II at 48 kHz only. The checks on rate and emphasis make it less
        // likely that audio data is taken for a header.
        const bool valid = b0 == 0xFF && (b1 == 0xFC || b1 == 0xFD) && ((b2 >> 2) & 3) == 1 &&
                           rate >= 1 && rate <= 14 && (b3 & 3) != 2;
        if (valid) {
            if (i < 0)
                carryIn += 2160;
            else
                end += 2160;
            // Frame length at 48 kHz is 144 * rate / 48000, or 3 bytes per kbit/s, plus the
            // padding byte: 192 kbit/s gives 576. Anything that isn't a header is passed one byte
            // at a time until the next match.
            i += 3 * kMpegAudioBitRates[rate] + ((b2 >> 1) & 1);
        } else {
            ++i;
        }
    }
    std::array<uint8_t, 3> carry{};
    for (int k = 0; k < 3; ++k) {
        // A payload of fewer than three bytes keeps part of the old carry: with length 1 the
        // result is carry[1], carry[2] and payload[0].
        const int index = length - 3 + k;
        carry[k] = index >= 0 ? payload[index] : state.carry[3 + index];
    }
    state.carry = carry;
    // Made relative to the next payload: a header due at 2476 in a payload of 2000 bytes is
    // expected at 476, and one that starts in the last three bytes gets a negative position.
    state.next = i - length;
    if (state.next < -3)
        state.next = -3;
    return carryIn;
}

void RecordTimestamp(Run& run, VobFile& vob, int slot, int64_t start, int64_t end, int64_t carryIn,
                     int32_t sector)
{
    if (slot < 0 || slot >= kStreamSlots) {
        run.Print("WARN: Invalid audio channel %d\n", slot);
        return;
    }
    std::vector<AudioTimestamp>& list = vob.streams[slot].timestamps;
    if (!list.empty()) {
        AudioTimestamp& previous = list.back();
        // Packets of slots 24 to 31 come without a computed length, so each entry lasts until the
        // next one starts.
        if (slot >= 24 && slot < 32)
            previous.end = start;
        else
            previous.end += carryIn;
        const bool backwards = previous.end > start;
        // Slots from 32 up are subpictures, where pauses are normal, so only going backwards is
        // reported for them.
        const bool gap = previous.end < start && slot < 32;
        if (backwards)
            run.Print("WARN: Audio pts for channel %d moves backwards; please remultiplex input.\n", slot);
        else if (gap)
            run.Print("WARN: Discontinuity in audio channel %d; please remultiplex input.\n", slot);
        if (backwards || gap) {
            run.Print("WARN: Previous sector: %s - %s\nWARN: Current sector: %s - %s\n",
                      FormatSeconds(previous.start).c_str(), FormatSeconds(previous.end).c_str(),
                      FormatSeconds(start).c_str(), FormatSeconds(end).c_str());
            // Joins the entries after the warning, so later users of the list see neither an
            // overlap nor, in the audio slots, a hole.
            previous.end = start;
        }
    }
    list.push_back({start, end, sector});
}

void ScanAudioPacket(Run& run, VobFile& vob, FileScan& scan, uint8_t* pack, const PesPacket& pes,
                     int32_t sector)
{
    const int length = pes.end - pes.payload;
    const uint8_t* payload = pack + pes.payload;
    int64_t start = pes.pts;
    int64_t end = pes.pts;
    int64_t carryIn = 0;
    int slot = -1;
    if (pes.id == 0xBD) {
        if (length < 1)
            return;
        // The first payload byte of private stream 1 names the substream. Slots are 0 to 7 for
        // AC3, 8 to 15 for MPEG audio, 16 to 23 for LPCM, 24 to 31 for DTS and 32 to 63 for
        // subpictures.
        const int sub = payload[0];
        if (sub >= 0x20 && sub <= 0x3F) {
            slot = sub;
        } else if (sub >= 0x80 && sub <= 0x87) {
            slot = sub - 0x80;
            if (length < 4) {
                run.Print("WARN: AC3 packet in sector %d is too short for its header\n", sector);
                return;
            }
            // payload[1] counts the frames that start in this packet. An AC3 frame is 1536
            // samples, at 48 kHz 32 ms or 2880 ticks.
            end += 2880 * int64_t{payload[1]};
            // The pointer counts from the last byte of the four-byte header, so the value 1 means
            // offset 4, directly behind it.
            const int firstAccessUnit = 3 + (payload[2] << 8 | payload[3]);
            // Without a frame start there is no header to find, so a count of 0 gives no warning.
            if (!ScanAc3Header(run, vob.streams[slot], payload, firstAccessUnit, length) &&
                payload[1] != 0)
                run.Print("WARN: AC3 header in sector %d is not inside its packet\n", sector);
        } else if (sub >= 0x88 && sub <= 0x8F) {
            slot = 24 + (sub - 0x88);
        } else if (sub >= 0xA0 && sub <= 0xA7) {
            slot = 16 + (sub - 0xA0);
            if (length < 6) {
                run.Print("WARN: LPCM packet in sector %d is too short for its header\n", sector);
                return;
            }
            // An LPCM frame lasts 1/600 second, or 150 ticks.
            end += 150 * int64_t{payload[1]};
            ScanLpcmHeader(run, vob.streams[slot], payload + 4);
        } else {
            slot = -1;
        }
    } else {
        // The caller lets only ids 0xC0 to 0xC7 through, which keeps both this slot and the
        // mpegAudio index in range.
        slot = 8 + (pes.id - 0xC0);
        AudioChannelStats& stats = vob.streams[slot];
        SetAudioOption(run, stats.observed, stats.warning, 6, "48khz");
        carryIn = CountMpegAudio(scan.mpegAudio[pes.id - 0xC0], payload, length, end);
    }
    RecordTimestamp(run, vob, slot, start, end, carryIn, sector);
}

// Walks the PES packets from byte 14 and absorbs a program end code into the padding
// before it. Returns the first packet, or false when there is none.
bool WalkPackets(Run& run, uint8_t* pack, int32_t sector, PesPacket& first)
{
    bool found = false;
    int position = 14;
    int previousId = -1;
    int previousStart = -1;
    // The bound 2044 leaves room for the four bytes compared here. A system header has id 0xBB,
    // below the range, so a navigation pack yields no packets.
    while (position <= 2044 && pack[position] == 0 && pack[position + 1] == 0 && pack[position + 2] == 1 &&
           pack[position + 3] >= 0xBD && pack[position + 3] <= 0xEF) {
        PesPacket packet;
        if (!ReadPesPacket(pack, position, packet)) {
            run.Print("WARN: Packet header in sector %d runs past the end of the sector\n", sector);
            // Packets found before the bad header still count, so the caller may get a valid first
            // packet after this warning.
            break;
        }
        if (packet.truncated)
            run.Print("WARN: Packet length in sector %d runs past the end of the sector\n", sector);
        if (!found) {
            first = packet;
            found = true;
        }
        previousId = packet.id;
        previousStart = position;
        position = packet.end;
    }
    if (position <= 2044 && previousId == 0xBE && pack[position] == 0 && pack[position + 1] == 0 &&
        pack[position + 2] == 1 && pack[position + 3] == 0xB9) {
        // The padding packet grows by the four bytes of the end code, which are then zeroed: a
        // length of 0x00F6 becomes 0x00FA. The pack keeps its size, and the end code no longer
        // cuts the joined stream short.
        const uint32_t length = (pack[previousStart + 4] << 8 | pack[previousStart + 5]) + 4;
        pack[previousStart + 4] = static_cast<uint8_t>(length >> 8);
        pack[previousStart + 5] = static_cast<uint8_t>(length);
        std::memset(pack + position, 0, 4);
    }
    return found;
}

std::FILE* OpenInput(const std::string& name, bool special)
{
    // The descriptor is duplicated, so closing the returned file leaves the caller's one open. "-"
    // is standard input and "&3" means descriptor 3.
    if (special && name == "-")
        return fdopen(dup(0), "rb");
    if (special && name.size() >= 2 && name[0] == '&' && std::isdigit(static_cast<unsigned char>(name[1])))
        return fdopen(dup(std::atoi(name.c_str() + 1)), "rb");
    return std::fopen(name.c_str(), "rb");
}

// Shared by all input files of one ScanVobs call, so sector numbers and output file numbers run on
// from one input to the next.
struct DomainScan
{
    int number = 0;
    int32_t sectors = 0;
    int32_t vobus = 0;
};

void ScanVobFile(Run& run, const std::string& base, VobSet& set, VobFile& vob, DomainScan& domain)
{
    FileScan scan;
    for (SubpictureRemap& remap : scan.remaps)
        remap.Reset();
    // Bytes left from the previous input must not form a start code with this one.
    std::fill(run.carry.begin(), run.carry.end(), 0xFF);
    run.Print("\nSTAT: Processing %s...\n", vob.fileName.c_str());
    FileHandle input(OpenInput(vob.fileName, set.specialInputNames));
    if (!input)
        run.Fail("ERR:  Error opening %s: %s\n", vob.fileName.c_str(), std::strerror(errno));
    std::setvbuf(input.get(), nullptr, _IOFBF, 1 << 16);
    std::array<uint8_t, kSectorBytes> pack;
    for (;;) {
        // Tested before each read, so a full file is closed first and the next sector to be
        // written opens its successor. Numbers below 1 can't be split and stop the run.
        if (run.writer.IsOpen() && run.writer.SectorsInFile() >= run.sectorsPerFile) {
            run.writer.Close(run);
            if (domain.number < 1)
                run.Fail("\nERR:  Menu VOB reached 1gb\n");
            ++domain.number;
        }
        const size_t got = std::fread(pack.data(), 1, kSectorBytes, input.get());
        // A short read is either an error or the end of the input. A partial last sector is
        // dropped, since output is made of whole sectors.
        if (got < kSectorBytes) {
            if (std::ferror(input.get()))
                run.Fail("\nERR:  Error while reading: %s\n", std::strerror(errno));
            if (got > 0)
                run.Print("\nWARN: Partial sector read (%d bytes); discarding data.\n", static_cast<int>(got));
            break;
        }
        // Information packets are taken out of the stream: they update the VOB and the remaps but
        // are neither written nor counted as sectors.
        if (IsInfoPacket(pack.data())) {
            ReadInfoPacket(run, vob, scan.remaps, pack.data());
            continue;
        }
        if (pack[0] == 0 && pack[1] == 0 && pack[2] == 1 && pack[3] == 0xBA) {
            const int64_t scr = ReadScr(pack.data());
            // Compared before the offset is applied, so the test sees the input's own clock.
            if (scr < scan.lastScr)
                run.Fail("ERR:  SCR moves backwards, remultiplex input.\n");
            scan.lastScr = scr;
            // The offset follows each pack until the first VOBU exists, and so ends up as the SCR
            // of the first navigation pack. With 48003 there, that pack is written with 0 and one
            // at 48500 with 497.
            if (vob.vi.empty())
                scan.offset = scr;
        }
        // Must run before the parsers, which read the shifted times from the pack.
        AdjustPackTimestamps(pack.data(), -scan.offset);
        // Opened before the navigation pack is handled, because its entry records the sector
        // position in this file.
        if (!run.writer.IsOpen())
            run.writer.Open(run, VobFileName(base, domain.number));
        const bool systemHeader = pack[14] == 0 && pack[15] == 0 && pack[16] == 1 && pack[17] == 0xBB;
        const int32_t sector = domain.sectors;
        if (IsNavPack(pack.data())) {
            // The old VOBU is closed before the new entry and a fresh GOP state exist; otherwise
            // its last picture would be lost or charged to the new one.
            if (!vob.vi.empty())
                CloseVobu(run, set, vob.vi.back(), scan.lastVideoSector, scan.gop);
            VobuEntry& entry = vob.vi.emplace_back();
            // sector counts through the whole domain, while fileSector starts again with each
            // output file.
            entry.sector = sector;
            entry.fileSector = run.writer.SectorsInFile();
            entry.fileNumber = domain.number;
            entry.navPack = pack;
            scan.gop = GopState{};
            scan.gop.phase = 1;
            ++domain.vobus;
            if (vob.vi.size() % 16 == 0)
                run.Print("STAT: VOBU %d at %dMB, %d PGCS\r", domain.vobus, sector / 512,
                          static_cast<int>(set.pgcs.size()));
        } else if (systemHeader) {
            run.Print("WARN: System header found, but PCI/DSI information is not where expected\n"
                      "\t(make sure your system header is 18 bytes!)\n");
        }
        // Leaves before the write and the sector count, so dropped packs leave no hole in the
        // numbering.
        if (vob.vi.empty()) {
            run.Print("WARN: Skipping sector, waiting for first VOBU...\n");
            continue;
        }
        // Taken anew for every pack, as adding an entry may move the vector's storage.
        VobuEntry& vobu = vob.vi.back();
        vobu.lastSector = sector;
        PesPacket first;
        if (WalkPackets(run, pack.data(), sector, first)) {
            if (first.id == 0xE0) {
                vobu.hasVideo = 1;
                // The scanner needs the sector of the previous video packet for codes that began
                // there, so lastVideoSector is updated only after the call.
                ScanVideoPacket(run, set, scan.gop, pack.data() + first.payload, first.end - first.payload,
                                vobu, sector, scan.lastVideoSector);
                scan.lastVideoSector = sector;
                if (first.hasPts && vobu.firstVideoPts < 0)
                    vobu.firstVideoPts = first.pts;
            } else if ((first.id == 0xBD || (first.id >= 0xC0 && first.id <= 0xC7)) && first.hasPts) {
                ScanAudioPacket(run, vob, scan, pack.data(), first, sector);
            }
            // Comes after ScanAudioPacket, which adds the entry whose end the control dates
            // extend. Packets without a PTS still pass through, since they continue a unit and the
            // walk needs all of its bytes. The substream byte itself is not part of the unit.
            if (first.id == 0xBD && first.payload < first.end) {
                const int sub = pack[first.payload];
                if (sub >= 0x20 && sub <= 0x27) {
                    auto& list = vob.streams[sub].timestamps;
                    RemapSubpicture(run, scan.remaps[sub & 31], pack.data() + first.payload + 1,
                                    first.end - first.payload - 1, list.empty() ? nullptr : &list.back().end);
                }
            }
        }
        // Written last, since the steps above change the pack in place: times, palette indexes,
        // aspect code and padding.
        run.writer.WriteSector(run, pack.data());
        ++domain.sectors;
    }
    if (!input.Close())
        run.Fail("\nERR:  Error reading from file: %s\n", std::strerror(errno));
    if (vob.vi.empty())
        return;
    // The last VOBU has no navigation pack after it to close it, and its field count must be
    // complete before the times are computed.
    CloseVobu(run, set, vob.vi.back(), scan.lastVideoSector, scan.gop);
    ComputeVobuTimes(run, set, vob);
    const bool anyVideo = std::any_of(vob.vi.begin(), vob.vi.end(), [](const VobuEntry& v) { return v.hasVideo; });
    if (anyVideo)
        run.Print("\nINFO: Video pts = %s .. %s", FormatSeconds(vob.vi.front().sectpts[0]).c_str(),
                  FormatSeconds(vob.vi.back().sectpts[1]).c_str());
    else
        run.Print("\nINFO: Video pts = ?? .. ??");
    for (int slot = 0; slot < kStreamSlots; ++slot) {
        const auto& list = vob.streams[slot].timestamps;
        if (!list.empty())
            run.Print("\nINFO: Audio[%d] pts = %s .. %s", slot, FormatSeconds(list.front().start).c_str(),
                      FormatSeconds(list.back().end).c_str());
    }
    run.Print("\n");
}

} // namespace

std::string VobFileName(const std::string& base, int number)
{
    // A negative number means that the base is the complete name. Otherwise "X" and 1 give
    // "X_1.VOB".
    if (number < 0)
        return base;
    return base + "_" + std::to_string(number) + ".VOB";
}

bool IsNavPack(const uint8_t* p)
{
    // The offsets follow from fixed sizes: a system header of 24 bytes puts the first private
    // stream 2 packet at 14 + 24 = 38, and the second one starts at 1024.
    return p[14] == 0 && p[15] == 0 && p[16] == 1 && p[17] == 0xBB && p[38] == 0 && p[39] == 0 &&
           p[40] == 1 && p[41] == 0xBF && p[1024] == 0 && p[1025] == 0 && p[1026] == 1 && p[1027] == 0xBF;
}

void ScanVobs(Run& run, const std::string& base, VobSet& set, int domain)
{
    DomainScan scan;
    // Domain 0 starts at file 1 and may be split into more files. Domain 1 gives 0 and domain 2
    // gives -1, the bare base name.
    scan.number = 1 - domain;
    for (size_t i = 0; i < set.vobs.size(); ++i) {
        // Ids count from 1, and the timing code finds a VOB again as vobs[id - 1].
        set.vobs[i]->vobId = static_cast<int32_t>(i + 1);
        ScanVobFile(run, base, set, *set.vobs[i], scan);
    }
    run.writer.Close(run);
    run.Print("STAT: VOBU %d at %dMB, %d PGCS\r", scan.vobus, scan.sectors / 512,
              static_cast<int>(set.pgcs.size()));
    run.Print("\n");
}

} // namespace dvd
