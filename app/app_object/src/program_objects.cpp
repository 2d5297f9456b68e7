// The program-wide task table and conversion service. Both are made at their first use, so
// that main has chosen the object namespace and the folders before the service makes its
// named objects; the table is made first and goes last.
#include "app_object/program_objects.h"

#include "disc/disc_jobs.h"
#include "gui/message_loop.h"

#include <atomic>

namespace {

std::atomic<HWND> g_mainWindow{nullptr};

// Posts go to the registered main window; before it registers, or after it went, they are dropped.
class ForwardingSink final : public MainWindowSink {
public:
    void Post(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (HWND window = g_mainWindow.load())
            PostMessageW(window, message, wParam, lParam);
    }
};

ForwardingSink& Sink()
{
    static ForwardingSink sink;
    return sink;
}

} // namespace

TaskTable& AppTaskTable()
{
    static TaskTable tasks;
    return tasks;
}

// The disc jobs are made before the service, so they go after it.
CConvertService& AppConvertService()
{
    TaskTable& tasks = AppTaskTable();
    static CDiscJobs discJobs(tasks, &Sink());
    static CConvertService service(tasks, &Sink());
    static const bool registered = (service.RegisterDiscJobs(&discJobs), true);
    (void)registered;
    return service;
}

void RegisterMainWindowForPosts(HWND mainWindow)
{
    g_mainWindow.store(mainWindow);
}

HWND MainWindowForPosts()
{
    return g_mainWindow.load();
}

MainWindowSink& AppMainWindowSink()
{
    return Sink();
}
