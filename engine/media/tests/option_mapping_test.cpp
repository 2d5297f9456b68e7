// The task-to-encoder option mapping, pinned by a table of task records and the options
// they give.
#include "engine/media/conversion_error.h"
#include "engine/media/ffmpeg_engine.h"
#include "source_facts.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace {

// Checks how a task record is turned into encoder options, with no file opened and nothing
// encoded. BlankTask gives a neutral starting point, a test changes the fields it is about, a
// FakeSource stands for the input's facts, and ApplyTaskOptions fills the options that are then
// compared. An engine must be reset and given its source before the task is applied, because some
// options are derived from the source. Most mappings are rows of one table; behaviour that does
// not fit a row, such as values written back into the task or raised errors, has its own test.
CONVERTING_TEM BlankTask() {
    CONVERTING_TEM task;
    task.fillMode = 0;
    task.optionScale = 1;
    task.quality = 1;
    return task;
}

// The options one row cares about. A field left out is not compared at all, while an empty text
// demands that the option is empty. A row therefore shows only what it is about, and it says
// nothing about the other options.
struct Expected {
    std::optional<std::string> outputFormat{};
    std::optional<std::string> videoEncoder{};
    std::optional<std::string> audioEncoder{};
    std::optional<bool> videoDisabled{};
    std::optional<bool> audioDisabled{};
    // Written as width, x and height. When the resize mode fits 1920x1080 into 640x480, the width
    // stays and the height becomes 640 * 1080 / 1920 = 360, so the text is 640x360.
    std::optional<std::string> frameSize{};
    // Compared as text, so the six decimals count: 29.97 would not match 29.970000.
    std::optional<std::string> frameRate{};
    std::optional<std::string> videoBitRate{}; // "b:v"; "" = not set
    // Carries six decimals, unlike the video bit rate, which is a whole number. Sources that
    // exceed the AVI limit of a row move up to a higher rate: at 48000 Hz, 200 kbit/s gives
    // 224000.000000, while 192 kbit/s keeps the 128 kbit/s of the task.
    std::optional<std::string> audioBitRate{}; // "b:a"; "" = not set
    std::optional<int> channels{};
    // In Hz. For FLV the nearest rate is taken: 16000 lies 4975 above 11025 and 6050 below 22050,
    // so 11025 is expected.
    std::optional<int> sampleRate{};
    std::optional<std::string> videoFilter{};
    // Expected only by the rows for the DV family, where the target text or the container decides
    // the format.
    std::optional<std::string> pixelFormat{};
};

// The members are filled by position in the table, so their order here must match the rows.
// Expected is filled by name and must follow the order of its own fields.
struct MappingCase {
    const char* name;
    // Changes a BlankTask in place. Whatever it leaves alone keeps the neutral value.
    std::function<void(CONVERTING_TEM&)> task;
    FakeSource source;
    Expected expected;
};

// A key that was never set and a key set to an empty text both give an empty text, so a row cannot
// tell the two apart. The lookup uses find, which leaves the map of options unchanged.
std::string Option(const media::OptionContext& o, const char* key) {
    const auto it = o.codecOptions.find(key);
    return it == o.codecOptions.end() ? "" : it->second;
}

