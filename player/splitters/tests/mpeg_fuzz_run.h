// Loads bytes as a file into the MPEG source filter, runs stream discovery and one demux
// pass into sinks that keep nothing, and stops. Shared by the damaged-data test and the
// libFuzzer target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace splitter_test {

// `folder` takes the file; false when a pass did not reach its end of stream.
bool RunMpegSplitterOnBytes(const std::string& folder, const uint8_t* data, size_t size);

} // namespace splitter_test
