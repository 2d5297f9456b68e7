// The private-profile calls as Windows answers them where the blanks around names, line
// ends, lines without "=", a trailing NUL and the last-error codes decide the result.
#include "ini_test_support.h"
#include "win/error.h"
#include "win/ini_profile.h"
#include "win/text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// Adds two shorthands to the ini fixture: Get takes a bare file name and a default of "dflt",
// which marks a key that was not found, and List makes NUL-separated results readable.
class IniNameRules : public IniFileTest {
protected:
    std::wstring Get(const std::string& file, const wchar_t* section, const wchar_t* key, const wchar_t* fallback = L"dflt")
    {
        return IniFileTest::Get(File(file), section, key, fallback);
    }
    std::wstring List(DWORD length, const WCHAR* buffer) const
    {
        // One character more than the returned length is copied, to show the final terminator. A
        // single name k gives length 2, k and its NUL, and so prints as "k||".
        std::wstring text(buffer, length + 1);
        for (wchar_t& c : text)
            if (c == L'\0')
                c = L'|';
        return text;
    }
};

TEST_F(IniNameRules, SpacesAroundGivenNamesAreStrippedTabsAreKept)
{
    WriteBytes("keys.ini", "[sec]\r\nKEY=val\r\nPAD =padded\r\nTAB=tabbed\r\n");
    struct Case {
        const wchar_t* section;
        const wchar_t* key;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {L"sec", L"KEY ", L"val"},        // the given name loses its trailing space
        {L"sec", L"  KEY", L"val"},       // and its leading ones
        {L" sec ", L"KEY", L"val"},       // section names too
        {L"sec", L"PAD", L"padded"},      // the file's "PAD " is found by "PAD"
        {L"sec", L"TAB\t", L"dflt"},      // a tab is part of the given name
        {L"\tsec", L"KEY", L"dflt"},
    };
    // The default "dflt" does not occur in the file, so getting it back means that section or key
    // was not matched.
    for (const Case& c : cases)
        EXPECT_EQ(Get("keys.ini", c.section, c.key), c.expected) << "[" << c.section << "] '" << c.key << "'";
}

TEST_F(IniNameRules, PaddedNamesAreWrittenTrimmedAndReadBack)
{
    const std::wstring file = File("written.ini");
    ASSERT_TRUE(WritePrivateProfileStringW(L"   sec   ", L"  key  ", L" value ", file.c_str()));
    // Names are trimmed before they are written, but the value goes into the file with its spaces.
    // Those are taken off when it is read, as the next check shows.
    EXPECT_EQ(ReadBytes("written.ini"), "[sec]\r\nkey= value \r\n");
    EXPECT_EQ(Get("written.ini", L"   sec   ", L"  key  "), L"value");
    // Other padding around the same names must find the existing entry and replace it, not add a
    // second one.
    ASSERT_TRUE(WritePrivateProfileStringW(L"sec ", L" key", L"second", file.c_str()));
    EXPECT_EQ(ReadBytes("written.ini"), "[sec]\r\nkey=second\r\n");
    // A null value deletes the key, so the read below falls back to the default.
    ASSERT_TRUE(WritePrivateProfileStringW(L" sec", L"key ", nullptr, file.c_str()));
    EXPECT_EQ(Get("written.ini", L"sec", L"key"), L"dflt");
}

TEST_F(IniNameRules, LineEndsNulsAndLinesWithoutEquals)
{
    WriteBytes("cr.ini", "[a]\rk1=v1\rk2=v2\r");
    EXPECT_EQ(Get("cr.ini", L"a", L"k2"), L"v2"); // a lone CR ends a line
    // Three kinds of line end in one file, and a last line with none at all, which still counts.
    WriteBytes("mixed.ini", "[a]\r\nk1=v1\nk2=v2\rk3=v3");
    EXPECT_EQ(Get("mixed.ini", L"a", L"k3"), L"v3");

    // The NUL is appended to a std::string because one inside the literal would end the text
    // there.
    WriteBytes("bare.ini", std::string("[s]\r\nbare line\r\nk=v\r\n") + '\0');
    WCHAR buffer[128];
    // A null key asks for the names of all keys in the section.
    DWORD length = GetPrivateProfileStringW(L"s", nullptr, L"", buffer, 128, File("bare.ini").c_str());
    EXPECT_EQ(List(length, buffer), L"k||"); // no key, and the NUL at the end is nothing
    EXPECT_EQ(Get("bare.ini", L"s", L"bare line"), L"dflt");
    length = GetPrivateProfileSectionW(L"s", buffer, 128, File("bare.ini").c_str());
    // The section call returns whole lines, so the line without an equals sign appears here
    // although it is neither listed as a key nor found as one.
    EXPECT_EQ(List(length, buffer), L"bare line|k=v||");
    length = GetPrivateProfileSectionNamesW(buffer, 128, File("bare.ini").c_str());
    EXPECT_EQ(List(length, buffer), L"s||");
}

TEST_F(IniNameRules, ValuesAndDefaults)
{
    WriteBytes("values.ini", "[s]\r\nv=\v spaced \v\r\n");
    // Vertical tabs and spaces around a value are both stripped when it is read.
    EXPECT_EQ(Get("values.ini", L"s", L"v"), L"spaced");
    // A default loses its trailing spaces but keeps the leading ones, and a trailing tab stays.
    EXPECT_EQ(Get("values.ini", L"s", L"none", L"  lead and trail  "), L"  lead and trail");
    EXPECT_EQ(Get("values.ini", L"s", L"none", L"tab\t"), L"tab\t");
}

// The last error is set to 12345 before each call, so each check proves that the call wrote a code
// itself, on success as well as on failure.
TEST_F(IniNameRules, LastErrorCodes)
{
    WriteBytes("codes.ini", "[s]\r\nk=v\r\n");
    WCHAR buffer[64];
    SetLastError(12345);
    EXPECT_EQ(GetPrivateProfileSectionW(nullptr, buffer, 64, File("codes.ini").c_str()), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    SetLastError(12345);
    // A missing file name counts as a file that cannot be found, unlike the missing section name
    // above, which is an invalid parameter.
    GetPrivateProfileSectionW(L"s", buffer, 64, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    SetLastError(12345);
    GetPrivateProfileStringW(L"s", L"k", L"", buffer, 64, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    SetLastError(12345);
    // The 4 is "k=v" plus the NUL that ends the line; the final extra NUL is not counted. Reading
    // the single value below gives 1, without its terminator.
    EXPECT_EQ(GetPrivateProfileSectionW(L"s", buffer, 64, File("codes.ini").c_str()), 4u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    SetLastError(12345);
    EXPECT_EQ(GetPrivateProfileStringW(L"s", L"k", L"", buffer, 64, File("codes.ini").c_str()), 1u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    SetLastError(12345);
    EXPECT_TRUE(WritePrivateProfileStringW(L"s", L"k", L"w", File("codes.ini").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
}

} // namespace
