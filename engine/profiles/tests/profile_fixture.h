// Test fixture of the profile library: a temporary user folder and program folder.
#pragma once

#include "profiles/profile_manager.h"

#include "testing/cstring_print.h"
#include "testing/file_bytes.h"
#include "testing/scoped_env.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace profile_test {

namespace fs = std::filesystem;

using testing_env::ReadFile;
using testing_env::WriteFile;

// The four outer elements around the body of a library file.
inline std::string Envelope(const std::string& body, const std::string& declaration =
                                                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n")
{
    return declaration + "<Envelope><Body><SendRequestResponse><SendRequestResult>" + body +
           "</SendRequestResult></SendRequestResponse></Body></Envelope>\n";
}

// ORV_PROGRAM_DIR pointed at a folder for the test's life.
using ProgramFolderOverride = testing_env::ScopedProgramFolder;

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
