// The GPU encoder bridge against the library stand-in in the program folder: the query is
// honest, the software mode carries pictures end to end into valid H.264, abort stops the
// packet flow, and a missing library fails the conversion.
#include "engine/media/conversion_error.h"
#include "engine/media/ffmpeg_engine.h"
#include "source_facts.h"

#include "testing/media_fixture.h"
#include "testing/scoped_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using testing_env::ScopedEnv;

CONVERTING_TEM GpuTask(int width, int height) {
    CONVERTING_TEM task;
    task.fillMode = 0;
    task.optionScale = 1;
    task.format = L"mp4";
    task.video.strCodec = L"h264";
    task.video.nWidth = width;
    task.video.nHeight = height;
    task.video.nBitRate = 600;
    task.video.strFrameRate = L"25";
    task.gpu = 1;
    task.gpuConfig = L"Config/CUDAH264.cfg";
    return task;
}

// Payload i and pts i belong to the same packet, because the callback appends to both lists on
// each call.
struct Collected {
    std::vector<std::vector<uint8_t>> payloads;
    std::vector<int64_t> pts;
};

// Throws media::ConversionError when the GPU encoder cannot be bound, which two tests rely on. The
// callback keeps a reference to out, so out must still exist whenever pictures are handed over or
// the pass is finished.
void BindForTest(CFFmpeg& engine, CONVERTING_TEM& task, Collected& out) {
    engine.Reset();
    FakeSource source;
    // The fake source gets the size the task asks for, so scaling or fitting plays no part in
    // these tests.
    source.width = task.video.nWidth;
    source.height = task.video.nHeight;
    RecordFakeSource(engine, source);
    engine.ApplyTaskOptions(task);
    // Pictures are counted in 1/25 s and packets leave in 1/12800 s, so one picture is 12800 / 25
    // = 512 ticks long.
    engine.SetGpuPacketTarget({1, 25}, {1, 12800}, [&out](AVPacket* packet) {
        // The bytes are copied because the packet's buffer belongs to the packet, while decoding
        // happens long after the callback has returned.
        out.payloads.emplace_back(packet->data, packet->data + packet->size);
        out.pts.push_back(packet->pts);
    });
}

// Gives a YUV 4:2:0 picture with its index drawn in, which is the number DecodeMarks reads back.
media::FramePtr PatternPicture(int width, int height, int index) {
    media::FramePtr frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    // FFmpeg sizes the buffer from format, width and height, so all three must be set before this
    // call.
    EXPECT_GE(av_frame_get_buffer(frame.get(), 32), 0);
    test_media::DrawFramePattern(*frame, index, 7);
    return frame;
}

// Decodes the packets and reads the frame number drawn into each picture.
std::vector<int> DecodeMarks(const Collected& packets, int width, int height) {
    // Stays empty if no decoder opens; the caller's check on the number of marks then fails.
    std::vector<int> marks;
    media::CodecContextPtr decoder(avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264)));
    if (!decoder || avcodec_open2(decoder.get(), decoder->codec, nullptr) < 0)
        return marks;
    media::PacketPtr packet(av_packet_alloc());
    media::FramePtr frame(av_frame_alloc());
    auto drain = [&] {
        // One packet may give no picture or several, so this reads until the decoder wants more
        // input or has reached its end.
        while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
            EXPECT_EQ(frame->width, width);
            EXPECT_EQ(frame->height, height);
            marks.push_back(test_media::ReadFrameMark(frame->data[0], frame->linesize[0], frame->width, frame->height));
            av_frame_unref(frame.get());
        }
    };
    for (const auto& payload : packets.payloads) {
        // Allocates a buffer with the padding FFmpeg decoders require after the data, which the
        // plain vector does not have.
        av_new_packet(packet.get(), static_cast<int>(payload.size()));
        std::copy(payload.begin(), payload.end(), packet->data);
        if (avcodec_send_packet(decoder.get(), packet.get()) == 0)
            drain();
        av_packet_unref(packet.get());
    }
    // A null packet tells the decoder that the input has ended, so it releases pictures it still
    // holds back. Without it the last marks could be missing.
    avcodec_send_packet(decoder.get(), nullptr);
    drain();
    return marks;
}

TEST(MediaGpuBridge, LibraryLoadsByNameWithAllEntryPoints) {
    auto library = media::GpuLibrary::Load();
    ASSERT_NE(library, nullptr);
    EXPECT_TRUE(library->HasAllEntryPoints());
    EXPECT_EQ(media::GpuLibrary::Load(L"NoSuchBridge.dll"), nullptr);
}

// Passes on machines with and without a GPU encoder: the answer of the query decides which
// behaviour is then required of the binding.
TEST(MediaGpuBridge, QueryIsHonestOnThisMachine) {
    ScopedEnv software("ORV_GPUBRIDGE_SOFTWARE", nullptr);
    CFFmpeg engine;
    CString name;
    const int32_t found = engine.QueryGpuEncoders(name);
    CONVERTING_TEM task = GpuTask(256, 144);
    Collected packets;
    if (found == 0) {
        EXPECT_TRUE(name.IsEmpty());
        // Without an encoder a GPU conversion cannot start: it fails, it never pretends.
        try {
            BindForTest(engine, task, packets);
            ADD_FAILURE() << "bound without an encoder";
        } catch (const media::ConversionError& error) {
            EXPECT_EQ(error.code, 1);
        }
        return;
    }
    EXPECT_FALSE(name.IsEmpty());
    BindForTest(engine, task, packets);
    for (int i = 0; i < 5; ++i)
        engine.HandPictureToGpu(*PatternPicture(256, 144, i));
    // Finishing comes before the check, so packets that appear only at the end of the pass count
    // too.
    engine.FinishGpuPass();
    EXPECT_FALSE(packets.payloads.empty());
}

