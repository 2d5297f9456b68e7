// The header oracle of the hardware-path tests: a file's first video stream read by
// libavformat (extra data and packets in decode order with their times), and libavcodec's
// trace_headers bitstream filter run over the same bytes, each traced syntax element kept
// with the unit it belongs to.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vdec_test {

struct RawPacket {
    std::vector<uint8_t> data;
    int64_t pts = 0; // 100 ns; INT64_MIN when absent
    bool key = false;
};

struct RawStream {
    std::string error;
    int codecId = 0;
    uint32_t codecTag = 0;
    int width = 0, height = 0;
    std::vector<uint8_t> extradata;
    std::vector<RawPacket> packets;
    explicit operator bool() const { return error.empty(); }
};

RawStream ReadRawVideo(const std::string& path);

// One traced unit (an H.264 NAL unit, an MPEG-2 header): its name ("Slice Header",
// "Sequence Parameter Set", "Picture Header", ...) and its elements in order, each with the
// bit position that follows it.
struct TracedElement {
    std::string name;
    int64_t value = 0;
    int endBit = 0;
};
struct TracedUnit {
    std::string kind;
    int packet = -1; // -1 for the extra data
    std::vector<TracedElement> elements;
    // The first element of that name (`fallback` when none).
    int64_t Get(const std::string& name, int64_t fallback = -1) const;
    bool Has(const std::string& name) const;
    int EndBit() const { return elements.empty() ? 0 : elements.back().endBit; }
};

// Units in stream order; empty with `error` set when the filter is missing or fails.
std::vector<TracedUnit> TraceHeaders(const RawStream& stream, std::string* error = nullptr);

} // namespace vdec_test
