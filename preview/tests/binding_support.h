// A temporary program folder holding a player library stand-in, and its call record.
#pragma once

#include "preview/player_binding.h"
#include "testing/scoped_env.h"
#include "testing/temp_folder.h"
#include "win/text.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace preview_test {

// A version answer under which the library loads: PlatformKindsAndWhichLoad expects kind 3 for it.
// It fills in the platform and the major version and leaves the other fields as the caller passed
// them.
inline BOOL Nt6(LPOSVERSIONINFOW info)
{
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    info->dwMajorVersion = 6;
    return TRUE;
}

class PlayerFolder {
public:
    // `library`: the stand-in to copy in as liborvmp.so, or empty for an empty folder.
    explicit PlayerFolder(const std::filesystem::path& root, const std::string& library = ORVMP_RECORDING)
        : m_folder(root / "program"), m_record(root / "calls.txt")
    {
        std::filesystem::create_directories(m_folder);
        if (!library.empty())
            std::filesystem::copy_file(library, m_folder / "liborvmp.so");
        m_programDir.emplace("ORV_PROGRAM_DIR", m_folder.string());
        m_recordEnv.emplace("ORVMP_RECORD", m_record.string());
        // The binding's state outlives a single test, so a library loaded earlier or a failed mark
        // would otherwise carry over into this folder.
        ResetPlayerLibraryForTests();
        SetPlayerVersionQueryForTests(&Nt6);
    }
    ~PlayerFolder()
    {
        // The destructor body runs before the members are destroyed, so the reset happens while
        // both environment variables are still held.
        ResetPlayerLibraryForTests();
        SetPlayerVersionQueryForTests(nullptr);
    }

    std::vector<std::string> Calls() const
    {
        std::vector<std::string> lines;
        // If nothing was recorded the file does not exist, the stream fails to open and the list
        // comes back empty. Tests use that to show that no library was called.
        std::ifstream in(m_record);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    const std::filesystem::path& Folder() const { return m_folder; }

private:
    std::filesystem::path m_folder;
    std::filesystem::path m_record;
    std::optional<testing_env::ScopedEnv> m_programDir;
    std::optional<testing_env::ScopedEnv> m_recordEnv;
};

} // namespace preview_test
