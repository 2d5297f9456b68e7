// Packet copies of generated files with what the generator cannot make itself: a video
// stream tagged with a rotation (as phone cameras tag their recordings), stream languages
// and chapters, or a stream order with repeated streams.
#pragma once

#include "engine/media/ffmpeg_ptr.h"

extern "C" {
#include <libavutil/display.h>
}

#include <string>
#include <vector>

// What a tagged copy adds: a rotation on the video stream, a language per stream kind and
// chapters of `chapterSeconds` each over the file (named "Chapter 1", ...).
struct CopyTags {
    int clockwiseDegrees = 0;
    const char* videoLanguage = nullptr;
    const char* audioLanguage = nullptr;
    int chapters = 0;
    double chapterSeconds = 1.0;
};

// A file opened and analysed for reading in a test; null when either fails.
inline media::InputFormatPtr OpenForReading(const std::string& path) {
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0)
        return nullptr;
    media::InputFormatPtr file(raw);
    if (avformat_find_stream_info(raw, nullptr) < 0)
        return nullptr;
    return file;
}

// The container follows the target's extension.
inline bool WriteTaggedCopy(const std::string& source, const std::string& target, const CopyTags& tags) {
    media::InputFormatPtr input = OpenForReading(source);
    if (!input)
        return false;
    AVFormatContext* raw = input.get();
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, nullptr, target.c_str()) < 0)
        return false;
    media::OutputFormatPtr output(out);
    for (unsigned i = 0; i < raw->nb_streams; ++i) {
        AVStream* stream = avformat_new_stream(out, nullptr);
        if (!stream || avcodec_parameters_copy(stream->codecpar, raw->streams[i]->codecpar) < 0)
            return false;
        stream->codecpar->codec_tag = 0;
        stream->time_base = raw->streams[i]->time_base;
        const bool video = stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
        if (const char* language = video ? tags.videoLanguage : tags.audioLanguage)
            av_dict_set(&stream->metadata, "language", language, 0);
        if (video && tags.clockwiseDegrees != 0) {
            auto* matrix = reinterpret_cast<int32_t*>(
                av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
            if (!matrix)
                return false;
            // The setter's angle is clockwise (the getter's counter-clockwise).
            av_display_rotation_set(matrix, tags.clockwiseDegrees);
        }
    }
    for (int c = 0; c < tags.chapters; ++c) {
        auto* chapter = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        void* grown = av_realloc_array(out->chapters, out->nb_chapters + 1, sizeof(AVChapter*));
        if (!chapter || !grown)
            return false;
        out->chapters = static_cast<AVChapter**>(grown);
        chapter->id = c + 1;
        chapter->time_base = AVRational{1, 1000};
        chapter->start = static_cast<int64_t>(c * tags.chapterSeconds * 1000);
        chapter->end = static_cast<int64_t>((c + 1) * tags.chapterSeconds * 1000);
        av_dict_set(&chapter->metadata, "title", ("Chapter " + std::to_string(c + 1)).c_str(), 0);
        out->chapters[out->nb_chapters++] = chapter;
    }
    if (avio_open(&out->pb, target.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(out, nullptr) < 0)
        return false;
    media::PacketPtr packet(av_packet_alloc());
    while (av_read_frame(raw, packet.get()) >= 0) {
        const AVStream* from = raw->streams[packet->stream_index];
        av_packet_rescale_ts(packet.get(), from->time_base, out->streams[packet->stream_index]->time_base);
        if (av_interleaved_write_frame(out, packet.get()) < 0)
            return false;
    }
    return av_write_trailer(out) >= 0;
}


// Copies `source` into a Matroska file whose stream k is a copy of source stream order[k].
inline bool WriteCopyWithStreams(const std::string& source, const std::string& target,
                                 const std::vector<int>& order) {
    media::InputFormatPtr input = OpenForReading(source);
    if (!input)
        return false;
    AVFormatContext* raw = input.get();
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "matroska", target.c_str()) < 0)
        return false;
    media::OutputFormatPtr output(out);
    for (int from : order) {
        AVStream* stream = avformat_new_stream(out, nullptr);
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
        for (size_t k = 0; k < order.size(); ++k) {
            if (order[k] != packet->stream_index)
                continue;
            if (av_packet_ref(copy.get(), packet.get()) < 0)
                return false;
            copy->stream_index = static_cast<int>(k);
            av_packet_rescale_ts(copy.get(), raw->streams[order[k]]->time_base, out->streams[k]->time_base);
            if (av_interleaved_write_frame(out, copy.get()) < 0)
                return false;
        }
        av_packet_unref(packet.get());
    }
    return av_write_trailer(out) >= 0;
}
