// The log of one queue item, where a disc job writes what its user should read (authoring
// messages, sources left out, why a burn failed). Lines are appended; no path, no log.
#pragma once

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

class ItemLog {
public:
    void SetPath(const std::filesystem::path& path)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_path = path;
    }
    void Write(const std::string& line)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_path.empty())
            return;
        std::ofstream out(m_path, std::ios::app | std::ios::binary);
        out << line;
        if (line.empty() || line.back() != '\n')
            out << '\n';
    }

private:
    std::mutex m_lock;
    std::filesystem::path m_path;
};
