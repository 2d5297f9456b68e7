/*
 * Checks TranslateCharsetInfo by round trips: a charset gives its code page, then that code page
 * and the row's signature bits must both lead back to the charset. A charset without a row and a
 * null result must fail.
 */
#include "gui/charset_info.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

DWORD* Value(UINT v)
{
    // For a charset or code page the function takes the number itself in its pointer argument;
    // nothing is read through it.
    return reinterpret_cast<DWORD*>(static_cast<uintptr_t>(v));
}

TEST(PlatformCharsetInfo, TheWindowsTable)
{
    struct Case {
        UINT charset, codePage;
    };
    for (const Case& c : {Case{0, 1252}, Case{238, 1250}, Case{204, 1251}, Case{128, 932}, Case{136, 950},
                          Case{222, 874}, Case{130, 1361}}) {
        CHARSETINFO info{};
        ASSERT_TRUE(TranslateCharsetInfo(Value(c.charset), &info, TCI_SRCCHARSET));
        EXPECT_EQ(info.ciACP, c.codePage);
        CHARSETINFO back{};
        ASSERT_TRUE(TranslateCharsetInfo(Value(c.codePage), &back, TCI_SRCCODEPAGE));
        EXPECT_EQ(back.ciCharset, c.charset);
        // The signature lookup does read memory, so it gets a real array.
        DWORD bits[2] = {info.fs.fsCsb[0], 0};
        CHARSETINFO bySignature{};
        ASSERT_TRUE(TranslateCharsetInfo(bits, &bySignature, TCI_SRCFONTSIG));
        EXPECT_EQ(bySignature.ciCharset, c.charset);
    }
    CHARSETINFO info{};
    EXPECT_FALSE(TranslateCharsetInfo(Value(1), &info, TCI_SRCCHARSET)); // DEFAULT_CHARSET has no row
    EXPECT_FALSE(TranslateCharsetInfo(Value(0), nullptr, TCI_SRCCHARSET));
}

} // namespace
