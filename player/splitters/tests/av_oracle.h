// What libavformat and libavcodec find in a file: the independent side of the header
// tests. Streams with their container ids (PID or PES stream id), codec parameters and
// packets with their data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace splitter_test {

struct AvPacket {
    int64_t pts = 0; // 90 kHz; INT64_MIN when absent
    int64_t pos = -1;
    std::vector<uint8_t> data;
};

struct AvStream {
    int id = 0; // PID in transport streams, stream id in program streams
    int codec_id = 0;
    std::string codec_name;
    int width = 0, height = 0;
    int sample_rate = 0, channels = 0;
    int profile = -99, level = -99;
    int frame_rate_num = 0, frame_rate_den = 0;
    int64_t bit_rate = 0;
    std::string language;
    std::vector<uint8_t> extradata;
    std::vector<AvPacket> packets;
};

struct AvFile {
    std::string error;
    std::vector<AvStream> streams;
    const AvStream* Find(const std::string& codec) const;
};

AvFile ReadWithAv(const std::string& path);

} // namespace splitter_test
