// Test fixture of the profile library: a temporary user folder and program folder.
#pragma once

#include "profiles/profile_manager.h"

#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

// Readable CString values in failure messages.
inline void PrintTo(const CString& text, std::ostream* out) { *out << '"' << CStringA(text).GetString() << '"'; }

namespace profile_test {

namespace fs = std::filesystem;

inline void WriteFile(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The four outer elements around the body of a library file.
inline std::string Envelope(const std::string& body, const std::string& declaration =
                                                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n")
{
    return declaration + "<Envelope><Body><SendRequestResponse><SendRequestResult>" + body +
           "</SendRequestResult></SendRequestResponse></Body></Envelope>\n";
}

// ORV_PROGRAM_DIR pointed at a folder for the test's life.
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

class ProfileTest : public testing_env::TempFolderTest {
protected:
    fs::path ProgramDir() const { return TempPath() / "program"; }
    fs::path ProgramProfiles() const { return ProgramDir() / "Profiles"; }
    fs::path UserDir() const
    {
        return Folder().ConfigHome() / "ORV Systems" / "Lumora Video Converter 5" / "User Defined Profile";
    }
    void WriteProgramFile(const std::string& name, const std::string& bytes) const
    {
        WriteFile(ProgramProfiles() / name, bytes);
    }
    void WriteUserFile(const std::string& name, const std::string& bytes) const
    {
        WriteFile(UserDir() / name, bytes);
    }

    ProgramFolderOverride m_program{ProgramDir()};
};

} // namespace profile_test
