// File handles, attributes, moves and copies against the real file system.
#include "testing/temp_folder.h"
#include "win/error.h"
#include "win/file.h"
#include "win/file_ops.h"
#include "win/folder.h"
#include "win/text.h"
#include "win/time.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

// Gives each test short names inside the temporary folder: W builds the wide path for the API
// under test, while Read and Write go through standard streams. Contents are therefore checked
// without relying on the calls being tested.
class File : public testing_env::TempFolderTest {
protected:
    std::wstring W(const std::string& name) const { return win::FromUtf8((TempPath() / name).string()); }
    std::string Read(const std::string& name) const
    {
        std::ifstream in(TempPath() / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void Write(const std::string& name, const std::string& text) const
    {
        std::ofstream(TempPath() / name, std::ios::binary) << text;
    }
};

// One row of the table below: how the file is opened, whether it exists beforehand, and what must
// follow.
struct Disposition {
    DWORD disposition;
    bool exists;
    bool succeeds;
    DWORD lastError;
    std::string contentAfter; // when it succeeds: what the file holds right after opening
};

} // namespace

TEST_F(File, CreationDispositionsGiveWindowsResults)
{
    // Each disposition appears twice, without and with an existing file. CREATE_ALWAYS and
    // OPEN_ALWAYS succeed on an existing file and still set ERROR_ALREADY_EXISTS, which is how a
    // caller learns that the file was there. They differ in content: the first empties the file,
    // the second keeps "old".
    const Disposition cases[] = {
        {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, ""},
        {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, ""},
        {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
        {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, ""},
        {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
    };
    int index = 0;
    for (const Disposition& c : cases) {
        // A new name for each row keeps a file left by one case from changing the next.
        std::string name = "case" + std::to_string(index++) + ".bin";
        if (c.exists)
            Write(name, "old");
        // A value that no row expects, so the rows with ERROR_SUCCESS prove that a successful open
        // also sets the last error.
        SetLastError(12345);
        HANDLE file = CreateFileW(W(name).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  c.disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        // Read before the other checks, since later file calls may change it.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.lastError)) << name;
        EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.succeeds) << name;
        if (file != INVALID_HANDLE_VALUE) {
            // The handle is still open here, so this shows what opening alone did to the content.
            EXPECT_EQ(Read(name), c.contentAfter) << name;
            CloseHandle(file);
        }
    }
}

// Two failures that are easy to mix up: a missing parent folder gives ERROR_PATH_NOT_FOUND, while
// a missing name in an existing folder gives ERROR_FILE_NOT_FOUND.
TEST_F(File, MissingFolderIsPathNotFound)
{
    HANDLE file = CreateFileW(W("nowhere/file.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    EXPECT_EQ(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(GetFileAttributesW(W("nowhere/file.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(GetFileAttributesW(W("missing.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(File, ReadWriteSeekAndSize)
{
    HANDLE file = CreateFileW(W("data.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, "hello world", 11, &written, nullptr));
    EXPECT_EQ(written, 11u);
    // Starting from 7 shows that the high half is really written, as 0 for a small file.
    DWORD high = 7;
    EXPECT_EQ(GetFileSize(file, &high), 11u);
    EXPECT_EQ(high, 0u);

    // Offset 6 in "hello world" is the w, so the read below asks for 16 bytes and gets the 5 that
    // are left.
    EXPECT_EQ(SetFilePointer(file, 6, nullptr, FILE_BEGIN), 6u);
    char buffer[16] = {};
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(file, buffer, sizeof(buffer), &read, nullptr));
    EXPECT_EQ(std::string(buffer, read), "world");
    ASSERT_TRUE(ReadFile(file, buffer, sizeof(buffer), &read, nullptr)); // end of file: success, nothing
    EXPECT_EQ(read, 0u);

    // The position is 11, at the end of the file, so moving back 20 would give -9.
    EXPECT_EQ(SetFilePointer(file, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));

    LARGE_INTEGER move, at;
    move.QuadPart = 5;
    ASSERT_TRUE(SetFilePointerEx(file, move, &at, FILE_BEGIN));
    // Cuts the file at the current position, which the call above set to 5, so "hello" remains.
    ASSERT_TRUE(SetEndOfFile(file));
    LARGE_INTEGER size;
    ASSERT_TRUE(GetFileSizeEx(file, &size));
    EXPECT_EQ(size.QuadPart, 5);

    move.QuadPart = 0x100000000LL; // past 4 GiB: the high part comes back
    ASSERT_TRUE(SetFilePointerEx(file, move, nullptr, FILE_BEGIN));
    LONG hi = 0;
    // Moving by 0 from the current position asks where the pointer is. The offset 0x100000000
    // splits into a low half of 0, which is returned, and a high half of 1 in hi.
    EXPECT_EQ(SetFilePointer(file, 0, &hi, FILE_CURRENT), 0u);
    // The low half alone can equal the failure value, so callers have to look at the last error as
    // well. It was ERROR_NEGATIVE_SEEK earlier and must have been cleared since.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
    EXPECT_EQ(hi, 1);

    // A zeroed OVERLAPPED means offset 0. The read must use it and not the file position, which is
    // still at 4 GiB, where there is nothing to read.
    OVERLAPPED at0{};
    ASSERT_TRUE(ReadFile(file, buffer, 5, &read, &at0));
    EXPECT_EQ(std::string(buffer, read), "hello");
    EXPECT_TRUE(FlushFileBuffers(file));
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_FALSE(ReadFile(file, buffer, 1, &read, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(File, WriteOnReadOnlyHandleIsAccessDenied)
{
    Write("r.txt", "abc");
    HANDLE file = CreateFileW(W("r.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    // The file itself may be written; it is the access asked for when opening that forbids the
    // write.
    EXPECT_FALSE(WriteFile(file, "x", 1, &written, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(file);
}

TEST_F(File, FileTimesRoundTrip)
{
    HANDLE file = CreateFileW(W("t.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The fields run year, month, weekday, day, then the time. The 0 is the weekday, which the
    // conversion to FILETIME ignores.
    SYSTEMTIME when{2020, 5, 0, 17, 8, 30, 15, 250};
    FILETIME ft;
    ASSERT_TRUE(SystemTimeToFileTime(&when, &ft));
    // Just the last-write time is given; the null arguments stand for creation and access time.
    ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &ft));
    FILETIME creation, access, write;
    ASSERT_TRUE(GetFileTime(file, &creation, &access, &write));
    // FILETIME counts units of 100 ns, so the 250 ms are 2,500,000 units. Storing whole seconds
    // would lose them and fail the comparison.
    EXPECT_EQ(win::FileTimeToInt(write), win::FileTimeToInt(ft));
    CloseHandle(file);
    WIN32_FILE_ATTRIBUTE_DATA data;
    // Reads the time again by path with the handle closed, so the value must have reached the file
    // system.
    ASSERT_TRUE(GetFileAttributesExW(W("t.txt").c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(win::FileTimeToInt(data.ftLastWriteTime), win::FileTimeToInt(ft));
}

TEST_F(File, AttributesFollowPermissionsAndNames)
{
    Write("plain.txt", "x");
    Write(".hidden", "x");
    std::filesystem::create_directory(TempPath() / "sub");
    // FILE_ATTRIBUTE_NORMAL stands alone and means that no other attribute applies. A leading dot
    // in the name is what makes a file hidden.
    EXPECT_EQ(GetFileAttributesW(W("plain.txt").c_str()), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(GetFileAttributesW(W(".hidden").c_str()), FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(GetFileAttributesW(W("sub").c_str()), FILE_ATTRIBUTE_DIRECTORY);

    ASSERT_TRUE(SetFileAttributesW(W("plain.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetFileAttributesW(W("plain.txt").c_str()), FILE_ATTRIBUTE_READONLY);
    // The attribute must be stored as a real permission, so other programs see the file as
    // read-only too.
    EXPECT_EQ(std::filesystem::status(TempPath() / "plain.txt").permissions() & std::filesystem::perms::owner_write,
              std::filesystem::perms::none);
    // Windows keeps a read-only file from being written, replaced or deleted.
    EXPECT_EQ(CreateFileW(W("plain.txt").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // On POSIX the right to delete comes from the folder and not from the file, so a plain unlink
    // would succeed here. The refusal has to come from looking at the file's own attribute.
    EXPECT_FALSE(DeleteFileW(W("plain.txt").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    // Setting NORMAL makes the file writable again, which is what lets the delete below succeed.
    ASSERT_TRUE(SetFileAttributesW(W("plain.txt").c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(DeleteFileW(W("plain.txt").c_str()));
    EXPECT_FALSE(DeleteFileW(W("plain.txt").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // Folders are refused with access denied, although the name exists; RemoveDirectoryW is the
    // call for them.
    EXPECT_FALSE(DeleteFileW(W("sub").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(File, MoveAndCopyKeepWindowsRules)
{
    Write("a.txt", "A");
    Write("b.txt", "B");
    // An existing target stops a plain move with ERROR_ALREADY_EXISTS, whereas a copy that must
    // not overwrite reports ERROR_FILE_EXISTS. Callers may test for either code, so they must not
    // be merged.
    EXPECT_FALSE(MoveFileW(W("a.txt").c_str(), W("b.txt").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    ASSERT_TRUE(MoveFileExW(W("a.txt").c_str(), W("b.txt").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(Read("b.txt"), "A");
    EXPECT_FALSE(std::filesystem::exists(TempPath() / "a.txt"));

    EXPECT_FALSE(CopyFileW(W("b.txt").c_str(), W("b.txt").c_str(), TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    ASSERT_TRUE(CopyFileW(W("b.txt").c_str(), W("c.txt").c_str(), TRUE));
    EXPECT_EQ(Read("c.txt"), "A");
    // Different content in the target makes the next copy prove that it overwrites.
    Write("c.txt", "changed");
    ASSERT_TRUE(CopyFileW(W("b.txt").c_str(), W("c.txt").c_str(), FALSE));
    EXPECT_EQ(Read("c.txt"), "A");
    EXPECT_FALSE(CopyFileW(W("none.txt").c_str(), W("d.txt").c_str(), FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // A move that only changes case renames the file.
    ASSERT_TRUE(MoveFileW(W("c.txt").c_str(), W("C.TXT").c_str()));
    // Elsewhere a name that differs only in case finds the existing file. The move must not take
    // c.txt for an existing target here and fail with ERROR_ALREADY_EXISTS.
    EXPECT_TRUE(std::filesystem::exists(TempPath() / "C.TXT"));
    EXPECT_FALSE(std::filesystem::exists(TempPath() / "c.txt"));
}

TEST_F(File, MoveAcrossFileSystemsCopies)
{
    // /dev/shm is a tmpfs, a different file system from the temporary folder on most machines.
    std::filesystem::path shm = "/dev/shm/orv-move-" + std::to_string(getpid());
    // Comparing device numbers tells whether the two folders really lie on different file systems;
    // if they do not, the test is skipped. The process number in the target name keeps parallel
    // runs apart.
    struct stat a{}, b{};
    if (stat("/dev/shm", &a) != 0 || stat(TempPath().c_str(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system";
    Write("far.txt", "payload");
    std::wstring target = win::FromUtf8(shm.string());
    // A rename cannot cross file systems, so without MOVEFILE_COPY_ALLOWED the move fails. With
    // the flag the file is copied and the source removed.
    EXPECT_FALSE(MoveFileExW(W("far.txt").c_str(), target.c_str(), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SAME_DEVICE));
    ASSERT_TRUE(MoveFileExW(W("far.txt").c_str(), target.c_str(), MOVEFILE_COPY_ALLOWED));
    EXPECT_FALSE(std::filesystem::exists(TempPath() / "far.txt"));
    std::ifstream in(shm);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "payload");
    // The target lies outside the temporary folder, so the test has to remove it itself.
    std::filesystem::remove(shm);
}

TEST_F(File, DeleteOnCloseRemovesTheFile)
{
    HANDLE file = CreateFileW(W("gone.tmp").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The file stays visible under its name while the handle is open and goes when the handle is
    // closed.
    EXPECT_TRUE(std::filesystem::exists(TempPath() / "gone.tmp"));
    CloseHandle(file);
    EXPECT_FALSE(std::filesystem::exists(TempPath() / "gone.tmp"));
}

TEST_F(File, FoldersCreateRemoveAndTempNames)
{
    EXPECT_TRUE(CreateDirectoryW(W("dir").c_str(), nullptr));
    EXPECT_FALSE(CreateDirectoryW(W("dir").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(CreateDirectoryW(W("no/dir").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

    WCHAR name[MAX_PATH];
    // Three letters of the prefix are used, so "orvabc" becomes "orv". The 0 asks for a free name,
    // and the file is created at once, which is why the second call below must give another name.
    UINT unique = GetTempFileNameW(W("dir").c_str(), L"orvabc", 0, name);
    ASSERT_NE(unique, 0u);
    std::filesystem::path made(win::ToUtf8(name));
    EXPECT_TRUE(std::filesystem::exists(made));
    EXPECT_EQ(made.filename().string().substr(0, 3), "orv");
    EXPECT_EQ(made.extension(), ".tmp");
    EXPECT_NE(GetTempFileNameW(W("dir").c_str(), L"orv", 0, name), 0u);
    EXPECT_NE(std::filesystem::path(win::ToUtf8(name)), made);

    // The two temporary files are still in the folder, so it cannot be removed. The folder is then
    // emptied and made anew for the successful case.
    EXPECT_FALSE(RemoveDirectoryW(W("dir").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
    std::filesystem::remove_all(TempPath() / "dir");
    std::filesystem::create_directory(TempPath() / "dir");
    EXPECT_TRUE(RemoveDirectoryW(W("dir").c_str()));

    WCHAR temp[MAX_PATH];
    DWORD length = GetTempPathW(MAX_PATH, temp);
    ASSERT_GT(length, 0u);
    // The length leaves out the terminator, so length - 1 is the last character. A caller can
    // append a file name directly because it is a separator.
    EXPECT_EQ(temp[length - 1], L'/');
    // On success the count excludes the terminator, but the size needed includes it. The Windows
    // folder below follows the same rule with 1 and 2.
    EXPECT_EQ(GetTempPathW(1, temp), length + 1); // too small: the size needed

    // No Windows folder: the root, under which no system library is found.
    WCHAR windows[MAX_PATH];
    EXPECT_EQ(GetWindowsDirectoryW(windows, MAX_PATH), 1u);
    EXPECT_EQ(std::wstring(windows), L"/");
    EXPECT_EQ(GetWindowsDirectoryW(windows, 1), 2u);
}

TEST_F(File, CurrentFolderAndFullPath)
{
    // The current folder belongs to the whole process, so it is saved here and put back below;
    // other tests would otherwise run inside a temporary folder.
    WCHAR saved[4096];
    ASSERT_GT(GetCurrentDirectoryW(4096, saved), 0u);
    ASSERT_TRUE(SetCurrentDirectoryW(win::FromUtf8(TempPath().string()).c_str()));
    WCHAR now[4096];
    DWORD length = GetCurrentDirectoryW(4096, now);
    // Compared with current_path and not with TempPath, because the system may report a folder
    // reached through a symbolic link under its real path.
    EXPECT_EQ(std::wstring(now, length), win::FromUtf8(std::filesystem::current_path().string()));
    EXPECT_EQ(GetCurrentDirectoryW(2, now), length + 1);

    WCHAR full[4096];
    LPWSTR part = nullptr;
    // The dots are folded as text: sub was never created, yet sub\.. cancels out. Backslashes come
    // back as forward slashes.
    DWORD fullLength = GetFullPathNameW(L"sub\\..\\x\\.\\file.txt", 4096, full, &part);
    std::wstring expected = std::wstring(now, length) + L"/x/file.txt";
    EXPECT_EQ(std::wstring(full, fullLength), expected);
    ASSERT_NE(part, nullptr);
    // The pointer leads into the full buffer, at the start of the last name, so it is valid only
    // as long as that buffer.
    EXPECT_EQ(std::wstring(part), L"file.txt");
    // The size needed is the folder, a slash, the 8 characters of file.txt and the terminator:
    // length + 1 + 8 + 1.
    EXPECT_EQ(GetFullPathNameW(L"file.txt", 3, full, nullptr), length + 10);
    ASSERT_TRUE(SetCurrentDirectoryW(saved));

    ULARGE_INTEGER available, total, free;
    ASSERT_TRUE(GetDiskFreeSpaceExW(win::FromUtf8(TempPath().string()).c_str(), &available, &total, &free));
    EXPECT_GT(total.QuadPart, 0u);
    EXPECT_LE(available.QuadPart, total.QuadPart);
}
