// Navigation-pack patching: fills the PCI and DSI of every VOBU's navigation pack from the
// scanned VOBU list and writes the pack back in place.
#include "dvd_ifo/attributes.h"
#include "dvd_ifo/big_endian.h"
#include "dvd_ifo/cells.h"
#include "dvd_ifo/vob_scan.h"
#include "nav_layout.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/types.h>

namespace dvd
{

namespace
{

// Completes each VOBU's navigation pack in memory and then overwrites the old sector in its VOB
// file. PatchNavPacks walks the VOB set in order and passes each VOBU to FillNavPack, which clears
// both payload ranges before its helpers fill in fields from the scanned list. Search targets are
// first chosen as VOBU indexes; SearchOffset then turns an index into a sector distance or a
// no-target value. This table holds the search distances in half seconds, so 1 means 0.5 s and 240
// means two minutes.
constexpr int kIntervals[nav::kSearchIntervals] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 20, 60, 120, 240};

// Buttons are numbered from 1. The command stored with a button loads that number into register 15
// and links to the PGC's tail, where the post commands built by WritePgc select the button's own
// commands.
void FillHighlight(uint8_t* pack, const VobFile& vob, const Pgc& pgc)
{
    const int n = static_cast<int>(pgc.buttons.size());
    Put16(pack + nav::kHighlight, 1);
    Put32(pack + nav::kHighlightStart, static_cast<uint32_t>(vob.vi.front().sectpts[0]));
    Put32(pack + nav::kHighlightStart + 4, 0xFFFFFFFF);
    Put32(pack + nav::kHighlightStart + 8, 0xFFFFFFFF);
    Put16(pack + nav::kButtonMode, 0x1000);
    pack[nav::kButtonCount] = static_cast<uint8_t>(n);
    pack[nav::kButtonCount + 1] = static_cast<uint8_t>(n);
    std::memcpy(pack + nav::kButtonColours, vob.buttonColours.data(), 24);
    for (int b = 0; b < n && b < kMaxButtons; ++b) {
        const MenuButton& button = pgc.buttons[b];
        uint8_t* p = pack + nav::kButtons + nav::kButtonBytes * b;
        // An auto-action button gets no coordinates or neighbours here. With y1 below 1024, y1 /
        // 16 stays under 64, so bit 0x40 can share byte 3 with the coordinate.
        if (button.autoAction) {
            p[3] = 0x40;
        } else {
            // Two ten-bit x values and the group share three bytes: group 1, x1 = 100 and x2 = 300
            // give 0x46, 0x41, 0x2C. The y values are packed the same way, without a group.
            p[0] = static_cast<uint8_t>(button.group * 64 + button.x1 / 16);
            p[1] = static_cast<uint8_t>((button.x1 * 16 + button.x2 / 256) % 256);
            p[2] = static_cast<uint8_t>(button.x2 % 256);
            p[3] = static_cast<uint8_t>(button.y1 / 16);
            p[4] = static_cast<uint8_t>((button.y1 * 16 + button.y2 / 256) % 256);
            p[5] = static_cast<uint8_t>(button.y2 % 256);
            // The default neighbours form a ring. With three buttons, the first falls back to 3
            // and 2, the last to 2 and 1.
            const int previous = b == 0 ? n : b;
            const int next = b == n - 1 ? 1 : b + 2;
            p[6] = static_cast<uint8_t>(FindButton(pgc, button.neighbours[0], previous));
            p[7] = static_cast<uint8_t>(FindButton(pgc, button.neighbours[1], next));
            p[8] = static_cast<uint8_t>(FindButton(pgc, button.neighbours[2], previous));
            p[9] = static_cast<uint8_t>(FindButton(pgc, button.neighbours[3], next));
        }
        PutCommand(p + 10, 0x71, 0x01, 0x00, 0x0F, 0x00, static_cast<uint8_t>(b + 1), 0x00, 0x0D);
    }
}

// Searches stay inside the current cell, because first and last bound every FindVobuAtTime call.
// Times are 90 kHz ticks, so 45000 is half a second.
void FillSearch(uint8_t* pack, const VobFile& vob, int v)
{
    const VobuEntry& vobu = vob.vi[v];
    const int first = vobu.firstVobuOfCell;
    const int last = vobu.lastVobuOfCell;
    int previousForward = v;
    int previousBackward = v;
    for (int i = 0; i < nav::kSearchIntervals; ++i) {
        const int64_t step = 45000 * int64_t{kIntervals[i]};
        // From the cell's last VOBU there is nothing ahead, so v + 1 is used; SearchOffset reports
        // no target when that index is in another cell or past the list.
        const int forward = v == last ? v + 1 : FindVobuAtTime(vob, vobu.sectpts[0] + step, first, last);
        const int backward = FindVobuAtTime(vob, vobu.sectpts[0] - step, first, last);
        // Only the four longest intervals (index 15 and up: 20, 60, 120 and 240) can carry the
        // skip flag, and only if VOBUs lie between this target and the one of the preceding
        // interval.
        const bool skipForward = i >= 15 && forward > previousForward + 1;
        const bool skipBackward = i >= 15 && backward < previousBackward - 1;
        // Forward entries run downwards from kNextVobu, shortest interval closest to it, while
        // backward entries run upwards from kBackward.
        Put32(pack + nav::kNextVobu - 4 - 4 * i, SearchOffset(vob, v, forward, skipForward, 0x3FFFFFFF));
        Put32(pack + nav::kBackward + 4 * i, SearchOffset(vob, v, backward, skipBackward, 0x3FFFFFFF));
        previousForward = forward;
        previousBackward = backward;
    }
}

// Entries for streams beyond audioCount are not written. A stream without a usable packet gets
// 0x3FFF.
void FillAudioSync(Run& run, uint8_t* pack, const VobSet& set, const VobFile& vob, int v)
{
    const VobuEntry& vobu = vob.vi[v];
    for (int i = 0; i < 8; ++i) {
        const int slot = i < set.audioCount ? AudioSlotOfStream(set, i) : -1;
        const int sector = slot < 0 ? -1 : FindAudioSector(vob, slot, vobu.sectpts[0], vobu.sectpts[1]);
        uint32_t value = 0x3FFF;
        if (sector >= 0) {
            int o = sector - vobu.sector;
            if (o > 8191 || o < -8191) {
                run.Print("\nWARN: audio sector out of range: %d (vobu #%d, pts %s)\n", o, v,
                          FormatSeconds(vobu.sectpts[0]).c_str());
                o = 0;
            }
            // Bit 15 marks audio stored before the navigation pack, with the distance in the low
            // bits: -5 becomes 0x8005 and +5 stays 5. The range check above keeps the distance
            // from reaching that bit.
            value = o < 0 ? static_cast<uint32_t>(-o + 0x8000) : static_cast<uint32_t>(o);
        }
        if (i < set.audioCount)
            Put16(pack + nav::kAudioSync + 2 * i, value);
    }
}

// Each entry points to the VOBU that holds the relevant subpicture. An empty stream stores 0,
// whereas a stream with no other VOBU to point to stores 0x7FFFFFFF.
void FillSubpictureSync(uint8_t* pack, const VobSet& set, const VobFile& vob, int v)
{
    const VobuEntry& vobu = vob.vi[v];
    for (int i = 0; i < set.subpictureCount && i < 32; ++i) {
        const int slot = kFirstSubpictureSlot + i;
        const auto& list = vob.streams[slot].timestamps;
        if (list.empty()) {
            Put32(pack + nav::kSubpictureSync + 4 * i, 0);
            continue;
        }
        const int k = FindSubpictureTimestamp(vob, slot, vobu.sectpts[0]);
        const AudioTimestamp& t = list[k];
        int target = v;
        // A subpicture showing during this VOBU wins. Otherwise the following timestamp may be
        // used, and if neither applies target stays v, which gives distance 0 below.
        if (t.start < vobu.sectpts[1] && t.end >= vobu.sectpts[0]) {
            target = VobuAtSector(vob, t.sector);
        } else if (t.end >= vobu.sectpts[0] ||
                   (k + 1 < static_cast<int>(list.size()) && list[k + 1].start < vobu.sectpts[1])) {
            target = k + 1 < static_cast<int>(list.size()) ? VobuAtSector(vob, list[k + 1].sector) : v;
        }
        // The mask drops the has-video bit set by SearchOffset, so bit 31 is free to mean
        // "backwards". A target 40 sectors earlier becomes 0x80000028.
        uint32_t value = SearchOffset(vob, v, target, false, 0x7FFFFFFF) & 0x7FFFFFFF;
        if (value == 0 || value == 0x7FFFFFFF)
            value = 0x7FFFFFFF;
        else if (target < v)
            value |= 0x80000000;
        Put32(pack + nav::kSubpictureSync + 4 * i, value);
    }
}

} // namespace

