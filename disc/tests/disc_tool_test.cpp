// The test helper disc_tool as a program: what it prints and how it exits.
#include "disc_test_support.h"
#include "dvd_clip.h"
#include "oracle_readers.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Runs the built disc_tool as a child process over a table of command lines and checks its exit
// status, its last output line and its "left out" lines. The rows run in order and share one image
// path and one work folder.
class DiscTool : public testing_env::TempFolderTest {};

// Trailing newlines are skipped first, then the text after the newline before them is cut out. For
// "a\ncompleted\n", end is 10 and start is 1, so 9 characters from index 2 are returned. Empty
// text gives an empty result, since npos + 1 wraps to 0.
std::string LastLine(const std::string& text)
{
    const size_t end = text.find_last_not_of('\n');
    const size_t start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

TEST_F(DiscTool, PrintsWhatWasLeftOutAndTheFinalState)
{
    disc_test::WriteFile(TempPath() / "src" / "a.txt", "a");
    test_media::TempFolder media;
    const DvdClip clip = MakeDvdClip(media, true, 1.0);
    ASSERT_TRUE(clip.error.empty()) << clip.error;
    const std::string image = (TempPath() / "out.iso").string();
    // The ".." stays in the path on purpose: the tool must print a source as it was given, not in
    // a normalised form.
    const std::string missing = (TempPath() / "src" / ".." / "nowhere.txt").string();
    const std::string work = (TempPath() / "work").string();
    // An empty state skips the check of the last line, as for the usage error; an empty leftOut
    // demands that no source is reported.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string state;
        std::string leftOut;
    } cases[] = {
        {{"iso", "4", image, (TempPath() / "src").string()}, 0, "completed", ""},
        {{"iso", "3", image, (TempPath() / "src").string(), missing}, 1, "failed", missing},
        {{"burn", work, clip.path, image}, 0, "completed", ""},
        {{"burn", work, clip.path, image, "--fail", "close-session"}, 1, "failed", ""},
        {{"burn", work}, 2, "", ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{ORV_DISC_TOOL};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.args.front() + " " + std::to_string(c.args.size()));
        int status = -1;
        const std::string out = oracle::RunAndCapture(argv, status);
        EXPECT_EQ(status, c.status) << out;
        if (!c.state.empty()) {
            EXPECT_EQ(LastLine(out), c.state) << out;
        }
        if (!c.leftOut.empty()) {
            EXPECT_NE(out.find("left out: " + c.leftOut + "\n"), std::string::npos) << out;
        } else {
            EXPECT_EQ(out.find("left out: "), std::string::npos) << out;
        }
        if (c.state == "completed") {
            EXPECT_GT(fs::file_size(image), 0u);
        }
    }
    // The last burn that gets as far as creating this folder is the failing one, so it must be
    // gone after a failure too.
    EXPECT_FALSE(fs::exists(TempPath() / "work" / "KvTemp"));
}

} // namespace
