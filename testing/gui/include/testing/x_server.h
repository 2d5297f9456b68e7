// An Xvfb server that a test starts for itself on a display number Xvfb chooses, and stops again.
// Ready() is true once the server answers connections; false when Xvfb is missing or would
// not start. XvfbInstalled() tells a suite that must fail rather than skip whether the server
// program exists at all.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace guitest {

class XServer {
public:
    XServer();
    // A server whose screen has that size (the default one is 800 x 600).
    XServer(int width, int height);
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

} // namespace guitest

// Starts the test's server; skips when Xvfb is not installed, fails when it is but won't answer.
#define ORV_START_X_SERVER(server)                                                                          \
    guitest::XServer server;                                                                               \
    if (!server.Ready()) {                                                                                 \
        if (guitest::XServer::XvfbInstalled())                                                             \
            FAIL() << "Xvfb is installed but did not answer";                                              \
        GTEST_SKIP() << "Xvfb is not installed";                                                           \
    }
