// Test helper: runs one image item through the ISO job, or one burning step through the burn
// job on a virtual burner, and prints what happened.
//   disc_tool iso TYPE IMAGE SOURCE...
//   disc_tool burn WORKROOT MPEG IMAGE [--fail STEP]
// Prints "left out: PATH" per source the image dropped (the path as given), the item's log on
// standard error, and the final state last (completed, failed, stopped); exits 0 only for
// completed.
#include "disc/burn_disc.h"
#include "disc/iso_create.h"
#include "engine/thread_lib.h"
#include "win/drives.h"
#include "win/text.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs a single job in this process and turns its outcome into text and an exit code. The first
// argument selects the ISO or the burn path; each builds a task table holding one task under this
// id, points the job at a temporary log and waits for the job to end. Only then does Report read
// the log and the task's final state, so both are complete by that time.
constexpr uint32_t kItem = 9001;

class NoWindow : public MainWindowSink {
public:
    void Post(UINT, WPARAM, LPARAM) override {}
};

CString Wide(const std::string& text) { return CString(win::FromUtf8(text).c_str()); }

// Exit code 2 keeps a run that never started a job apart from a job that ended without completing,
// which gives 1.
int Usage()
{
    std::fprintf(stderr, "usage: disc_tool iso TYPE IMAGE SOURCE...\n"
                         "       disc_tool burn WORKROOT MPEG IMAGE [--fail STEP]\n");
    return 2;
}

// A log file of this run, removed again when the report is printed.
fs::path LogFile()
{
    // mkstemp replaces the X characters in place, so this must be a writable array. It also
    // creates the file, and since only the name is needed the descriptor is closed at once.
    char name[] = "/tmp/disc_tool_XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0)
        close(fd);
    return name;
}

int Report(const TaskTable& tasks, const fs::path& log)
{
    std::ifstream in(log);
    std::string line;
    const std::string marker = "left out of the image: ";
    while (std::getline(in, line)) {
        std::cerr << line << '\n';
        const size_t at = line.find(marker);
        if (at != std::string::npos) {
            const std::string rest = line.substr(at + marker.size());
            // The reason follows the path in parentheses, so the cut is made at the last " (". A
            // path may hold one itself: "/a/x (1).txt (gone)" gives "/a/x (1).txt".
            std::cout << "left out: " << rest.substr(0, rest.rfind(" (")) << '\n';
        }
    }
    // With an error code the removal cannot throw, so the state is still printed when the log
    // cannot be deleted.
    std::error_code error;
    fs::remove(log, error);
    ListFile_Process task;
    tasks.CopyTask(kItem, task);
    // Whatever is neither completed nor stopped prints as failed; a stopped task also exits with
    // 1.
    const char* state = task.state == TS_COMPLETED ? "completed" : task.state == TS_STOPPED ? "stopped" : "failed";
    std::cout << state << std::endl;
    return task.state == TS_COMPLETED ? 0 : 1;
}

int RunIso(int argc, char** argv)
{
    // Five arguments mean at least one source, which the call to front() below relies on.
    if (argc < 5)
        return Usage();
    ThreadLib::Startup(ThreadLib::kDefaultTableSize);
    TaskTable tasks;
    ListFile_Process task;
    task.kind = TASK_ISO;
    task.iso.imageType = std::atoi(argv[2]);
    task.iso.imagePath = Wide(argv[3]);
    for (int i = 4; i < argc; ++i)
        task.sources.push_back(Wide(argv[i]));
    task.input = task.sources.front();
    task.iso.fileCount = static_cast<int32_t>(task.sources.size());
    tasks.AddTask(kItem, task);
    NoWindow window;
    CDVD_ISOCreate::Queue queue;
    const fs::path log = LogFile();
    auto* job = new CDVD_ISOCreate(kItem, tasks, &window, queue);
    job->SetLogPath(log);
    // Pushed before it starts, because a job takes itself out of the queue when it ends. A quick
    // job started first could end before it was queued, and the wait below would not finish.
    queue.Push(job);
    // A job whose thread did not start will not remove itself, so it is unlinked and deleted here.
    // After a successful start the pointer must not be used again.
    if (!job->Start()) {
        queue.Remove(job);
        delete job;
    }
    while (queue.Count() != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return Report(tasks, log);
}

int RunBurn(int argc, char** argv)
{
    // Either no option or the complete pair is accepted: 5 arguments, or 7 with "--fail" as the
    // sixth.
    if (argc != 5 && !(argc == 7 && std::strcmp(argv[5], "--fail") == 0))
        return Usage();
    const fs::path work = argv[2];
    // Drive W: stands for the work folder, so the task's W:\KvTemp path and the copied file below
    // are the same file. Change one and the other must follow.
    win::DriveEntry fixed;
    fixed.letter = L'W';
    fixed.folder = fs::absolute(work);
    win::DriveEntry burner;
    burner.letter = L'E';
    burner.type = DRIVE_CDROM;
    burner.isVirtual = true;
    burner.disc.image = fs::absolute(argv[4]);
    burner.disc.discType = 5;
    burner.disc.blank = true;
    burner.disc.failStep = argc == 7 ? argv[6] : "";
    win::SetDrives({fixed, burner});
    const fs::path mpeg = fixed.folder / "KvTemp" / "VIDEO_TS" / "VTS_01_1.vob";
    std::error_code error;
    fs::create_directories(mpeg.parent_path(), error);
    // The job gets a copy inside the work folder, so the caller's clip is not what it works on.
    // Overwriting lets a work folder be used again.
    if (error || !fs::copy_file(argv[3], mpeg, fs::copy_options::overwrite_existing, error)) {
        std::fprintf(stderr, "disc_tool: cannot copy %s into the work folder\n", argv[3]);
        return 2;
    }
    TaskTable tasks;
    ListFile_Process task;
    task.kind = TASK_BURN_DVD;
    task.burn.subKind = BURN_CONVERTING;
    task.burn.mpegPath = L"W:\\KvTemp\\VIDEO_TS\\VTS_01_1.vob";
    task.burn.drive = L"E:";
    task.burn.discTitle = L"DISC";
    tasks.AddTask(kItem, task);
    NoWindow window;
    std::atomic<int32_t> busy{1};
    const fs::path log = LogFile();
    {
        // The inner block destroys the job before Report opens the log and reads the task.
        CDVD_BurnDisc job(tasks, &window, busy);
        job.SetLogPath(log);
        job.Start(kItem);
        job.WaitIdle();
    }
    return Report(tasks, log);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "iso") == 0)
        return RunIso(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "burn") == 0)
        return RunBurn(argc, argv);
    return Usage();
}
