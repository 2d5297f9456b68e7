// The dvd_author helper run in a process of its own (working folder, an inherited
// descriptor 3, standard error kept), and small file helpers of the XML tests.
#pragma once

#include "testing/process.h"

#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace author_helper
{

inline void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

struct HelperRun
{
    int status = -1;
    std::string errors;
};

// dvd_author with `arguments` in `folder`, with `descriptor3` open as fd 3 (none: fd 3 closed).
inline HelperRun RunHelper(const std::string& folder, const std::vector<std::string>& arguments,
                    const std::string& descriptor3 = {})
{
    HelperRun result;
    const std::string program = testing_process::FindTestProgram("dvd_author").string();
    if (program.empty())
        return result;
    int errors[2];
    if (pipe(errors) != 0)
        return result;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(errors[1], 2);
        close(errors[0]);
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        close(3); // whatever the test runner left there
        if (!descriptor3.empty()) {
            const int fd = open(descriptor3.c_str(), O_RDONLY);
            if (fd < 0 || dup2(fd, 3) < 0)
                _exit(126);
        }
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(errors[1]);
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(errors[0], buffer, sizeof buffer)) > 0)
        result.errors.append(buffer, static_cast<size_t>(got));
    close(errors[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace author_helper