// Uses checks that carry on after a failure, so one run shows every wrong option of a row. The
// trace adds the row's name to each message, which is needed because all rows share these lines.
void CheckOptions(const media::OptionContext& o, const Expected& e, const char* name) {
    SCOPED_TRACE(name);
    if (e.outputFormat) {
        EXPECT_EQ(o.outputFormatName, *e.outputFormat);
    }
    if (e.videoEncoder) {
        EXPECT_EQ(o.videoEncoderName, *e.videoEncoder);
    }
    if (e.audioEncoder) {
        EXPECT_EQ(o.audioEncoderName, *e.audioEncoder);
    }
    if (e.videoDisabled) {
        EXPECT_EQ(o.videoDisabled, *e.videoDisabled);
    }
    if (e.audioDisabled) {
        EXPECT_EQ(o.audioDisabled, *e.audioDisabled);
    }
    if (e.frameSize) {
        EXPECT_EQ(o.frameSizeText, *e.frameSize);
    }
    if (e.frameRate) {
        EXPECT_EQ(o.frameRateText, *e.frameRate);
    }
    // The two bit rates have no field of their own in the options; they sit in the map of codec
    // options under the encoder's key names.
    if (e.videoBitRate) {
        EXPECT_EQ(Option(o, "b:v"), *e.videoBitRate);
    }
    if (e.audioBitRate) {
        EXPECT_EQ(Option(o, "b:a"), *e.audioBitRate);
    }
    if (e.channels) {
        EXPECT_EQ(o.channels, *e.channels);
    }
    if (e.sampleRate) {
        EXPECT_EQ(o.sampleRate, *e.sampleRate);
    }
    if (e.videoFilter) {
        EXPECT_EQ(o.videoFilter, *e.videoFilter);
    }
    if (e.pixelFormat) {
        EXPECT_EQ(o.pixelFormat, *e.pixelFormat);
    }
}

// Takes the values from the source. Both flags are needed: with fillMode at 0, as in BlankTask,
// the rows expect the task's own numbers instead.
void MatchSource(CONVERTING_TEM& t) {
    t.fillMode = 1;
    t.matchSource = 1;
}

// Fills values from rules for the format and codec. These may still look at the source, as in the
// AVI rows, where the source's rates decide the audio bit rate.
void CodecDefaults(CONVERTING_TEM& t) {
    t.fillMode = 1;
    t.matchSource = 0;
}

// The bit rate is in bit/s, while the task's audio bit rate is in kbit/s. Confusing the two would
// be wrong by a factor of 1000.
FakeSource AudioAt(int sampleRate, int64_t bitRate) {
    FakeSource s;
    s.sampleRate = sampleRate;
    s.audioBitRate = bitRate;
    return s;
}

// Changes the picture size only; codec, rates and time base keep the defaults of FakeSource.
FakeSource VideoOf(int width, int height) {
    FakeSource s;
    s.width = width;
    s.height = height;
    return s;
}

