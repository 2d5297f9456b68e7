// Fixture of the settings tests: a temporary user folder and program folder.
#pragma once

#include "settings/settings.h"

#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

// Readable CString values in failure messages.
inline void PrintTo(const CString& text, std::ostream* out) { *out << '"' << CStringA(text).GetString() << '"'; }

namespace settings_test {

namespace fs = std::filesystem;

inline void WriteFile(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ProgramFolderOverride {
public:
    explicit ProgramFolderOverride(const fs::path& folder)
    {
        if (const char* old = std::getenv("ORV_PROGRAM_DIR"))
            m_old = old;
        setenv("ORV_PROGRAM_DIR", folder.c_str(), 1);
    }
    ~ProgramFolderOverride()
    {
        if (m_old)
            setenv("ORV_PROGRAM_DIR", m_old->c_str(), 1);
        else
            unsetenv("ORV_PROGRAM_DIR");
    }

private:
    std::optional<std::string> m_old;
};

} // namespace settings_test
