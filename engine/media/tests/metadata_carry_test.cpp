// What a conversion carries from the source into the output where the container can hold
// it: the rotation a phone tags its clips with (turned into the picture where the container
// cannot hold it), each stream's tags and the chapters. Read back with the FFmpeg libraries.
#include "picture_oracle.h"
#include "tagged_copy.h"
#include "transcode_runner.h"

#include <gtest/gtest.h>

#include <cmath>

extern "C" {
#include <libavutil/display.h>
}


namespace {

// Converts a clip tagged with a rotation, languages and chapters, and compares what the output
// file carries with what the source carried. ReadCarried collects these facts from either file
// into a CarriedFacts, so both sides are read by the same code. Where the container keeps the
// rotation as a tag, the tag is compared. Where it does not, the picture must have been turned,
// and TurnLuma computes the expected result from the source picture. One parameterised test covers
// all containers and angles.
struct CarriedFacts {
    bool opened = false;
    double rotation = 0.0; // clockwise degrees, 0 without a matrix
    bool rotateTag = false;
    int width = 0, height = 0;
    std::string videoLanguage;
    std::string audioLanguage;
    std::vector<std::string> chapterTitles;
    std::vector<double> chapterStarts;
};

// A file that cannot be opened gives the default facts with opened still false. If a file had
// several streams of one kind, the last one would win.
CarriedFacts ReadCarried(const std::string& path) {
    CarriedFacts facts;
    media::InputFormatPtr file = OpenForReading(path);
    if (!file)
        return facts;
    AVFormatContext* raw = file.get();
    facts.opened = true;
    for (unsigned i = 0; i < raw->nb_streams; ++i) {
        const AVStream* stream = raw->streams[i];
        const AVDictionaryEntry* language = av_dict_get(stream->metadata, "language", nullptr, 0);
        const std::string text = language ? language->value : "";
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            facts.videoLanguage = text;
            facts.width = stream->codecpar->width;
            facts.height = stream->codecpar->height;
            facts.rotateTag = av_dict_get(stream->metadata, "rotate", nullptr, 0) != nullptr;
            size_t size = 0;
            // FFmpeg reports the angle counterclockwise, from -180 to 180, and the facts hold it
            // clockwise from 0 up to 360. A quarter turn clockwise is reported as -90, and 360 +
            // 90 = 450 leaves 90.
            if (const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size))
                facts.rotation =
                    std::fmod(360.0 - av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix)), 360.0);
        } else if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            facts.audioLanguage = text;
        }
    }
    for (unsigned c = 0; c < raw->nb_chapters; ++c) {
        // A chapter without a title adds an empty text, which keeps titles and starts the same
        // length.
        const AVDictionaryEntry* title = av_dict_get(raw->chapters[c]->metadata, "title", nullptr, 0);
        facts.chapterTitles.push_back(title ? title->value : "");
        // Chapter starts count in units of the chapter's own time base; the product is seconds.
        facts.chapterStarts.push_back(raw->chapters[c]->start * av_q2d(raw->chapters[c]->time_base));
    }
    return facts;
}

// The luma plane of a picture turned clockwise by 0, 90, 180 or 270 degrees.
Picture420 TurnLuma(const Picture420& in, int degrees) {
    const bool sideways = degrees == 90 || degrees == 270;
    Picture420 out;
    out.width = sideways ? in.height : in.width;
    out.height = sideways ? in.width : in.height;
    // Turning only moves samples, so the size in bytes stays the same. The two chroma planes stay
    // empty, so only plane 0 of the result can be compared.
    out.planes[0].resize(in.planes[0].size());
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            // For each output position this finds the source position it comes from, so every
            // output sample is written exactly once.
            int row = y, column = x;
            // With a 160x120 source the output is 120x160. Its top left sample comes from row 119,
            // column 0, the bottom left of the source, and its top right sample comes from the
            // source's top left.
            if (degrees == 90) {
                row = in.height - 1 - x;
                column = y;
            } else if (degrees == 180) {
                row = in.height - 1 - y;
                column = in.width - 1 - x;
            } else if (degrees == 270) {
                // The opposite turn: the output's top left comes from row 0 and the last column of
                // the source.
                row = x;
                column = in.width - 1 - y;
            }
            out.planes[0][static_cast<size_t>(y) * out.width + x] =
                in.planes[0][static_cast<size_t>(row) * in.width + column];
        }
    return out;
}

