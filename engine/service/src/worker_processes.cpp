// Starting, attaching and stopping worker processes.
#include "service/convert_service.h"

#include "progress_map.h"

#include "engine/qxkv_file.h"
#include "engine/task_control_block.h"
#include "service/data_folder.h"

#include "win/folder.h"
#include "win/process.h"
#include "win/shell_path.h"
#include "win/wait.h"

#include <cstdio>

namespace {

// Gives a task its own worker process, connects that process to the status thread and ends it on
// demand. StartWorker checks and launches, AttachWorkerChannel puts the worker's channel into
// m_channels, and only then is the pid stored in the task, which marks the task as taken. From
// there the status thread follows the channel until the worker ends. The task lock and the
// channels lock are taken one after the other here, not nested.
constexpr UINT kStoppedExitCode = 4;

bool LaunchWorker(const CString& command, DWORD flags, PROCESS_INFORMATION& info)
{
    STARTUPINFOW startup{};
    startup.cb = 68;
    startup.dwFlags = STARTF_FORCEOFFFEEDBACK;
    SECURITY_ATTRIBUTES processSecurity{12, nullptr, TRUE};
    SECURITY_ATTRIBUTES threadSecurity{12, nullptr, TRUE};
    // CreateProcessW may write into its command line, so it gets a private, writable copy.
    std::wstring line(command.View());
    return CreateProcessW(nullptr, line.data(), &processSecurity, &threadSecurity, FALSE, flags, nullptr,
                          nullptr, &startup, &info) != FALSE;
}

} // namespace

// Returns 1 once the worker runs and its pid is in the task, otherwise 0. A 0 does not always mean
// a failed task: one that is missing or already has a worker is left as it was.
int CConvertService::StartWorker(uint32_t itemId)
{
    ListFile_Process task;
    if (!m_tasks.CopyTask(itemId, task) || task.workerPid != -1)
        return 0;
    const char* field = nullptr;
    if (CheckTaskFitsControlBlock(task, &field) != TaskEncodeResult::Ok) {
        // A worker could not be handed this task whole (a truncated path would convert or
        // overwrite the wrong file): it fails here, and its log says why.
        LogRefusedTask(task, field);
        FailTask(itemId);
        return 0;
    }
    {
        // The lock was free since the copy was taken, so the task may have been removed or given a
        // worker meanwhile; both are checked again.
        TaskTable::Guard guard(m_tasks.TaskLock());
        TaskEntry* entry = m_tasks.LookupTask(itemId);
        if (!entry || entry->value.workerPid != -1)
            return 0;
        // Must be noted before the launch, since the worker may create the file itself. The erase
        // clears what an earlier start of the same task left behind.
        if (PathFileExistsW(entry->value.output))
            m_outputStoodBefore.insert(itemId);
        else
            m_outputStoodBefore.erase(itemId);
    }
    PROCESS_INFORMATION info{};
    // The worker watches this program by its id: it ends when this program has gone.
    CString command;
    command.Format(L"%s --parent=%lu", static_cast<LPCWSTR>(m_workerCommand),
                   static_cast<unsigned long>(GetCurrentProcessId()));
    bool started = LaunchWorker(command, 0, info);
    if (!started)
        started = LaunchWorker(command, CREATE_NEW_CONSOLE, info);
    if (!started) {
        FailTask(itemId);
        return 0;
    }
    KernelHandle thread(info.hThread);
    const int32_t pid = static_cast<int32_t>(info.dwProcessId);
    // Zero means attached, and from then on the channel entry owns the process handle.
    const bool attached = AttachWorkerChannel(pid, info.hProcess) == 0;
    bool stored = false;
    if (attached) {
        TaskTable::Guard guard(m_tasks.TaskLock());
        if (TaskEntry* entry = m_tasks.LookupTask(itemId)) {
            entry->value.workerPid = pid;
            stored = true;
        }
    }
    if (!stored) {
        // No channel to follow it by, or its task was removed meanwhile: the worker has
        // nothing to do, so it is ended at once.
        TerminateProcess(info.hProcess, kStoppedExitCode);
        // After a successful attach the handle belongs to the channel, which closes it once
        // retired and ended; closing it here too would close it twice.
        if (attached)
            RetireChannel(pid);
        else
            CloseHandle(info.hProcess);
        FailTask(itemId);
        return 0;
    }
    return 1;
}

