// adec_run: one audio stream of a file through the audio decoder into a recording sink.
// The stream is demuxed by libavformat and pushed packet by packet with its times; the
// delivered bytes go to OUTPUT and a line per type change and per sample to stdout.
#include "audio_chain.h"
#include "audio_input_choice.h"
#include "audio_formats.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

using namespace audio_test;
using namespace mpadec;

namespace {

// Turns the command line into options, opens the input, picks an audio stream and builds a media
// type for it, then connects the decoder chain and feeds it that stream's packets. Delivered
// samples are collected while packets are pushed and are printed and written only after the chain
// has been stopped. An optional setting left empty is not passed to the filter, which keeps its
// own value. The exit code is 2 for bad usage, 1 for a failed step and 0 otherwise.
struct Options {
    int stream = -1;
    int format = 0;
    std::optional<int> ac3Config, dtsConfig;
    std::optional<bool> drc;
    std::string input, output;
};

int Usage()
{
    std::fprintf(stderr, "usage: adec_run [--stream K] [--format pcm16|pcm24|pcm32|float] [--ac3-config N] "
                         "[--dts-config N] [--drc 0|1] INPUT OUTPUT\n");
    return 2;
}

bool ParseOptions(int argc, char** argv, Options& o)
{
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument and moves i past it, or gives null at the end of the line. The
        // && runs it only for a matching name. An option that comes last without its value matches
        // no branch and is then refused because it starts with a dash.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--stream" && (v = value()))
            o.stream = std::atoi(v);
        else if (a == "--format" && (v = value())) {
            const std::string f = v;
            o.format = f == "pcm16" ? 0 : f == "pcm24" ? 1 : f == "pcm32" ? 2 : f == "float" ? 3 : -1;
            if (o.format < 0)
                return false;
        } else if (a == "--ac3-config" && (v = value()))
            o.ac3Config = std::atoi(v);
        else if (a == "--dts-config" && (v = value()))
            o.dtsConfig = std::atoi(v);
        else if (a == "--drc" && (v = value()))
            o.drc = std::atoi(v) != 0;
        else if (!a.empty() && a[0] == '-')
            return false;
        else
            positional.push_back(a);
    }
    if (positional.size() != 2)
        return false;
    o.input = positional[0];
    o.output = positional[1];
    return true;
}

void PrintType(const std::vector<uint8_t>& format)
{
    // The structure starts zeroed and the copy is limited to the shorter length, so a format block
    // smaller than WAVEFORMATEX prints zeros for the fields it lacks.
    WAVEFORMATEX wfx{};
    std::memcpy(&wfx, format.data(), std::min(format.size(), sizeof(wfx)));
    std::printf("type tag 0x%04X channels %u rate %u bits %u mask 0x%X\n", wfx.wFormatTag, wfx.nChannels,
                wfx.nSamplesPerSec, wfx.wBitsPerSample, static_cast<unsigned>(MaskOfFormat(format)));
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!ParseOptions(argc, argv, o))
        return Usage();
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, o.input.c_str(), nullptr, nullptr) < 0 || avformat_find_stream_info(fmt, nullptr) < 0) {
        std::fprintf(stderr, "cannot read %s\n", o.input.c_str());
        return 1;
    }
    int index = -1, seen = 0;
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        if (fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && (o.stream < 0 || seen++ == o.stream)) {
            index = static_cast<int>(i);
            break;
        }
    if (index < 0) {
        std::fprintf(stderr, "no such audio stream\n");
        avformat_close_input(&fmt);
        return 1;
    }
    const AVStream* st = fmt->streams[index];
    const AVCodecParameters& par = *st->codecpar;
    const InputChoice choice = ChooseSubtype(par);
    std::vector<uint8_t> extra(par.extradata, par.extradata + par.extradata_size);
    // The bit depth from ChooseSubtype wins when it is not zero; otherwise the container's bits
    // per coded sample is used.
    const CMediaType input =
        AudioInputType(choice.subtype, static_cast<DWORD>(par.sample_rate), static_cast<WORD>(par.ch_layout.nb_channels),
                       static_cast<WORD>(choice.bits ? choice.bits : par.bits_per_coded_sample), extra,
                       static_cast<WORD>(par.block_align));
    AudioChain chain;
    const HRESULT hr = chain.Connect(input, [&](IMpaDecFilter& f) {
        f.SetSampleFormat(o.format);
        if (o.ac3Config)
            f.SetSpeakerConfig(0, *o.ac3Config);
        if (o.dtsConfig)
            f.SetSpeakerConfig(1, *o.dtsConfig);
        // One switch sets range control for both indexes, 0 and 1, the same two that --ac3-config
        // and --dts-config address separately.
        if (o.drc) {
            f.SetDynamicRangeControl(0, *o.drc);
            f.SetDynamicRangeControl(1, *o.drc);
        }
    });
    if (FAILED(hr) || FAILED(chain.Start())) {
        std::printf("connect failed 0x%08X\n", static_cast<unsigned>(hr));
        avformat_close_input(&fmt);
        return 1;
    }
    // The type is read before any packet goes in, so the first type line shows what was agreed at
    // connection; later changes come with the samples.
    const CMediaType first = chain.OutputType();
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(fmt, pkt) >= 0) {
        // Packets of other streams are skipped, and so are packets shorter than the header to be
        // removed, since the copy below would then start past its end.
        if (pkt->stream_index == index && static_cast<size_t>(pkt->size) >= choice.header) {
            Packet p;
            p.data.assign(pkt->data + choice.header, pkt->data + pkt->size);
            if (pkt->pts != AV_NOPTS_VALUE) {
                // Rescales stream ticks to 100 ns units: with a time base of 1/48000, a time of
                // 1536 becomes 320000, which is 32 ms. A packet without a time leaves start and
                // stop empty, and one without a duration leaves only stop empty.
                p.start = av_rescale_q(pkt->pts, st->time_base, AVRational{1, 10000000});
                if (pkt->duration > 0)
                    p.stop = *p.start + av_rescale_q(pkt->duration, st->time_base, AVRational{1, 10000000});
            }
            p.syncPoint = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
            chain.Push(p);
        }
        // av_read_frame hands out a new reference each time, so skipped packets must be released
        // here too.
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    // Closing the input frees what st and par refer to, so neither may be used below. The pushed
    // packets hold their own copies of the bytes.
    avformat_close_input(&fmt);
    // The end of the stream is signalled before stopping, and the samples are read only after
    // both, so the list no longer grows while it is printed.
    chain.EndOfStream();
    chain.Stop();

    std::ofstream out(o.output, std::ios::binary);
    PrintType(std::vector<uint8_t>(first.Format(), first.Format() + first.FormatLength()));
    const std::vector<Delivered> samples = chain.Samples();
    size_t n = 0;
    for (const Delivered& d : samples) {
        // A type change is printed before the sample it came with, so each sample line falls under
        // the type that describes its bytes.
        if (d.newFormat)
            PrintType(*d.newFormat);
        std::printf("sample %zu start %lld stop %lld bytes %zu\n", n++, static_cast<long long>(d.start),
                    static_cast<long long>(d.stop), d.bytes.size());
        out.write(reinterpret_cast<const char*>(d.bytes.data()), static_cast<std::streamsize>(d.bytes.size()));
    }
    std::printf("samples %zu\n", samples.size());
    // If OUTPUT could not be opened the stream is in a failed state, and the program returns 1
    // even though the sample lines were printed.
    return out ? 0 : 1;
}
