// The two ends of a simple graph: the buffer source that takes decoded frames and the
// buffer sink that hands frames to the encoder. Each links itself to the graph's open pad.
#pragma once

#include "engine/media/filter_graph.h"

namespace media {

int ConfigureInputFilter(FilterGraph& graph, InputFilter& input, AVFilterInOut* openInput,
                         const FilterSettings& settings);
int ConfigureOutputFilter(FilterGraph& graph, OutputFilter& output, AVFilterInOut* openOutput);

} // namespace media
