// Running X client programs (xdotool, openbox, the test helpers) against a test's own server.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace guitest {

// Runs a program to its end with DISPLAY set; its exit code, -1 when it could not run.
// Standard output goes to `output` when given, else nowhere.
int RunXProgram(const std::vector<std::string>& args, const std::string& display, std::string* output = nullptr);

// A program that keeps running beside the test (a window manager, a clipboard owner); killed
// and reaped when the object goes.
class BackgroundXProgram {
public:
    BackgroundXProgram(const std::vector<std::string>& args, const std::string& display);
    ~BackgroundXProgram();
    BackgroundXProgram(const BackgroundXProgram&) = delete;
    BackgroundXProgram& operator=(const BackgroundXProgram&) = delete;
    bool Started() const { return m_pid > 0; }
    // Reads the program's output until a line equal to `line`: false at its end or when the
    // line has not come within `limit`.
    bool WaitForLine(const std::string& line, std::chrono::milliseconds limit = std::chrono::seconds(60));

private:
    pid_t m_pid = 0;
    int m_out = -1;
};

// The path of a helper built from tests/programs/.
std::string TestProgramPath(const std::string& name);

// A local path as a file: URI for a text/uri-list (unreserved bytes kept, the others escaped).
std::string FileUri(const std::string& path);

} // namespace guitest