const MappingCase kCases[] = {
    {"wmv profile gives asf with wmv2 and wmav2",
     [](CONVERTING_TEM& t) { t.format = L"wmv"; t.video.strCodec = L"wmv"; t.audio.strCodec = L"wma8"; },
     {}, {.outputFormat = "asf", .videoEncoder = "wmv2", .audioEncoder = "wmav2"}},
    {"MPEG2 maps to mpeg2video",
     [](CONVERTING_TEM& t) { t.format = L"mpg"; t.video.strCodec = L"MPEG2"; },
     {}, {.outputFormat = "", .videoEncoder = "mpeg2video"}},
    {"mpeg2 maps to mpeg2video",
     [](CONVERTING_TEM& t) { t.format = L"mp4"; t.video.strCodec = L"mpeg2"; },
     {}, {.outputFormat = "mp4", .videoEncoder = "mpeg2video"}},
    {"Mpeg2 is passed on unchanged",
     [](CONVERTING_TEM& t) { t.format = L"avi"; t.video.strCodec = L"Mpeg2"; },
     {}, {.videoEncoder = "Mpeg2"}},
    {"mkv sets no output format",
     [](CONVERTING_TEM& t) { t.format = L"mkv"; }, {}, {.outputFormat = ""}},
    {"empty format sets avi",
     [](CONVERTING_TEM&) {}, {}, {.outputFormat = "avi"}},
    {"N/A disables audio and 5 channels become 6",
     [](CONVERTING_TEM& t) { t.audio.strCodec = L"N/A"; t.audio.nChannels = 5; },
     {}, {.audioEncoder = "", .audioDisabled = true, .channels = 6}},
    {"N/A disables video",
     [](CONVERTING_TEM& t) { t.video.strCodec = L"N/A"; }, {}, {.videoEncoder = "", .videoDisabled = true}},
    {"numbers become texts in bit/s",
     [](CONVERTING_TEM& t) {
         t.format = L"mp4"; t.video.strCodec = L"h264"; t.audio.strCodec = L"aac";
         // The units differ between task and options: 1500 kbit/s becomes 1500000 and 96 kbit/s
         // becomes 96000.000000. The frame rate enters as text and comes out as text with six
         // decimals.
         t.video.nBitRate = 1500; t.audio.fBitRate = 96.0f; t.video.strFrameRate = L"29.97";
         t.video.nWidth = 640; t.video.nHeight = 480; t.audio.nSampleRate = 48000; t.audio.nChannels = 2;
     },
     {}, {.videoEncoder = "libx264", .audioEncoder = "aac", .frameSize = "640x480", .frameRate = "29.970000",
          .videoBitRate = "1500000", .audioBitRate = "96000.000000", .channels = 2, .sampleRate = 48000}},
    {"a video bit rate of 0 is not set",
     [](CONVERTING_TEM& t) { t.video.nBitRate = 0; }, {}, {.videoBitRate = ""}},
    {"match source: 127500 bit/s gives 128 kbit/s and 29.97 frames/s",
     MatchSource, AudioAt(44100, 127500), {.frameRate = "29.970000", .audioBitRate = "128000.000000", .sampleRate = 44100}},
    {"match source: 125000 bit/s gives 124 kbit/s",
     MatchSource, AudioAt(44100, 125000), {.audioBitRate = "124000.000000"}},
    {"match source: 126000 bit/s stays 126 kbit/s",
     MatchSource, AudioAt(32000, 126000), {.audioBitRate = "126000.000000", .sampleRate = 32000}},
    {"match source takes the coded size",
     MatchSource, VideoOf(320, 240), {.frameSize = "320x240"}},
    {"3gp from a 640-pixel source gives 704x576, 12.2 kbit/s, 8000 Hz mono",
     [](CONVERTING_TEM& t) { CodecDefaults(t); t.format = L"3gp"; t.audio.strCodec = L"amr_nb"; },
     VideoOf(640, 480),
     {.outputFormat = "3gp", .audioEncoder = "aac", .frameSize = "704x576", .audioBitRate = "12200.000000",
      .channels = 1, .sampleRate = 8000}},
    {"avi from 48000 Hz at 200 kbit/s gives 224 kbit/s",
     [](CONVERTING_TEM& t) { CodecDefaults(t); t.format = L"avi"; t.audio.fBitRate = 128.0f; },
     AudioAt(48000, 200000), {.audioBitRate = "224000.000000"}},
    {"avi from 48000 Hz at 192 kbit/s keeps the task's rate",
     [](CONVERTING_TEM& t) { CodecDefaults(t); t.format = L"avi"; t.audio.fBitRate = 128.0f; },
     AudioAt(48000, 192000), {.audioBitRate = "128000.000000"}},
    {"avi from 22050 Hz uses the MPEG-2 row",
     [](CONVERTING_TEM& t) { CodecDefaults(t); t.format = L"avi"; t.audio.fBitRate = 128.0f; },
     AudioAt(22050, 150000), {.audioBitRate = "160000.000000"}},
    {"avi from 11025 Hz takes 44100 Hz",
     [](CONVERTING_TEM& t) { CodecDefaults(t); t.format = L"avi"; },
     AudioAt(11025, 64000), {.sampleRate = 44100}},
    {"asf defaults",
     [](CONVERTING_TEM& t) { CodecDefaults(t); t.format = L"wmv"; },
     {}, {.outputFormat = "asf", .videoEncoder = "wmv2", .audioEncoder = "wmav2", .frameRate = "15.000000",
          .videoBitRate = "384000", .audioBitRate = "64000.000000", .sampleRate = 44100}},
    {"flv takes the nearest flv rate",
     [](CONVERTING_TEM& t) { CodecDefaults(t); t.format = L"flv"; },
     AudioAt(16000, 64000), {.outputFormat = "flv", .sampleRate = 11025}},
    {"mp4 with aac defaults",
     [](CONVERTING_TEM& t) { CodecDefaults(t); t.format = L"mp4"; t.audio.strCodec = L"aac"; },
     AudioAt(48000, 192000), {.audioBitRate = "128000.000000", .sampleRate = 44100}},
    {"mov with aac defaults",
     [](CONVERTING_TEM& t) { CodecDefaults(t); t.format = L"mov"; },
     AudioAt(48000, 192000), {.audioBitRate = "48000.000000", .sampleRate = 44100}},
    {"libx264 takes the source rates",
     [](CONVERTING_TEM& t) { CodecDefaults(t); t.format = L"mkv"; t.video.strCodec = L"h264"; },
     [] { FakeSource s; s.videoBitRate = 2000000; s.frameRate = {30, 1}; return s; }(),
     {.frameSize = "640x480", .frameRate = "30.000000", .videoBitRate = "2000000"}},
    {"libx264 without a source rate takes 800 kbit/s and 29.97",
     [](CONVERTING_TEM& t) { CodecDefaults(t); t.format = L"mkv"; t.video.strCodec = L"h264"; },
     [] { FakeSource s; s.videoBitRate = 500; s.frameRate = {5, 1}; return s; }(),
     {.frameRate = "29.970000", .videoBitRate = "800000"}},
    {"libvorbis defaults",
     [](CONVERTING_TEM& t) { CodecDefaults(t); t.format = L"webm"; t.audio.strCodec = L"vorbis"; },
     {}, {.audioEncoder = "libvorbis", .audioBitRate = "360000.000000", .channels = 2, .sampleRate = 44100}},
    {"letterbox: 1920x1080 into 640x480 pads 60 at top and bottom",
     [](CONVERTING_TEM& t) { t.video.nWidth = 640; t.video.nHeight = 480; t.aspectMode = 1; },
     VideoOf(1920, 1080), {.frameSize = "640x480", .videoFilter = "scale=640:360, pad=640:480:0:60"}},
    {"resize: 1920x1080 into 640x480 keeps the width",
     [](CONVERTING_TEM& t) { t.video.nWidth = 640; t.video.nHeight = 480; t.aspectMode = 0; },
     VideoOf(1920, 1080), {.frameSize = "640x360", .videoFilter = ""}},
    {"crop: 1920x1080 into 640x480 crops the sides",
     [](CONVERTING_TEM& t) { t.video.nWidth = 640; t.video.nHeight = 480; t.aspectMode = 2; },
     VideoOf(1920, 1080), {.frameSize = "640x480", .videoFilter = "scale=852:480, crop=640:480:106:0"}},
    {"pillarbox: 480x640 into 640x480 pads left and right",
     [](CONVERTING_TEM& t) { t.video.nWidth = 640; t.video.nHeight = 480; t.aspectMode = 1; },
     VideoOf(480, 640), {.frameSize = "640x480", .videoFilter = "scale=360:480, pad=640:480:140:0"}},
    {"resize: 480x640 into 640x480 narrows the width",
     [](CONVERTING_TEM& t) { t.video.nWidth = 640; t.video.nHeight = 480; t.aspectMode = 0; },
     VideoOf(480, 640), {.frameSize = "360x480"}},
    {"3gp is never fitted",
     [](CONVERTING_TEM& t) { t.format = L"3gp"; t.video.nWidth = 176; t.video.nHeight = 144; t.aspectMode = 1; },
     VideoOf(1920, 1080), {.frameSize = "176x144", .videoFilter = ""}},
    {"h263 is never fitted",
     [](CONVERTING_TEM& t) { t.video.strCodec = L"H263"; t.video.nWidth = 176; t.video.nHeight = 144; t.aspectMode = 1; },
     VideoOf(1920, 1080), {.frameSize = "176x144", .videoFilter = ""}},
    {"an aspect within 0.015 is not fitted",
     [](CONVERTING_TEM& t) { t.video.nWidth = 640; t.video.nHeight = 360; t.aspectMode = 1; },
     VideoOf(1920, 1088), {.videoFilter = ""}},
    {"ntsc-dvd gives 720x480 at 29.97",
     [](CONVERTING_TEM& t) { t.optionText = L"ntsc-dvd"; },
     {}, {.outputFormat = "dvd", .videoEncoder = "mpeg2video", .audioEncoder = "ac3", .frameSize = "720x480",
          .frameRate = "29.970000", .videoBitRate = "6000000", .audioBitRate = "448000", .sampleRate = 48000}},
    {"pal-dvd gives 720x576 at 25",
     [](CONVERTING_TEM& t) { t.optionText = L"pal-dvd"; },
     {}, {.outputFormat = "dvd", .frameSize = "720x576", .frameRate = "25.000000"}},
    {"dvd at 25 frames/s is taken as PAL",
     [](CONVERTING_TEM& t) { t.optionText = L"dvd"; t.video.strFrameRate = L"25"; },
     {}, {.frameSize = "720x576", .frameRate = "25.000000"}},
    {"dvd guesses NTSC from a source time base of 1001/30000",
     [](CONVERTING_TEM& t) { t.optionText = L"dvd"; },
     [] { FakeSource s; s.videoTimeBase = {1000, 29970}; return s; }(), {.frameSize = "720x480"}},
    {"pal-dv gives yuv420p",
     [](CONVERTING_TEM& t) { t.optionText = L"pal-dv"; },
     {}, {.outputFormat = "dv", .frameSize = "720x576", .frameRate = "25.000000", .channels = 2,
          .sampleRate = 48000, .pixelFormat = "yuv420p"}},
    {"ntsc-dv gives yuv411p",
     [](CONVERTING_TEM& t) { t.optionText = L"ntsc-dv"; }, {}, {.frameSize = "720x480", .pixelFormat = "yuv411p"}},
    {"film-dv50 gives yuv422p at 23.976",
     [](CONVERTING_TEM& t) { t.optionText = L"film-dv50"; },
     {}, {.frameSize = "720x480", .frameRate = "23.976000", .pixelFormat = "yuv422p"}},
    {"the dv container applies the dv target",
     [](CONVERTING_TEM& t) { t.format = L"dv"; t.video.strFrameRate = L"25"; },
     {}, {.outputFormat = "dv", .frameSize = "720x576", .pixelFormat = "yuv420p"}},
    {"an unknown target text changes nothing",
     [](CONVERTING_TEM& t) { t.optionText = L"pal-vcd"; }, {}, {.outputFormat = "avi", .frameSize = ""}},
};

