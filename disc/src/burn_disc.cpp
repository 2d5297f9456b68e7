/*
 * Burns one queue item's MPEG file to a DVD. Start copies what the job needs out of the task
 * table, refuses a drive whose disc will not do, and hands the rest to a thread. That thread
 * authors a VIDEO_TS folder beside the MPEG file and burns it on a second thread while polling the
 * percentage; then it deletes the work files, ejects the disc and reports the outcome. Deletions
 * keep to the "KvTemp" folder of a fixed drive.
 */
#include "disc/burn_disc.h"

#include "job_common.h"

#include "dvd_ifo/dvd_ifo.h"
#include "win/drives.h"
#include "win/file.h"
#include "win/handle.h"
#include "win/path.h"
#include "win/text.h"

#include <chrono>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr size_t kAnsiPathBytes = 256;

std::string Narrow(const CString& text) { return win::ToUtf8(text.View()); }

// Splits at the last separator: false when there is none.
bool SplitPath(const CString& path, CString& folder, CString& name)
{
    // The later separator of either kind counts: "C:\a/b.mpg" splits into "C:\a" and "b.mpg". One
    // in first place is refused too, as the folder would be empty.
    const int at = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
    if (at <= 0)
        return false;
    folder = path.Left(at);
    name = path.Mid(at + 1);
    return true;
}

bool NeedsBlankDisc(int32_t type)
{
    switch (type) {
    case 5: case 6: case 7: case 8: case 9: case 13: case 15: case 16:
        return true;
    default:
        return false;
    }
}

// Makes the authoring folder anew below a fixed drive's "KvTemp" work folder, so that every
// write of the authoring stays there: each folder from "KvTemp" down to the authoring
// folder's parent must be a real folder (a link there could lead the writes anywhere);
// whatever stands where the authoring folder goes is removed (a link as a link, never what
// it points at) and the folder is made again. False, with the reason, when it cannot be.
bool MakeFreshAuthoringFolder(const fs::path& authoring, std::string& why)
{
    const fs::path target = authoring.lexically_normal();
    for (const win::DriveEntry& drive : win::Drives()) {
        if (drive.type != DRIVE_FIXED || drive.folder.empty())
            continue;
        const fs::path root = (drive.folder / "KvTemp").lexically_normal();
        const fs::path below = target.lexically_relative(root);
        // Below /x/KvTemp, the target /x/KvTemp/7/dvd gives "7/dvd" and goes on. /x/other gives
        // "../other" and is passed over, and so is the work folder itself, which gives ".".
        if (below.empty() || *below.begin() == ".." || below == ".")
            continue;
        std::error_code error;
        auto isRealFolder = [&](const fs::path& folder) {
            const fs::file_status kind = fs::symlink_status(folder, error);
            if (fs::is_directory(kind))
                return true;
            why = "the work folder " + folder.string() +
                  (fs::is_symlink(kind) ? " is a link, not a folder" : " is no folder");
            return false;
        };
        fs::path folder = root;
        if (!isRealFolder(folder))
            return false;
        // Stops one part short of the target: for "7/dvd" the folder "7" is checked, while "dvd"
        // itself is replaced below.
        for (auto part = below.begin(); std::next(part) != below.end(); ++part)
            if (!isRealFolder(folder /= *part))
                return false;
        fs::remove_all(target, error);
        // create_directory also returns false, without an error, when a folder already stands
        // there. That counts as failure, so the authoring starts only in a folder made here.
        if (error || !fs::create_directory(target, error)) {
            why = "cannot make the authoring folder " + target.string() + " anew" +
                  (error ? ": " + error.message() : "");
            return false;
        }
        return true;
    }
    why = "the authoring folder " + target.string() + " lies outside the work folder";
    return false;
}

} // namespace

CDVD_BurnDisc::CDVD_BurnDisc(TaskTable& tasks, MainWindowSink* sink, std::atomic<int32_t>& busy)
    : m_tasks(tasks), m_sink(sink), m_busy(busy)
{
}

CDVD_BurnDisc::~CDVD_BurnDisc()
{
    WaitIdle();
}

