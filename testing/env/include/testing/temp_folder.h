// A unique temporary folder for one test, with the per-user folders pointed into it.
// While a TempFolder lives, HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_DOCUMENTS_DIR name
// subfolders of it (so the registry store and the known folders land there too); the
// previous environment comes back and the folder is removed when it dies.
// Not thread-safe: the environment is process-wide, so create it from the test's own thread.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_env {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder itself (named after the pid and a per-process counter).
    const std::filesystem::path& Path() const { return m_root; }
    std::filesystem::path Home() const { return m_root / "home"; }
    std::filesystem::path ConfigHome() const { return m_root / "config"; }
    std::filesystem::path DataHome() const { return m_root / "data"; }
    std::filesystem::path Documents() const { return Home() / "Documents"; }

private:
    void Point(const char* name, const std::filesystem::path& value);

    std::filesystem::path m_root;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// Base for gtest fixtures: each test gets its own TempFolder.
class TempFolderTest : public ::testing::Test {
protected:
    const TempFolder& Folder() const { return m_folder; }
    const std::filesystem::path& TempPath() const { return m_folder.Path(); }

private:
    TempFolder m_folder;
};

} // namespace testing_env
