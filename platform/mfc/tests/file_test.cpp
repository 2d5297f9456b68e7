// CFile, CStdioFile and CFileException against real files in a private temporary folder.
#include "mfc/afx.h"

#include "testing/cstring_print.h"
#include "win/file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Gives each test an empty folder of its own. The process id and test name in the path keep
// parallel runs apart.
class MfcFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_folder = fs::temp_directory_path() /
                   ("orv-mfc-" + std::to_string(getpid()) + "-" + info->name());
        // Clears what an interrupted run with the same process id may have left; a folder that
        // does not exist is no error.
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    CString PathOf(const char* name) const { return CString((m_folder / name).c_str()); }
    // Reads past the framework, so tests compare what is really on disk. A file that cannot be
    // opened also gives an empty string, so an empty result alone does not prove that the file
    // exists.
    std::string Bytes(const char* name) const
    {
        std::ifstream in(m_folder / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void WriteBytes(const char* name, const std::string& bytes) const
    {
        // The temporary stream closes at the end of the statement, so the bytes are written before
        // a test opens the file. Earlier content is replaced.
        std::ofstream(m_folder / name, std::ios::binary) << bytes;
    }

    fs::path m_folder;
};

} // namespace

TEST_F(MfcFileTest, BinaryReadWriteSeekLength)
{
    CFile file;
    ASSERT_TRUE(file.Open(PathOf("data.bin"), CFile::modeCreate | CFile::modeReadWrite));
    file.Write("0123456789", 10);
    EXPECT_EQ(file.GetLength(), 10u);
    EXPECT_EQ(file.GetPosition(), 10u);
    EXPECT_EQ(file.Seek(2, CFile::begin), 2u);
    // Zero filling supplies the terminator that the string comparison needs, since Read adds none.
    char buffer[16] = {};
    EXPECT_EQ(file.Read(buffer, 3), 3u);
    EXPECT_STREQ(buffer, "234");
    // Two back from the end of 10 bytes is offset 8, which leaves two bytes for the next read.
    // Reading at the end returns 0 and does not throw.
    EXPECT_EQ(file.Seek(-2, CFile::end), 8u);
    EXPECT_EQ(file.Read(buffer, 16), 2u) << "short only at the end";
    EXPECT_EQ(file.Read(buffer, 16), 0u);
    // SetLength also moves the position to the new end, here from 10 to 4.
    file.SetLength(4);
    EXPECT_EQ(file.GetLength(), 4u);
    EXPECT_EQ(file.GetPosition(), 4u);
    // Growing from 4 to 6 adds two zero bytes, seen in the final comparison.
    file.SetLength(6);
    file.Flush();
    EXPECT_EQ(file.GetFilePath(), PathOf("data.bin"));
    EXPECT_EQ(file.GetFileName(), L"data.bin");
    EXPECT_EQ(file.GetFileTitle(), L"data");
    file.Close();
    // The length is given because the string constructor would otherwise stop at the first zero
    // byte.
    EXPECT_EQ(Bytes("data.bin"), std::string("0123\0\0", 6));
    // Close resets the member, so the object no longer names a closed handle.
    EXPECT_EQ(file.m_hFile, CFile::hFileNull);
}

TEST_F(MfcFileTest, OpenFlagsTruncateOrKeep)
{
    WriteBytes("keep.txt", "old content");
    {
        // The 11 old bytes stay and writing starts at offset 0, so three bytes are overwritten,
        // not appended. The block closes the file before its bytes are checked.
        CFile file(PathOf("keep.txt"), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite);
        EXPECT_EQ(file.GetLength(), 11u);
        file.Write("OLD", 3);
    }
    EXPECT_EQ(Bytes("keep.txt"), "OLD content");
    {
        // Without modeNoTruncate, modeCreate empties an existing file.
        CFile file(PathOf("keep.txt"), CFile::modeCreate | CFile::modeWrite | CFile::shareDenyNone);
        EXPECT_EQ(file.GetLength(), 0u);
    }
    EXPECT_EQ(Bytes("keep.txt"), "");
    {
        CFile file(PathOf("keep.txt"), CFile::modeRead | CFile::shareDenyWrite);
        char c;
        EXPECT_EQ(file.Read(&c, 1), 0u);
    }
}

