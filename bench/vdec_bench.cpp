// The video decoder's speed: 1080p H.264 with B-frames into NV12 through the filter, against
// libavcodec plus sws_scale alone on the same packets with the same threads. Run by hand; the
// last line is "vdec ours <x> fps floor <y> fps ratio <r>".
#include "support/decoder_chain.h"

#include "testing/media_fixture.h"
#include "testing/stream_packets.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// Loaded once by main before the benchmarks run, then read by both, so reading and demuxing the
// file is not timed.
test_dshow::StreamPackets g_packets;
std::string g_path;
// Set by FpsReporter; a benchmark that a filter leaves out keeps its 0.
double g_oursFps = 0, g_floorFps = 0;

int Threads()
{
    // Multiplying first keeps the half: 3 processors give 4 threads, 8 give 12.
    return GetProcessorCount() * 3 / 2;
}

void Ours(benchmark::State& state)
{
    size_t frames = 0;
    for (auto _ : state) {
        // A new chain for each iteration, so building it and tearing it down are timed, as Floor's
        // decoder setup is.
        vdec_test::DecoderChain chain(g_packets.type);
        chain.sink->KeepData(false);
        chain.Pause();
        chain.PushAll(g_packets.packets);
        frames += chain.sink->PictureCount();
    }
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

void Floor(benchmark::State& state)
{
    size_t frames = 0;
    // Room for one NV12 picture at 12 bits a pixel, with 1080 rounded up to 1088, a multiple of
    // 16. A 1920x1080 picture fills 3110400 of the 3133440 bytes.
    std::vector<uint8_t> out(1920 * 1088 * 3 / 2);
    for (auto _ : state) {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        AVCodecContext* context = avcodec_alloc_context3(codec);
        // The same extra data as the filter's: the avcC the source's format block carries.
        const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(g_packets.type.Format());
        std::vector<uint8_t> avcc = CNuvoVideoDecFilter::PrepareCodecExtraData(g_packets.type, AV_CODEC_ID_H264,
                                                                               info->hdr.bmiHeader.biCompression, nullptr);
        // Has to come from the av_malloc family, because avcodec_free_context frees it. The zeroed
        // padding is there for bitstream readers that read past the end.
        context->extradata = static_cast<uint8_t*>(av_mallocz(avcc.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        std::memcpy(context->extradata, avcc.data(), avcc.size());
        context->extradata_size = int(avcc.size());
        // Comes before avcodec_open2, which starts the decoder with the threading set by then.
        SetDecoderThreading(context, AV_CODEC_ID_H264, Threads());
        avcodec_open2(context, codec, nullptr);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        // Created at the first picture, when size and pixel format are known; sws_getCachedContext
        // then returns the same context while they do not change.
        SwsContext* sws = nullptr;
        auto drain = [&] {
            // Stops on any negative result, whether the decoder wants more input or has reached
            // its end. With reordering and frame threads one packet may give no picture or
            // several.
            while (avcodec_receive_frame(context, frame) >= 0) {
                sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                           frame->height, AV_PIX_FMT_NV12,
                                           SWS_BILINEAR | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP | SWS_ACCURATE_RND,
                                           nullptr, nullptr, nullptr);
                // The interleaved chroma follows the luma directly, at byte 2073600 for 1920x1080.
                // Its rows are as long as the luma's: half as many samples, two bytes each.
                uint8_t* planes[4] = {out.data(), out.data() + frame->width * frame->height};
                int strides[4] = {frame->width, frame->width};
                sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
                ++frames;
                av_frame_unref(frame);
            }
        };
        for (const auto& p : g_packets.packets) {
            // Allocates the payload with the padding libavcodec requires, which the stored packet
            // data need not have.
            av_new_packet(packet, int(p.data.size()));
            std::memcpy(packet->data, p.data.data(), p.data.size());
            packet->pts = p.start;
            avcodec_send_packet(context, packet);
            av_packet_unref(packet);
            // Emptying the decoder after each packet leaves it ready to accept the next one.
            drain();
        }
        // The null packet starts the flush: pictures still held for reordering or in decoder
        // threads come out now and are counted.
        avcodec_send_packet(context, nullptr);
        drain();
        sws_freeContext(sws);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&context);
    }
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

class FpsReporter : public benchmark::ConsoleReporter {
public:
    // Keeps the console output and stores each fps counter for main's last line; a name without
    // "Ours" counts as the floor.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            auto fps = run.counters.find("fps");
            if (fps == run.counters.end())
                continue;
            (run.benchmark_name().find("Ours") != std::string::npos ? g_oursFps : g_floorFps) = fps->second.value;
        }
    }
};

} // namespace

// Wall time is what the fps must be divided by: the main thread's CPU time would miss the work
// done in decoder threads.
BENCHMARK(Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(Floor)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

int main(int argc, char** argv)
{
    test_media::TempFolder folder("vdec-bench");
    g_path = folder.File("1080p.mp4");
    test_media::MediaRecipe recipe;
    recipe.audio.present = false;
    recipe.video.width = 1920;
    recipe.video.height = 1080;
    // Up to three B-frames in a row, so decoding order differs from display order and the decoder
    // has to reorder.
    recipe.video.encoder_options = {{"bf", "3"}};
    recipe.duration = 2.0;
    auto written = test_media::WriteMedia(g_path, recipe);
    if (!written) {
        std::fprintf(stderr, "%s\n", written.error.c_str());
        return 1;
    }
    g_packets = test_dshow::ReadVideoPackets(g_path);
    // Done after the last early return, so each path that initialises COM reaches the matching
    // CoUninitialize.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    benchmark::Initialize(&argc, argv);
    FpsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Without a floor figure the ratio is printed as 0 rather than divided by zero.
    std::printf("vdec ours %.1f fps floor %.1f fps ratio %.2f\n", g_oursFps, g_floorFps,
                g_floorFps > 0 ? g_oursFps / g_floorFps : 0.0);
    CoUninitialize();
    return 0;
}