void CConvertService::LogRefusedTask(const ListFile_Process& task, const char* field)
{
    const CString folder = ServiceLogFolder();
    if (folder.IsEmpty())
        return;
    CreateDirectoryW(folder, nullptr);
    CString line;
    const CString name(field ? field : "text");
    line.Format(L"The task cannot be handed to the converter: its %s is too long (at most %d characters "
                L"a path, %d a short text, %d joined sources).\n",
                static_cast<LPCWSTR>(name), TaskControlBlock::kPathUnits - 1, TaskControlBlock::kShortUnits - 1,
                TaskControlBlock::kSourceEntries);
    CQXKVFile log;
    const CString path = folder + L"/" + ConversionLogFileName(task.input, task.output);
    if (log.Open(path, CQXKVFile::kAppend, FALSE, FALSE)) {
        log.WriteText(line);
        log.Close();
    }
}

// Takes the task lock itself, so StartWorker calls it outside its own guards. An id no longer in
// the table is ignored.
void CConvertService::FailTask(uint32_t itemId)
{
    TaskTable::Guard guard(m_tasks.TaskLock());
    if (TaskEntry* entry = m_tasks.LookupTask(itemId)) {
        entry->value.state = TS_FAILED;
        entry->value.code = TC_FAILED;
        entry->value.failure = CF_NONE;
        if (entry->value.kind == TASK_BURN_DVD)
            m_dvdBusy = 0;
    }
}

int CConvertService::AttachWorkerChannel(int32_t pid, HANDLE process)
{
    auto map = std::make_shared<ProgressMap>();
    map->pid = pid;
    if (!map->channel.Open(pid))
        return 1; // the caller still owns the process handle
    map->process = KernelHandle(process);
    // Written before the channel is listed, because StopWorker finds its channel by this pid.
    map->channel.WritePid(pid);
    std::lock_guard guard(m_channelsLock);
    m_channels.push_back(std::move(map));
    return 0;
}

// Asks the worker to stop, waits at most stopAckMs for the answer, then terminates the process
// whether or not it answered.
int CConvertService::StopWorker(int32_t pid)
{
    if (m_control.SendStop(pid, m_timeouts.stopAckMs))
        std::fputs("Navidia video encoder shut down successfully!\n", stderr);
    bool terminated = false;
    for (int attempt = 0; attempt < 2 && !terminated; ++attempt) {
        KernelHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
        if (process && TerminateProcess(process.Get(), kStoppedExitCode)) {
            terminated = true;
            WaitForSingleObject(process.Get(), 5000); // ending takes a moment
        }
    }
    if (terminated) {
        // Without this mark, RunStatusStep would take the ended process for a failure. It comes
        // after the kill so that the worker does not write over it.
        std::lock_guard guard(m_channelsLock);
        for (auto& map : m_channels) {
            if (map->channel.Pid() == pid)
                map->channel.MarkStopped();
        }
    }
    return 1;
}

void CConvertService::EndUnresponsiveWorker(int32_t pid)
{
    KernelHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
    if (process)
        TerminateProcess(process.Get(), kStoppedExitCode);
    // The status thread applies this as a failure report, so the task fails and the
    // channel goes the usual way.
    std::lock_guard guard(m_channelsLock);
    // Set even when the process could not be opened: the flag lets RunStatusStep fail the task
    // without seeing the process end. A report already waiting in the channel still goes first.
    for (auto& map : m_channels) {
        if (map->pid == pid)
            map->forcedFailure = true;
    }
}
