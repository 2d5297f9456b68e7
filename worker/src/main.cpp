// The converter worker: a program without a window that the main program starts once per
// running conversion. It runs one task, reports until the conversion has ended, and exits.
#include "converting.h"

#include "win/process.h"

#include <cstdlib>
#include <cstring>

namespace {

// "--parent=<pid>": the main program that started this worker (its conversion service
// passes it), so that the worker can tell that program's end from a reaper's adoption.
DWORD CreatorFromArguments(int argc, char** argv)
{
    constexpr const char* kParent = "--parent=";
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], kParent, std::strlen(kParent)) == 0)
            return static_cast<DWORD>(std::strtoul(argv[i] + std::strlen(kParent), nullptr, 10));
    return 0;
}

// The worker's application object: start-up and end.
class CQXKVApp {
public:
    // 1 when the worker is ready for its commands.
    int InitInstance(DWORD creatorPid)
    {
        if (!ThreadLib::Startup(1999))
            return 0;
        if (!m_converting.InitWorker(static_cast<int32_t>(GetCurrentProcessId()), creatorPid))
            return 0;
        return m_converting.StartWorkerThreads() ? 1 : 0;
    }

    // Waits for the final report, then shuts the thread library down: the exit code.
    int ExitInstance()
    {
        if (!m_converting.WaitFinished()) {
            // The main program is gone: nobody reads this worker's reports any more. Its
            // threads end first, so that the channels can be closed under nobody's feet,
            // and with them go this worker's names.
            m_converting.EndThreads();
            m_converting.CloseChannels();
            ExitProcess(5);
        }
        m_converting.CloseChannels();
        ThreadLib::Cleanup();
        return 0;
    }

private:
    CConverting m_converting;
};

} // namespace

int main(int argc, char** argv)
{
    static CQXKVApp app;
    if (!app.InitInstance(CreatorFromArguments(argc, argv)))
        return 1;
    const int code = app.ExitInstance();
    // The three threads have ended their work; the process ends without waiting for the
    // conversion thread's library state to unwind.
    ExitProcess(static_cast<UINT>(code));
}
