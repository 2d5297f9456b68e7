// An Xvfb server that a test starts for itself on a display number Xvfb chooses, and stops again.
// Ready() is false when Xvfb is missing or would not start: the test then skips.
#pragma once

#include <sys/types.h>

#include <string>

namespace guitest {

class XServer {
public:
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    bool Ready() const { return m_ready; }
    std::string Name() const { return ":" + std::to_string(m_number); }

private:
    pid_t m_pid = 0;
    int m_number = 0;
    bool m_ready = false;
};

} // namespace guitest
