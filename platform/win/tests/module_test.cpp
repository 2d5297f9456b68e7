// Loading libraries by Windows module names.
#include "win/error.h"
#include "win/module.h"
#include "win/program_folder.h"
#include "win/text.h"

#include <gtest/gtest.h>

#include <filesystem>

// Loads a small shared library under several Windows spellings and calls a function found by name
// in it. It then checks that the handle leads back to the real file, that different spellings give
// the same handle, and that failures set the expected error. Each successful load is paired with
// one FreeLibrary.
TEST(Module, DllNameFindsSharedObjectInProgramFolder)
{
    HMODULE module = LoadLibraryW(L"WinTestModule.dll");
    ASSERT_NE(module, nullptr) << GetLastError();
    using Add = int (*)(int, int);
    auto add = reinterpret_cast<Add>(reinterpret_cast<void*>(GetProcAddress(module, "OrvTestAdd")));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(2, 40), 42);
    EXPECT_EQ(GetProcAddress(module, "NoSuchFunction"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));

    WCHAR name[4096];
    DWORD length = GetModuleFileNameW(module, name, 4096);
    ASSERT_GT(length, 0u);
    std::filesystem::path file(win::ToUtf8(std::wstring(name, length)));
    EXPECT_EQ(file.filename(), "libwintestmodule.so");
    EXPECT_TRUE(std::filesystem::equivalent(file.parent_path(), win::ProgramFolder()));
    // This lookup takes no reference, so the single FreeLibrary below still balances the load.
    EXPECT_EQ(GetModuleHandleW(L"wintestmodule.DLL"), module);
    EXPECT_TRUE(FreeLibrary(module));
}

TEST(Module, ExactNameAndPathAreAccepted)
{
    HMODULE byName = LoadLibraryW(L"libwintestmodule.so");
    ASSERT_NE(byName, nullptr);
    // No file of this name is needed in the folder: the last part of a full path is translated to
    // libwintestmodule.so just as a bare name is.
    std::wstring path = win::FromUtf8((win::ProgramFolder() / "WinTestModule.dll").string());
    HMODULE byPath = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_NE(byPath, nullptr);
    EXPECT_EQ(byName, byPath); // one library, two references
    EXPECT_TRUE(FreeLibrary(byPath));
    EXPECT_TRUE(FreeLibrary(byName));
}

TEST(Module, MissingLibraryIsModNotFound)
{
    EXPECT_EQ(LoadLibraryW(L"NoSuchLibraryAnywhere.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(GetModuleHandleW(L"NoSuchLibraryAnywhere.dll"), nullptr);
}

TEST(Module, ProgramItselfAndItsFileName)
{
    EXPECT_NE(GetModuleHandleW(nullptr), nullptr);
    WCHAR name[4096];
    DWORD length = GetModuleFileNameW(nullptr, name, 4096);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(std::filesystem::path(win::ToUtf8(name)), win::ProgramFile());
    WCHAR small[4];
    // A return value equal to the buffer size means the name was cut: three characters and the
    // terminator fill the four places.
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 4), 4u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(small[3], L'\0');
}
