// The single-instance channel between a running instance and a later start.
#include "app_object/instance_channel.h"

#include "gui/message_loop.h"
#include "win/file_mapping.h"
#include "win/handle.h"
#include "win/process.h"
#include "win/sync.h"
#include "win/toolhelp.h"
#include "win/wait.h"

#include <cstring>

namespace {

// Lets a later start find the running instance and ask it to come forward, through a named mapping
// and two named events. Open publishes the process id and starts the listener; Ask reads that id,
// checks the process, signals the request and waits for the event that Reply sets. The names
// vanish with their last handle, so a missing mapping means there is no owner.
constexpr const wchar_t* kOwnerName = L"ORVKV5Instance!Owner";
constexpr const wchar_t* kRequestName = L"ORVKV5Instance!Request";
constexpr const wchar_t* kReplyName = L"ORVKV5Instance!Reply";
constexpr DWORD kOwnerSize = sizeof(DWORD);

// Gives 0 when the view fails or the owner has not written its id yet, as a new mapping starts
// zeroed; Ask rejects 0.
DWORD ReadOwner(HANDLE mapping)
{
    DWORD pid = 0;
    if (void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, kOwnerSize)) {
        std::memcpy(&pid, view, sizeof pid);
        UnmapViewOfFile(view);
    }
    return pid;
}

} // namespace

InstanceChannel::~InstanceChannel()
{
    Close();
}

bool InstanceChannel::Open(HWND window, UINT message)
{
    if (IsOpen())
        return true;
    m_window = window;
    m_message = message;
    m_mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kOwnerSize, kOwnerName);
    // Both named events reset themselves, so one signal releases one wait. The stop event stays
    // set once signalled.
    m_request = CreateEventW(nullptr, FALSE, FALSE, kRequestName);
    m_reply = CreateEventW(nullptr, FALSE, FALSE, kReplyName);
    m_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    void* view = m_mapping ? MapViewOfFile(m_mapping, FILE_MAP_WRITE, 0, 0, kOwnerSize) : nullptr;
    if (!view || !m_request || !m_reply || !m_stop) {
        if (view)
            UnmapViewOfFile(view);
        Close();
        return false;
    }
    const DWORD pid = GetCurrentProcessId();
    std::memcpy(view, &pid, sizeof pid);
    UnmapViewOfFile(view);
    // Started last, because the thread reads the handles, window and message without a lock.
    m_listener = std::thread([this] { Listen(); });
    return true;
}

void InstanceChannel::Listen()
{
    const HANDLE handles[2] = {m_stop, m_request};
    // With both events set the lower index is reported, so stop wins over a pending request. A
    // failed wait also ends the loop.
    while (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1)
        PostMessageW(m_window, m_message, 0, 0); // the GUI thread answers
}

void InstanceChannel::Reply()
{
    if (m_reply)
        SetEvent(m_reply);
}

void InstanceChannel::Close()
{
    // The thread waits on these handles, so it must end before they are closed.
    if (m_listener.joinable()) {
        SetEvent(m_stop);
        m_listener.join();
    }
    for (HANDLE* handle : {&m_mapping, &m_request, &m_reply, &m_stop}) {
        if (*handle)
            CloseHandle(*handle);
        *handle = nullptr;
    }
}

InstanceChannel::Answer InstanceChannel::Ask(LPCWSTR programFileName, DWORD waitMs)
{
    HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, kOwnerName);
    if (!mapping)
        return Answer::NoOwner;
    const DWORD owner = ReadOwner(mapping);
    // Closed at once, so that an asker does not keep the name alive after the owner ends.
    CloseHandle(mapping);

    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE || !snapshot)
        return Answer::NoSnapshot;
    bool ours = false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == owner) {
            ours = win::IsSameProgramName(entry.szExeFile, programFileName);
            break;
        }
    }
    CloseHandle(snapshot);
    if (!ours || owner == 0 || owner == GetCurrentProcessId())
        return Answer::NotOurProgram;

    HANDLE request = OpenEventW(EVENT_MODIFY_STATE, FALSE, kRequestName);
    HANDLE reply = OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, kReplyName);
    Answer answer = Answer::NoAnswer;
    if (request && reply) {
        SetEvent(request);
        if (WaitForSingleObject(reply, waitMs) == WAIT_OBJECT_0)
            answer = Answer::Answered;
    }
    if (request)
        CloseHandle(request);
    if (reply)
        CloseHandle(reply);
    return answer;
}
