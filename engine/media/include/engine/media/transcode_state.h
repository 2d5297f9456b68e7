// The owner of one transcode's records (transcode_records.h): input files, their used
// streams, output files, output streams and filter graphs, with each input file's read
// bound. Cleared in dependency order: graphs, outputs, inputs.
//
// Threads: the conversion thread only (GPU packets are written under the engine's mux lock).
#pragma once

#include "engine/media/filter_graph.h"
#include "engine/media/media_input.h"
#include "engine/media/transcode_records.h"

#include <memory>
#include <vector>

namespace media {

struct TranscodeState {
    std::vector<std::unique_ptr<InputFile>> inputFiles;
    std::vector<std::unique_ptr<ReadDeadline>> readDeadlines; // one per input file
    std::vector<std::unique_ptr<InputStream>> inputStreams;
    std::vector<std::unique_ptr<OutputFile>> outputFiles;
    std::vector<std::unique_ptr<OutputStream>> outputStreams;
    std::vector<std::unique_ptr<FilterGraph>> filterGraphs;

    // The input stream in a file's slot, or null.
    InputStream* Slot(int fileIndex, int slot) const {
        const int index = inputFiles.at(fileIndex)->slots[slot];
        return index < 0 ? nullptr : inputStreams.at(index).get();
    }
    InputStream* SourceOf(const OutputStream& output) const {
        return output.source < 0 ? nullptr : inputStreams.at(output.source).get();
    }
    void Clear() {
        filterGraphs.clear();
        outputStreams.clear();
        outputFiles.clear();
        inputStreams.clear();
        inputFiles.clear();
        readDeadlines.clear();
    }
};

} // namespace media
