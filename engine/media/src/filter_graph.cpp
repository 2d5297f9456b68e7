// Simple filter graphs: graph options, parsing the graph text, and hooking its one open
// input and one open output to a buffer source and a buffer sink.
#include "engine/media/filter_graph.h"

#include "engine/media/conversion_error.h"
#include "engine/media/stage_threads.h"
#include "filter_graph_ends.h"

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include <cstdio>
#include <string>

namespace media {
namespace {

// Builds a graph with one input and one output in two phases: CreateSimpleFilterGraph ties the
// stream and output records together, and ConfigureFilterGraph later turns the output's filter
// text into a live libavfilter graph. Configuring can be repeated, because it replaces the
// previous AVFilterGraph each time. Parsing leaves two lists of unconnected pads, which owning
// pointers hold until each end has been linked.
struct InOutFree {
    void operator()(AVFilterInOut* p) const { avfilter_inout_free(&p); }
};
using InOutPtr = std::unique_ptr<AVFilterInOut, InOutFree>;

// Collects just the settings that differ from 2, 0 and 1.0, each with a colon after it, then drops
// the last colon. A filter type of 3 with the others unchanged gives "filter_type=3"; with nothing
// changed the text is empty.
std::string ResamplerOptions(const OutputStream& output) {
    std::string text;
    char item[64];
    if (output.resamplerFilterType != 2) {
        std::snprintf(item, sizeof item, "filter_type=%d:", output.resamplerFilterType);
        text += item;
    }
    if (output.resamplerDitherMethod != 0) {
        std::snprintf(item, sizeof item, "dither_method=%d:", output.resamplerDitherMethod);
        text += item;
    }
    if (output.resamplerDitherScale != 1.0) {
        std::snprintf(item, sizeof item, "dither_scale=%f:", output.resamplerDitherScale);
        text += item;
    }
    if (!text.empty())
        text.pop_back();
    return text;
}

int CountOpen(const AVFilterInOut* list) {
    int count = 0;
    for (; list; list = list->next)
        ++count;
    return count;
}

} // namespace

// The graph owns both ends, while the ends, the output and the source refer back by plain pointers
// that must not be used once the graph is gone. A null source is allowed and means an input
// without a decoded stream.
std::unique_ptr<FilterGraph> CreateSimpleFilterGraph(int index, InputStream* source, OutputStream& output) {
    auto graph = std::make_unique<FilterGraph>();
    graph->index = index;
    auto in = std::make_unique<InputFilter>();
    in->input = source;
    in->graph = graph.get();
    in->type = output.type;
    auto out = std::make_unique<OutputFilter>();
    out->output = &output;
    out->graph = graph.get();
    output.filter = out.get();
    graph->inputs.push_back(std::move(in));
    graph->outputs.push_back(std::move(out));
    if (source)
        source->graphs.push_back(graph.get());
    return graph;
}

bool IsStreamInGraph(const InputStream& stream, const FilterGraph& graph) {
    for (const auto& in : graph.inputs)
        if (in->input == &stream)
            return true;
    return false;
}

int ConfigureFilterGraph(FilterGraph& fg, const FilterSettings& settings) {
    fg.graph.reset(avfilter_graph_alloc());
    if (!fg.graph)
        return AVERROR(ENOMEM);
    fg.graph->nb_threads = kScalerSlices;
    // These pointers refer to filter contexts that the previous graph owned, so they are cleared
    // before new ones are created.
    for (auto& in : fg.inputs) {
        in->source = nullptr;
        in->endSent = false;
    }
    for (auto& out : fg.outputs)
        out->sink = nullptr;
    AVFilterGraph* graph = fg.graph.get();
    OutputStream& output = *fg.outputs.front()->output;

    char scaler[32];
    std::snprintf(scaler, sizeof scaler, "flags=0x%X", static_cast<unsigned>(output.scalerFlags));
    // Set before parsing, which reads these options when it creates scale filters. The graph frees
    // the string itself, so it needs its own av_strdup copy.
    graph->scale_sws_opts = av_strdup(scaler);
    const std::string resampler = ResamplerOptions(output);
    av_opt_set(graph, "aresample_swr_opts", resampler.c_str(), 0);

    AVFilterInOut* rawInputs = nullptr;
    AVFilterInOut* rawOutputs = nullptr;
    const std::string& text = output.filterText;
    int ret = avfilter_graph_parse2(graph, text.c_str(), &rawInputs, &rawOutputs);
    // Ownership is taken before ret is checked, so no return below has to free the lists by hand.
    InOutPtr inputs(rawInputs);
    InOutPtr outputs(rawOutputs);
    if (ret < 0)
        return ret;
    // "hflip" leaves one open pad on each side and passes; "split" leaves two open outputs and is
    // refused, as there is one sink to attach.
    if (CountOpen(inputs.get()) != 1 || CountOpen(outputs.get()) != 1) {
        av_log(nullptr, AV_LOG_ERROR, "Simple filtergraph '%s' does not have exactly one input and output.\n",
               text.c_str());
        return AVERROR(EINVAL);
    }
    if ((ret = ConfigureInputFilter(fg, *fg.inputs.front(), inputs.get(), settings)) < 0)
        return ret;
    inputs.reset();
    if ((ret = ConfigureOutputFilter(fg, *fg.outputs.front(), outputs.get())) < 0)
        return ret;
    outputs.reset();
    // Comes last because it checks the links and settles formats across the whole graph, which
    // needs both ends in place.
    return avfilter_graph_config(graph, nullptr);
}

} // namespace media