// One row per container and angle. The name becomes part of the test name, where GoogleTest
// accepts only letters and digits.
struct CarryCase {
    const char* name;
    const char* extension;
    const wchar_t* format;
    int clockwiseDegrees;
    bool holdsRotation; // else the picture itself is turned
};

class TranscodeMetadata : public ::testing::TestWithParam<CarryCase> {};

// The source is always an MP4 (whose muxer holds the matrix); the task asks for 160x120.
TEST_P(TranscodeMetadata, RotationTagsAndChaptersReachTheOutput) {
    const CarryCase& c = GetParam();
    test_media::TempFolder folder("carry");
    test_media::MediaRecipe recipe;
    recipe.container = "mp4";
    recipe.duration = 3.0;
    const test_media::WriteResult plain = test_media::WriteMedia(folder.File("plain.mp4"), recipe);
    ASSERT_TRUE(plain) << plain.error;
    const std::string source = folder.File("phone.mp4");
    CopyTags tags;
    tags.clockwiseDegrees = c.clockwiseDegrees;
    tags.videoLanguage = "eng";
    tags.audioLanguage = "ger";
    tags.chapters = 3;
    ASSERT_TRUE(WriteTaggedCopy(plain.path, source, tags));
    // The tags are checked in the source first, so a missing tag in the output can be blamed on
    // the conversion and not on the preparation.
    const CarriedFacts in = ReadCarried(source);
    ASSERT_EQ(in.chapterTitles.size(), 3u);
    ASSERT_EQ(in.audioLanguage, "ger");
    ASSERT_NEAR(in.rotation, c.clockwiseDegrees, 0.5);

    TaskShape shape;
    shape.format = c.format;
    const std::string output = folder.File(std::string("out.") + c.extension);
    const ConversionRun run = Convert(MakeTask(shape, source, output), {source}, folder.File("log.txt"));
    ASSERT_EQ(run.result, 0) << run.log;
    const CarriedFacts out = ReadCarried(output);
    ASSERT_TRUE(out.opened);
    EXPECT_EQ(out.videoLanguage, "eng");
    EXPECT_EQ(out.audioLanguage, "ger");
    if (c.holdsRotation) {
        EXPECT_NEAR(out.rotation, in.rotation, 0.5);
        EXPECT_EQ(out.width, 160);
        EXPECT_EQ(out.height, 120);
    } else {
        // Turned and not tagged as well, which would turn it twice.
        EXPECT_EQ(out.rotation, 0.0);
        EXPECT_FALSE(out.rotateTag);
        // Enough for the angles in the table: the rows that reach this branch use 90, 180 and 270
        // only. An angle of 0 would wrongly count as sideways.
        const bool sideways = c.clockwiseDegrees != 180;
        EXPECT_EQ(out.width, sideways ? 120 : 160);
        EXPECT_EQ(out.height, sideways ? 160 : 120);
        // The source picture is brought to the task's 160x120 before it is turned, so it matches
        // the output in size, 120x160 after a quarter turn.
        const Picture420 stored = FirstPicture(source, 160, 120);
        const Picture420 turned = FirstPicture(output);
        ASSERT_EQ(turned.width, out.width);
        // Against the other turn of the same shape (or, for a half turn, none).
        const double right = PlaneDistance(turned, TurnLuma(stored, c.clockwiseDegrees), 0);
        // For 90 degrees the wrong turn is 270, and the reverse.
        const double wrong = PlaneDistance(turned, TurnLuma(stored, sideways ? 360 - c.clockwiseDegrees : 0), 0);
        EXPECT_GE(right, 0.0);
        EXPECT_LT(right, 12.0);
        // An absolute limit alone could pass on a flat picture that looks alike in every
        // direction. With a right distance of 5, the wrong one must exceed 10.
        EXPECT_GT(wrong, 2.0 * right);
    }
    EXPECT_EQ(out.chapterTitles, in.chapterTitles);
    ASSERT_EQ(out.chapterStarts.size(), 3u);
    // Three chapters over 3 s start at 0, 1 and 2 s.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(out.chapterStarts[i], static_cast<double>(i), 0.01);
}

INSTANTIATE_TEST_SUITE_P(Containers, TranscodeMetadata,
                         ::testing::Values(CarryCase{"Mp4", "mp4", L"mp4", 90, true},
                                           CarryCase{"Mov", "mov", L"mov", 90, true},
                                           CarryCase{"Matroska", "mkv", L"mkv", 90, false},
                                           CarryCase{"MatroskaCounterClockwise", "mkv", L"mkv", 270, false},
                                           CarryCase{"MatroskaUpsideDown", "mkv", L"mkv", 180, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
