// The stand-in writes one JSON line per call and refuses records it cannot read.
#include "statposter/usage_event_record.h"

#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Checks the event library through its exported functions, loaded at run time as a client would
// load them. SetUp opens the library and looks up both entry points, the tests call them through
// the stored pointers, and Lines reads back the log file the calls left in the test's data folder.
class StatPoster : public testing_env::TempFolderTest {
protected:
    void SetUp() override
    {
        // ORV_PROGRAM_DIR must be set, since a std::string can't be built from the null pointer
        // getenv gives otherwise.
        const std::string library = std::string(std::getenv("ORV_PROGRAM_DIR")) + "/libstatposter.so";
        m_module = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_module, nullptr) << dlerror();
        m_google = reinterpret_cast<SendGoogleAnalyticsProc>(dlsym(m_module, "fnSendGoogleAnalytics"));
        m_iron = reinterpret_cast<SendIronSourceProc>(dlsym(m_module, "fnSendIronSource"));
        ASSERT_TRUE(m_google && m_iron);
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so the module may still be
        // null here.
        if (m_module)
            dlclose(m_module);
    }
    // Gives an empty list when the file doesn't exist, which is what the refusal test relies on.
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        std::ifstream in(Folder().DataHome() / "ORV Systems/StatPoster/events.jsonl");
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    void* m_module = nullptr;
    SendGoogleAnalyticsProc m_google = nullptr;
    SendIronSourceProc m_iron = nullptr;
};

TEST_F(StatPoster, WritesOneLinePerCallInCallOrder)
{
    // The quote here and the backslash below force escaping inside the pairs; the other 19 entries
    // are null and must not appear in the output.
    const char* names[20] = {"k\"ey"};
    const char* values[20] = {"v\\1"};
    const UsageEventRecord record{1, u"Software\\ORV Systems\\ORVKV\\5.0", "ORVKV5", "5.0.0.799", 1, names, values};
    EXPECT_TRUE(m_google("SCA_FIRSTRUN", "ce_cycle", &record));
    EXPECT_TRUE(m_iron("SCA_FIRSTRUN", &record));
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "{\"entry\":\"fnSendGoogleAnalytics\",\"name\":\"SCA_FIRSTRUN\",\"category\":\"ce_cycle\","
                        "\"version\":1,\"registryPath\":\"Software\\\\ORV Systems\\\\ORVKV\\\\5.0\","
                        "\"productId\":\"ORVKV5\",\"productVersion\":\"5.0.0.799\",\"pairCount\":1,"
                        "\"pairs\":[[\"k\\\"ey\",\"v\\\\1\"]]}");
    // Only the start is compared, as the rest comes from the same record; what differs is the
    // entry name and the null category.
    EXPECT_NE(lines[1].find("{\"entry\":\"fnSendIronSource\",\"name\":\"SCA_FIRSTRUN\",\"category\":null,"),
              std::string::npos);
}

TEST_F(StatPoster, RefusesRecordsItCannotRead)
{
    const char* names[20] = {};
    const char* values[20] = {};
    // The nearest counts outside the allowed range of 0 to 20, one on each side.
    for (int count : {-1, 21}) {
        const UsageEventRecord record{1, nullptr, nullptr, nullptr, count, names, values};
        EXPECT_FALSE(m_google("a", "b", &record)) << count;
        EXPECT_FALSE(m_iron("a", &record)) << count;
    }
    EXPECT_FALSE(m_google("a", "b", nullptr));
    EXPECT_TRUE(Lines().empty());
}

} // namespace
