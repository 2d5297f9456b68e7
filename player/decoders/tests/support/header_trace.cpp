/*
 * Obtains a reference reading of a stream's headers from FFmpeg. ReadRawVideo demuxes a file into
 * codec parameters and packets; TraceHeaders runs those through the trace_headers bitstream
 * filter, whose only useful output is its log text. Capture collects that text through the global
 * log callback, and the text is then parsed into units of named elements. The callback and its
 * target are shared by the whole process, so a mutex admits one trace at a time.
 */
#include "support/header_trace.h"

extern "C" {
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <regex>
#include <sstream>

namespace vdec_test {

namespace {

std::mutex g_logLock;
std::string* g_log = nullptr;

void Capture(void*, int level, const char* fmt, va_list args)
{
    // Lower levels are more severe, so this keeps info, warnings and errors and drops verbose and
    // debug text.
    if (level > AV_LOG_INFO || !g_log)
        return;
    // Longer messages are cut to 1023 characters; vsnprintf still terminates them.
    char line[1024];
    std::vsnprintf(line, sizeof line, fmt, args);
    *g_log += line;
}

} // namespace

// Returns the first match, so for an element that repeats in a unit the later values are seen only
// by walking elements.
int64_t TracedUnit::Get(const std::string& name, int64_t fallback) const
{
    for (const TracedElement& e : elements)
        if (e.name == name)
            return e.value;
    return fallback;
}

// Tells an absent element from one whose value happens to equal the fallback of Get.
bool TracedUnit::Has(const std::string& name) const
{
    for (const TracedElement& e : elements)
        if (e.name == name)
            return true;
    return false;
}

RawStream ReadRawVideo(const std::string& path)
{
    RawStream out;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
        out.error = "cannot open " + path;
        return out;
    }
    avformat_find_stream_info(format, nullptr);
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) {
        avformat_close_input(&format);
        out.error = "no video stream";
        return out;
    }
    const AVStream* stream = format->streams[index];
    out.codecId = stream->codecpar->codec_id;
    out.codecTag = stream->codecpar->codec_tag;
    out.width = stream->codecpar->width;
    out.height = stream->codecpar->height;
    out.extradata.assign(stream->codecpar->extradata, stream->codecpar->extradata + stream->codecpar->extradata_size);
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index) {
            RawPacket p;
            p.data.assign(packet->data, packet->data + packet->size);
            // Times are converted to 100 ns units, with INT64_MIN for a missing one. At a 1/90000
            // time base, 3003 becomes 333667.
            p.pts = packet->pts == AV_NOPTS_VALUE ? INT64_MIN : av_rescale_q(packet->pts, stream->time_base, {1, 10000000});
            p.key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
            out.packets.push_back(std::move(p));
        }
        // Runs for packets of other streams too, since av_read_frame hands over a reference each
        // time.
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return out;
}

std::vector<TracedUnit> TraceHeaders(const RawStream& stream, std::string* error)
{
    std::vector<TracedUnit> units;
    const AVBitStreamFilter* filter = av_bsf_get_by_name("trace_headers");
    AVBSFContext* bsf = nullptr;
    if (!filter || av_bsf_alloc(filter, &bsf) < 0) {
        if (error)
            *error = "no trace_headers filter";
        return units;
    }
    std::string log;
    {
        // Held until the default callback is back, because a second trace would redirect g_log in
        // the middle of this one.
        std::lock_guard<std::mutex> lock(g_logLock);
        g_log = &log;
        av_log_set_callback(Capture);
        bsf->par_in->codec_type = AVMEDIA_TYPE_VIDEO;
        bsf->par_in->codec_id = static_cast<AVCodecID>(stream.codecId);
        if (!stream.extradata.empty()) {
            // Must come from FFmpeg's allocator, because av_bsf_free releases it with the
            // parameters; the zeroed padding is required by its bitstream readers.
            bsf->par_in->extradata = static_cast<uint8_t*>(av_mallocz(stream.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            std::copy(stream.extradata.begin(), stream.extradata.end(), bsf->par_in->extradata);
            bsf->par_in->extradata_size = static_cast<int>(stream.extradata.size());
        }
        bool ok = av_bsf_init(bsf) >= 0;
        log += "Packet: -1\n";
        AVPacket* packet = av_packet_alloc();
        for (size_t i = 0; ok && i < stream.packets.size(); ++i) {
            // Our own marker line, which lets the parser assign the lines that follow to this
            // packet.
            log += "Packet: " + std::to_string(i) + "\n";
            av_new_packet(packet, static_cast<int>(stream.packets[i].data.size()));
            std::copy(stream.packets[i].data.begin(), stream.packets[i].data.end(), packet->data);
            ok = av_bsf_send_packet(bsf, packet) >= 0;
            // The filter passes packets through unchanged, so they are drained and dropped. A
            // successful send has emptied the packet, leaving it ready for reuse.
            while (ok && av_bsf_receive_packet(bsf, packet) >= 0)
                av_packet_unref(packet);
        }
        av_packet_free(&packet);
        av_bsf_free(&bsf);
        // The callback is restored before the pointer is cleared, and both happen while the local
        // log still exists.
        av_log_set_callback(av_log_default_callback);
        g_log = nullptr;
        if (!ok) {
            if (error)
                *error = "trace_headers failed";
            return {};
        }
    }
    // The filter's own packet lines come after ours; ours carry only the index.
    static const std::regex element(R"(^(\d+)\s+(\S+)\s+([01]+) = (-?\d+)$)");
    static const std::regex ours(R"(^Packet: (-?\d+)$)");
    std::istringstream lines(log);
    std::string line;
    int packet = -1;
    // Init logs the extradata before the first marker is written, so the starting state must
    // already stand for packet -1.
    bool extradata = true;
    while (std::getline(lines, line)) {
        std::smatch m;
        if (std::regex_match(line, m, ours)) {
            packet = std::stoi(m[1]);
            extradata = packet < 0;
            continue;
        }
        if (std::regex_match(line, m, element)) {
            // Elements that precede any title still need an owner and get a unit with an empty
            // name.
            if (units.empty())
                units.push_back({"", extradata ? -1 : packet, {}});
            const int position = std::stoi(m[1]);
            // The last field is the bit position just after the element: "8 profile_idc 01001101 =
            // 77" starts at 8, has 8 bits and ends at 16.
            units.back().elements.push_back({m[2], std::stoll(m[4]), position + static_cast<int>(m[3].length())});
            continue;
        }
        if (line.empty() || line.rfind("Packet:", 0) == 0 || line.rfind("Extradata", 0) == 0)
            continue;
        // Whatever is left is taken as a title and opens a unit, which collects the elements up to
        // the next title.
        units.push_back({line, extradata ? -1 : packet, {}});
    }
    return units;
}

} // namespace vdec_test