// Open reports failure through its result and the optional exception object, while the constructor
// and the static Remove throw.
TEST_F(MfcFileTest, FailuresGiveFileExceptions)
{
    CFileException error;
    CFile file;
    EXPECT_FALSE(file.Open(PathOf("missing.bin"), CFile::modeRead, &error));
    EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
    EXPECT_EQ(error.m_lOsError, LONG(ERROR_FILE_NOT_FOUND));
    // The name is kept in the exception so that the message can include it.
    EXPECT_EQ(error.m_strFileName, PathOf("missing.bin"));
    wchar_t message[256];
    EXPECT_TRUE(error.GetErrorMessage(message, 256));
    EXPECT_NE(CString(message).Find(L"missing.bin"), -1);

    try {
        // A missing folder on the way gives badPath, unlike a missing file in an existing folder.
        CFile opened(PathOf("no/such/folder/x.bin"), CFile::modeCreate | CFile::modeWrite);
        ADD_FAILURE();
    } catch (CFileException* e) {
        EXPECT_EQ(e->m_cause, CFileException::badPath);
        e->Delete();
    }
    try {
        CFile::Remove(PathOf("missing.bin"));
        ADD_FAILURE();
    } catch (CFileException* e) {
        EXPECT_EQ(e->m_cause, CFileException::fileNotFound);
        e->Delete();
    }
    WriteBytes("a.txt", "a");
    CFile::Rename(PathOf("a.txt"), PathOf("b.txt"));
    EXPECT_EQ(Bytes("b.txt"), "a");
    CFile::Remove(PathOf("b.txt"));
    EXPECT_FALSE(fs::exists(m_folder / "b.txt"));
}

TEST_F(MfcFileTest, HandleIsAKernelHandle)
{
    CFile file(PathOf("h.bin"), CFile::modeCreate | CFile::modeReadWrite);
    DWORD written = 0;
    // Writes through the bare handle, past the CFile object, whose GetLength must still report the
    // new size.
    ASSERT_TRUE(WriteFile(file.m_hFile, "xyz", 3, &written, nullptr));
    EXPECT_EQ(file.GetLength(), 3u);
    {
        // An object built from a handle only borrows it. If its destructor closed the handle, the
        // length query after the block would fail.
        CFile borrowed(file.m_hFile); // does not close it
    }
    EXPECT_EQ(file.GetLength(), 3u);
}

// One row covers both directions: what writing leaves on disk, and which lines reading gives back.
struct TextCase {
    const wchar_t* written;     // through WriteString
    const char* onDisk;         // bytes in the file
    std::vector<CString> lines; // ReadString(CString&) results
};

// Writing puts a CR before every LF, even after an existing CR, and reading removes one CR before
// the LF. So "already\r\n" is stored with two CRs and comes back as "already\r". A CR without an
// LF does not end a line.
TEST_F(MfcFileTest, StdioTextModeRoundTripTranslatesLineEnds)
{
    const TextCase cases[] = {
        {L"one\ntwo\n", "one\r\ntwo\r\n", {L"one", L"two"}},
        {L"no end", "no end", {L"no end"}},
        {L"\n\nx", "\r\n\r\nx", {L"", L"", L"x"}},
        {L"already\r\n", "already\r\r\n", {L"already\r"}},
        {L"lone\rcr\n", "lone\rcr\r\n", {L"lone\rcr"}},
        {L"caf\u00E9 \u20AC\n", "caf\xC3\xA9 \xE2\x82\xAC\r\n", {L"caf\u00E9 \u20AC"}},
        {L"", "", {}},
    };
    for (const auto& c : cases) {
        {
            // modeCreate empties the file for each row, and the end of the block closes it before
            // the bytes are read.
            CStdioFile out(PathOf("t.txt"), CFile::modeCreate | CFile::modeWrite | CFile::typeText);
            out.WriteString(c.written);
        }
        EXPECT_EQ(Bytes("t.txt"), c.onDisk) << CStringA(c.written).GetString();
        CStdioFile in(PathOf("t.txt"), CFile::modeRead | CFile::typeText);
        std::vector<CString> lines;
        CString line;
        // An unfinished last line still counts as a line, but a final line end does not add an
        // empty one. The failing call at the end clears the string.
        while (in.ReadString(line))
            lines.push_back(line);
        EXPECT_EQ(lines, c.lines) << CStringA(c.written).GetString();
        EXPECT_TRUE(line.IsEmpty());
    }
}

// In binary mode an LF still ends a line and is dropped, but a CR before it stays in the text.
TEST_F(MfcFileTest, StdioBinaryModeKeepsBytes)
{
    {
        CStdioFile out(PathOf("b.txt"), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary);
        out.WriteString(L"a\nb\r\n");
    }
    EXPECT_EQ(Bytes("b.txt"), "a\nb\r\n");
    CStdioFile in(PathOf("b.txt"), CFile::modeRead | CFile::typeBinary);
    CString line;
    ASSERT_TRUE(in.ReadString(line));
    EXPECT_EQ(line, L"a");
    ASSERT_TRUE(in.ReadString(line));
    EXPECT_EQ(line, L"b\r");
    EXPECT_FALSE(in.ReadString(line));

    // Raw reads after a line take the bytes the line left in the read-ahead first.
    in.SeekToBegin();
    ASSERT_TRUE(in.ReadString(line));
    char rest[8] = {};
    // The line took "a" and its LF, two of five bytes, so three remain and the position ends at 5.
    EXPECT_EQ(in.Read(rest, sizeof rest), 3u);
    EXPECT_STREQ(rest, "b\r\n");
    EXPECT_EQ(in.GetPosition(), 5u);
}