// Every row gets a new engine and a new task, so no option can leak from one row into the next and
// the order of the rows does not matter.
TEST(MediaOptionMapping, TableOfTasksGivesTheirOptions) {
    for (const MappingCase& c : kCases) {
        CFFmpeg engine;
        engine.Reset();
        RecordFakeSource(engine, c.source);
        CONVERTING_TEM task = BlankTask();
        // The row's change must come before the task is applied, since the mapping reads the task
        // during that call.
        c.task(task);
        try {
            engine.ApplyTaskOptions(task);
        } catch (const media::ConversionError& error) {
            ADD_FAILURE() << c.name << ": error code " << error.code;
            // A raised error fails this row only. Its options may be half filled, so they are not
            // compared, and the remaining rows still run.
            continue;
        }
        CheckOptions(engine.Options(), c.expected, c.name);
    }
}

// Runs the required sequence of reset, source and task, and returns the same engine so that a call
// can be followed directly by Options(). The task is passed by reference because applying it may
// change it, and a ConversionError goes through to the caller.
CFFmpeg& Applied(CFFmpeg& engine, CONVERTING_TEM& task, const FakeSource& source = {}) {
    engine.Reset();
    RecordFakeSource(engine, source);
    engine.ApplyTaskOptions(task);
    return engine;
}

