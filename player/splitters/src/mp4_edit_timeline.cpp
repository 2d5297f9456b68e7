/*
 * Reduces an MP4 edit list to an initial gap and one media start point, and converts times with
 * these two values. ReadEditTimeline skips leading empty edits and takes the first real one,
 * reporting whatever it ignores in notes. ToMovieTime and ToMediaTime then apply the result in
 * opposite directions, in 100 ns units.
 */
#include "splitters/mp4_edit_timeline.h"

#include <cmath>

// With scale 1000, mediaStart 500 and no gap, cts 1500 gives 10000000, which is one second. The
// signed cast lets samples before mediaStart come out earlier than emptyTime.
REFERENCE_TIME Mp4EditTimeline::ToMovieTime(uint64_t cts, uint32_t scale) const
{
    if (scale == 0)
        return emptyTime;
    const double media = static_cast<double>(static_cast<int64_t>(cts) - mediaStart);
    return static_cast<REFERENCE_TIME>((10000000.0 / scale) * media) + emptyTime;
}

// The result is in 100 ns units, not in track ticks. Times that fall before the media are clamped
// to 0.
REFERENCE_TIME Mp4EditTimeline::ToMediaTime(REFERENCE_TIME movie, uint32_t scale) const
{
    const double start = scale ? (10000000.0 / scale) * static_cast<double>(mediaStart) : 0.0;
    const REFERENCE_TIME media = movie - emptyTime + static_cast<REFERENCE_TIME>(start);
    return media < 0 ? 0 : media;
}

Mp4EditTimeline ReadEditTimeline(const MP4_Track& track, std::vector<std::string>& notes)
{
    Mp4EditTimeline none;
    const MP4_ElstAtom* elst = track.GetEditList();
    if (!elst || elst->GetEdits().ItemCount() == 0)
        return none;
    const MP4_Array<MP4_ElstAtom::MP4_Edit>& edits = elst->GetEdits();
    uint64_t empty = 0;
    uint32_t i = 0;
    // A media time of -1 marks an empty edit, and leading ones add up to the initial gap.
    while (i < edits.ItemCount() && edits[i].media_time == -1)
        empty += edits[i++].segment_duration;
    if (i == edits.ItemCount()) {
        notes.push_back("edit list without a non-empty edit ignored");
        return none;
    }
    const MP4_ElstAtom::MP4_Edit& first = edits[i];
    const uint64_t mediaDuration = track.GetMediaDuration();
    if (first.media_time < -1 || (mediaDuration > 0 && static_cast<uint64_t>(first.media_time) > mediaDuration)) {
        notes.push_back("edit list ignored: media time " + std::to_string(first.media_time) + " lies outside the media");
        return none;
    }
    if (first.media_rate_integer != 1 || first.media_rate_fraction != 0)
        notes.push_back("edit media rate " + std::to_string(first.media_rate_integer) + "." +
                        std::to_string(first.media_rate_fraction) + " ignored (played at rate 1)");
    if (i + 1 < edits.ItemCount())
        notes.push_back(std::to_string(edits.ItemCount() - i - 1) + " later edit(s) ignored");
    Mp4EditTimeline timeline;
    timeline.mediaStart = first.media_time;
    const uint32_t movieScale = track.GetMovieTimeScale();
    // The gap is counted in movie ticks: 1500 at scale 600 gives 25000000, or 2.5 s. The 128-bit
    // product keeps long durations from overflowing.
    if (movieScale)
        timeline.emptyTime =
            static_cast<REFERENCE_TIME>(static_cast<unsigned __int128>(empty) * 10000000u / movieScale);
    return timeline;
}
