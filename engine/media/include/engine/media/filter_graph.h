// Filter graphs between decoders and encoders: one simple graph per encoded output
// stream, with one buffer source (fed by its source input stream, or by nothing) and one
// buffer sink that delivers frames in the encoder's size and formats.
#pragma once

#include "engine/media/transcode_records.h"

extern "C" {
#include <libavfilter/avfilter.h>
}

#include <memory>
#include <string>
#include <vector>

namespace media {

struct FilterGraphFree {
    void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};
using FilterGraphPtr = std::unique_ptr<AVFilterGraph, FilterGraphFree>;

struct InputFilter {
    AVFilterContext* source = nullptr; // "buffer" or "abuffer"
    InputStream* input = nullptr;      // null: the graph has no source stream
    FilterGraph* graph = nullptr;
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    bool endSent = false;              // the source was told that no more frames come
};

struct OutputFilter {
    AVFilterContext* sink = nullptr;   // "buffersink" or "abuffersink"
    OutputStream* output = nullptr;
    FilterGraph* graph = nullptr;
};

struct FilterGraph {
    int index = 0;                     // position in the session's list of graphs
    FilterGraphPtr graph;
    std::vector<std::unique_ptr<InputFilter>> inputs;
    std::vector<std::unique_ptr<OutputFilter>> outputs;
};

// What configuring a graph reads beyond its own streams.
struct FilterSettings {
    int audioVolume = 256;             // 256: unchanged
    // The last output stream of each kind, whose encoder describes a source-less input.
    const OutputStream* lastVideoOutput = nullptr;
    const OutputStream* lastAudioOutput = nullptr;
};

// A graph with one input (fed by `source`, which may be null) and one output feeding
// `output`. The graph is not configured yet.
std::unique_ptr<FilterGraph> CreateSimpleFilterGraph(int index, InputStream* source, OutputStream& output);

// (Re)builds the graph from its output stream's filter text. 0, or a negative libav code.
// Raises error code 1 on a pad of a kind other than video or audio.
int ConfigureFilterGraph(FilterGraph& graph, const FilterSettings& settings);

bool IsStreamInGraph(const InputStream& stream, const FilterGraph& graph);

} // namespace media
