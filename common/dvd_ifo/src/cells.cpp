// Cell assignment: cuts each VOB file into VOB cells at the VOBUs nearest to the authored
// cell boundaries, numbers them and counts every PGC's programs, chapters and cells.
#include "dvd_ifo/attributes.h"
#include "dvd_ifo/cells.h"

#include <map>

namespace dvd
{

// Translates authored cell times into VOB cell numbers. AssignCells first uses NearestVobu to find
// the VOBU closest to each boundary, with ties going to the earlier one, and marks it as a cell
// start. It then numbers the cells of each file, and finally converts every source cell to a range
// of those numbers while counting for its PGC. The passes cannot be swapped: numbers are final
// only when the boundaries of all PGCs are marked. Times count from the file's first VOBU.
int NearestVobu(const VobFile& vob, int64_t time)
{
    const int n = static_cast<int>(vob.vi.size());
    if (n == 0)
        return -1;
    const int64_t t = time + vob.vi[0].sectpts[0];
    const int i = FindVobuAtTime(vob, t, 0, n - 1);
    if (i + 1 < n && i >= 0) {
        const int64_t here = t - vob.vi[i].sectpts[0];
        const int64_t there = vob.vi[i + 1].sectpts[0] - t;
        return there < here ? i + 1 : i;
    }
    return i;
}

void AssignCells(Run& run, VobSet& set)
{
    // Kept per file, not per PGC: if two PGCs use the same file, a cut made for one also splits
    // the cells seen by the other.
    std::map<const VobFile*, std::vector<bool>> starts;
    for (const auto& vob : set.vobs)
        starts[vob.get()].assign(vob->vi.size(), false);
    auto mark = [&](const VobFile& vob, int index) {
        // Drops -1 from an empty file and the one-past-the-end index of an open cell, neither of
        // which is a VOBU.
        if (index >= 0 && index < static_cast<int>(vob.vi.size()))
            starts[&vob][index] = true;
    };

    int previousEnd = -1;
    bool havePreviousEnd = false;
    for (size_t p = 0; p < set.pgcs.size(); ++p) {
        for (const auto& source : set.pgcs[p]->sources) {
            const VobFile& vob = *source->vob;
            const int count = static_cast<int>(vob.vi.size());
            for (size_t c = 0; c < source->cells.size(); ++c) {
                SourceCell& cell = source->cells[c];
                cell.startVobu = NearestVobu(vob, cell.start);
                mark(vob, cell.startVobu);
                // A start at the index where the previous cell ended is not reported, as it
                // continues from there.
                if (cell.startVobu >= 0 && cell.startVobu < count &&
                    (!havePreviousEnd || cell.startVobu != previousEnd) && vob.vi[cell.startVobu].fieldsBeforeI > 0)
                    run.Print("WARN: GOP is not closed on cell %d of source %s of pgc %d\n", static_cast<int>(c + 1),
                              source->fileName.c_str(), static_cast<int>(p + 1));
                // Ends are exclusive, so an open cell gets the VOBU count.
                cell.endVobu = cell.end < 0 ? count : NearestVobu(vob, cell.end);
                mark(vob, cell.endVobu);
                previousEnd = cell.endVobu;
                havePreviousEnd = true;
            }
        }
    }

    for (const auto& vob : set.vobs) {
        std::vector<bool>& cellStarts = starts[vob.get()];
        // The first VOBU starts a cell even if no boundary falls on it, so numbers begin at 1 and
        // each VOBU belongs to a cell.
        if (!cellStarts.empty())
            cellStarts[0] = true;
        int cell = 0;
        int first = 0;
        const int n = static_cast<int>(vob->vi.size());
        for (int i = 0; i < n; ++i) {
            if (cellStarts[i]) {
                ++cell;
                first = i;
            }
            // The cell number takes the low byte and the VOB number the part above: VOB 2, cell 3
            // gives 515.
            vob->vi[i].vobCellId = vob->vobId * 256 + (cell & 255);
            vob->vi[i].firstVobuOfCell = first;
        }
        // Runs backwards because a cell's last VOBU is known only from the next start. With 10
        // VOBUs and starts at 0 and 4, numbers 9 to 4 get 9 and 3 to 0 get 3.
        for (int i = n - 1, last = n - 1; i >= 0; --i) {
            vob->vi[i].lastVobuOfCell = last;
            if (cellStarts[i])
                last = i - 1;
        }
        vob->cellCount = cell;
        if (cell > 255)
            run.Fail("ERR:  VOB %s has too many cells (%d, 256 allowed)\n", vob->fileName.c_str(), cell);
    }

    for (size_t p = 0; p < set.pgcs.size(); ++p) {
        Pgc& pgc = *set.pgcs[p];
        for (const auto& source : pgc.sources) {
            const VobFile& vob = *source->vob;
            const int n = static_cast<int>(vob.vi.size());
            // An index past the end maps to one more than the last cell, keeping the range
            // half-open; -1, from an empty file, maps to 1.
            auto cellOf = [&](int index) {
                if (index < 0)
                    return 1;
                if (index < n)
                    return vob.vi[index].vobCellId & 255;
                return vob.cellCount + 1;
            };
            for (SourceCell& cell : source->cells) {
                cell.firstVobCell = cellOf(cell.startVobu);
                cell.lastVobCell = cellOf(cell.endVobu);
                // One authored cell may span several VOB cells: from cell 2 to the end of a file
                // with 3 gives 4 - 2 = 2. The counts are added to, so they must be zero before the
                // call.
                pgc.cells += cell.lastVobCell - cell.firstVobCell;
                // Boundaries that landed on the same VOBU leave an empty cell, which must not
                // count as a program; kind 0 continues the current one.
                if (cell.firstVobCell == cell.lastVobCell || cell.chapterKind == 0)
                    continue;
                ++pgc.programs;
                if (cell.chapterKind == 1)
                    ++pgc.chapters;
                if (pgc.programs > 255)
                    run.Fail("ERR:  PGC %d has too many programs (%d, 256 allowed)\n", static_cast<int>(p + 1),
                             pgc.programs);
            }
        }
    }
}

} // namespace dvd
