/*
 * Reads a whole media file through libavformat into plain structures that own their data, for
 * tests to compare against. ReadWithAv opens the file, copies the parameters of its streams, then
 * reads the packets and files them under their stream. A failure to open or to find stream info is
 * reported through the error text, with no streams filled in.
 */
#include "av_oracle.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace splitter_test {

// Returns the first match, or null. The pointer leads into streams and is valid as long as that
// vector is unchanged.
const AvStream* AvFile::Find(const std::string& codec) const
{
    for (const AvStream& s : streams) {
        if (s.codec_name == codec)
            return &s;
    }
    return nullptr;
}

AvFile ReadWithAv(const std::string& path)
{
    AvFile out;
    AVFormatContext* input = nullptr;
    if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0) {
        out.error = "cannot open " + path;
        return out;
    }
    if (avformat_find_stream_info(input, nullptr) < 0) {
        out.error = "no stream info";
        avformat_close_input(&input);
        return out;
    }
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* st = input->streams[i];
        const AVCodecParameters* p = st->codecpar;
        AvStream s;
        s.id = st->id;
        s.codec_id = p->codec_id;
        s.codec_name = avcodec_get_name(p->codec_id);
        s.width = p->width;
        s.height = p->height;
        s.sample_rate = p->sample_rate;
        s.channels = p->ch_layout.nb_channels;
        s.profile = p->profile;
        s.level = p->level;
        // Numerator and denominator are chosen by the same test, so they come from the same
        // fraction.
        s.frame_rate_num = st->avg_frame_rate.num ? st->avg_frame_rate.num : st->r_frame_rate.num;
        s.frame_rate_den = st->avg_frame_rate.num ? st->avg_frame_rate.den : st->r_frame_rate.den;
        s.bit_rate = p->bit_rate;
        if (const AVDictionaryEntry* lang = av_dict_get(st->metadata, "language", nullptr, 0))
            s.language = lang->value;
        s.extradata.assign(p->extradata, p->extradata + p->extradata_size);
        out.streams.push_back(std::move(s));
    }
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(input, packet) >= 0) {
        const AVStream* st = input->streams[packet->stream_index];
        AvPacket p;
        // Rescaled from the stream's own time base: at 1/1000 a pts of 500 becomes 45000.
        p.pts = packet->pts == AV_NOPTS_VALUE ? INT64_MIN : av_rescale_q(packet->pts, st->time_base, {1, 90000});
        p.pos = packet->pos;
        p.data.assign(packet->data, packet->data + packet->size);
        out.streams[static_cast<size_t>(packet->stream_index)].packets.push_back(std::move(p));
        // Releases the packet's buffer for the next read, which is why the data was copied above.
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&input);
    return out;
}

} // namespace splitter_test
