// Page-file and file-backed mappings and their views.
#include "kernel_test_support.h"

#include <algorithm>
#include <cstring>
#include <fstream>

using kernel_test::Child;
using kernel_test::Handle;
using kernel_test::UniqueName;

// Checks shared memory by writing through one view and reading the bytes back through another
// view, another process or the file itself. The first test starts a child process and uses two
// events to order the turns, so neither side reads before the other has written. The rest run in
// one process and cover sizes, lifetimes, error codes and a mapping backed by a real file.
TEST(Mapping, BothProcessesSeeEachOthersWritesThroughANamedMapping)
{
    std::wstring mappingName = UniqueName(L"map");
    std::wstring readyName = UniqueName(L"ready");
    std::wstring doneName = UniqueName(L"done");
    Handle mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 65536, mappingName.c_str()));
    // Both events are auto-reset: one SetEvent releases one wait, so the child has to wait for
    // "ready" again before its second read.
    Handle ready(CreateEventW(nullptr, FALSE, FALSE, readyName.c_str()));
    Handle done(CreateEventW(nullptr, FALSE, FALSE, doneName.c_str()));
    ASSERT_TRUE(mapping && ready && done);
    auto* words = static_cast<volatile uint32_t*>(MapViewOfFile(mapping.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(words, nullptr);
    Child child({L"map-echo", mappingName, readyName, doneName});
    ASSERT_TRUE(child.Started());
    // 21 goes out, the child answers with 21 * 2 = 42, then 22 goes out because the child checks
    // for the first number plus one. Join gives 0 only if that held.
    words[0] = 21;
    SetEvent(ready.get());
    ASSERT_EQ(WaitForSingleObject(done.get(), 60000), WAIT_OBJECT_0);
    EXPECT_EQ(words[1], 42u);
    words[2] = 22;
    SetEvent(ready.get());
    EXPECT_EQ(child.Join(), 0u);
    UnmapViewOfFile(const_cast<uint32_t*>(words));
}

TEST(Mapping, NewMappingIsZeroFilledAndAnExistingOneIsShared)
{
    std::wstring name = UniqueName(L"zero");
    Handle first(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 200000, name.c_str()));
    ASSERT_TRUE(first);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    auto* a = static_cast<unsigned char*>(MapViewOfFile(first.get(), FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(std::count(a, a + 200000, 0), 200000);
    Handle second(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, name.c_str()));
    ASSERT_TRUE(second);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // The view starts at 65536, so its byte 5 is byte 65541 of the first view. Had the size become
    // 16, this offset would lie past the end.
    auto* b = static_cast<unsigned char*>(MapViewOfFile(second.get(), FILE_MAP_READ, 0, 65536, 0));
    ASSERT_NE(b, nullptr); // the existing size holds, not the one asked for
    a[65536 + 5] = 0x5A;
    EXPECT_EQ(b[5], 0x5A);
    EXPECT_TRUE(UnmapViewOfFile(b));
    EXPECT_TRUE(UnmapViewOfFile(a));
}

TEST(Mapping, AViewKeepsItsMappingAliveAfterCloseHandle)
{
    std::wstring name = UniqueName(L"view");
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name.c_str());
    ASSERT_NE(mapping, nullptr);
    auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 4096));
    ASSERT_NE(view, nullptr);
    CloseHandle(mapping);
    std::strcpy(view, "still here");
    // Opening instead of creating is the proof: a create call would succeed with fresh zeros even
    // if the name had gone with its handle.
    Handle reopened(OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str()));
    ASSERT_TRUE(reopened);
    auto* again = static_cast<char*>(MapViewOfFile(reopened.get(), FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(again, nullptr);
    EXPECT_STREQ(again, "still here");
    UnmapViewOfFile(again);
    UnmapViewOfFile(view);
}

TEST(Mapping, BadRequestsFailWithWindowsErrors)
{
    // A size of zero means "as long as the file", so it is invalid when no file is given.
    EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, UniqueName(L"none").c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    Handle mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 131072, nullptr));
    ASSERT_TRUE(mapping);
    struct Case {
        DWORD access;
        DWORD offset;
        SIZE_T bytes;
        DWORD error;
    };
    // 4096 is not a multiple of the 65536 granularity, 131073 is one byte more than was mapped,
    // 196608 starts beyond the end, and a write view asks for more than PAGE_READONLY grants.
    const Case cases[] = {
        {FILE_MAP_READ, 4096, 0, ERROR_MAPPED_ALIGNMENT},
        {FILE_MAP_READ, 0, 131073, ERROR_ACCESS_DENIED},
        {FILE_MAP_READ, 196608, 0, ERROR_ACCESS_DENIED},
        {FILE_MAP_WRITE, 0, 0, ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MapViewOfFile(mapping.get(), c.access, 0, c.offset, c.bytes), nullptr) << c.offset;
        EXPECT_EQ(GetLastError(), c.error) << c.offset;
    }
    void* view = MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 65536, 0);
    ASSERT_NE(view, nullptr);
    // Only the base address that MapViewOfFile returned is accepted, and only once.
    EXPECT_FALSE(UnmapViewOfFile(static_cast<char*>(view) + 1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_FALSE(UnmapViewOfFile(view));
}

TEST(Mapping, FileMappingShowsAndWritesBackTheFile)
{
    std::string path = kernel_test::TestFolder() + "/mapping." + std::to_string(getpid()) + ".bin";
    {
        // The inner scope closes the stream, so all 10 bytes are in the file before the mapping
        // takes its size from it.
        std::ofstream out(path, std::ios::binary);
        out << "hello file";
    }
    HANDLE file = CreateFileW(win::FromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    Handle mapping(CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 0, nullptr));
    CloseHandle(file);
    ASSERT_TRUE(mapping);
    auto* text = static_cast<char*>(MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text, 10), "hello file");
    text[0] = 'J';
    EXPECT_TRUE(FlushViewOfFile(text, 0));
    EXPECT_TRUE(UnmapViewOfFile(text));
    std::ifstream in(path, std::ios::binary);
    std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(back, "Jello file");
    std::remove(path.c_str());
}
