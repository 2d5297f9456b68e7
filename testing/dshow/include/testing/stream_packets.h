// One video stream of a file as a splitter hands it on: the media type (subtype, format
// block with the codec's extra data) and every packet with its times on the edited time
// line in 100 ns units, key packets marked. Discard marks are not applied.
#pragma once

#include "dshow/streams.h"

#include <string>
#include <vector>

namespace test_dshow {

struct StreamPacket {
    std::vector<uint8_t> data;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    bool timed = false;
    bool key = false;
};

struct StreamPackets {
    std::string error; // empty when the file held a video stream
    CMediaType type;
    int codecId = 0;   // AVCodecID of the stream
    int width = 0, height = 0;
    std::vector<StreamPacket> packets;
    explicit operator bool() const { return error.empty(); }
};

// The first video stream of `path`. H.264 with an avcC record becomes 'avc1' in an MPEG-2
// video block (parameter sets as 16-bit lengths and units, dwFlags the length size), Annex B
// H.264 'H264', MPEG-2 the MPEG-2 video subtype, the others their FourCC in a VideoInfo
// block followed by the extra data.
StreamPackets ReadVideoPackets(const std::string& path);

} // namespace test_dshow
