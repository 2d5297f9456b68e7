// Lists packets through libavformat, without decoding.
#include "testing/packet_list.h"

#include "ffmpeg_ptr.h"

namespace test_media
{

// Opens a media file with libavformat, copies its format name, tags, chapters and streams into
// plain values, then reads packets without decoding them. ListPackets fills the list from top to
// bottom and returns early with `error` set when opening, probing or allocating fails, so what was
// gathered before stays in it. Streams have to be listed before the packet loop, because the loop
// counts frames into them by index. OfStream filters the finished list, keeps the read order and
// gives an empty vector for an index no packet carries.
std::vector<ListedPacket> PacketList::OfStream(int stream) const
{
    std::vector<ListedPacket> found;
    for (const ListedPacket& packet : packets)
        if (packet.stream == stream)
            found.push_back(packet);
    return found;
}

PacketList ListPackets(const std::string& path, const PacketListOptions& options)
{
    PacketList list;
    Dictionary dictionary;
    if (options.ignore_editlist)
        av_dict_set(dictionary.Address(), "ignore_editlist", "1", 0);
    // These come after the switch above, and av_dict_set with flags 0 replaces an existing key, so
    // a caller's own "ignore_editlist" entry wins.
    for (const auto& [name, value] : options.demuxer_options)
        av_dict_set(dictionary.Address(), name.c_str(), value.c_str(), 0);
    AVFormatContext* raw = nullptr;
    int ret = avformat_open_input(&raw, path.c_str(), nullptr, dictionary.Address());
    if (ret < 0)
    {
        list.error = "cannot open '" + path + "': " + AvErrorText(ret);
        return list;
    }
    // avformat_open_input frees the context itself when it fails, so ownership is taken only after
    // success.
    InputPtr input(raw);
    ret = avformat_find_stream_info(input.get(), nullptr);
    if (ret < 0)
    {
        list.error = "cannot read the streams: " + AvErrorText(ret);
        return list;
    }
    list.format_name = input->iformat->name;
    const AVDictionaryEntry* tag = nullptr;
    // Passing the previous entry back makes the search go on after it; null ends the loop.
    while ((tag = av_dict_get(input->metadata, "", tag, AV_DICT_IGNORE_SUFFIX)))
        list.metadata.emplace_back(tag->key, tag->value);
    for (unsigned i = 0; i < input->nb_chapters; ++i)
    {
        const AVChapter* chapter = input->chapters[i];
        const AVDictionaryEntry* title = av_dict_get(chapter->metadata, "title", nullptr, 0);
        // Start in seconds: 1500 in a time base of 1/1000 becomes 1.5.
        list.chapters.emplace_back(double(chapter->start) * av_q2d(chapter->time_base),
                                   title ? title->value : "");
    }
    for (unsigned i = 0; i < input->nb_streams; ++i)
    {
        const AVStream* stream = input->streams[i];
        const AVCodecParameters* par = stream->codecpar;
        ListedStream listed;
        listed.index = int(i);
        listed.type = par->codec_type;
        listed.codec_id = par->codec_id;
        listed.time_base = stream->time_base;
        if (const AVDictionaryEntry* language = av_dict_get(stream->metadata, "language", nullptr, 0))
            listed.language = language->value;
        if (par->extradata && par->extradata_size > 0)
            listed.extradata.assign(par->extradata, par->extradata + par->extradata_size);
        listed.width = par->width;
        listed.height = par->height;
        listed.sample_rate = par->sample_rate;
        listed.channels = par->ch_layout.nb_channels;
        list.streams.push_back(listed);
    }
    PacketPtr packet(av_packet_alloc());
    if (!packet)
    {
        list.error = "out of memory";
        return list;
    }
    while (av_read_frame(input.get(), packet.get()) >= 0)
    {
        ListedPacket listed;
        listed.stream = packet->stream_index;
        listed.position = packet->pos;
        listed.size = packet->size;
        listed.pts = packet->pts;
        listed.dts = packet->dts;
        listed.duration = packet->duration;
        listed.key = packet->flags & AV_PKT_FLAG_KEY;
        list.packets.push_back(listed);
        // Some demuxers add streams while packets are read; a packet of such a stream is listed
        // but has no entry to count into.
        if (listed.stream >= 0 && size_t(listed.stream) < list.streams.size())
            ++list.streams[listed.stream].frame_count;
        av_packet_unref(packet.get());
    }
    return list;
}

} // namespace test_media
