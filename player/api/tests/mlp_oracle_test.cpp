// ParseMlpHeader over a TrueHD stream from libavcodec's encoder, checked against the
// stream's own parameters as libavcodec's parser and decoder report them.
#include "api/bluray.h"

#include <gtest/gtest.h>

#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace {

// The encoded frames of one second of a 48 kHz stereo tone.
std::vector<std::vector<uint8_t>> EncodeTrueHd(int rate)
{
    // Stays empty when the encoder is absent or will not open, which the test takes as a reason to
    // skip.
    std::vector<std::vector<uint8_t>> frames;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_TRUEHD);
    if (!codec)
        return frames;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->sample_rate = rate;
    av_channel_layout_default(&ctx->ch_layout, 2);
    ctx->sample_fmt = AV_SAMPLE_FMT_S32;
    // libavcodec marks its TrueHD encoder as experimental, and avcodec_open2 refuses it without
    // this setting.
    ctx->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return frames;
    }
    AVFrame* frame = av_frame_alloc();
    // The encoder sets frame_size while opening, so the frame can be sized only now.
    frame->nb_samples = ctx->frame_size;
    frame->format = ctx->sample_fmt;
    av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
    av_frame_get_buffer(frame, 0);
    AVPacket* packet = av_packet_alloc();
    for (int n = 0; n < 20; ++n) {
        // The encoder may still hold a reference to the previous buffer; this call gives the frame
        // its own copy in that case.
        av_frame_make_writable(frame);
        auto* samples = reinterpret_cast<int32_t*>(frame->data[0]);
        // Samples are interleaved, so i / 2 gives left and right the same value. The wave is a
        // ramp from -50 to 49 that repeats every 100 samples and runs on across frames.
        for (int i = 0; i < frame->nb_samples * 2; ++i)
            samples[i] = ((n * frame->nb_samples + i / 2) % 100 - 50) << 20;
        frame->pts = static_cast<int64_t>(n) * frame->nb_samples;
        if (avcodec_send_frame(ctx, frame) < 0)
            break;
        // One frame sent may yield no packet or several. The bytes are copied out before the unref
        // releases them.
        while (avcodec_receive_packet(ctx, packet) == 0) {
            frames.emplace_back(packet->data, packet->data + packet->size);
            av_packet_unref(packet);
        }
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return frames;
}

TEST(BluRayTrueHd, MajorSyncFieldsMatchTheEncoder)
{
    for (int rate : {48000, 96000, 44100}) {
        auto frames = EncodeTrueHd(rate);
        if (frames.empty())
            GTEST_SKIP() << "libavcodec has no TrueHD encoder";
        int checked = 0;
        for (const auto& f : frames) {
            if (f.size() < 12 || !(f[4] == 0xF8 && f[5] == 0x72 && f[6] == 0x6F && f[7] == 0xBA))
                continue; // frames without a major sync
            int r = 0, channels = 0, samples = 0;
            int size = ParseMlpHeader(f.data(), &r, &channels, &samples);
            // The size coded in the header has to equal the length of the whole packet.
            EXPECT_EQ(size, static_cast<int>(f.size())) << rate;
            EXPECT_EQ(r, rate);
            EXPECT_EQ(channels, 2);
            // A frame has 40 samples at 44100 or 48000 and scales with the rate: 96000 / 48000 = 2
            // gives 80.
            EXPECT_EQ(samples, 40 * (rate % 44100 == 0 ? rate / 44100 : rate / 48000));
            ++checked;
        }
        // Without this, a stream in which no frame had a major sync would pass unchecked.
        EXPECT_GT(checked, 0) << rate;
    }
}

} // namespace