TEST_F(MfcFileTest, StdioLongLinesAndBufferReads)
{
    std::string longLine(10000, 'x');
    WriteBytes("long.txt", longLine + "\r\nshort\r\nlast");
    // With no type flag the file is read as text, as the translated CR-LF below shows.
    CStdioFile in(PathOf("long.txt"), CFile::modeRead);
    CString line;
    ASSERT_TRUE(in.ReadString(line));
    EXPECT_EQ(line.GetLength(), 10000);
    wchar_t buffer[4];
    // The size includes the terminator, so 4 allows three characters per call. This form keeps the
    // line end as one LF, and a long line continues in the next call: "sho", then "rt\n". At the
    // end of the file it returns null.
    ASSERT_NE(in.ReadString(buffer, 4), nullptr);
    EXPECT_STREQ(buffer, L"sho");
    ASSERT_NE(in.ReadString(buffer, 4), nullptr);
    EXPECT_STREQ(buffer, L"rt\n");
    ASSERT_NE(in.ReadString(buffer, 4), nullptr);
    EXPECT_STREQ(buffer, L"las");
    ASSERT_NE(in.ReadString(buffer, 4), nullptr);
    EXPECT_STREQ(buffer, L"t");
    EXPECT_EQ(in.ReadString(buffer, 4), nullptr);
}

TEST_F(MfcFileTest, StdioMixesLinesWithSeeksAndWrites)
{
    WriteBytes("mix.txt", "first\r\nsecond\r\nthird\r\n");
    CStdioFile file(PathOf("mix.txt"), CFile::modeReadWrite | CFile::typeText);
    CString line;
    ASSERT_TRUE(file.ReadString(line));
    // "first" and its CR-LF take 7 bytes, however far the object has read ahead.
    EXPECT_EQ(file.GetPosition(), 7u) << "a byte offset, after the CR-LF";
    file.Write("SECOND", 6); // at the logical position, not after the read-ahead
    // The write covered bytes 7 to 12, so reading goes on at the CR-LF after "SECOND" and finds an
    // empty line.
    ASSERT_TRUE(file.ReadString(line));
    EXPECT_EQ(line, L"");
    ASSERT_TRUE(file.ReadString(line));
    EXPECT_EQ(line, L"third");
    file.SeekToBegin();
    char raw[8] = {};
    // Seven characters come from the first eight bytes on disk, because the dropped CR does not
    // count.
    EXPECT_EQ(file.Read(raw, 7), 7u);
    EXPECT_STREQ(raw, "first\nS") << "text-mode Read also drops the CR";
    // Closing first makes sure that the writes have reached the disk before it is read separately.
    file.Close();
    EXPECT_EQ(Bytes("mix.txt"), "first\r\nSECOND\r\nthird\r\n");
}

TEST_F(MfcFileTest, StdioNoTruncateAppends)
{
    WriteBytes("log.txt", "line 1\r\n");
    {
        // Here writing starts at the end of the kept text, whereas a plain CFile opened with the
        // same creation flags starts at offset 0.
        CStdioFile log(PathOf("log.txt"),
                       CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite | CFile::typeText);
        log.WriteString(L"line 2\n");
    }
    EXPECT_EQ(Bytes("log.txt"), "line 1\r\nline 2\r\n");
}

TEST_F(MfcFileTest, GetStatusReportsSizeTimesAndFullPath)
{
    WriteBytes("status.bin", std::string(1234, 'x'));
    const fs::path path = m_folder / "status.bin";
    // The system's own record of the file gives an independent modification time to compare with.
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);

    CFileStatus status;
    ASSERT_TRUE(CFile::GetStatus(PathOf("status.bin"), status));
    EXPECT_EQ(status.m_size, 1234u);
    EXPECT_EQ(status.m_mtime.GetTime(), static_cast<int64_t>(st.st_mtime));
    EXPECT_EQ(CString(status.m_szFullName), PathOf("status.bin"));
    EXPECT_EQ(status.m_attribute & FILE_ATTRIBUTE_DIRECTORY, 0);

    // The member form asks about the open file, the static form about a path; both must agree on
    // the size.
    CFile file(PathOf("status.bin"), CFile::modeRead);
    CFileStatus open;
    ASSERT_TRUE(file.GetStatus(open));
    EXPECT_EQ(open.m_size, 1234u);

    ASSERT_TRUE(CFile::GetStatus(CString(m_folder.c_str()), status));
    EXPECT_NE(status.m_attribute & FILE_ATTRIBUTE_DIRECTORY, 0);
    // A missing file gives a false result, not an exception.
    EXPECT_FALSE(CFile::GetStatus(PathOf("missing.bin"), status));
}
