/*
 * Tests the global atom functions: reference counting, names shared without regard to case,
 * integer atoms, rejected names and short buffers. The tests balance each successful add with a
 * delete, so no reference is left in the table for a later test.
 */
#include "win/atom.h"
#include "win/error.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::wstring NameOf(ATOM atom)
{
    wchar_t text[300] = {};
    // A failed lookup returns length 0, which makes the result an empty string.
    const UINT n = GlobalGetAtomNameW(atom, text, 300);
    return std::wstring(text, n);
}

TEST(GlobalAtom, ReferencesCountedNamesSharedWithoutCase)
{
    const ATOM atom = GlobalAddAtomW(L"1920,88,44,148,1080,4,5,36,148500,0");
    ASSERT_GE(atom, MAXINTATOM);
    EXPECT_EQ(GlobalAddAtomW(L"1920,88,44,148,1080,4,5,36,148500,0"), atom);
    EXPECT_EQ(GlobalDeleteAtom(atom), 0);
    EXPECT_EQ(NameOf(atom), L"1920,88,44,148,1080,4,5,36,148500,0"); // one reference left
    EXPECT_EQ(GlobalDeleteAtom(atom), 0);
    EXPECT_EQ(NameOf(atom), L"");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // Deletion returns 0 on success and the atom itself on failure.
    EXPECT_EQ(GlobalDeleteAtom(atom), atom); // gone

    const ATOM mixed = GlobalAddAtomW(L"TimingText");
    EXPECT_EQ(GlobalAddAtomW(L"timingtext"), mixed);
    // The spelling of the first add is the one kept.
    EXPECT_EQ(NameOf(mixed), L"TimingText");
    EXPECT_EQ(GlobalDeleteAtom(mixed), 0);
    EXPECT_EQ(GlobalDeleteAtom(mixed), 0);
}

TEST(GlobalAtom, IntegerAtomsBadNamesAndShortBuffers)
{
    EXPECT_EQ(GlobalAddAtomW(L"#123"), 123);
    EXPECT_EQ(NameOf(123), L"#123");
    EXPECT_EQ(GlobalDeleteAtom(123), 0);
    EXPECT_EQ(GlobalAddAtomW(L""), 0);
    EXPECT_EQ(GlobalAddAtomW(nullptr), 0);
    // One character over the 255 that an atom name may have.
    EXPECT_EQ(GlobalAddAtomW(std::wstring(256, L'x').c_str()), 0);
    const ATOM big = GlobalAddAtomW(L"#70000"); // not an integer atom: an ordinary name
    EXPECT_GE(big, MAXINTATOM);
    EXPECT_EQ(GlobalDeleteAtom(big), 0);
    const ATOM atom = GlobalAddAtomW(L"abcdef");
    wchar_t small[4];
    // Three characters and the terminator fill the buffer; the returned count leaves the
    // terminator out.
    EXPECT_EQ(GlobalGetAtomNameW(atom, small, 4), 3u);
    EXPECT_EQ(std::wstring(small), L"abc");
    EXPECT_EQ(GlobalGetAtomNameW(atom, small, 0), 0u);
    EXPECT_EQ(GlobalDeleteAtom(atom), 0);
}

} // namespace
