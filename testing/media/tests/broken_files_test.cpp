// Broken inputs and what the reader makes of them.
#include "testing/media_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace test_media
{
namespace
{

namespace fs = std::filesystem;

// Checks the helpers that make damaged files and how ReadMedia reports input it cannot use. Each
// test works in its own TempFolder; the two clip tests write a whole file, cut a copy at half its
// size and read that copy. SmallClip names the two encoders and leaves the other recipe fields at
// their defaults.
MediaRecipe SmallClip()
{
    MediaRecipe recipe;
    recipe.video.encoder = "libx264";
    recipe.audio.encoder = "aac";
    return recipe;
}

TEST(MediaFixture, TruncatedCopyKeepsTheFirstBytes)
{
    TempFolder folder;
    ASSERT_TRUE(WriteTextFile(folder.File("source.txt"), "0123456789"));
    ASSERT_TRUE(WriteTruncatedCopy(folder.File("source.txt"), folder.File("four.txt"), 4));
    // A limit beyond the end is not an error: asking for 1000 of 10 bytes copies all 10.
    ASSERT_TRUE(WriteTruncatedCopy(folder.File("source.txt"), folder.File("all.txt"), 1000));
    EXPECT_EQ(fs::file_size(folder.File("four.txt")), 4u);
    EXPECT_EQ(fs::file_size(folder.File("all.txt")), 10u);
    EXPECT_EQ(fs::file_size(folder.File("source.txt")), 10u);
}

TEST(MediaFixture, TruncatedCopyOfAMissingFileFails)
{
    TempFolder folder;
    EXPECT_FALSE(WriteTruncatedCopy(folder.File("missing.mp4"), folder.File("copy.mp4"), 10));
    // A failed copy must not leave a target behind that could pass for a real file.
    EXPECT_FALSE(fs::exists(folder.File("copy.mp4")));
}

TEST(MediaFixture, ReaderRefusesFilesThatAreNotMedia)
{
    TempFolder folder;
    ASSERT_TRUE(WriteEmptyFile(folder.File("empty.mp4")));
    ASSERT_TRUE(WriteTextFile(folder.File("text.avi")));
    EXPECT_EQ(fs::file_size(folder.File("empty.mp4")), 0u);
    // One file has no bytes, one holds plain text and one was never written; each has to fail with
    // a message, not just a false result.
    for (const char* name : {"empty.mp4", "text.avi", "missing.mkv"})
    {
        const ReadResult read = ReadMedia(folder.File(name));
        EXPECT_FALSE(read) << name;
        EXPECT_FALSE(read.error.empty()) << name;
    }
}

TEST(MediaFixture, TruncatedMatroskaDecodesFewerFrames)
{
    TempFolder folder;
    const WriteResult written = WriteMedia(folder.File("whole.mkv"), SmallClip());
    ASSERT_TRUE(written) << written.error;
    ASSERT_TRUE(WriteTruncatedCopy(folder.File("whole.mkv"), folder.File("half.mkv"),
                                   written.file_size / 2));
    // Matroska keeps its frames in clusters that can be read in order, so a file cut midway still
    // opens and decodes up to the cut.
    const ReadResult read = ReadMedia(folder.File("half.mkv"));
    ASSERT_TRUE(read) << read.error;
    const ReadStream* video = read.First(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(video, nullptr);
    EXPECT_GT(video->decoded_frames, 0);
    EXPECT_LT(video->decoded_frames, written.video->frames);
}

TEST(MediaFixture, Mp4CutBeforeItsIndexDoesNotOpen)
{
    TempFolder folder;
    const WriteResult written = WriteMedia(folder.File("whole.mp4"), SmallClip());
    ASSERT_TRUE(written) << written.error;
    // The muxer writes the sample index at the end, so the first half has none.
    ASSERT_TRUE(WriteTruncatedCopy(folder.File("whole.mp4"), folder.File("half.mp4"),
                                   written.file_size / 2));
    const ReadResult read = ReadMedia(folder.File("half.mp4"));
    EXPECT_FALSE(read);
    EXPECT_FALSE(read.error.empty());
}

TEST(MediaFixture, TempFoldersAreUniqueAndRemoved)
{
    std::string kept;
    {
        TempFolder first;
        TempFolder second("other");
        EXPECT_NE(first.Path(), second.Path());
        // The process id in the name helps keep test processes running side by side apart.
        EXPECT_NE(first.Path().find(std::to_string(getpid())), std::string::npos);
        EXPECT_TRUE(fs::is_directory(first.Path()));
        // With a file inside, the folder can only go away if the removal is recursive.
        ASSERT_TRUE(WriteTextFile(first.File("inside.txt")));
        kept = first.Path();
    }
    // Both folders were destroyed at the end of the inner scope; only the copied path is left to
    // check.
    EXPECT_FALSE(fs::exists(kept));
}

} // namespace
} // namespace test_media
