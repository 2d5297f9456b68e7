// Records what the shell is asked to open: points the platform's shell opener at a script
// that appends its argument to a file, and reads the lines back. The opener runs as its own
// process, so readers wait (generously) for the lines they expect.
#pragma once

#include "gui/shellapi.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace guitest {

class ShellOpenRecorder {
public:
    explicit ShellOpenRecorder(const std::filesystem::path& folder)
        : m_opened(folder / "opened"), m_script(folder / "opener")
    {
        std::ofstream(m_script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" << m_opened.string() << "\"\n";
        std::filesystem::permissions(m_script, std::filesystem::perms::owner_all);
        gui::SetShellOpener(m_script.string());
    }
    ~ShellOpenRecorder() { gui::SetShellOpener(""); }
    ShellOpenRecorder(const ShellOpenRecorder&) = delete;
    ShellOpenRecorder& operator=(const ShellOpenRecorder&) = delete;

    // What was opened, once `count` lines arrived or `waitMs` passed.
    std::vector<std::string> Opened(size_t count, int waitMs = 20000) const
    {
        std::vector<std::string> lines;
        for (int waited = 0; waited <= waitMs; waited += 10) {
            lines.clear();
            std::ifstream in(m_opened);
            for (std::string line; std::getline(in, line);)
                lines.push_back(line);
            if (lines.size() >= count)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return lines;
    }

private:
    std::filesystem::path m_opened;
    std::filesystem::path m_script;
};

} // namespace guitest