// The same profile name is given to both video and audio, even where it makes sense for one only.
// This shows that both sides translate names the same way, since each row must give one encoder
// name twice.
TEST(MediaOptionMapping, EveryCodecTableRowReachesTheEncoderName) {
    // The comparison is exact, including case: MPEG2 and mpeg2 need a row each, and the table
    // above shows that Mpeg2 is passed on as it stands.
    const std::pair<const wchar_t*, const char*> rows[] = {
        {L"aac", "aac"}, {L"mp3", "libmp3lame"}, {L"h264", "libx264"}, {L"xvid", "libxvid"},
        {L"realvideo10", "rv10"}, {L"realvideo20", "rv20"}, {L"amr_nb", "aac"}, {L"wmv1", "wmv1"},
        {L"wmv2", "wmv2"}, {L"wma", "wmav2"}, {L"mpeg4aac", "aac"}, {L"msmpegv4", "msmpeg4"},
        {L"dvvideo", "dvvideo"}, {L"pcm_s16le", "pcm_s16le"}, {L"pcm_s16be", "pcm_s16be"},
        {L"mpeg1", "mpeg1video"}, {L"MPEG2", "mpeg2video"}, {L"mpeg2", "mpeg2video"}, {L"ac3", "ac3"},
        {L"wma8", "wmav2"}, {L"h263", "h263"}, {L"wmv", "wmv2"}, {L"theora", "libtheora"},
        {L"vorbis", "libvorbis"}, {L"vp8", "libvpx"}, {L"vc-1", "wmv3"},
    };
    for (const auto& [profile, encoder] : rows) {
        CFFmpeg engine;
        CONVERTING_TEM task = BlankTask();
        // Matroska sets no output format, and fillMode is 0 in the blank task, so the format
        // should not replace the encoder names under test.
        task.format = L"mkv";
        task.video.strCodec = profile;
        task.audio.strCodec = profile;
        Applied(engine, task);
        EXPECT_EQ(engine.Options().videoEncoderName, encoder);
        EXPECT_EQ(engine.Options().audioEncoderName, encoder);
    }
}

