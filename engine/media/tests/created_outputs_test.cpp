// The record of the files a conversion created: removing them takes exactly those, and a
// removal that comes first (a stop before the start) keeps any file from being created.
#include "engine/media/created_outputs.h"

#include "testing/media_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace {

bool Exists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

TEST(MediaCreatedOutputs, RemoveAllTakesExactlyTheCreatedFilesAndRefusesMore) {
    test_media::TempFolder folder("created");
    const std::string before = folder.File("users.mp4");
    std::ofstream(before) << "kept";
    media::CreatedOutputs created;
    const std::string made = folder.File("users--1.mp4");
    ASSERT_TRUE(created.Create(made, [&] { return static_cast<bool>(std::ofstream(made) << "partial"); }));
    EXPECT_EQ(created.Paths(), std::vector<std::string>{made});
    created.RemoveAll();
    EXPECT_FALSE(Exists(made));
    EXPECT_TRUE(Exists(before));
    created.Clear(); // the next conversion's reset
    bool called = false;
    EXPECT_FALSE(created.Create(folder.File("late.mp4"), [&] { return called = true; }));
    EXPECT_FALSE(called);
}

} // namespace
