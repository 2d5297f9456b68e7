// The INI tests' fixture: files in the test's own folder, written and read as bytes.
#pragma once

#include "testing/temp_folder.h"
#include "win/ini_profile.h"
#include "win/text.h"

#include <fstream>
#include <sstream>
#include <string>

// Narrow file names are joined to the temporary folder, as wide paths for the profile calls and
// directly for the byte helpers, whose binary mode leaves line ends and encodings untouched.
class IniFileTest : public testing_env::TempFolderTest {
protected:
    std::wstring File(const std::string& name) const { return win::FromUtf8((TempPath() / name).string()); }
    void WriteBytes(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(TempPath() / name, std::ios::binary) << bytes;
    }
    std::string ReadBytes(const std::string& name) const
    {
        // A file that cannot be opened reads as an empty string, just like an empty one.
        std::ifstream in(TempPath() / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::wstring Get(const std::wstring& file, const wchar_t* section, const wchar_t* key, const wchar_t* fallback = L"")
    {
        WCHAR buffer[256];
        DWORD length = GetPrivateProfileStringW(section, key, fallback, buffer, 256, file.c_str());
        // The returned length ends the string, so inner NULs of a list are kept.
        return std::wstring(buffer, length);
    }
};
