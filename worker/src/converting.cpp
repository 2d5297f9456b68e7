// The job controller's set-up, threads and end.
#include "converting.h"

#include "service/data_folder.h"

#include "win/folder.h"
#include "win/module.h"
#include "win/process.h"
#include "win/toolhelp.h"
#include "win/wait.h"

namespace {

// The parent of `pid` in a process snapshot; 0 when the snapshot cannot be taken or does not
// list it.
DWORD ParentOf(DWORD pid)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (!snapshot || snapshot == INVALID_HANDLE_VALUE)
        return 0;
    DWORD parentPid = 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == pid) {
            parentPid = entry.th32ParentProcessID;
            break;
        }
    }
    CloseHandle(snapshot);
    return parentPid;
}

} // namespace

HANDLE CConverting::OpenStartingProcess(DWORD ownPid, DWORD creatorPid, bool* gone)
{
    *gone = false;
    if (creatorPid == 0) {
        const DWORD parentPid = ParentOf(ownPid);
        return parentPid > 1 ? OpenProcess(SYNCHRONIZE, FALSE, parentPid) : nullptr;
    }
    // A main program killed right after it started this worker is no longer its parent when
    // the worker looks (an orphan goes to a reaper, which must not be taken for it). Still
    // being its child after the handle is open means the handle is that program's.
    HANDLE creator = OpenProcess(SYNCHRONIZE, FALSE, creatorPid);
    if (creator && ParentOf(ownPid) == creatorPid)
        return creator;
    if (creator)
        CloseHandle(creator);
    *gone = true;
    return nullptr;
}

CConverting::CConverting() : m_startSignal(0, 1), m_finishedSignal(0, 1) {}

CConverting::~CConverting()
{
    m_engine.reset();
    m_mft.reset();
    if (m_mftModule)
        FreeLibrary(m_mftModule);
    if (m_parent)
        CloseHandle(m_parent);
    m_channel.Close();
    m_control.Close();
}

bool CConverting::InitWorker(int32_t pid, DWORD creatorPid)
{
    m_ownPid = pid;
    m_conversionStarted = 0;
    m_dataFolder = UserDataFolder();
    CreateDirectoryW(m_dataFolder + L"/DVD", nullptr);
    m_logPath = m_dataFolder + L"/Log";
    CreateDirectoryW(m_logPath, nullptr);
    m_engine = std::make_unique<CFFmpeg>();
    m_state = TS_READY;
    m_code = TC_NONE;
    m_failure = CF_NONE;
    m_done = m_total = 0;
    const bool opened = OpenControlBlock() == 0 && OpenWorkerChannel(pid) == 0;
    m_mftModule = LoadLibraryW(L"ORVMFT.dll");
    m_parent = OpenStartingProcess(static_cast<DWORD>(pid), creatorPid, &m_parentGone);
    return opened;
}

int CConverting::OpenControlBlock() { return m_control.Open() ? 0 : 1; }

int CConverting::OpenWorkerChannel(int32_t pid) { return m_channel.Open(pid) ? 0 : 1; }

bool CConverting::StartWorkerThreads()
{
    struct Start {
        uint32_t* id;
        ThreadLib::Routine routine;
        int level;
    } starts[] = {
        {&m_listenerThread, &CommandListenerThread, 2},
        {&m_conversionThread, &ConversionThread, 0},
        {&m_reporterThread, &StatusReporterThread, 4},
    };
    // All three exist before any runs: a start already waiting in the control block reaches
    // the listener at once, and a listener that found no conversion thread yet would make a
    // second one, so that a pause held the idle thread while the other converted on.
    for (const Start& start : starts) {
        *start.id = ThreadLib::CreateThread(start.routine, this);
        if (*start.id == 0)
            return false;
        ThreadLib::SetThreadPriority(*start.id, start.level);
    }
    for (const Start& start : starts)
        ThreadLib::ResumeThread(*start.id);
    return true;
}

bool CConverting::ParentGone() const
{
    return m_parentGone || (m_parent && WaitForSingleObject(m_parent, 0) == WAIT_OBJECT_0);
}

bool CConverting::WaitFinished()
{
    // Nobody would ever read the reports of a worker whose main program has ended: its
    // end is waited for beside the reporter's.
    if (ParentGone())
        return false;
    if (!m_parent)
        return m_finishedSignal.Wait() == 1;
    const HANDLE either[] = {m_finishedSignal.Handle(), m_parent};
    return WaitForMultipleObjects(2, either, FALSE, INFINITE) == WAIT_OBJECT_0;
}

void CConverting::CloseChannels()
{
    m_channel.Close();
    m_control.Close();
}

void CConverting::EndThreads()
{
    m_engine->Abort();
    for (uint32_t* thread : {&m_conversionThread, &m_listenerThread, &m_reporterThread}) {
        if (*thread != 0)
            ThreadLib::KillThread(*thread);
        *thread = 0;
    }
}
