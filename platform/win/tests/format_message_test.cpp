/*
 * Looks up system message texts for error codes and checks the multimedia timer calls. Codes with
 * a text must return it exactly, line end included, and the others must fail with their own error
 * code. The timer test expects 1 ms as the smallest period and a matching pair of begin and end
 * calls.
 */
#include "win/format_message.h"
#include "win/error.h"
#include "win/hresult.h"
#include "win/time.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FormatMessage, Win32CodesAndTheirResultFormHaveTextsOthersFail)
{
    const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS;
    // E_INVALIDARG carries the Win32 code ERROR_INVALID_PARAMETER inside an HRESULT, so it gets
    // that code's text. E_FAIL carries no Win32 code and has none.
    struct Case {
        DWORD code;
        const wchar_t* text; // null: no text
    } cases[] = {
        {ERROR_FILE_NOT_FOUND, L"The system cannot find the file specified.\r\n"},
        {static_cast<DWORD>(E_INVALIDARG), L"The parameter is incorrect.\r\n"},
        {static_cast<DWORD>(E_FAIL), nullptr},
        {0x88760868u, nullptr},
    };
    for (const Case& c : cases) {
        wchar_t* text = nullptr;
        // With FORMAT_MESSAGE_ALLOCATE_BUFFER the argument is the address of a pointer, hence the
        // cast. The call stores a new buffer there, which the caller frees with LocalFree.
        const DWORD n = FormatMessageW(flags, nullptr, c.code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
        if (c.text) {
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(std::wstring(text), c.text);
            EXPECT_EQ(n, std::wstring(c.text).size());
            LocalFree(text);
        } else {
            EXPECT_EQ(n, 0u);
            // The pointer began as null and must still be null, so a failed call leaves nothing to
            // free.
            EXPECT_EQ(text, nullptr);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
        }
    }
    wchar_t small[4];
    // Four characters cannot hold the text; the result is 0 and not a shortened message.
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, small, 4, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(TimerPeriod, OneMillisecondIsTheFinestAndChangesNothing)
{
    TIMECAPS caps{};
    ASSERT_EQ(timeGetDevCaps(&caps, sizeof(caps)), static_cast<MMRESULT>(TIMERR_NOERROR));
    EXPECT_EQ(caps.wPeriodMin, 1u);
    EXPECT_EQ(timeGetDevCaps(nullptr, sizeof(caps)), static_cast<MMRESULT>(TIMERR_NOCANDO));
    EXPECT_EQ(timeBeginPeriod(caps.wPeriodMin), static_cast<MMRESULT>(TIMERR_NOERROR));
    EXPECT_EQ(timeEndPeriod(caps.wPeriodMin), static_cast<MMRESULT>(TIMERR_NOERROR));
    // A period of 0 lies below the minimum of 1 and is refused.
    EXPECT_EQ(timeBeginPeriod(0), static_cast<MMRESULT>(TIMERR_NOCANDO));
}

} // namespace
