// A one-PGC, one-source domain built around a synthetic input file, for the scan, cell and
// table tests.
#pragma once

#include "dvd_ifo/model.h"
#include "synthetic_stream.h"
#include "testing/media_fixture.h"

#include <memory>
#include <string>

// The group owns a hand-wired domain: MakeDomain moves the PGC with its source and cells into it,
// and the VOB and palette into its VOB set. The links between them, such as a VOB's owner, are
// plain pointers that hold only while the group lives. pgc() needs a PGC to have been added first.
// FileBytes reads a scan's output back for comparison.
struct ScannedDomain
{
    std::unique_ptr<dvd::PgcGroup> group = dvd::MakePgcGroup(dvd::kDomainTitles);
    dvd::VobSet& set() { return *group->vobSet; }
    dvd::Pgc& pgc() { return *group->pgcs.front(); }
};

// One PGC playing `input` with cells starting at the given seconds (the last to the end).
inline ScannedDomain MakeDomain(const std::string& input, std::vector<double> cellStarts = {0.0})
{
    ScannedDomain d;
    auto pgc = std::make_unique<dvd::Pgc>();
    auto source = std::make_unique<dvd::PgcSource>();
    source->fileName = input;
    for (size_t i = 0; i < cellStarts.size(); ++i) {
        dvd::SourceCell cell;
        cell.start = dvd::SecondsToTicks(cellStarts[i]);
        // Each cell ends where the next starts; -1 seconds marks the last as open. Starts {0, 0.5}
        // give 0 to 0.5 and 0.5 to the end.
        cell.end = i + 1 < cellStarts.size() ? dvd::SecondsToTicks(cellStarts[i + 1]) : dvd::SecondsToTicks(-1.0);
        cell.chapterKind = 1;
        source->cells.push_back(std::move(cell));
    }
    pgc->sources.push_back(std::move(source));
    d.group->pgcs.push_back(std::move(pgc));
    auto vob = std::make_unique<dvd::VobFile>();
    vob->fileName = input;
    vob->owner = &d.pgc();
    d.pgc().sources.front()->vob = vob.get();
    d.set().pgcs.push_back(&d.pgc());
    auto palette = std::make_unique<dvd::Palette>();
    palette->fill(dvd::kUnsetColour);
    d.pgc().colours = palette.get();
    d.set().palettes.push_back(std::move(palette));
    d.set().vobs.push_back(std::move(vob));
    return d;
}

inline std::vector<uint8_t> FileBytes(const std::string& path)
{
    // A file that can't be opened yields an empty vector, so size checks catch it.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
