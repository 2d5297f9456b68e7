/*
 * Checks the small helpers for dates, text conversion, paths, the system version, manifest escapes
 * and named events. Date tests pin the time zone first, since both the parser and the expected
 * values depend on local time. The expected times come from mktime, with two fixed UTC values as
 * an independent check. The event test uses two holders of one name to show that they share a
 * single event.
 */
#include "orvid/herald_paths.h"
#include "orvid/utilities.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>

using namespace orvID;

namespace {

// Pins TZ to a zone with daylight saving for one test and restores it.
class PinnedZone {
public:
    explicit PinnedZone(const char* zone)
    {
        // The old value is copied before setenv runs, because the pointer from getenv may not
        // survive the change.
        if (const char* old = std::getenv("TZ"))
            m_saved = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~PinnedZone()
    {
        if (m_saved)
            setenv("TZ", m_saved->c_str(), 1);
        else
            unsetenv("TZ");
        // The C library keeps its own copy of the zone, so it must read TZ again after the
        // variable is restored.
        tzset();
    }

private:
    // Empty when TZ was not set at all, which differs from a TZ set to an empty string.
    std::optional<std::string> m_saved;
};

LocalTime Local(int y, int mo, int d, int h, int mi, int s)
{
    std::tm f{};
    f.tm_year = y - 1900;
    f.tm_mon = mo - 1;
    f.tm_mday = d;
    f.tm_hour = h;
    f.tm_min = mi;
    f.tm_sec = s;
    // With -1 mktime decides itself whether daylight saving applies on that date.
    f.tm_isdst = -1;
    return std::mktime(&f);
}

} // namespace

TEST(AccountUtilities, DashedDateTimeTable)
{
    // Must come before the table, whose expected values are computed by Local in the current zone.
    PinnedZone zone("Europe/Berlin");
    struct Case {
        const wchar_t* text;
        std::optional<LocalTime> expected;
    };
    // An empty field, as in "2016--11", is skipped. There must be exactly six values, and each has
    // to be in range: hour 24, minute 60, month 0 or 13 and the year 1899 are refused.
    const Case cases[] = {
        {L"2016-11-3-14-5-0", Local(2016, 11, 3, 14, 5, 0)},
        {L"2016--11-3-14-5-0", Local(2016, 11, 3, 14, 5, 0)},
        {L"2016-07-03-14-05-00", Local(2016, 7, 3, 14, 5, 0)}, // summer time
        {L"2016-11-3-24-0-0", std::nullopt},
        {L"2016-0-3-1-1-1", std::nullopt},
        {L"2016-11-3-14-5", std::nullopt},
        {L"2016-11-3-14-5-0-1", std::nullopt},
        {L"2016-13-3-14-5-0", std::nullopt},
        {L"2016-11-3-14-60-0", std::nullopt},
        {L"1899-11-3-14-5-0", std::nullopt},
        {L"", std::nullopt},
    };
    for (const Case& c : cases) {
        LocalTime out = 12345;
        bool ok = ParseDashedDateTime(c.text, out);
        EXPECT_EQ(ok, c.expected.has_value()) << std::wstring(c.text).size();
        if (c.expected) {
            EXPECT_EQ(out, *c.expected);
        }
    }
    // 14:05 local in winter is 13:05 UTC.
    LocalTime winter = 0;
    ASSERT_TRUE(ParseDashedDateTime(L"2016-11-3-14-5-0", winter));
    EXPECT_EQ(winter, 1478178300);
    LocalTime summer = 0;
    ASSERT_TRUE(ParseDashedDateTime(L"2016-7-3-14-5-0", summer));
    // In summer the zone is two hours ahead, so 14:05 local is 12:05 UTC.
    EXPECT_EQ(summer, 1467547500);
}

TEST(AccountUtilities, DashedDateCarriesOverAndRefusesOldYears)
{
    PinnedZone zone("Europe/Berlin");
    LocalTime out = 0;
    // February 2017 has 28 days, so day 30 runs two days over and becomes 2 March.
    ASSERT_TRUE(ParseDashedDate(L"2017-2-30", out));
    EXPECT_EQ(out, Local(2017, 3, 2, 0, 0, 0));
    EXPECT_FALSE(ParseDashedDate(L"1899-1-1", out));
    EXPECT_FALSE(ParseDashedDate(L"2017-2", out));
    // Formatting adds no leading zeros: minute 5 and second 0 stay single digits.
    EXPECT_EQ(FormatDashedDateTime(Local(2016, 11, 3, 14, 5, 0)), L"2016-11-3-14-5-0");
    LocalTime midnight = 0;
    ASSERT_TRUE(GetLocalMidnightToday(midnight));
    std::time_t t = midnight;
    std::tm f{};
    localtime_r(&t, &f);
    EXPECT_EQ(f.tm_hour, 0);
    EXPECT_EQ(f.tm_min, 0);
    EXPECT_LE(midnight, std::time(nullptr));
}

TEST(AccountUtilities, NarrowToWideLimitAndPerThreadBuffer)
{
    // 1023 characters and the terminator make 1024. One character more gives an empty string, not
    // a shortened one.
    std::string fits(1023, 'a');
    std::string tooLong(1024, 'a');
    EXPECT_EQ(std::wstring(NarrowToWide(fits.c_str())).size(), 1023u);
    EXPECT_EQ(std::wstring(NarrowToWide(tooLong.c_str())), L"");
    // The pointer refers to a buffer of this thread, so a conversion on another thread must not
    // change the text behind it.
    const wchar_t* mine = NarrowToWide("mine");
    std::thread([] { NarrowToWide("theirs"); }).join();
    EXPECT_EQ(std::wstring(mine), L"mine");
}

TEST(AccountUtilities, FoldersSplitAtEitherSeparator)
{
    EXPECT_EQ(FolderOfPath(L"C:\\a\\b.exe"), L"C:\\a");
    EXPECT_EQ(FolderOfPath(L"/opt/x/b"), L"/opt/x");
    // With mixed separators the last one of either kind marks the split.
    EXPECT_EQ(FolderOfPath(L"a/b\\c"), L"a/b");
    EXPECT_EQ(FolderOfPath(L"plain"), L"");
    const char* dir = std::getenv("ORV_PROGRAM_DIR");
    // The program folder is compared only when the environment provides the expected value.
    if (dir) {
        EXPECT_EQ(GetHostProgramFolder(), std::wstring(dir, dir + std::strlen(dir)));
    }
}

TEST(AccountUtilities, OsVersionFromThePlatform)
{
    std::wstring text;
    ASSERT_TRUE(GetOsVersionString(text));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(text.rfind(L"WIN:", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 2), L":0");
    EXPECT_NE(text.find(sizeof(void*) == 8 ? L":64:" : L":32:"), std::wstring::npos);
}

TEST(AccountUtilities, ManifestEscapingRoundTrips)
{
    EXPECT_EQ(CStringToUtf8(L"a<b c"), "a&#060;b&#032;c");
    // Codes are read by value, so 060 and 0032 work with their leading zeros. The code for the
    // letter A, 65, is not among those decoded and stays as written.
    std::wstring text = L"A&#38;B&#060;C&#0032;D&#65;";
    DecodeEscapedCharacters(text);
    EXPECT_EQ(text, L"A&B<C D&#65;");
    // An empty product path stays empty instead of becoming a key path of "\Herald2".
    EXPECT_EQ(GetHeraldKeyPath(L""), L"");
    EXPECT_EQ(GetHeraldKeyPath(L"Software\\P"), L"Software\\P\\Herald2");
}

TEST(AccountUtilities, NamedEventHolder)
{
    // The process id keeps test runs at the same time from sharing one event.
    const std::wstring name = L"orvid.test.event." + std::to_wstring(getpid());
    NamedEvent first;
    EXPECT_EQ(first.Wait(), 2); // no event yet
    EXPECT_EQ(first.Create(name), NamedEvent::kCreated);
    EXPECT_EQ(first.Wait(), 0); // starts signalled
    NamedEvent second;
    EXPECT_EQ(second.Create(name), NamedEvent::kExisted);
    // Clears the signal set at creation, so the wait below can end only through the other holder's
    // Set.
    EXPECT_TRUE(second.Reset());
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        first.Set();
    });
    // The event is set through the first holder after 50 ms and ends the wait on the second, so
    // both names lead to the same event.
    EXPECT_EQ(second.Wait(), 0);
    setter.join();
    second.Close();
    // After Close the holder reports 2 again, as it did before it had an event.
    EXPECT_EQ(second.Wait(), 2);
}
