// The media probe: one file described for the file list (container, duration, size and
// one audio and one video stream among the first three), and the duration probe.
#include "engine/media/ffmpeg_engine.h"

#include "engine/media/media_input.h"

#include "win/text.h"

extern "C" {
#include <libavutil/avutil.h>
}

#include <algorithm>
#include <iterator>
#include <cmath>
#include <cstring>

namespace {

constexpr unsigned kExaminedStreams = 3;

struct StreamSlot {
    const char* codecName = nullptr;
    int64_t bitRate = 0;
};

// Bits per sample of the plain PCM codecs, 0 for every other codec.
int PcmBits(AVCodecID id) {
    switch (id) {
    case AV_CODEC_ID_PCM_S16LE: case AV_CODEC_ID_PCM_S16BE: case AV_CODEC_ID_PCM_U16LE:
    case AV_CODEC_ID_PCM_U16BE: case AV_CODEC_ID_PCM_S16LE_PLANAR:
        return 16;
    case AV_CODEC_ID_PCM_S8: case AV_CODEC_ID_PCM_U8: case AV_CODEC_ID_PCM_MULAW:
    case AV_CODEC_ID_PCM_ALAW: case AV_CODEC_ID_PCM_ZORK:
        return 8;
    case AV_CODEC_ID_PCM_S24LE: case AV_CODEC_ID_PCM_S24BE: case AV_CODEC_ID_PCM_U24LE:
    case AV_CODEC_ID_PCM_U24BE: case AV_CODEC_ID_PCM_S24DAUD:
        return 24;
    case AV_CODEC_ID_PCM_S32LE: case AV_CODEC_ID_PCM_S32BE: case AV_CODEC_ID_PCM_U32LE:
    case AV_CODEC_ID_PCM_U32BE: case AV_CODEC_ID_PCM_F32BE: case AV_CODEC_ID_PCM_F32LE:
        return 32;
    case AV_CODEC_ID_PCM_F64BE: case AV_CODEC_ID_PCM_F64LE:
        return 64;
    default:
        return 0;
    }
}

// Bits of one coded sample of a codec whose code has a fixed size per sample (PCM, ADPCM
// and the like); 0 for a codec that packs samples into frames of varying size. The
// stream's own bits per coded sample mean nothing for the second kind: a Matroska file
// gives the decoded sample's depth there, so AAC at 128 kbps read as 2822.4 kbps.
int FixedBitsPerSample(const AVCodecParameters& par) {
    if (av_get_bits_per_sample(par.codec_id) <= 0)
        return 0;
    return par.bits_per_coded_sample > 0 ? par.bits_per_coded_sample : av_get_bits_per_sample(par.codec_id);
}

int64_t AudioSlotBitRate(const AVCodecParameters& par) {
    const int channels = par.ch_layout.nb_channels;
    if (const int bits = PcmBits(par.codec_id))
        return static_cast<int64_t>(channels) * par.sample_rate * bits;
    if (par.bit_rate != 0)
        return par.bit_rate;
    return static_cast<int64_t>(FixedBitsPerSample(par)) * par.sample_rate * channels;
}

// Reads packets from where the stream analysis left the file (its buffered packets come
// first) and gives each wanted stream the coded rate of its packets over the span read.
// A stream whose packets carry no times keeps 0.
void MeasurePacketRates(AVFormatContext& file, StreamSlot* slots, const bool* wanted, unsigned examined) {
    constexpr double kSpanSeconds = 10.0;
    constexpr int kMaxPackets = 6000;
    constexpr int64_t kMaxBytes = 32 << 20;
    int64_t bytes[kExaminedStreams] = {};
    double first[kExaminedStreams];
    double last[kExaminedStreams];
    std::fill(std::begin(first), std::end(first), HUGE_VAL);
    std::fill(std::begin(last), std::end(last), -HUGE_VAL);
    AVPacket* packet = av_packet_alloc();
    if (!packet)
        return;
    int64_t total = 0;
    for (int n = 0; n < kMaxPackets && total < kMaxBytes && av_read_frame(&file, packet) >= 0; ++n) {
        const unsigned index = static_cast<unsigned>(packet->stream_index);
        if (index < examined && wanted[index]) {
            const int64_t time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (time != AV_NOPTS_VALUE) {
                const double base = av_q2d(file.streams[index]->time_base);
                first[index] = std::min(first[index], time * base);
                last[index] = std::max(last[index], (time + std::max<int64_t>(packet->duration, 0)) * base);
            }
            bytes[index] += packet->size;
            total += packet->size;
        }
        av_packet_unref(packet);
        bool spanned = true;
        for (unsigned i = 0; i < examined; ++i)
            spanned = spanned && (!wanted[i] || last[i] - first[i] >= kSpanSeconds);
        if (spanned)
            break;
    }
    av_packet_free(&packet);
    for (unsigned i = 0; i < examined; ++i) {
        const double span = last[i] - first[i];
        if (wanted[i] && bytes[i] > 0 && span > 0.0)
            slots[i].bitRate = std::llround(bytes[i] * 8.0 / span);
    }
}

// The codec's name ("mp3", not the decoder that reads it, "mp3float"); the decoder's name
// for a codec the library does not describe; null when neither is known.
const char* CodecNameOf(AVCodecID id) {
    if (id == AV_CODEC_ID_MPEG2TS)
        return "mpeg2ts";
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(id);
    if (descriptor && descriptor->name && *descriptor->name)
        return descriptor->name;
    if (const AVCodec* decoder = avcodec_find_decoder(id))
        return decoder->name;
    return nullptr;
}

double RateOf(AVRational r) { return r.num != 0 && r.den != 0 ? av_q2d(r) : 0.0; }

// The rate the file list shows. The decoder's own rate, which older libraries gave as the
// codec time base, is the stream's average frame rate in these libraries.
double VideoRate(const AVFormatContext& file, const AVStream& stream) {
    const double real = RateOf(stream.r_frame_rate);
    const double decoder = RateOf(stream.avg_frame_rate);
    if (real == 0.0)
        return decoder;
    const char* name = file.iformat->name;
    const bool capsH264 = stream.codecpar->codec_id == AV_CODEC_ID_H264 &&
                          (std::strcmp(name, "flv") == 0 || std::strcmp(name, "mov,mp4,m4a,3gp,3g2,mj2") == 0);
    if (capsH264 && decoder > 0.0)
        return std::min(real, decoder);
    return real;
}

CString FromUtf8(const char* text) { return CString(win::FromUtf8(text ? text : "").c_str()); }

// The video share of the file, in bit/s, when the stream states no bit rate.
int64_t EstimateVideoBitRate(uint32_t audioBitRate, uint32_t seconds, double fileSize) {
    const uint32_t audioKib = static_cast<uint32_t>((audioBitRate / 1024u) * seconds / 8u);
    const double fileKib = fileSize / 1024.0;
    if (fileKib < audioKib || audioKib == 0)
        return 0;
    const double videoKib = std::floor(fileKib - audioKib);
    return static_cast<int64_t>(audioBitRate) * static_cast<int64_t>(std::floor(videoKib / audioKib));
}

} // namespace