// The default values must reach the caller's task too, not just the options. The task keeps its
// own unit: the option text for the same format is 384000 bit/s, and the task gets 384 kbit/s.
TEST(MediaOptionMapping, WritesBitRateAndFrameRateBackIntoTheTask) {
    CFFmpeg engine;
    CONVERTING_TEM task = BlankTask();
    task.fillMode = 1;
    task.format = L"wmv";
    Applied(engine, task);
    EXPECT_EQ(task.video.nBitRate, 384);
    EXPECT_EQ(std::wstring(task.video.strFrameRate.View()), L"15.000000");
}

TEST(MediaOptionMapping, QualityChoosesThePreset) {
    // The values 0 and 1 have presets of their own. The rows 2 and -3 show that a larger and a
    // negative value both end at slow.
    const std::pair<int, const char*> rows[] = {{0, "faster"}, {1, "medium"}, {2, "slow"}, {-3, "slow"}};
    for (const auto& [quality, preset] : rows) {
        CFFmpeg engine;
        CONVERTING_TEM task = BlankTask();
        task.quality = quality;
        EXPECT_EQ(Applied(engine, task).Options().presetName, preset);
    }
}

// Clip times enter in seconds and leave in microseconds; the split limits are passed on as they
// are.
TEST(MediaOptionMapping, ClipAndSplitSetTheTimeLimits) {
    struct Row { int64_t start, end; int64_t stop; };
    // The stop time is a length counted from the start, not a position. From 60 to 90 gives 30 s,
    // or 30000000. An equal start and end gives one second, and an end before the start gives no
    // limit.
    const Row rows[] = {{10, 10, 1000000}, {60, 90, 30000000}, {90, 60, media::kUnlimitedTime}};
    for (const Row& row : rows) {
        CFFmpeg engine;
        CONVERTING_TEM task = BlankTask();
        task.clip = 1;
        task.clipStart = row.start;
        task.clipEnd = row.end;
        // Ten minutes in microseconds, expected unchanged as the recording time.
        task.splitTime = 600000000;
        task.splitSize = 50000000;
        // Refers to the options inside this engine, so it may be used only while the engine of
        // this round exists.
        const media::OptionContext& o = Applied(engine, task).Options();
        EXPECT_EQ(o.startTime, row.start * 1000000);
        EXPECT_EQ(o.savedStartTime, row.start * 1000000);
        EXPECT_EQ(o.stopTime, row.stop);
        EXPECT_EQ(o.recordingTime, 600000000);
        EXPECT_EQ(o.sizeLimit, 50000000u);
    }
    // A task without clip or split values must give no limits, which also shows that the unlimited
    // constants are the defaults.
    CFFmpeg engine;
    CONVERTING_TEM task = BlankTask();
    const media::OptionContext& o = Applied(engine, task).Options();
    EXPECT_EQ(o.startTime, 0);
    EXPECT_EQ(o.stopTime, media::kUnlimitedTime);
    EXPECT_EQ(o.recordingTime, media::kUnlimitedTime);
    EXPECT_EQ(o.sizeLimit, media::kUnlimitedSize);
}

