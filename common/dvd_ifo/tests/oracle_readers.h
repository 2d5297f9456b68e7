// The test oracles' plumbing: libdvdread opened strictly (a logger that keeps every
// message at warning level or above), standard error captured around library calls that
// print there, and a program's output captured.
#pragma once

extern "C" {
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
}

#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace oracle
{

struct StrictReader
{
    std::vector<std::string> complaints;
    dvd_reader_t* dvd = nullptr;

    static void Log(void* self, dvd_logger_level_t level, const char* format, va_list args)
    {
        if (level != DVD_LOGGER_LEVEL_ERROR && level != DVD_LOGGER_LEVEL_WARN)
            return;
        char text[1024];
        std::vsnprintf(text, sizeof text, format, args);
        static_cast<StrictReader*>(self)->complaints.push_back(text);
    }

    explicit StrictReader(const std::string& folder)
    {
        static const dvd_logger_cb logger{&StrictReader::Log};
        dvd = DVDOpen2(this, &logger, folder.c_str());
        // Opening a folder always reports that no decryption library and no device are
        // there; those say nothing about the files.
        std::erase_if(complaints, [](const std::string& text) {
            return text.rfind("Encrypted DVD support unavailable", 0) == 0 ||
                   text.rfind("Couldn't find device name", 0) == 0;
        });
    }
    ~StrictReader()
    {
        if (dvd != nullptr)
            DVDClose(dvd);
    }
    StrictReader(const StrictReader&) = delete;
    StrictReader& operator=(const StrictReader&) = delete;
};

struct IfoHandle
{
    ifo_handle_t* ifo = nullptr;
    IfoHandle(dvd_reader_t* dvd, int title) : ifo(ifoOpen(dvd, title)) {}
    ~IfoHandle()
    {
        if (ifo != nullptr)
            ifoClose(ifo);
    }
    IfoHandle(const IfoHandle&) = delete;
    IfoHandle& operator=(const IfoHandle&) = delete;
    ifo_handle_t* operator->() const { return ifo; }
};

// A disc opened strictly with the IFOs of its table of contents and of title set 1.
struct StrictDisc
{
    StrictReader reader;
    IfoHandle vmg;
    IfoHandle vts;
    explicit StrictDisc(const std::string& folder) : reader(folder), vmg(reader.dvd, 0), vts(reader.dvd, 1) {}
    bool Opened() const { return reader.dvd != nullptr && vmg.ifo != nullptr && vts.ifo != nullptr; }
};

// Collects what is written to file descriptor 2 while it lives.
class StderrCapture
{
public:
    StderrCapture()
    {
        std::fflush(stderr);
        m_file = std::tmpfile();
        m_saved = dup(2);
        dup2(fileno(m_file), 2);
    }
    std::string Finish()
    {
        if (m_saved < 0)
            return m_text;
        std::fflush(stderr);
        dup2(m_saved, 2);
        close(m_saved);
        m_saved = -1;
        std::rewind(m_file);
        char buffer[4096];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, m_file)) > 0)
            m_text.append(buffer, got);
        std::fclose(m_file);
        return m_text;
    }
    ~StderrCapture() { Finish(); }

private:
    std::FILE* m_file = nullptr;
    int m_saved = -1;
    std::string m_text;
};

// Runs a program with arguments (no shell) and returns its standard output; `status` gets
// the exit status, -1 when it could not run.
inline std::string RunAndCapture(const std::vector<std::string>& argv, int& status)
{
    int pipeFds[2];
    status = -1;
    if (pipe(pipeFds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], 1);
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 2);
        close(pipeFds[0]);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(pipeFds[1]);
    std::string out;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<size_t>(got));
    close(pipeFds[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return out;
}

} // namespace oracle
