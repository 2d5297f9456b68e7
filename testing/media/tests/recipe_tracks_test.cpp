// Several tracks, languages, timed text, chapters, tags and muxer options reach the file,
// and the packet lister reports every packet of each stream.
#include "testing/media_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace test_media
{
namespace
{

// The first pair with the wanted key wins. An absent tag and a tag with an empty value both come
// back as an empty string, so a caller that expects a value has to compare against it or test for
// non-empty.
std::string Tag(const PacketList& list, const std::string& name)
{
    for (const auto& [key, value] : list.metadata)
        if (key == name)
            return value;
    return {};
}

TEST(MediaFixtureTracks, SeveralTracksTextChaptersAndTagsReachAnMp4)
{
    TempFolder folder;
    MediaRecipe recipe;
    recipe.duration = 1.0;
    recipe.video.language = "eng";
    recipe.audio.language = "fra";
    AudioRecipe second;
    second.encoder = "ac3";
    second.sample_rate = 48000;
    second.language = "deu";
    recipe.extra_audio.push_back(second);
    VideoRecipe video2;
    video2.encoder = "mpeg4";
    video2.width = 96;
    video2.height = 64;
    recipe.extra_video.push_back(video2);
    recipe.subtitles.present = true;
    recipe.subtitles.language = "spa";
    // The cues leave 0.0 to 0.1 s and 0.4 to 0.5 s uncovered. The writer therefore reports two
    // packets while the track in the file may hold more samples, which is why the count below
    // filters by size. The line break in the second cue is part of its text.
    recipe.subtitles.cues = {{0.1, 0.4, "first"}, {0.5, 0.9, "second\nline"}};
    recipe.chapters = {{0.0, 0.5, "Opening"}, {0.5, 1.0, "Ending"}};
    recipe.metadata = {{"title", "Fixture"}, {"artist", "Tester"}, {"album", "Set"}, {"track", "3"},
                       {"comment", "made in a test"}};
    recipe.muxer_options = {{"movflags", "+faststart"}};
    const std::string path = folder.File("tracks.mp4");
    WriteResult written = WriteMedia(path, recipe);
    ASSERT_TRUE(written) << written.error;
    // These sizes and the subtitles result are asserted, not expected, because later lines depend
    // on the tracks being there and dereference the subtitles.
    ASSERT_EQ(written.extra_audio.size(), 1u);
    ASSERT_EQ(written.extra_video.size(), 1u);
    ASSERT_TRUE(written.subtitles);
    EXPECT_EQ(written.subtitles->packets, 2);

    PacketList list = ListPackets(path);
    ASSERT_TRUE(list) << list.error;
    // Streams in the recipe's order: videos, audios, then the text track (the muxer may
    // add a chapter track after them).
    ASSERT_GE(list.streams.size(), 5u);
    // Indexes follow from the recipe: 0 is the main video, 1 the extra mpeg4 video, 2 the main
    // audio, 3 the extra ac3 audio and 4 the text. Adding another extra track to the recipe shifts
    // the ones after it.
    EXPECT_EQ(list.streams[0].codec_id, AV_CODEC_ID_H264);
    EXPECT_EQ(list.streams[0].language, "eng");
    EXPECT_EQ(list.streams[1].codec_id, AV_CODEC_ID_MPEG4);
    EXPECT_EQ(list.streams[1].width, 96);
    EXPECT_EQ(list.streams[2].language, "fra");
    EXPECT_EQ(list.streams[3].codec_id, AV_CODEC_ID_AC3);
    EXPECT_EQ(list.streams[3].language, "deu");
    EXPECT_EQ(list.streams[4].codec_id, AV_CODEC_ID_MOV_TEXT);
    EXPECT_EQ(list.streams[4].language, "spa");
    // The muxer fills the gaps between cues with empty samples (a zero text length).
    const auto text = list.OfStream(4);
    // A mov_text sample starts with a two-byte text length, so an empty one is 2 bytes long.
    // "first" needs at least 2 + 5 = 7 bytes, so a size above 2 picks out the samples that carry a
    // cue.
    EXPECT_EQ(std::count_if(text.begin(), text.end(), [](const ListedPacket& p) { return p.size > 2; }), 2);
    EXPECT_EQ(list.OfStream(0).size(), size_t(written.video->packets));
    EXPECT_EQ(list.OfStream(2).size(), size_t(written.audio->packets));
    ASSERT_EQ(list.chapters.size(), 2u);
    EXPECT_EQ(list.chapters[1].second, "Ending");
    // A chapter entry is a pair of start time in seconds and title; the start gets a small
    // tolerance because it passes through the file's own time units.
    EXPECT_NEAR(list.chapters[1].first, 0.5, 0.01);
    EXPECT_EQ(Tag(list, "title"), "Fixture");
    EXPECT_EQ(Tag(list, "artist"), "Tester");
    EXPECT_EQ(Tag(list, "album"), "Set");
    EXPECT_EQ(Tag(list, "comment"), "made in a test");
    // Only the presence of the track number is checked, so its exact spelling after the round trip
    // is left open.
    EXPECT_FALSE(Tag(list, "track").empty());

    // faststart puts the movie header before the media data: every packet lies after it.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    unsigned char head[256] = {};
    size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    ASSERT_EQ(got, sizeof head);
    // An MP4 box begins with a four-byte big-endian size and a four-byte type. With first bytes 0,
    // 0, 0, 32 the first box is 32 bytes long, so the next one starts at offset 32 and its type
    // sits at 36 to 39.
    const size_t ftyp = (size_t(head[0]) << 24) | (head[1] << 16) | (head[2] << 8) | head[3];
    // Keeps the four type bytes, at ftyp + 4 to ftyp + 7, inside the buffer; a larger first box
    // must stop the test before the read below.
    ASSERT_LT(ftyp + 8, sizeof head);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(head) + ftyp + 4, 4), "moov");
}

TEST(MediaFixtureTracks, PacketListerGivesPositionsSizesAndKeyFlags)
{
    TempFolder folder;
    MediaRecipe recipe;
    recipe.duration = 1.0;
    // With the video as the only stream, the whole packet list can be compared with the video's
    // packet count and walked as one run of positions.
    recipe.audio.present = false;
    const std::string path = folder.File("video.mov");
    WriteResult written = WriteMedia(path, recipe);
    ASSERT_TRUE(written) << written.error;
    PacketList list = ListPackets(path);
    ASSERT_TRUE(list) << list.error;
    ASSERT_EQ(list.packets.size(), size_t(written.video->packets));
    EXPECT_TRUE(list.packets.front().key);
    // Holds the offset just past the previous packet. A packet at 48 of 100 bytes sets it to 148,
    // and the next may start at 148 or later but not overlap. After the loop it is the end of the
    // last packet, which must lie within the file.
    int64_t end = 0;
    for (const ListedPacket& packet : list.packets)
    {
        EXPECT_GE(packet.position, end); // samples follow each other in the media data
        EXPECT_GT(packet.size, 0);
        EXPECT_GT(packet.duration, 0);
        end = packet.position + packet.size;
    }
    EXPECT_LE(end, written.file_size);
}

TEST(MediaFixtureTracks, UnknownMuxerOptionIsAnError)
{
    TempFolder folder;
    MediaRecipe recipe;
    recipe.muxer_options = {{"no_such_option", "1"}};
    WriteResult written = WriteMedia(folder.File("x.mp4"), recipe);
    EXPECT_FALSE(written);
    // The message has to name the rejected option, so a failure for some other reason does not
    // pass.
    EXPECT_NE(written.error.find("no_such_option"), std::string::npos) << written.error;
}

} // namespace
} // namespace test_media
