// A track's place on the movie's time line, read from its edit list. Only the first
// non-empty edit is honoured: the media time it starts at shows after the leading empty
// edits, and samples before it get negative times (the splitter sends them as preroll).
// Later edits and a media rate other than 1 are noted and ignored; an edit list with a media
// time below -1 or past the end of the media, or with no non-empty edit, is ignored whole.
#pragma once

#include "dshow/dshow.h"
#include "mp4/mp4.h"

#include <string>
#include <vector>

#pragma GCC visibility push(default)

struct Mp4EditTimeline {
    int64_t mediaStart = 0;       // media units: the media time shown at `emptyTime`
    REFERENCE_TIME emptyTime = 0; // 100 ns: the leading empty edits

    // A composition time (media units) on the movie's time line, in 100 ns.
    REFERENCE_TIME ToMovieTime(uint64_t cts, uint32_t scale) const;
    // A time of the movie (100 ns) on the media's own line, for sample lookups; at least 0.
    REFERENCE_TIME ToMediaTime(REFERENCE_TIME movie, uint32_t scale) const;
};

// The track's time line; `notes` receives what of its edit list was ignored, and why.
Mp4EditTimeline ReadEditTimeline(const MP4_Track& track, std::vector<std::string>& notes);

#pragma GCC visibility pop
