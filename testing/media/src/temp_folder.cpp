// Per-process temporary folders for tests running side by side.
#include "testing/media_temp_folder.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace test_media
{

namespace
{

// Makes a directory of its own for each TempFolder, under TMPDIR or, when that is unset or empty,
// under /tmp, and deletes it with its contents on destruction.
std::string TempRoot()
{
    const char* root = std::getenv("TMPDIR");
    return root && *root ? root : "/tmp";
}

} // namespace

TempFolder::TempFolder(const std::string& tag)
{
    const std::string pattern =
        TempRoot() + "/orv-" + tag + "-" + std::to_string(getpid()) + "-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable, null-terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data()))
        throw std::runtime_error("cannot create a temporary folder " + pattern);
    m_path = name.data();
}

TempFolder::~TempFolder()
{
    // The error_code overload reports a failed removal without throwing from the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string TempFolder::File(const std::string& name) const
{
    return m_path + "/" + name;
}

} // namespace test_media
