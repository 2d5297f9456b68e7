// The service's construction, start, engine services, shutdown and destruction.
#include "service/convert_service.h"

#include "progress_map.h"

#include "engine/media/ffmpeg_engine.h"
#include "win/file_ops.h"
#include "win/folder.h"
#include "win/known_folders.h"
#include "win/text.h"
#include "win/wait.h"
#include "service/data_folder.h"

CConvertService::CConvertService(TaskTable& tasks, MainWindowSink* sink, ConvertServiceTimeouts timeouts)
    : m_tasks(tasks), m_sink(sink), m_timeouts(timeouts), m_endedSignal(0, 1), m_holdOff(0, 1)
{
    m_control.Open();
}

CConvertService::~CConvertService()
{
    if (!m_shutDown && m_threads[0] != 0)
        Shutdown();
    CloseWorkerChannels();
    m_control.Close();
}

void CConvertService::Initialize(const ConvertServiceSettings& settings)
{
    m_maxProcesses = settings.maxProcesses;
    m_maxActive = 0;
    m_maxItems = settings.maxItems;
    m_requestThreadEnded = 0;
    m_engine = std::make_unique<CFFmpeg>();
    m_engine->Reset();
    m_sendIds.clear();
    m_workerCommand = L"KV.exe";
    m_haveCurrentBatch = false;
}

int CConvertService::StartThreads()
{
    ThreadLib::Routine routines[3] = {&UiRequestThread, &WorkerStatusThread, &SchedulerThread};
    const wchar_t* names[3] = {L"ReceivedataFromUIThread", L"ReceivedataFromSubprocessThread", nullptr};
    if (m_shutDown)
        return 0;
    // A second start keeps the threads it finds running (a new set would overwrite their
    // ids, and the shutdown would stop only the last three) and starts only missing ones.
    for (int i = 0; i < 3; ++i) {
        if (m_threads[i] != 0)
            continue;
        m_threads[i] = ThreadLib::CreateThread(routines[i], this);
        if (m_threads[i] == 0)
            return 0;
        if (names[i])
            ThreadLib::SetThreadName(m_threads[i], names[i]);
        ThreadLib::ResumeThread(m_threads[i]);
    }
    m_requests.Activate();
    return 1;
}

int CConvertService::PrepareEngineLog()
{
    m_engine->RegisterCodecs();
    const CString folder = ServiceLogFolder();
    if (GetFileAttributesW(folder) == INVALID_FILE_ATTRIBUTES)
        CreateDirectoryW(folder, nullptr);
    const std::string path = win::ToUtf8((folder + L"/log.txt").View());
    if (path.size() <= 260)
        m_engine->SetLogFile(path.c_str());
    return 1;
}

int32_t CConvertService::GetThumbnail(uint8_t* buffer, const CString& path, int32_t mode)
{
    m_engine->Reset();
    m_engine->RegisterCodecs();
    return m_engine->DecodeThumbnail(buffer, path, mode);
}

void CConvertService::Shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    auto quit = std::make_unique<RequestList>();
    {
        TaskTable::Guard guard(m_tasks.TaskLock());
        const QueueOrder& order = m_tasks.Order();
        for (int32_t i = 0; i < order.count; ++i)
            quit->ids.push_back(static_cast<uint32_t>(order.ids[i]));
    }
    quit->code = REQ_QUIT;
    if (m_threads[0] != 0 && m_requests.IsActive()) {
        m_requests.PushFront(std::move(quit));
        {
            std::lock_guard guard(m_inFlightLock);
            if (!m_inFlight.empty()) {
                m_inFlight.clear();
                m_holdOff.Release();
            }
        }
        m_endedSignal.WaitFor(m_timeouts.shutdownMs);
    }
    m_requests.Clear();
    // Image jobs write into the task table: they are asked to stop by the quit above and
    // waited for, so none outlives the service.
    // A burn cannot be stopped: it runs to its end before the task table may go.
    if (m_discJobs)
        m_discJobs->Drain(m_timeouts.shutdownMs);
    // The status and scheduler threads end by themselves once the request thread has;
    // the kill also ends a request thread that did not finish within its bound.
    m_requestThreadEnded = 1;
    for (uint32_t& thread : m_threads) {
        if (thread != 0)
            ThreadLib::KillThread(thread);
        thread = 0;
    }
    m_engine.reset();
}

void CConvertService::CloseWorkerChannels()
{
    std::lock_guard guard(m_channelsLock);
    m_channels.clear();
    // Workers that were just stopped or have just reported their end are gone within
    // moments; their channels are closed after them (bounded).
    for (const auto& map : m_retiring) {
        if (map->process)
            WaitForSingleObject(map->process.Get(), 5000);
    }
    m_retiring.clear();
}

int32_t CConvertService::ChannelCount() const
{
    std::lock_guard guard(m_channelsLock);
    return static_cast<int32_t>(m_channels.size());
}

void CConvertService::Post(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_sink)
        m_sink->Post(message, wParam, lParam);
}