TEST(MediaGpuBridge, SoftwareModeCarriesPicturesIntoValidH264) {
    ScopedEnv software("ORV_GPUBRIDGE_SOFTWARE", "1");
    CFFmpeg engine;
    CString name;
    ASSERT_EQ(engine.QueryGpuEncoders(name), 1);
    EXPECT_FALSE(name.IsEmpty());

    CONVERTING_TEM task = GpuTask(320, 240);
    Collected packets;
    BindForTest(engine, task, packets);
    ASSERT_TRUE(engine.GpuBound());
    EXPECT_EQ(engine.Options().gpuBound, 1);
    constexpr int kPictures = 30;
    for (int i = 0; i < kPictures; ++i)
        engine.HandPictureToGpu(*PatternPicture(320, 240, i));
    engine.FinishGpuPass();

    // Stops here on a wrong count, since the loop below indexes pts by picture number.
    ASSERT_EQ(packets.pts.size(), static_cast<size_t>(kPictures));
    // Picture 1 must carry 512 and picture 29 must carry 14848.
    for (int i = 0; i < kPictures; ++i)
        EXPECT_EQ(packets.pts[i], i * 512) << "frame numbers rescaled from 1/25 to 1/12800";
    const std::vector<int> marks = DecodeMarks(packets, 320, 240);
    ASSERT_EQ(marks.size(), static_cast<size_t>(kPictures));
    for (int i = 0; i < kPictures; ++i)
        EXPECT_EQ(marks[i], i);
    int64_t done = 0, total = 0;
    engine.GetProgress(done, total);
    EXPECT_EQ(done, 1); // frame 29 at 1/25 s is 1.16 s
}

TEST(MediaGpuBridge, AbortStopsThePacketFlowAtOnce) {
    ScopedEnv software("ORV_GPUBRIDGE_SOFTWARE", "1");
    CFFmpeg engine;
    CONVERTING_TEM task = GpuTask(160, 120);
    Collected packets;
    BindForTest(engine, task, packets);
    for (int i = 0; i < 10; ++i)
        engine.HandPictureToGpu(*PatternPicture(160, 120, i));
    // Taken without finishing the pass, so the final comparison also covers packets still pending
    // at the abort: neither the later pictures nor the finish may deliver one.
    const size_t before = packets.payloads.size();
    EXPECT_EQ(engine.Abort(), 1);
    EXPECT_EQ(engine.AbortFlag(), 1);
    for (int i = 10; i < 20; ++i)
        engine.HandPictureToGpu(*PatternPicture(160, 120, i));
    engine.FinishGpuPass();
    EXPECT_EQ(packets.payloads.size(), before);
}

// With no encoder bound the call still returns 1 but leaves the flag at 0, unlike the abort of a
// bound engine above.
TEST(MediaGpuBridge, AbortWithoutGpuDoesNothing) {
    CFFmpeg engine;
    engine.Reset();
    EXPECT_EQ(engine.Abort(), 1);
    EXPECT_EQ(engine.AbortFlag(), 0);
}

TEST(MediaGpuBridge, MissingLibraryFailsTheConversionAndTheQuery) {
    test_media::TempFolder empty("no-gpu-library");
    ScopedEnv folder("ORV_PROGRAM_DIR", empty.Path().c_str());
    // Software mode is on, so the lack of a hardware encoder cannot be the cause of the failure;
    // the empty program folder is.
    ScopedEnv software("ORV_GPUBRIDGE_SOFTWARE", "1");
    CFFmpeg engine;
    CString name;
    EXPECT_EQ(engine.QueryGpuEncoders(name), 0);
    CONVERTING_TEM task = GpuTask(320, 240);
    Collected packets;
    try {
        BindForTest(engine, task, packets);
        ADD_FAILURE() << "bound without a library";
    } catch (const media::ConversionError& error) {
        EXPECT_EQ(error.code, 1);
    }
}

TEST(MediaGpuBridge, StartRecordCarriesTheTaskValues) {
    CONVERTING_TEM task = GpuTask(720, 480);
    task.video.strFrameRate = L"29.97";
    // Only the address matters: it must come back unchanged in the start record.
    int context = 0;
    const media::GpuStartParams params = media::MakeGpuStartParams(1.5f, 720, 480, task, "cfg", &context);
    EXPECT_EQ(params.cell0, 0);
    EXPECT_EQ(params.cell8, 1);
    EXPECT_EQ(params.aspect, 1.5f);
    EXPECT_EQ(params.width, 720);
    EXPECT_EQ(params.height, 480);
    // The task holds 600 kbit/s and the record wants bit/s. The rate text 29.97 likewise becomes
    // the fraction 2997/100 below.
    EXPECT_EQ(params.bitRate, 600000);
    EXPECT_EQ(params.frameRateNum, 2997);
    EXPECT_EQ(params.frameRateDen, 100);
    EXPECT_STREQ(params.configPath, "cfg");
    EXPECT_EQ(params.context, &context);
    EXPECT_NE(params.callback, nullptr);
}

} // namespace
