// Every packet of a file as libavformat demultiplexes it: the oracle for container
// parsers (offsets, sizes and times of each sample).
#pragma once

#include "testing/ffmpeg_types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace test_media
{

struct ListedStream
{
    int index = -1;
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    AVCodecID codec_id = AV_CODEC_ID_NONE;
    AVRational time_base{0, 1};
    std::string language; // the "language" tag, empty without one
    std::vector<uint8_t> extradata;
    int width = 0, height = 0;
    int sample_rate = 0, channels = 0;
    int64_t frame_count = 0; // packets listed for the stream
};

struct ListedPacket
{
    int stream = -1;
    int64_t position = -1; // byte offset in the file; -1 when unknown
    int size = 0;
    int64_t pts = 0; // in the stream's time base; AV_NOPTS_VALUE when absent
    int64_t dts = 0;
    int64_t duration = 0;
    bool key = false;
};

struct PacketListOptions
{
    // For MP4 and QuickTime files: times straight from the sample tables, without the
    // edit list's shift (false: the times a player shows).
    bool ignore_editlist = false;
    // Further demuxer options.
    std::vector<std::pair<std::string, std::string>> demuxer_options;
};

struct PacketList
{
    std::string error; // empty when the file opened
    std::string format_name;
    std::vector<ListedStream> streams;
    std::vector<ListedPacket> packets;
    // Container tags and chapter titles with their start in seconds.
    std::vector<std::pair<std::string, std::string>> metadata;
    std::vector<std::pair<double, std::string>> chapters;

    explicit operator bool() const { return error.empty(); }
    // The packets of one stream, in file order.
    std::vector<ListedPacket> OfStream(int stream) const;
};

PacketList ListPackets(const std::string& path, const PacketListOptions& options = {});

} // namespace test_media