// Returns a number counted from 1. The first button wins when names repeat, and an unknown name
// silently yields the fallback, just as an empty one does.
int FindButton(const Pgc& pgc, const std::string& name, int fallback)
{
    if (name.empty())
        return fallback;
    for (size_t i = 0; i < pgc.buttons.size(); ++i)
        if (pgc.buttons[i].name == name)
            return static_cast<int>(i + 1);
    return fallback;
}

// The starting VOBU itself is not considered, and direction must be 1 or -1. The result may lie in
// another cell; SearchOffset filters that out.
int NextVideoVobu(const VobFile& vob, int vobu, int direction)
{
    for (int i = vobu + direction; i >= 0 && i < static_cast<int>(vob.vi.size()); i += direction)
        if (vob.vi[i].hasVideo)
            return i;
    return -1;
}

// Yields the absolute sector distance with bit 31 set if the target has video. Sectors 100 to 350
// with video give 0x800000FA. The caller chooses the value for "no target", since it differs
// between fields.
uint32_t SearchOffset(const VobFile& vob, int current, int target, bool skipFlag, uint32_t none)
{
    uint32_t flag = 0;
    if (skipFlag) {
        const int low = std::min(current, target);
        const int high = std::max(current, target);
        // The flag is set only if a VOBU strictly between the two has video.
        for (int i = std::max(low + 1, 0); i < high && i < static_cast<int>(vob.vi.size()); ++i)
            if (vob.vi[i].hasVideo)
                flag = 0x40000000;
    }
    // Bounds are tested before the cell comparison, so callers may pass -1 or one past the end.
    // The flag survives here too: 0x3FFFFFFF becomes 0x7FFFFFFF.
    if (target < 0 || target >= static_cast<int>(vob.vi.size()) ||
        vob.vi[target].vobCellId != vob.vi[current].vobCellId)
        return none | flag;
    uint32_t value = static_cast<uint32_t>(std::abs(vob.vi[target].sector - vob.vi[current].sector)) | flag;
    if (vob.vi[target].hasVideo)
        value |= 0x80000000;
    return value;
}

