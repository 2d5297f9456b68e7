// The temporary-folder fixture.
#include "testing/temp_folder.h"

#include <atomic>
#include <cstdlib>
#include <system_error>
#include <unistd.h>

namespace testing_env {
namespace {
// Combined with the process id in the folder name, this keeps names apart within one process;
// being atomic, it gives threads that build fixtures at once different numbers.
std::atomic<unsigned> g_counter{0};
}

TempFolder::TempFolder()
{
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    // create_directory returns false with no error when the folder already exists, for instance
    // left by an earlier process with the same id, so the loop moves on to the next number.
    for (;;) {
        m_root = base / ("orv-test-" + std::to_string(getpid()) + "-" + std::to_string(g_counter++));
        std::error_code ec;
        if (std::filesystem::create_directory(m_root, ec))
            break;
        if (ec) // not "already exists": give up loudly rather than loop
            throw std::filesystem::filesystem_error("cannot create temporary folder", m_root, ec);
    }
    std::filesystem::create_directories(Documents());
    std::filesystem::create_directories(ConfigHome());
    std::filesystem::create_directories(DataHome());
    Point("HOME", Home());
    Point("XDG_CONFIG_HOME", ConfigHome());
    Point("XDG_DATA_HOME", DataHome());
    Point("XDG_DOCUMENTS_DIR", Documents());
}

TempFolder::~TempFolder()
{
    // Newest first, so a name saved twice ends at its oldest value.
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
        if (it->second)
            setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            unsetenv(it->first.c_str());
    }
    // The error_code overload reports failure without throwing, which matters in a destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
}

void TempFolder::Point(const char* name, const std::filesystem::path& value)
{
    const char* old = std::getenv(name);
    // Copied before setenv, which may invalidate the pointer; nullopt keeps unset apart from
    // empty.
    m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name, value.c_str(), 1);
}

} // namespace testing_env
