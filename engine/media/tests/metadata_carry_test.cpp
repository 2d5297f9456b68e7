// What a conversion carries from the source into the output where the container can hold
// it: the rotation a phone tags its clips with, each stream's tags and the chapters. Read
// back with the FFmpeg libraries.
#include "tagged_copy.h"
#include "transcode_runner.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/display.h>
}


namespace {

struct CarriedFacts {
    bool opened = false;
    double rotation = 0.0; // clockwise degrees, 0 without a matrix
    std::string videoLanguage;
    std::string audioLanguage;
    std::vector<std::string> chapterTitles;
    std::vector<double> chapterStarts;
};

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
            size_t size = 0;
            if (const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size))
                facts.rotation = -av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
        } else if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            facts.audioLanguage = text;
        }
    }
    for (unsigned c = 0; c < raw->nb_chapters; ++c) {
        const AVDictionaryEntry* title = av_dict_get(raw->chapters[c]->metadata, "title", nullptr, 0);
        facts.chapterTitles.push_back(title ? title->value : "");
        facts.chapterStarts.push_back(raw->chapters[c]->start * av_q2d(raw->chapters[c]->time_base));
    }
    return facts;
}

struct CarryCase {
    const char* name;
    const char* extension;
    const wchar_t* format;
    bool holdsRotation;
};

class TranscodeMetadata : public ::testing::TestWithParam<CarryCase> {};

TEST_P(TranscodeMetadata, RotationTagsAndChaptersReachTheOutput) {
    const CarryCase& c = GetParam();
    test_media::TempFolder folder("carry");
    test_media::MediaRecipe recipe;
    recipe.container = "mp4";
    recipe.duration = 3.0;
    const test_media::WriteResult plain = test_media::WriteMedia(folder.File("plain.mp4"), recipe);
    ASSERT_TRUE(plain) << plain.error;
    const std::string source = folder.File(std::string("phone.") + c.extension);
    CopyTags tags;
    tags.clockwiseDegrees = 90;
    tags.videoLanguage = "eng";
    tags.audioLanguage = "ger";
    tags.chapters = 3;
    ASSERT_TRUE(WriteTaggedCopy(plain.path, source, tags));
    const CarriedFacts in = ReadCarried(source);
    ASSERT_EQ(in.chapterTitles.size(), 3u);
    ASSERT_EQ(in.audioLanguage, "ger");
    if (c.holdsRotation) {
        ASSERT_NE(in.rotation, 0.0);
    }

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
    }
    EXPECT_EQ(out.chapterTitles, in.chapterTitles);
    ASSERT_EQ(out.chapterStarts.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(out.chapterStarts[i], static_cast<double>(i), 0.01);
}

INSTANTIATE_TEST_SUITE_P(Containers, TranscodeMetadata,
                         ::testing::Values(CarryCase{"Mp4", "mp4", L"mp4", true},
                                           CarryCase{"Mov", "mov", L"mov", true},
                                           CarryCase{"Matroska", "mkv", L"mkv", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