// Takes the last packet starting at or before start, or the first packet if all start later. That
// one is rejected only when it begins after end. The early loop exit relies on ascending start
// times.
int FindAudioSector(const VobFile& vob, int slot, int64_t start, int64_t end)
{
    const auto& list = vob.streams[slot].timestamps;
    if (list.empty())
        return -1;
    size_t found = 0;
    for (size_t i = 0; i < list.size() && list[i].start <= start; ++i)
        found = i;
    return list[found].start <= end ? list[found].sector : -1;
}

// Falls back to index 0 when even the first subpicture starts after time, so a caller must still
// check whether the result overlaps its VOBU.
int FindSubpictureTimestamp(const VobFile& vob, int slot, int64_t time)
{
    const auto& list = vob.streams[slot].timestamps;
    if (list.empty())
        return -1;
    int found = 0;
    for (size_t i = 0; i < list.size() && list[i].start <= time; ++i)
        found = static_cast<int>(i);
    return found;
}

// Relies on ascending sectors. A sector ahead of the first VOBU gives -1, which SearchOffset
// treats as no target.
int VobuAtSector(const VobFile& vob, int32_t sector)
{
    int found = -1;
    for (size_t i = 0; i < vob.vi.size() && vob.vi[i].sector <= sector; ++i)
        found = static_cast<int>(i);
    return found;
}

