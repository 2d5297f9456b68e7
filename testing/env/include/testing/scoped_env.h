// Sets (or, with a null value, removes) one environment variable for a scope and puts the
// previous value back at its end, so that no test leaves the process changed for the next.
// Not thread-safe: create it from the test's own thread.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace testing_env {

class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
    ~ScopedEnv()
    {
        if (m_old)
            setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// The program folder the platform reports (ORV_PROGRAM_DIR) for a scope.
class ScopedProgramFolder : public ScopedEnv {
public:
    explicit ScopedProgramFolder(const std::filesystem::path& folder) : ScopedEnv("ORV_PROGRAM_DIR", folder.string()) {}
};

} // namespace testing_env
