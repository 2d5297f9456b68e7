// Event reports reach the log; the test file hook shows what was reported.
#include "testing/temp_folder.h"
#include "win/error.h"
#include "win/event_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// Points ORV_EVENT_LOG_FILE at a file in the temporary folder, so a test can read back as text
// what it reported. The variable belongs to the whole process, so TearDown removes it before other
// tests run.
class EventLog : public testing_env::TempFolderTest {
protected:
    void SetUp() override { setenv("ORV_EVENT_LOG_FILE", LogFile().c_str(), 1); }
    void TearDown() override { unsetenv("ORV_EVENT_LOG_FILE"); }
    std::string LogFile() const { return (TempPath() / "events.log").string(); }
    // A file that was never created reads as an empty string, so comparing with "" covers both no
    // file and an empty one.
    std::string Logged() const
    {
        std::ifstream in(LogFile());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

} // namespace

TEST_F(EventLog, ReportsCarryTypeIdAndJoinedStrings)
{
    HANDLE source = RegisterEventSourceW(nullptr, L"OrvTestSource");
    ASSERT_NE(source, nullptr);
    LPCWSTR two[] = {L"first part", L"second\npart"};
    LPCWSTR one[] = {L"disk almost full"};
    LPCWSTR umlaut[] = {L"Überprüfung"};
    // The strings are joined with "; " and the line break inside the second one becomes a space,
    // which keeps each event on one line.
    EXPECT_TRUE(ReportEventW(source, EVENTLOG_ERROR_TYPE, 0, 1001, nullptr, 2, 0, two, nullptr));
    EXPECT_TRUE(ReportEventW(source, EVENTLOG_WARNING_TYPE, 0, 2, nullptr, 1, 0, one, nullptr));
    EXPECT_TRUE(ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 3, 7, nullptr, 1, 0, umlaut, nullptr));
    // With no strings the line still has its colon and the space after it.
    EXPECT_TRUE(ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 8, nullptr, 0, 0, nullptr, nullptr));
    EXPECT_TRUE(DeregisterEventSource(source));
    // The category, 3 for the third event, does not appear in the output. The UTF-8 literals are
    // split because the b and f that follow are hex digits and would extend the escapes.
    EXPECT_EQ(Logged(), "OrvTestSource ERROR 1001: first part; second part\n"
                        "OrvTestSource WARNING 2: disk almost full\n"
                        "OrvTestSource INFORMATION 7: \xC3\x9C" "berpr\xC3\xBC" "fung\n"
                        "OrvTestSource INFORMATION 8: \n");
}

TEST_F(EventLog, BadHandlesAndServersFail)
{
    EXPECT_EQ(RegisterEventSourceW(L"\\\\remote", L"Source"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    EXPECT_EQ(RegisterEventSourceW(nullptr, nullptr), nullptr);
    HANDLE source = RegisterEventSourceW(nullptr, L"OrvTestSource");
    // The handle value is kept after the source is closed, to show that reporting and a second
    // close are both refused and that nothing reaches the log.
    ASSERT_TRUE(DeregisterEventSource(source));
    LPCWSTR one[] = {L"late"};
    EXPECT_FALSE(ReportEventW(source, EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 1, 0, one, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(DeregisterEventSource(source));
    EXPECT_EQ(Logged(), "");
}
