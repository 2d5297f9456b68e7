// The conversion thread: waits for the start, runs the job through the outside library
// when the job asks for it (and falls back to the engine), and writes the job's log.
#include "converting.h"

#include "service/data_folder.h"

#include "win/file_ops.h"
#include "win/find.h"
#include "win/path.h"
#include "win/text.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr const char* kStartMarker = "==================Converting Start";
constexpr const char* kFinishedMarker = "==================Converting Finished! ";

} // namespace

uint32_t CConverting::ConversionThread(void* controller)
{
    auto* self = static_cast<CConverting*>(controller);
    while (self->m_startSignal.WaitFor(100) != 1) {
        if (ThreadLib::StopRequested())
            return 0;
    }
    self->m_conversionStarted = 1;
    // A pause taken between the start signal and this step stands: the thread parks at its
    // first safe point and the next start resumes it.
    int32_t ready = TS_READY;
    self->m_state.compare_exchange_strong(ready, TS_RUNNING);
    int32_t none = TC_NONE;
    self->m_code.compare_exchange_strong(none, TC_RUNNING);
    self->RunConversion();
    return 0;
}

void CConverting::RunConversion()
{
    if (m_job.mftPath == 1 && m_mftRefusal) {
        OpenConversionLog();
        const std::string line = std::string("The task record is broken: its ") + m_mftRefusal + " is out of range.\n";
        AppendToLog(line.c_str());
        m_code = TC_FAILED;
        m_state = TS_FAILED;
        return;
    }
    if (m_job.mftPath == 1 && m_bySize == 0 && RunThroughMft()) {
        m_code = TC_COMPLETED;
        m_state = TS_COMPLETED;
        return;
    }
    m_job.mftPath = 0;
    if (m_job.sourceMode == 2)
        BuildDvdVobList(m_job.input);
    if (m_code == TC_STOPPED)
        return; // cancelled meanwhile
    const int32_t result = RunThroughEngine();
    if (result == 0) {
        m_code = TC_COMPLETED;
        m_state = TS_COMPLETED;
    } else if (result == 1) {
        m_code = TC_STOPPED;
        m_state = TS_STOPPED;
    } else {
        // The cause goes before the state, so the failed report carries it.
        m_failure = m_engine->FailureReason();
        m_code = TC_FAILED;
        m_state = TS_FAILED;
    }
}

int32_t CConverting::RunThroughEngine()
{
    m_engine->Reset();
    m_engine->RegisterCodecs();
    OpenConversionLog();
    const std::string logUtf8 = win::ToUtf8(m_logPath.View());
    if (logUtf8.size() <= 260)
        m_engine->SetLogFile(logUtf8.c_str());
    AppendToLog(kStartMarker);
    m_engine->SetPreviewDestination(m_channel.Preview());
    if (m_command == REQ_QUIT)
        return 1;
    const int32_t result = m_engine->Convert(m_job, m_job.engineArg);
    m_engine->SetLogFile(nullptr);
    if (result != 0 && result != 1) {
        CString line;
        line.Format(L"\nThe conversion failed (result %d).\n", result);
        m_log.Open(m_logPath, CQXKVFile::kAppend, FALSE, FALSE);
        m_log.WriteText(line);
        m_log.Close();
    }
    AppendToLog(kFinishedMarker);
    return result;
}

void CConverting::OpenConversionLog()
{
    const CString logFolder = m_logPath;
    m_logPath = logFolder + L"/" + ConversionLogFileName(m_job.input, m_job.output);
    DeleteFileW(m_logPath);
}

void CConverting::AppendToLog(const char* text)
{
    if (m_log.Open(m_logPath, CQXKVFile::kAppend, FALSE, FALSE)) {
        m_log.WriteText(CString(text));
        m_log.Close();
    }
}

int CConverting::BuildDvdVobList(const CString& folder)
{
    const CString titleFolder = folder + L"/VIDEO_TS/";
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(titleFolder + L"*.VOB", &found);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    // Listings come in no particular order here; in name order the title's pieces follow
    // each other as they do on the disc's own file system.
    std::vector<std::wstring> names;
    do {
        names.emplace_back(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    // A disc's file system ignores case; so does a copy of it: vts_01_1.vob is the title.
    std::sort(names.begin(), names.end(),
              [](const std::wstring& a, const std::wstring& b) { return win::CompareNoCase(a, b) < 0; });
    std::vector<CString> sources;
    bool firstSeen = false;
    for (const std::wstring& name : names) {
        if (!firstSeen) {
            if (!win::EqualsNoCase(name, L"VTS_01_1.VOB"))
                continue;
            firstSeen = true;
        } else if (!win::EqualsNoCase(std::wstring_view(name).substr(0, 7), L"VTS_01_")) {
            break;
        }
        sources.push_back(titleFolder + CString(name.c_str()));
    }
    if (sources.empty())
        return 0;
    for (const CString& source : sources)
        m_job.sources.push_back(source);
    m_job.input = sources.front();
    return 1;
}
