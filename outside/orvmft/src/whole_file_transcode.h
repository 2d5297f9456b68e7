// The transform itself (internal): paths in UTF-8, settings as the parameter block gives
// them, progress written through the pointer.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace orvmft {

struct Request {
    std::string input;
    std::string output;
    int32_t audioCodec = -1;
    int32_t sampleRate = 0;
    int32_t channels = 0;
    int32_t audioBytesPerSecond = 0;
    int32_t videoCodec = -1;
    int32_t frameRate = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t videoBytesPerSecond = 0;
    int64_t windowStart = 0; // 100-ns units
    int64_t windowEnd = 0;
    double* progress = nullptr; // percent
};

// 0 on success, 1 on a failure, 2 when cancelled. A partial output may remain.
int RunWholeFileTranscode(const Request& request, const std::atomic<bool>& cancel);

} // namespace orvmft
