// What the disc tests share: a main window that records what is posted to it, and file helpers.
#pragma once

#include "engine/posted_messages.h"
#include "mfc/cstring.h"
#include "win/text.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace disc_test {

// Keeps a list of posted messages under one lock, so a job may post from its own thread while the
// test counts, and moves whole files in and out as raw bytes. A count matches only when the
// message and both parameters are equal, and a total of 0 shows that nothing was posted.
class RecordingSink : public MainWindowSink {
public:
    void Post(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        std::lock_guard guard(m_lock);
        m_posted.push_back({message, wParam, lParam});
    }
    int Count(UINT message, WPARAM wParam, LPARAM lParam)
    {
        std::lock_guard guard(m_lock);
        int n = 0;
        for (const auto& p : m_posted)
            n += p.message == message && p.wParam == wParam && p.lParam == lParam;
        return n;
    }
    size_t Total()
    {
        std::lock_guard guard(m_lock);
        return m_posted.size();
    }

private:
    struct Posted {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    std::mutex m_lock;
    std::vector<Posted> m_posted;
};

inline std::string ReadAll(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const std::filesystem::path& p, const std::string& content)
{
    // Opening a file for writing does not create its folders, so they are made first.
    std::filesystem::create_directories(p.parent_path());
    // The temporary stream closes at the end of this statement, so the content is written out
    // before the caller goes on.
    std::ofstream(p, std::ios::binary) << content;
}

inline CString Wide(const std::filesystem::path& p)
{
    return CString(win::FromUtf8(p.string()).c_str());
}

} // namespace disc_test
