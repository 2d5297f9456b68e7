// A variable-rate source (millisecond stamps at uneven steps, as phones and screen
// recorders write) converts at the rate it plays at, without multiplying its pictures.
#include "tagged_copy.h"
#include "transcode_runner.h"

#include "testing/frame_pattern.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Writes `frames` pictures into Matroska with stamps at uneven steps of 7 to 73 ms
// (about 25 pictures a second on average). Returns the stream's r_frame_rate as read back.
bool WriteVariableRateSource(const std::string& path, int frames, double& nominalRate, double& span) {
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "matroska", path.c_str()) < 0)
        return false;
    media::OutputFormatPtr output(out);
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    media::CodecContextPtr enc(avcodec_alloc_context3(codec));
    enc->width = 160;
    enc->height = 120;
    enc->pix_fmt = AV_PIX_FMT_YUV420P;
    enc->time_base = AVRational{1, 1000};
    enc->bit_rate = 400000;
    enc->gop_size = 12;
    if (out->oformat->flags & AVFMT_GLOBALHEADER)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(enc.get(), codec, nullptr) < 0)
        return false;
    AVStream* stream = avformat_new_stream(out, nullptr);
    avcodec_parameters_from_context(stream->codecpar, enc.get());
    stream->time_base = enc->time_base;
    if (avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(out, nullptr) < 0)
        return false;
    media::FramePtr frame(av_frame_alloc());
    frame->format = enc->pix_fmt;
    frame->width = enc->width;
    frame->height = enc->height;
    if (av_frame_get_buffer(frame.get(), 32) < 0)
        return false;
    media::PacketPtr packet(av_packet_alloc());
    auto drain = [&] {
        while (avcodec_receive_packet(enc.get(), packet.get()) == 0) {
            av_packet_rescale_ts(packet.get(), enc->time_base, stream->time_base);
            packet->stream_index = 0;
            if (av_interleaved_write_frame(out, packet.get()) < 0)
                return false;
        }
        return true;
    };
    int64_t pts = 0;
    for (int i = 0; i < frames; ++i) {
        if (av_frame_make_writable(frame.get()) < 0)
            return false;
        test_media::DrawFramePattern(*frame, i, 3);
        frame->pts = pts;
        // Uneven steps of 7 to 73 ms, 40 ms on average.
        pts += 7 + (i * 37 + i / 5 * 11) % 67;
        if (avcodec_send_frame(enc.get(), frame.get()) < 0 || !drain())
            return false;
    }
    avcodec_send_frame(enc.get(), nullptr);
    if (!drain() || av_write_trailer(out) < 0)
        return false;
    span = static_cast<double>(pts) / 1000.0;
    output.reset();

    media::InputFormatPtr input = OpenForReading(path);
    if (!input)
        return false;
    nominalRate = av_q2d(input->streams[0]->r_frame_rate);
    return true;
}

// The rate comes either from nowhere (the graph takes the source's) or from the H.264 rule
// of the codec defaults (the source's rate when above 10); both must read it alike.
struct RateCase {
    const char* name;
    int fillMode;
};

class TranscodeVariableRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(TranscodeVariableRate, ConvertsAtThePlayingRateWithoutMultiplyingPictures) {
    test_media::TempFolder folder("vfr");
    const std::string source = folder.File("screen.mkv");
    double nominal = 0.0, span = 0.0;
    constexpr int kFrames = 179;
    ASSERT_TRUE(WriteVariableRateSource(source, kFrames, nominal, span));
    // The premise: the stated rate is the time base's, far above the real one.
    ASSERT_GT(nominal, 240.0);
    TaskShape shape;
    shape.frameRate = L""; // the profile leaves the rate to the source
    shape.audioCodec = L"N/A";
    const std::string output = folder.File("out.mp4");
    CONVERTING_TEM task = MakeTask(shape, source, output);
    task.fillMode = GetParam().fillMode;
    task.matchSource = 0;
    const ConversionRun run = Convert(task, {source}, folder.File("log.txt"));
    ASSERT_EQ(run.result, 0) << run.log;
    const test_media::ReadResult read = test_media::ReadMedia(output);
    ASSERT_TRUE(read) << read.error;
    const test_media::ReadStream* video = read.First(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(video, nullptr);
    EXPECT_NEAR(av_q2d(video->frame_rate), 25.0, 1.0);
    // At most the source's span at that rate (plus the last picture), at least its pictures'
    // share of it (the codec rule takes the rate's whole part, so a few may be dropped).
    const double covered = std::min(static_cast<double>(kFrames), span * av_q2d(video->frame_rate));
    EXPECT_LE(video->decoded_frames, static_cast<int64_t>(span * 25.0) + 2);
    EXPECT_GE(video->decoded_frames, static_cast<int64_t>(covered) - 2);
    EXPECT_NEAR(static_cast<double>(video->decoded_frames), kFrames, kFrames * 0.05);
    EXPECT_NEAR(video->decoded_duration, span, 0.2);
}

INSTANTIATE_TEST_SUITE_P(Rates, TranscodeVariableRate,
                         ::testing::Values(RateCase{"RateLeftOpen", 0}, RateCase{"CodecDefaults", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
