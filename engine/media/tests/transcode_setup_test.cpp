// The transcode set-up over generated files: source slots, outputs with their encoders,
// the encoder rules (preset, baseline, MP2 limits), durations and the failure results.
#include "engine/media/ffmpeg_engine.h"
#include "fixtures.h"

#include "engine/media/conversion_error.h"

#include "win/text.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <filesystem>

namespace {

// The tests take a generated source through the engine's set-up and inspect the state it leaves,
// without converting any pictures themselves. `SetUpFirstPass` runs the steps in their required
// order, after which `EncoderOf` finds the opened encoder to check. Failures are seen in two ways:
// a single step raises a `ConversionError`, whose code `RaisedCode` catches, while `Convert`
// returns its result as a number. `TaskFor` gives the common task record, and each test sets only
// the fields it is about.
CString Wide(const std::string& text) { return CString(win::FromUtf8(text).c_str()); }

CONVERTING_TEM TaskFor(const std::string& input, const std::string& output) {
    CONVERTING_TEM task;
    task.fillMode = 0;
    task.optionScale = 1;
    task.sourceMode = 1;
    task.input = Wide(input);
    task.output = Wide(output);
    return task;
}

int RaisedCode(const std::function<void()>& step) {
    try {
        step();
    } catch (const media::ConversionError& error) {
        return error.code;
    }
    // Returned when the step raised nothing. It must differ from every expected code, and 0 is one
    // of those, so 0 could not stand for "no error". Exceptions of other types pass through and
    // fail the test.
    return -100;
}

// Opens the input, applies the task and sets the output up, as the first pass does.
int SetUpFirstPass(CFFmpeg& engine, CONVERTING_TEM& task) {
    engine.Reset();
    engine.RegisterCodecs();
    engine.OpenInputFile(task.input, 0);
    // The task is applied between the two opens: the source is known by then, and the output is
    // created from the resulting options. An error raised by any step is not caught here; only
    // `InitTranscode` reports through the return value.
    engine.ApplyTaskOptions(task);
    engine.OpenOutputFile(task.output);
    return engine.InitTranscode();
}

const AVCodecContext* EncoderOf(const CFFmpeg& engine, AVMediaType type) {
    // Gives the first output stream of the kind, or null when there is none. The context still
    // belongs to the engine, so the pointer must not outlive it.
    for (const auto& output : engine.State().outputStreams)
        if (output->type == type)
            return output->encoderContext.get();
    return nullptr;
}

TEST(MediaTranscodeSetup, SourceStreamsTakeTheirSlots) {
    test_media::TempFolder folder("setup-slots");
    const auto written = WriteFixture(folder, {"in.mp4", "mp4", "libx264", "aac", 320, 240});
    ASSERT_TRUE(written) << written.error;
    CFFmpeg engine;
    engine.Reset();
    engine.OpenInputFile(Wide(written.path), 0);
    ASSERT_EQ(engine.State().inputFiles.size(), 1u);
    const media::InputStream* video = engine.State().Slot(0, media::kVideoSlot);
    const media::InputStream* audio = engine.State().Slot(0, media::kAudioSlot);
    ASSERT_NE(video, nullptr);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(engine.State().Slot(0, media::kSubtitleSlot), nullptr);
    // The fixture writer reports which index each stream got, so the test does not depend on video
    // coming before audio in the file.
    EXPECT_EQ(video->stream->index, written.video->stream_index);
    EXPECT_EQ(engine.StreamMap()[written.video->stream_index], media::kVideoSlot);
    EXPECT_EQ(engine.StreamMap()[written.audio->stream_index], media::kAudioSlot);
    // The file has only two streams, so index 5 stands for one that does not exist, which the map
    // marks with -1.
    EXPECT_EQ(engine.StreamMap()[5], -1);
    EXPECT_EQ(engine.Options().sourceWidth, 320);
    EXPECT_EQ(engine.Options().sourceHeight, 240);
    EXPECT_FLOAT_EQ(engine.Options().sourceAspect, 320.0f / 240.0f);
    EXPECT_EQ(engine.Options().source.sampleRate, 44100);
}

TEST(MediaTranscodeSetup, UnopenableSourcesRaiseTheirCodes) {
    test_media::TempFolder folder("setup-bad");
    const std::string empty = folder.File("zero_length.mp4");
    const std::string text = folder.File("text_renamed.mp4");
    ASSERT_TRUE(test_media::WriteEmptyFile(empty));
    ASSERT_TRUE(test_media::WriteTextFile(text));
    for (const std::string& path : {folder.File("missing.mp4"), empty, text}) {
        CFFmpeg engine;
        engine.Reset();
        // The expected 0 is the code carried by the raised error. Had the open succeeded, the
        // result would be -100.
        EXPECT_EQ(RaisedCode([&] { engine.OpenInputFile(Wide(path), 0); }), 0) << path;
    }
}

TEST(MediaTranscodeSetup, ConvertResultsForBadSourcesAndModes) {
    test_media::TempFolder folder("setup-convert");
    CFFmpeg engine;
    engine.Reset();
    CONVERTING_TEM task = TaskFor(folder.File("missing.mp4"), folder.File("out.mkv"));
    EXPECT_EQ(engine.Convert(task, 0), -1);
    EXPECT_TRUE(engine.InputList().empty());
    // The same engine and task go round again with only the mode changed. After either failure the
    // input list must be empty.
    task.sourceMode = 4;
    EXPECT_EQ(engine.Convert(task, 0), -1);
    EXPECT_TRUE(engine.InputList().empty());
}

TEST(MediaTranscodeSetup, UnknownEncoderEndsWithResultTwo) {
    test_media::TempFolder folder("setup-unknown");
    const auto written = WriteFixture(folder, {"in.mp4", "mp4", "libx264", "aac"});
    ASSERT_TRUE(written) << written.error;
    CFFmpeg engine;
    engine.Reset();
    CONVERTING_TEM task = TaskFor(written.path, folder.File("out.mkv"));
    task.format = L"mkv";
    task.video.strCodec = L"no-such-encoder";
    // The source is good here, so 2 comes from the encoder name; a source that cannot be opened
    // gives -1.
    EXPECT_EQ(engine.Convert(task, 0), 2);
}

TEST(MediaTranscodeSetup, H264OutputOpensWithPresetAndBaseline) {
    test_media::TempFolder folder("setup-h264");
    const auto written = WriteFixture(folder, {"in.mp4", "mp4", "mpeg4", "aac", 320, 240});
    ASSERT_TRUE(written) << written.error;
    // The task's quality number picks the x264 preset: 0, 1 and 2 go from faster to slower
    // encoding. The preset also goes into the output's name, so each row writes a file of its own.
    const std::pair<int, const char*> rows[] = {{0, "faster"}, {1, "medium"}, {2, "slow"}};
    for (const auto& [quality, preset] : rows) {
        SCOPED_TRACE(preset);
        CFFmpeg engine;
        CONVERTING_TEM task = TaskFor(written.path, folder.File(std::string("out-") + preset + ".mkv"));
        task.format = L"mkv";
        task.video.strCodec = L"h264";
        task.audio.strCodec = L"aac";
        task.quality = quality;
        task.baseline = 1;
        ASSERT_EQ(SetUpFirstPass(engine, task), 0);
        const AVCodecContext* video = EncoderOf(engine, AVMEDIA_TYPE_VIDEO);
        ASSERT_NE(video, nullptr);
        EXPECT_STREQ(video->codec->name, "libx264");
        EXPECT_EQ(video->profile, FF_PROFILE_H264_BASELINE);
        uint8_t* value = nullptr;
        // The option is read from the encoder's private data, where x264's own settings live. The
        // library allocates the string, so it is freed below; the comparison is an EXPECT so that
        // a mismatch still reaches that call.
        ASSERT_GE(av_opt_get(video->priv_data, "preset", 0, &value), 0);
        EXPECT_STREQ(reinterpret_cast<char*>(value), preset);
        av_free(value);
        // The task asks for no size, so the source's width is kept.
        EXPECT_EQ(video->width, 320);
        const AVCodecContext* audio = EncoderOf(engine, AVMEDIA_TYPE_AUDIO);
        ASSERT_NE(audio, nullptr);
        EXPECT_STREQ(audio->codec->name, "aac");
        // Set-up goes as far as writing the output's header and opening the source's decoder,
        // before any packet is converted.
        EXPECT_TRUE(engine.State().outputFiles.front()->headerWritten);
        EXPECT_EQ(engine.State().Slot(0, media::kVideoSlot)->used, true);
        EXPECT_NE(engine.State().Slot(0, media::kVideoSlot)->decoderContext, nullptr);
    }
}

TEST(MediaTranscodeSetup, RequestedSizeRateAndDisabledAudio) {
    test_media::TempFolder folder("setup-size");
    const auto written = WriteFixture(folder, {"in.avi", "avi", "mpeg4", "libmp3lame", 320, 240});
    ASSERT_TRUE(written) << written.error;
    CFFmpeg engine;
    CONVERTING_TEM task = TaskFor(written.path, folder.File("out.avi"));
    task.format = L"avi";
    task.video.strCodec = L"xvid";
    // "N/A" as a codec leaves that kind of stream out, which is why only one output stream is
    // expected below.
    task.audio.strCodec = L"N/A";
    task.video.nWidth = 176;
    task.video.nHeight = 144;
    task.video.strFrameRate = L"15";
    // The requested 176x144 has a ratio of about 1.22 against the source's 1.33. In this mode the
    // encoder must still get exactly the requested size.
    task.aspectMode = 3;
    ASSERT_EQ(SetUpFirstPass(engine, task), 0);
    ASSERT_EQ(engine.State().outputStreams.size(), 1u);
    const AVCodecContext* video = EncoderOf(engine, AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->width, 176);
    EXPECT_EQ(video->height, 144);
    EXPECT_EQ(video->time_base.num, 1);
    EXPECT_EQ(video->time_base.den, 15);
}

TEST(MediaTranscodeSetup, Mp2KeepsHalfRatesAndStereo) {
    test_media::TempFolder folder("setup-mp2");
    struct Row {
        int sampleRate;
        int channels;
        int expectedRate;
        int expectedChannels;
    };
    // MP2 knows 22050 Hz, so that rate stays. It has no 11025 Hz, which becomes 44100, and six
    // channels are mixed down to two while 48000 Hz is kept.
    const Row rows[] = {{22050, 2, 22050, 2}, {11025, 2, 44100, 2}, {48000, 6, 48000, 2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sampleRate);
        const std::string name = "in-" + std::to_string(row.sampleRate) + ".mkv";
        // Uncompressed audio can be written at all of these rates and channel counts, so the
        // source never limits a row. The name has a variable of its own to keep the pointer valid
        // while the fixture is written.
        FixtureKind kind{name.c_str(), "matroska", nullptr, "pcm_s16le", 0, 0, row.sampleRate, row.channels, 1.0};
        const auto written = WriteFixture(folder, kind);
        ASSERT_TRUE(written) << written.error;
        CFFmpeg engine;
        CONVERTING_TEM task = TaskFor(written.path, folder.File("out-" + std::to_string(row.sampleRate) + ".mka"));
        task.format = L"mka";
        task.audio.strCodec = L"mp2";
        task.video.strCodec = L"N/A";
        ASSERT_EQ(SetUpFirstPass(engine, task), 0);
        const AVCodecContext* audio = EncoderOf(engine, AVMEDIA_TYPE_AUDIO);
        ASSERT_NE(audio, nullptr);
        EXPECT_EQ(audio->sample_rate, row.expectedRate);
        EXPECT_EQ(audio->ch_layout.nb_channels, row.expectedChannels);
    }
}

TEST(MediaTranscodeSetup, InputDurationsAreSummedInWholeSeconds) {
    test_media::TempFolder folder("setup-durations");
    const auto first = WriteFixture(folder, {"a.mp4", "mp4", "libx264", "aac"});
    const auto second = WriteFixture(folder, {"b.mkv", "matroska", "libvpx", "libvorbis"});
    ASSERT_TRUE(first) << first.error;
    ASSERT_TRUE(second) << second.error;
    CFFmpeg engine;
    engine.Reset();
    CONVERTING_TEM task = TaskFor(first.path, folder.File("out.mkv"));
    task.sourceMode = 3;
    // The missing file in the middle adds nothing to the total and does not keep the file after it
    // from being counted.
    task.sources = {Wide(first.path), Wide(folder.File("missing.mp4")), Wide(second.path)};
    task.video.strCodec = L"no-such-encoder"; // stop right after the set-up
    // The result is not checked because the run is meant to fail. The total is worked out before
    // the encoder is looked up, so it can still be read afterwards, with nothing done yet.
    engine.Convert(task, 0);
    int64_t done = 0, total = 0;
    engine.GetProgress(done, total);
    EXPECT_EQ(total, 4);
    EXPECT_EQ(done, 0);
}

} // namespace