void CDVD_BurnDisc::WaitIdle()
{
    // A thread cannot join itself, so a call from the burn thread returns at once.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void CDVD_BurnDisc::DeleteBelowWorkRoot(const CString& path, bool onlyWhenEmpty)
{
    if (path.IsEmpty())
        return;
    std::error_code error;
    // Links are resolved before the comparison, so a path that leads out of the work folder
    // through a link is judged by where it ends. A path that does not exist returns quietly, which
    // lets BurnThread ask twice for the MPEG file.
    const fs::path target = fs::weakly_canonical(win::ResolvePath(path.View()), error);
    if (error || !fs::exists(fs::symlink_status(target, error)))
        return;
    for (const win::DriveEntry& drive : win::Drives()) {
        if (drive.type != DRIVE_FIXED || drive.folder.empty())
            continue;
        // A "KvTemp" that is a link is no work folder: what it points at is not ours to delete.
        if (fs::is_symlink(fs::symlink_status(drive.folder / "KvTemp", error)))
            continue;
        const fs::path root = fs::weakly_canonical(drive.folder / "KvTemp", error);
        if (error)
            continue;
        // fs::remove refuses a folder that still holds something. The error is dropped and the
        // folder stays, for instance while another item's files lie in it.
        if (onlyWhenEmpty && PathIsWithin(target, root, true)) {
            // The work root itself (or a folder below it) goes only when nothing is left in it.
            if (fs::is_directory(target, error))
                fs::remove(target, error);
            return;
        }
        if (!onlyWhenEmpty && PathIsWithin(target, root, false)) {
            fs::remove_all(target, error);  // removes links, never what they point at
            return;
        }
    }
    m_log.Write("WARN: not deleted, it lies outside the work folder: " + Narrow(path));
}

void CDVD_BurnDisc::EjectDisc()
{
    const CString device = CString(L"\\\\.\\") + m_drive;
    HANDLE handle = CreateFileW(device, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return;
    DWORD returned = 0;
    DeviceIoControl(handle, IOCTL_STORAGE_EJECT_MEDIA, nullptr, 0, nullptr, 0, &returned, nullptr);
    CloseHandle(handle);
}

int CDVD_BurnDisc::Start(uint32_t itemId)
{
    // The old thread reads the members set below, and assigning to a std::thread that is still
    // joinable ends the program, so it must be over first.
    WaitIdle();
    m_itemId = itemId;
    {
        // The lock is let go before the drive is asked, so a slow drive does not hold up the
        // table. The burn thread works from the copies made here.
        TaskTable::Guard guard(m_tasks.TaskLock());
        TaskEntry* entry = m_tasks.LookupTask(itemId);
        if (!entry)
            return 0;
        ListFile_Process& task = entry->value;
        if (task.burn.subKind == BURN_CONVERTING) {
            task.burn.subKind = BURN_BURNING;
            task.state = TS_RUNNING;
            task.code = TC_RUNNING;
        }
        m_mpegPath = task.burn.mpegPath;
        m_discTitle = task.burn.discTitle;
        m_drive = task.burn.drive;
    }
    const std::string driveName = Narrow(m_drive);
    bool refuse = false;
    {
        CDevice device(driveName.c_str());
        device.ReadDiscType();
        const int32_t type = device.GetDiscType();
        // Type 14 means no disc. The types in NeedsBlankDisc must be blank, and a drive that
        // cannot answer counts as not blank. Other types, 18 for one, pass without the question.
        refuse = type == 14 || (NeedsBlankDisc(type) && !device.IsDiscBlank());
        if (refuse)
            m_log.Write("ERR:  the disc in " + driveName + " cannot be burnt (disc type " + std::to_string(type) +
                (type == 14 ? ", no disc)" : ", not blank)"));
    }
    if (refuse) {
        CString folder, name;
        if (SplitPath(m_mpegPath, folder, name)) {
            // A refused item never reaches the burn thread and its cleanup, so its work files are
            // deleted here.
            DeleteBelowWorkRoot(m_mpegPath, false);
            DeleteBelowWorkRoot(folder + L"\\dvd", false);
        }
        {
            TaskTable::Guard guard(m_tasks.TaskLock());
            if (TaskEntry* entry = m_tasks.LookupTask(itemId)) {
                entry->value.code = TC_FAILED;
                entry->value.state = TS_FAILED;
                entry->value.burn.subKind = BURN_NONE;
            }
        }
        SetBusy(0);
        return 0;
    }
    m_thread = std::thread([this] { BurnThread(); });
    return 1;
}

void CDVD_BurnDisc::BurnThread()
{
    int32_t result = RESULT_COMPLETED;
    CString folder, name;
    if (!SplitPath(m_mpegPath, folder, name)) {
        m_log.Write("ERR:  the MPEG file has no folder: " + Narrow(m_mpegPath));
        Finish(RESULT_FAILED);
        SetBusy(0);
        return;
    }
    const CString mpegFile = folder + L"\\" + name;
    const CString authoring = folder + L"\\dvd";
    BurnContext& context = TheBurnContext();
    context.videoTsFolder = authoring + L"\\VIDEO_TS";
    context.discTitle = m_discTitle;
    context.drive = m_drive;
    context.success = false;
    const std::string driveName = Narrow(m_drive);
    CDevice device(driveName.c_str());
    // Points at a local of this method, so it is set back to null before the thread ends.
    context.device = &device;

    // The engine takes POSIX paths; both must fit the engine's 256-byte buffers.
    const std::string authoringPath = win::ResolvePath(authoring.View()).string();
    const std::string mpegFilePath = win::ResolvePath(mpegFile.View()).string();
    bool authored = false;
    std::string why;
    // The 256 bytes include the terminating zero, so the longest path that passes has 255.
    if (authoringPath.size() >= kAnsiPathBytes || mpegFilePath.size() >= kAnsiPathBytes) {
        m_log.Write("ERR:  the work folder's path is too long: " + authoringPath);
    } else if (!MakeFreshAuthoringFolder(authoringPath, why)) {
        m_log.Write("ERR:  " + why);
    } else {
        // The sink captures this object, so the previous one is put back once the authoring is
        // over. Both engine calls return 0 on success, and the second runs only after the first
        // succeeded.
        dvd::DiagnosticSink previous = dvd::DvdSetDiagnosticSink([this](std::string_view text) { m_log.Write(std::string(text)); });
        authored = dvd::DvdBuildTitleset(authoringPath.c_str(), mpegFilePath.c_str()) == 0 &&
                   dvd::DvdBuildToc(authoringPath.c_str()) == 0;
        dvd::DvdSetDiagnosticSink(previous);
    }
    if (!authored) {
        result = RESULT_FAILED;
    } else {
        // The burn reads the authored folder, so the MPEG file can already make room.
        DeleteBelowWorkRoot(mpegFile, false);
        std::atomic<bool> ended{false};
        std::thread worker([&] {
            BurnWorkerThread(context);
            ended = true;
        });
        while (!ended) {
            std::this_thread::sleep_for(std::chrono::milliseconds(m_pollMs));
            ReportProgress(device.GetPercent());
        }
        // Joined before the result and the exception text are read, as the worker writes both.
        worker.join();
        if (device.Result() != CDevice::RESULT_SUCCEEDED) {
            result = RESULT_FAILED;
            m_log.Write(std::string("ERR:  burning failed: ") +
                (device.ExceptionText()[0] ? device.ExceptionText() : "the drive could not be opened"));
        }
    }
    // Success and failure share this cleanup, which goes from the inside out. For
    // C:\KvTemp\7\movie.mpg, the file, the folder "dvd" and then the folder "7" are deleted, and
    // C:\KvTemp only if nothing is left in it.
    DeleteBelowWorkRoot(mpegFile, false);
    EjectDisc();
    DeleteBelowWorkRoot(authoring, false);
    DeleteBelowWorkRoot(folder, false);
    CString parent, last;
    if (SplitPath(folder, parent, last))
        DeleteBelowWorkRoot(parent, true);
    context.device = nullptr;
    Finish(result);
    // Comes last, when the work files and the shared context are no longer in use.
    SetBusy(0);
}

void CDVD_BurnDisc::ReportProgress(int32_t percent)
{
    // 100 only comes with the outcome.
    TaskTable::Guard guard(m_tasks.TaskLock());
    if (TaskEntry* entry = m_tasks.LookupTask(m_itemId)) {
        entry->value.done = std::clamp(percent, 0, 99);
        entry->value.total = 100;
    }
}

void CDVD_BurnDisc::Finish(int32_t result)
{
    FinishJobTask(m_tasks, m_sink, m_itemId, result, [](ListFile_Process& task) { task.burn.subKind = BURN_NONE; });
}
