// Packet copies of generated files with what the generator cannot make itself: a video
// stream tagged with a rotation (as phone cameras tag their recordings), or a stream order
// with repeated streams.
#pragma once

#include "engine/media/ffmpeg_ptr.h"

extern "C" {
#include <libavutil/display.h>
}

#include <string>
#include <vector>

// Rewrites a file packet by packet without decoding. Both functions open the source, create output
// streams from its codec parameters, write the header, copy the packets with converted timestamps
// and finish with the trailer. One adds a display matrix to the video streams of an MP4 file; the
// other arranges streams by a list. A failed step returns false, and the target may then be left
// partly written.
inline bool WriteRotatedCopy(const std::string& source, const std::string& target, int clockwiseDegrees) {
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, source.c_str(), nullptr, nullptr) < 0)
        return false;
    // Ownership is taken only after a successful open, because avformat_open_input frees the
    // context itself when it fails.
    media::InputFormatPtr input(raw);
    if (avformat_find_stream_info(raw, nullptr) < 0)
        return false;
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "mp4", target.c_str()) < 0)
        return false;
    media::OutputFormatPtr output(out);
    for (unsigned i = 0; i < raw->nb_streams; ++i) {
        AVStream* stream = avformat_new_stream(out, nullptr);
        if (!stream || avcodec_parameters_copy(stream->codecpar, raw->streams[i]->codecpar) < 0)
            return false;
        // The source container's tag may not be valid in the target; zero lets the muxer choose
        // its own.
        stream->codecpar->codec_tag = 0;
        // This is only a request. Writing the header may change the time base, so the packets
        // below are converted to the value the output stream holds by then.
        stream->time_base = raw->streams[i]->time_base;
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            // The matrix is 3 x 3 values of 32 bits, 36 bytes in all, and belongs to the stream.
            // It has to be in place before the header is written.
            auto* matrix = reinterpret_cast<int32_t*>(
                av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
            if (!matrix)
                return false;
            av_display_rotation_set(matrix, -clockwiseDegrees);
        }
    }
    if (avio_open(&out->pb, target.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(out, nullptr) < 0)
        return false;
    media::PacketPtr packet(av_packet_alloc());
    while (av_read_frame(raw, packet.get()) >= 0) {
        // Output streams were created one for one in source order, so the same index serves both
        // files.
        const AVStream* from = raw->streams[packet->stream_index];
        av_packet_rescale_ts(packet.get(), from->time_base, out->streams[packet->stream_index]->time_base);
        // The call takes over the packet's reference and leaves it blank, so the loop needs no
        // unref.
        if (av_interleaved_write_frame(out, packet.get()) < 0)
            return false;
    }
    return av_write_trailer(out) >= 0;
}

// Copies `source` into a Matroska file whose stream k is a copy of source stream order[k].
inline bool WriteCopyWithStreams(const std::string& source, const std::string& target,
                                 const std::vector<int>& order) {
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, source.c_str(), nullptr, nullptr) < 0)
        return false;
    media::InputFormatPtr input(raw);
    if (avformat_find_stream_info(raw, nullptr) < 0)
        return false;
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "matroska", target.c_str()) < 0)
        return false;
    media::OutputFormatPtr output(out);
    for (int from : order) {
        AVStream* stream = avformat_new_stream(out, nullptr);
        // The range checks must come before the copy, which indexes the source streams with this
        // value.
        if (!stream || from < 0 || from >= static_cast<int>(raw->nb_streams) ||
            avcodec_parameters_copy(stream->codecpar, raw->streams[from]->codecpar) < 0)
            return false;
        stream->codecpar->codec_tag = 0;
        stream->time_base = raw->streams[from]->time_base;
    }
    if (avio_open(&out->pb, target.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(out, nullptr) < 0)
        return false;
    media::PacketPtr packet(av_packet_alloc());
    media::PacketPtr copy(av_packet_alloc());
    while (av_read_frame(raw, packet.get()) >= 0) {
        // With order {0, 0, 0, 1}, a packet of stream 0 is written three times, as streams 0, 1
        // and 2. A packet whose stream is not listed is dropped.
        for (size_t k = 0; k < order.size(); ++k) {
            if (order[k] != packet->stream_index)
                continue;
            // Each write consumes its reference, so each output stream gets a new one, with the
            // source's index and timestamps to convert again.
            if (av_packet_ref(copy.get(), packet.get()) < 0)
                return false;
            copy->stream_index = static_cast<int>(k);
            av_packet_rescale_ts(copy.get(), raw->streams[order[k]]->time_base, out->streams[k]->time_base);
            if (av_interleaved_write_frame(out, copy.get()) < 0)
                return false;
        }
        // The writes used up only the copies; the packet that was read still holds its own
        // reference.
        av_packet_unref(packet.get());
    }
    return av_write_trailer(out) >= 0;
}
