// Presentation time ranges of a VOB file's VOBUs: video VOBUs from their first picture's
// PTS and field counts, aligned onto the field grid; VOBUs without video from the audio
// that follows them; and the audio discontinuity test between cells.
#include "dvd_ifo/attributes.h"
#include "dvd_ifo/vob_scan.h"

#include <algorithm>
#include <limits>

namespace dvd
{

namespace
{

// Video without any PTS can't be placed by itself, so such a VOBU is timed like one without video.
bool IsTimedVideo(const VobuEntry& v)
{
    return v.hasVideo && v.firstVideoPts >= 0;
}

void TimeVideoVobus(Run& run, const VobSet& set, VobFile& vob)
{
    const auto first = std::find_if(vob.vi.begin(), vob.vi.end(), IsTimedVideo);
    if (first == vob.vi.end())
        return;
    // Up to three tries at one field grid for the file. Pass 0 starts the grid on the first PTS,
    // pass 1 half a tick later, and pass 2 accepts breaks with a warning and a new grid.
    for (int pass = 0; pass < 3; ++pass) {
        // The grid is kept in half ticks, because a field of 1501.5 ticks has no whole value. If a
        // first PTS of 1000 was cut from 1000.5, the next field is at 2502: base 2000 gives 5003 /
        // 2 = 2501 and misses, while base 2001 gives 5004 / 2 = 2502.
        int64_t base = 2 * first->firstVideoPts + (pass == 1 ? 1 : 0);
        bool misaligned = false;
        bool again = false;
        for (VobuEntry& v : vob.vi) {
            if (!IsTimedVideo(v))
                continue;
            const bool warn = pass == 2;
            v.videoStart = AlignVideoPts(run, set, warn, misaligned, base, v.firstVideoPts, -v.fieldsBeforeI);
            v.videoEnd = AlignVideoPts(run, set, warn, misaligned, base, v.firstVideoPts,
                                       v.fields - v.fieldsBeforeI);
            v.sectpts = {v.videoStart, v.videoEnd};
            // Stops at the first miss, since the next pass computes every VOBU again.
            if (misaligned && pass < 2) {
                again = true;
                break;
            }
        }
        if (!again)
            break;
    }
}

// The earliest audio start at or after the VOBU's sector, or -1.
int64_t FirstAudioAfter(const VobFile& vob, int32_t sector)
{
    int64_t best = -1;
    for (int slot = 0; slot < 32; ++slot) {
        for (const AudioTimestamp& t : vob.streams[slot].timestamps)
            if (t.sector >= sector) {
                if (best < 0 || t.start < best)
                    best = t.start;
                // Entries are in sector order, so the first hit is this slot's nearest one; the
                // other slots may still start earlier.
                break;
            }
    }
    return best;
}

int64_t LatestAudioEnd(const VobFile& vob)
{
    // Without any audio the result is the lowest value, which the caller's comparison with the
    // start then rejects.
    int64_t latest = std::numeric_limits<int64_t>::min();
    for (int slot = 0; slot < 32; ++slot)
        if (!vob.streams[slot].timestamps.empty())
            latest = std::max(latest, vob.streams[slot].timestamps.back().end);
    return latest;
}

void TimeSilentVobus(Run& run, const VobSet& set, VobFile& vob)
{
    const int64_t d = FrameDuration(set);
    const int n = static_cast<int>(vob.vi.size());
    for (int i = 0; i < n; ++i) {
        VobuEntry& v = vob.vi[i];
        if (IsTimedVideo(v))
            continue;
        int64_t s = FirstAudioAfter(vob, v.sector);
        if (s < 0) {
            run.Print("WARN: Cannot detect pts for VOBU if there is no audio or video\nWARN: Using SCR instead.\n");
            // The stored navigation pack was already shifted, so its clock is on the same time
            // scale as the other values.
            s = ReadScr(v.navPack.data()) + 588;
        }
        // The start is measured from the previous VOBU, and the first one has none.
        if (i == 0)
            run.Fail("ERR:  Cannot infer pts for VOBU if there is no audio or video and it is the\n"
                     "ERR:  first VOBU.\n");
        VobuEntry& previous = vob.vi[i - 1];
        const int64_t p = previous.sectpts[0];
        // Rounds up to a whole number of frames after the previous start: with p = 0, d = 3600 and
        // s = 5000 the result is 2 * 3600 = 7200.
        s = p + d * ((s - p + d - 1) / d);
        if (s < previous.sectpts[1])
            run.Fail("ERR:  VOBU %d would start at %s, before the previous VOBU ends\n", i,
                     FormatSeconds(s).c_str());
        // Stretches the previous VOBU up to this start so that no hole is left. It also supplies
        // the end that a preceding silent VOBU was left without.
        previous.sectpts[1] = s;
        v.sectpts[0] = s;
        bool endSet = false;
        if (i == n - 1) {
            const int64_t latest = LatestAudioEnd(vob);
            // The last VOBU runs to the end of the audio, or for one frame if no audio goes past
            // its start.
            v.sectpts[1] = latest > s ? latest : s + d;
            endSet = true;
        } else if (IsTimedVideo(vob.vi[i + 1])) {
            v.sectpts[1] = vob.vi[i + 1].sectpts[0];
            endSet = true;
        }
        // With another untimed VOBU next, the end is not known yet and comes from that one's turn,
        // so the check waits for a set value.
        if (endSet && v.sectpts[1] <= v.sectpts[0])
            run.Fail("ERR:  VOBU %d ends at %s, not after its start\n", i, FormatSeconds(v.sectpts[1]).c_str());
    }
}

const VobFile* VobOfId(const VobSet& set, int id)
{
    // The id holds the VOB in the bits above the low eight and the cell in those eight: 0x0203 is
    // cell 3 of VOB 2.
    const int vobId = id >> 8;
    return vobId >= 1 && vobId <= static_cast<int>(set.vobs.size()) ? set.vobs[vobId - 1].get() : nullptr;
}

} // namespace

int64_t AlignVideoPts(Run& run, const VobSet& set, bool warn, bool& misaligned, int64_t& base,
                      int64_t pts, int64_t fieldOffset)
{
    const int64_t d = FrameDuration(set);
    // The number of the nearest field. Frame length in ticks equals field length in half ticks, so
    // d steps through the doubled times, and d / 2 rounds to the nearest step.
    const int64_t g = (2 * pts + d / 2 - base) / d;
    if ((d * g + base) / 2 == pts) {
        fieldOffset += g;
    } else {
        // A PTS off the grid becomes the new grid origin. g is left out then, as the field offset
        // now counts from this PTS.
        base = 2 * pts;
        // The flag stays set for the whole pass, so the warning appears once at most.
        if (!misaligned) {
            misaligned = true;
            if (warn)
                run.Print("WARN: Video PTS does not line up on a multiple of a field.\n");
        }
    }
    return (d * fieldOffset + base) / 2;
}

void ComputeVobuTimes(Run& run, const VobSet& set, VobFile& vob)
{
    // Must come first: silent VOBUs take their limits from the times of their neighbours.
    TimeVideoVobus(run, set, vob);
    TimeSilentVobus(run, set, vob);
}

int AudioGapBetweenCells(Run& run, const VobSet& set, int previous, int next, int slot)
{
    // With no cell on one side there is nothing to compare, and the next id in sequence is the
    // following cell of the same VOB, where the audio runs on.
    if (previous == -1 || next == -1 || next == previous + 1)
        return 0;
    const VobFile* before = VobOfId(set, previous);
    const VobFile* after = VobOfId(set, next);
    // Beyond that, only a step from the last cell of one VOB to the first cell of another can be
    // computed.
    if ((next & 255) != 1 || before == nullptr || after == nullptr || (previous & 255) != before->cellCount) {
        run.Print("WARN: Do not know how to compute the audio gap, assuming discontinuity.\n");
        return 1;
    }
    const auto& nextList = after->streams[slot].timestamps;
    const auto& previousList = before->streams[slot].timestamps;
    if (nextList.empty())
        return 0;
    if (previousList.empty()) {
        run.Print("WARN: Transition from non-audio to audio VOB; assuming discontinuity.\n");
        return 1;
    }
    if (before->vi.empty() || after->vi.empty())
        return 1;
    // How far the audio stops before the video's end, and below, how far it leads the next video's
    // start. If both are 500 ticks, the audio joins without a break once the videos are put end to
    // end; any difference is a gap or an overlap.
    const int64_t tail = before->vi.back().sectpts[1] - previousList.back().end;
    const int64_t head = after->vi.front().sectpts[0] - nextList.front().start;
    return tail != head ? 1 : 0;
}

} // namespace dvd
