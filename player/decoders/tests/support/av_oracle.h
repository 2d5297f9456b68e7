// The oracle of the decoder tests: libavcodec's own decode of a file's first video stream,
// each picture converted by libswscale into the layout of an output subtype (rows of the
// picture's width, planes one after another, RGB32 top-down), with its time in 100 ns.
#pragma once

#include "dshow/streams.h"

#include <string>
#include <vector>

namespace vdec_test {

struct OraclePicture {
    std::vector<uint8_t> data;
    REFERENCE_TIME start = 0;
    int width = 0, height = 0;
    bool key = false;
};

std::vector<OraclePicture> DecodeWithLibav(const std::string& path, const GUID& subtype);

} // namespace vdec_test