bool CFFmpeg::ProbeMedia(const CString& path, MEDIA_INFO& info) {
    const std::string utf8Path = win::ToUtf8(path.View());
    media::ReadDeadline deadline(media::kProbeDeadline);
    media::InputFormatPtr file = media::OpenMediaInput(utf8Path, deadline);
    if (!file)
        return false;
    if (file->iformat->extensions)
        info.strFormat = FromUtf8(file->iformat->extensions);
    const int64_t size = file->pb ? avio_size(file->pb) : -1;
    info.dFileSize = static_cast<double>(size);
    if (file->nb_streams == 0)
        return false;

    StreamSlot slots[kExaminedStreams];
    int videoIndex = -1;
    int audioIndex = -1;
    const unsigned examined = std::min(file->nb_streams, kExaminedStreams);
    for (unsigned i = 0; i < examined; ++i) {
        const AVStream& stream = *file->streams[i];
        const AVCodecParameters& par = *stream.codecpar;
        slots[i].codecName = CodecNameOf(par.codec_id);
        if (par.codec_type == AVMEDIA_TYPE_VIDEO) {
            videoIndex = static_cast<int>(i);
            slots[i].bitRate = par.bit_rate;
            info.video.strFrameRate.Format(L"%.2f", VideoRate(*file, stream));
        } else if (par.codec_type == AVMEDIA_TYPE_AUDIO) {
            audioIndex = static_cast<int>(i);
            slots[i].bitRate = AudioSlotBitRate(par);
        }
    }
    // Containers such as Matroska state no per-stream rate: the packets tell the coded one.
    bool unstated[kExaminedStreams] = {};
    bool anyUnstated = false;
    for (unsigned i = 0; i < examined; ++i) {
        const AVMediaType type = file->streams[i]->codecpar->codec_type;
        unstated[i] = slots[i].bitRate == 0 && (type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO);
        anyUnstated = anyUnstated || unstated[i];
    }
    if (anyUnstated)
        MeasurePacketRates(*file, slots, unstated, examined);

    uint64_t seconds = 0;
    if (file->duration != AV_NOPTS_VALUE && file->duration >= 0) {
        seconds = static_cast<uint64_t>(std::floor(file->duration * 1e-6));
        if (seconds / 3600 >= 25)
            seconds = static_cast<uint64_t>(GetMediaDurationSeconds(utf8Path.c_str()));
        info.strDuration.Format(L"%02ld:%02ld:%02ld", static_cast<long>(seconds / 3600),
                                static_cast<long>(seconds / 60 % 60), static_cast<long>(seconds % 60));
    } else {
        info.strDuration = L"N/A";
    }

    uint32_t audioBitRate = 0;
    if (audioIndex >= 0) {
        const AVCodecParameters& par = *file->streams[audioIndex]->codecpar;
        int64_t rate = slots[audioIndex].bitRate;
        if (rate == 0)
            rate = static_cast<int64_t>(par.sample_rate) * FixedBitsPerSample(par) * par.ch_layout.nb_channels;
        audioBitRate = static_cast<uint32_t>(rate);
        info.audio.strCodec = FromUtf8(slots[audioIndex].codecName);
        info.audio.nChannels = par.ch_layout.nb_channels;
        info.audio.nSampleRate = par.sample_rate;
        info.audio.fBitRate = static_cast<float>(audioBitRate);
    }
    if (videoIndex >= 0) {
        const AVCodecParameters& par = *file->streams[videoIndex]->codecpar;
        int64_t rate = slots[videoIndex].bitRate;
        if (rate == 0)
            rate = EstimateVideoBitRate(audioBitRate, static_cast<uint32_t>(seconds), info.dFileSize);
        // Nothing known: "N/A" rather than a rate of 0.
        if (rate == 0)
            rate = -1;
        info.video.strCodec = FromUtf8(slots[videoIndex].codecName);
        info.video.nWidth = par.width;
        info.video.nHeight = par.height;
        info.video.nBitRate = static_cast<int32_t>(std::clamp<int64_t>(rate, -1, INT32_MAX));
    }
    return true;
}

int64_t CFFmpeg::GetMediaDurationSeconds(const char* utf8Path) {
    if (!utf8Path)
        return 0;
    media::ReadDeadline deadline(media::kProbeDeadline);
    media::InputFormatPtr file = media::OpenMediaInput(utf8Path, deadline);
    if (!file || file->duration == AV_NOPTS_VALUE || file->duration < 0)
        return 0;
    return file->duration / 1000000;
}
