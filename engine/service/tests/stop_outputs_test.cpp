// A stop removes exactly what the stopped conversion created: a file that stood at the
// output path before (a user's file, or the source itself) stays byte for byte.
#include "service_host.h"

namespace service_test {
namespace {

class StopOutputs : public ServiceHost {
protected:
    std::vector<std::string> FolderNames() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(StopOutputs, StopKeepsWhatStoodAtTheOutputPathAndRemovesThePartialFile)
{
    TaskShape slow;
    slow.width = 640;
    slow.height = 480;
    slow.quality = 2;
    const std::string source = Fixture("clip.mp4", 20.0, 320, 240, "mpeg4");
    const std::string users = OutputPath("clip-out.mp4");
    { std::ofstream(users, std::ios::binary) << "the user's own file, not a conversion"; }
    const std::string before = ReadText(users);
    const std::string sourceBytes = ReadText(source);
    const std::vector<std::string> namesBefore = FolderNames();

    // 9001 writes to a path that holds the user's file, 9002 to its own source.
    Add(9001, MakeConversion(source, users, slow));
    Add(9002, MakeConversion(source, source, slow));
    StartService(2);
    Request({9001, 9002}, REQ_START);
    ASSERT_TRUE(Eventually([&] {
        return View(9001).state == TS_RUNNING && View(9002).state == TS_RUNNING &&
               std::filesystem::exists(OutputPath("clip-out--1.mp4")) && std::filesystem::exists(OutputPath("clip--1.mp4"));
    }));
    Request({9001, 9002}, REQ_STOP);
    ASSERT_TRUE(Eventually([&] { return View(9001).state == TS_STOPPED && View(9002).state == TS_STOPPED; }));
    // Give the deletion passes of the request thread time to do anything they would.
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(Eventually([&] { return FolderNames() == namesBefore; }, 20s)) << FolderNames().size();
    EXPECT_EQ(ReadText(users), before);
    EXPECT_EQ(ReadText(source), sourceBytes);
}

} // namespace
} // namespace service_test