TEST(MediaOptionMapping, VolumeAndRatio) {
    CFFmpeg engine;
    CONVERTING_TEM task = BlankTask();
    // The volume is counted in steps of 256 for a scale of 1, so 2 gives 512.
    task.optionScale = 2;
    task.ratio = 1.7777;
    EXPECT_EQ(Applied(engine, task).Options().audioVolume, 512);
    EXPECT_EQ(engine.Options().aspectText, "1.777700");

    CFFmpeg m2ts;
    CONVERTING_TEM small = BlankTask();
    // Small enough to count as no ratio: the aspect text must stay empty, although six decimals
    // could still show 0.000001.
    small.ratio = 0.000001;
    m2ts.Reset();
    // Applied leaves no room between the reset and the mapping, so the calls are written out here.
    // With this extension a scale of 1 gives 1024, four times the usual 256.
    m2ts.SetSourceExtension(L"m2ts");
    m2ts.ApplyTaskOptions(small);
    EXPECT_EQ(m2ts.Options().audioVolume, 1024);
    EXPECT_EQ(m2ts.Options().aspectText, "");
}

// The rule depends on the codec of the source as well as on the size, so both are set. Task and
// source are both 160x128, yet the result must be 320x240.
TEST(MediaOptionMapping, Msmpeg4v2At160x128BecomesQvga) {
    CFFmpeg engine;
    CONVERTING_TEM task = BlankTask();
    task.video.strCodec = L"mpeg4";
    task.video.nWidth = 160;
    task.video.nHeight = 128;
    task.aspectMode = 3; // no fitting: the size rule alone
    FakeSource source = VideoOf(160, 128);
    source.videoCodec = AV_CODEC_ID_MSMPEG4V2;
    EXPECT_EQ(Applied(engine, task, source).Options().frameSizeText, "320x240");
}

TEST(MediaOptionMapping, TargetWithoutNormFailsWithErrorCodeOne) {
    CFFmpeg engine;
    CONVERTING_TEM task = BlankTask();
    task.optionText = L"dvd";
    FakeSource source;
    // A plain dvd target needs a television norm, taken from the frame rate or guessed from the
    // source's time base. The blank task gives no rate and 1/90000 s points to no norm, so the
    // mapping has nothing to choose by. The table row with 1000/29970 shows the guess that works.
    source.videoTimeBase = {1, 90000};
    try {
        Applied(engine, task, source);
        ADD_FAILURE() << "no error raised";
    } catch (const media::ConversionError& error) {
        EXPECT_EQ(error.code, 1);
    }
}

// Asking for the GPU with another encoder is not an error: the task is applied normally and the
// binding is simply left out. The option and the engine's own answer must agree on that.
TEST(MediaOptionMapping, GpuIsNotBoundForOtherEncoders) {
    CFFmpeg engine;
    CONVERTING_TEM task = BlankTask();
    task.gpu = 1;
    task.format = L"wmv";
    task.video.strCodec = L"wmv2";
    Applied(engine, task);
    EXPECT_EQ(engine.Options().gpuBound, 0);
    EXPECT_FALSE(engine.GpuBound());
}

} // namespace
