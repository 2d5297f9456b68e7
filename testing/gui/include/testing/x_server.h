// An Xvfb server that a test starts for itself on a display number Xvfb chooses, and stops again.
// Ready() is false when Xvfb is missing or would not start. XvfbInstalled() tells a suite that
// must fail rather than skip whether the server program exists at all.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace guitest {

class XServer {
public:
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    bool Ready() const { return m_ready; }
    std::string Name() const { return ":" + std::to_string(m_number); }
    static bool XvfbInstalled();

private:
    pid_t m_pid = 0;
    int m_number = 0;
    bool m_ready = false;
};

// Runs an X client program (xdotool, ...) on `display` and waits for it; its exit code, or -1
// when it could not start. Its standard output is dropped.
int RunXProgram(const std::vector<std::string>& args, const std::string& display);

} // namespace guitest
