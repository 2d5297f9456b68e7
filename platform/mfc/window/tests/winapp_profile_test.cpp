// CWinApp's profile values: read from and written to the INI file named by m_pszProfileName.
#include "mfc/afxwin.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstring>
#include <memory>

namespace fs = std::filesystem;

namespace {

class WinAppProfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_folder = fs::temp_directory_path() / ("orv-profile-" + std::to_string(getpid()) + "-" + info->name());
        // Process ids are reused, so a folder left by an earlier run may have this very name; it
        // is emptied before use.
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        m_path = (m_folder / "app.ini").wstring();
        // The application gets a pointer into m_path, so that string must not be changed or
        // destroyed while m_app still uses it.
        m_app.m_pszProfileName = m_path.c_str();
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // Binary mode keeps the CR LF pairs exactly as the test wrote them.
    void WriteFile(const std::string& text) const { std::ofstream(m_folder / "app.ini", std::ios::binary) << text; }
    std::string ReadFile() const
    {
        std::ifstream in(m_folder / "app.ini", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path m_folder;
    std::wstring m_path;
    CWinApp m_app {L"profile test"};
};

} // namespace

TEST_F(WinAppProfileTest, ReadsFixtureValues)
{
    WriteFile("[Settings]\r\nCount=42\r\nName=some text\r\nBytes=BBCDPPAA\r\nOdd=BBC\r\nEmpty=\r\n");
    // The default, 7, differs from the stored 42, so a value that was really read cannot be
    // confused with the fallback.
    EXPECT_EQ(m_app.GetProfileInt(L"Settings", L"Count", 7), 42u);
    EXPECT_EQ(m_app.GetProfileInt(L"Settings", L"Missing", 7), 7u);
    EXPECT_EQ(m_app.GetProfileString(L"Settings", L"Name"), CString(L"some text"));
    EXPECT_EQ(m_app.GetProfileString(L"Settings", L"Missing", L"fallback"), CString(L"fallback"));
    EXPECT_EQ(m_app.GetProfileString(L"Settings", L"Missing"), CString(L""));

    struct Case {
        const wchar_t* key;
        std::vector<BYTE> bytes;
        bool found;
    };
    const Case cases[] = {
        // Two letters a byte, low four bits first: "BB" = 0x11, "CD" = 0x32, "PP" = 0xFF, "AA" = 0.
        {L"Bytes", {0x11, 0x32, 0xFF, 0x00}, true},
        {L"Odd", {0x11}, true}, // a trailing half byte is dropped
        {L"Empty", {}, false},
        {L"Missing", {}, false},
    };
    for (const auto& c : cases) {
        // Both outputs start with values no call would produce, so the checks below show that even
        // a failed read resets them to null and 0.
        BYTE* data = reinterpret_cast<BYTE*>(1);
        UINT size = 99;
        EXPECT_EQ(m_app.GetProfileBinary(L"Settings", c.key, &data, &size) != FALSE, c.found) << c.key;
        // The caller owns the returned array. Taking it over before the ASSERT frees it on an
        // early return too, and a null pointer is harmless here.
        std::unique_ptr<BYTE[]> owned(data);
        // This has to stop the test on a mismatch, because the comparison below reads as many
        // bytes from data as the case expects.
        ASSERT_EQ(size, c.bytes.size()) << c.key;
        if (!c.found)
            EXPECT_EQ(data, nullptr);
        else
            EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), data)) << c.key;
    }
}

TEST_F(WinAppProfileTest, WritesRoundTripInTheTextForm)
{
    const double value = 0.0012;
    // The 8 is the size of a double in bytes; each byte becomes two letters, so the entry's value
    // is 16 letters long.
    ASSERT_TRUE(m_app.WriteProfileBinary(L"Settings", L"CycleDelta", reinterpret_cast<const BYTE*>(&value), 8));
    ASSERT_TRUE(m_app.WriteProfileInt(L"Settings", L"SPCSize", -3));
    ASSERT_TRUE(m_app.WriteProfileString(L"Other", L"Device", L"first card"));
    const std::string text = ReadFile();
    // 0.0012 is the bytes 61 32 55 30 2A A9 53 3F: 0x61 -> "BG", 0x32 -> "CD", ...
    EXPECT_NE(text.find("CycleDelta=BGCDFFADKCJKDFPD"), std::string::npos) << text;
    EXPECT_NE(text.find("SPCSize=-3"), std::string::npos) << text;

    BYTE* data = nullptr;
    UINT size = 0;
    ASSERT_TRUE(m_app.GetProfileBinary(L"Settings", L"CycleDelta", &data, &size));
    std::unique_ptr<BYTE[]> owned(data);
    ASSERT_EQ(size, 8u);
    double back = 0;
    // The bytes are copied instead of read through a cast pointer, which would break the aliasing
    // rules. The copy is bit for bit, so the exact comparison that follows is justified.
    std::memcpy(&back, data, 8);
    EXPECT_EQ(back, value);
    // GetProfileInt returns an unsigned value: the stored -3 arrives as 4294967293 and the cast
    // turns it back.
    EXPECT_EQ(static_cast<int>(m_app.GetProfileInt(L"Settings", L"SPCSize", 0)), -3);
    EXPECT_EQ(m_app.GetProfileString(L"Other", L"Device"), CString(L"first card"));

    ASSERT_TRUE(m_app.WriteProfileString(L"Other", L"Device", nullptr)); // deletes the entry
    EXPECT_EQ(m_app.GetProfileString(L"Other", L"Device", L"gone"), CString(L"gone"));
}

TEST_F(WinAppProfileTest, WithoutAProfileNameDefaultsAndFails)
{
    // Undoes what SetUp assigned. Reads must then give the caller's default, writes must fail, and
    // no file may appear in the folder.
    m_app.m_pszProfileName = nullptr;
    EXPECT_EQ(m_app.GetProfileInt(L"S", L"k", 5), 5u);
    EXPECT_EQ(m_app.GetProfileString(L"S", L"k", L"d"), CString(L"d"));
    BYTE* data = nullptr;
    UINT size = 0;
    EXPECT_FALSE(m_app.GetProfileBinary(L"S", L"k", &data, &size));
    EXPECT_FALSE(m_app.WriteProfileInt(L"S", L"k", 1));
    EXPECT_FALSE(fs::exists(m_folder / "app.ini"));
}