// Changes navPack in place although vob is const. The clearing must come first, as several fields
// are written only under a condition and would otherwise keep old contents.
void FillNavPack(Run& run, const VobSet& set, const VobFile& vob, int v)
{
    const VobuEntry& vobu = vob.vi[v];
    uint8_t* pack = const_cast<uint8_t*>(vobu.navPack.data());
    std::memset(pack + nav::kPciData, 0, nav::kPciEnd - nav::kPciData);
    std::memset(pack + nav::kDsiData, 0, nav::kDsiEnd - nav::kDsiData);
    const int64_t scr = ReadScr(pack);

    pack[nav::kPciSubstream] = 0;
    Put32(pack + nav::kPciLbn, static_cast<uint32_t>(vobu.sector));
    Put32(pack + nav::kVobuStart, static_cast<uint32_t>(vobu.sectpts[0]));
    Put32(pack + nav::kVobuEnd, static_cast<uint32_t>(vobu.sectpts[1]));
    if (vobu.hasSequenceEnd)
        Put32(pack + nav::kSequenceEnd, static_cast<uint32_t>(vobu.videoEnd));
    // Both payloads store the same time, measured from the start of the cell's first VOBU.
    const uint32_t elapsed = EncodePlaybackTime(set, vobu.sectpts[0] - vob.vi[vobu.firstVobuOfCell].sectpts[0]);
    Put32(pack + nav::kCellElapsed, elapsed);
    if (vob.owner != nullptr && !vob.owner->buttons.empty())
        FillHighlight(pack, vob, *vob.owner);

    pack[nav::kDsiSubstream] = 1;
    Put32(pack + nav::kDsiScr, static_cast<uint32_t>(scr));
    Put32(pack + nav::kDsiLbn, static_cast<uint32_t>(vobu.sector));
    Put32(pack + nav::kVobuEndAddress, static_cast<uint32_t>(vobu.lastSector - vobu.sector));
    for (int r = 0; r < vobu.referenceCount && r < 3; ++r)
        Put32(pack + nav::kReferenceEnds + 4 * r, static_cast<uint32_t>(vobu.referenceEnds[r] - vobu.sector));
    // vobCellId holds the VOB number times 256 plus the cell: 0x0103 is VOB 1, cell 3.
    Put16(pack + nav::kVobId, static_cast<uint32_t>(vobu.vobCellId >> 8));
    pack[nav::kCellId] = static_cast<uint8_t>(vobu.vobCellId & 255);
    Put32(pack + nav::kDsiCellElapsed, elapsed);
    Put32(pack + nav::kVobFirstPts, static_cast<uint32_t>(vob.vi.front().sectpts[0]));
    Put32(pack + nav::kVobLastPts, static_cast<uint32_t>(vob.vi.back().sectpts[1]));
    // NextVideoVobu may return -1 here, which SearchOffset turns into 0xBFFFFFFF.
    Put32(pack + nav::kNextVideo, SearchOffset(vob, v, NextVideoVobu(vob, v, 1), false, 0xBFFFFFFF));
    FillSearch(pack, vob, v);
    Put32(pack + nav::kNextVobu, SearchOffset(vob, v, v + 1, false, 0x3FFFFFFF));
    Put32(pack + nav::kPreviousVobu, SearchOffset(vob, v, v - 1, false, 0x3FFFFFFF));
    Put32(pack + nav::kPreviousVideo, SearchOffset(vob, v, NextVideoVobu(vob, v, -1), false, 0xBFFFFFFF));
    FillAudioSync(run, pack, set, vob, v);
    FillSubpictureSync(pack, set, vob, v);
}

// One file stays open while consecutive VOBUs share a file number. With no VOBUs, no file is
// opened and only the newline is printed.
void PatchNavPacks(Run& run, const std::string& base, VobSet& set)
{
    int total = 0;
    for (const auto& vob : set.vobs)
        total += static_cast<int>(vob->vi.size());
    FileHandle file;
    std::string path;
    int openNumber = 0;
    bool open = false;
    int done = 0;
    for (const auto& vob : set.vobs) {
        for (int v = 0; v < static_cast<int>(vob->vi.size()); ++v) {
            VobuEntry& vobu = vob->vi[v];
            if (!open || vobu.fileNumber != openNumber) {
                // Closing explicitly before the handle is replaced lets buffered write errors be
                // reported under the old path.
                if (open && !file.Close())
                    run.Fail("\nERR:  Error writing %s: %s\n", path.c_str(), std::strerror(errno));
                path = VobFileName(base, vobu.fileNumber);
                // Mode "r+b" keeps the existing contents, since only the navigation sectors are
                // replaced.
                file = FileHandle(std::fopen(path.c_str(), "r+b"));
                if (!file)
                    run.Fail("\nERR:  Error opening %s: %s\n", path.c_str(), std::strerror(errno));
                openNumber = vobu.fileNumber;
                open = true;
            }
            FillNavPack(run, set, *vob, v);
            // fileSector counts within this one file, unlike the sector stored in the pack, so it
            // is the one used for seeking.
            if (fseeko(file.get(), static_cast<off_t>(vobu.fileSector) * kSectorBytes, SEEK_SET) != 0 ||
                std::fwrite(vobu.navPack.data(), 1, kSectorBytes, file.get()) != kSectorBytes)
                run.Fail("\nERR:  Error writing the navigation pack of VOBU %d to %s: %s\n", v, path.c_str(),
                         std::strerror(errno));
            ++done;
            // Reports every sixteenth VOBU; 512 sectors of 2048 bytes make one megabyte.
            if (done % 16 == 0)
                run.Print("STAT: fixing VOBU at %dMB (%d/%d, %d%%)\r", vobu.sector / 512, done + 1, total,
                          100 * done / total);
        }
    }
    if (open && !file.Close())
        run.Fail("\nERR:  Error writing %s: %s\n", path.c_str(), std::strerror(errno));
    if (total > 0)
        run.Print("STAT: fixed %d VOBUS                         ", total);
    run.Print("\n");
}

} // namespace dvd
