#include "dshow/base_thread.h"

#include "win/handle.h"
#include "win/hresult.h"

CAMEvent::CAMEvent(BOOL manualReset, HRESULT* hr) : m_hEvent(CreateEventW(nullptr, manualReset, FALSE, nullptr))
{
    if (hr && !m_hEvent)
        *hr = E_OUTOFMEMORY;
}

CAMEvent::~CAMEvent()
{
    if (m_hEvent)
        CloseHandle(m_hEvent);
}

CAMThread::CAMThread(HRESULT* hr) : m_EventSend(TRUE, hr), m_EventComplete(FALSE, hr) {}

CAMThread::~CAMThread()
{
    Close();
}

BOOL CAMThread::Create()
{
    CAutoLock lock(&m_AccessLock);
    if (ThreadExists())
        return FALSE;
    m_thread = std::thread([this] { ThreadProc(); });
    return TRUE;
}

DWORD CAMThread::CallWorker(DWORD request)
{
    CAutoLock lock(&m_AccessLock);
    if (!ThreadExists())
        return static_cast<DWORD>(E_FAIL);
    m_dwParam = request;
    m_EventSend.Set();
    m_EventComplete.Wait();
    return m_dwReturnVal;
}

DWORD CAMThread::GetRequest()
{
    m_EventSend.Wait();
    return m_dwParam;
}

BOOL CAMThread::CheckRequest(DWORD* request)
{
    if (!m_EventSend.Check())
        return FALSE;
    if (request)
        *request = m_dwParam;
    return TRUE;
}

void CAMThread::Reply(DWORD result)
{
    m_dwReturnVal = result;
    // The request stays visible to CheckRequest until it is answered.
    m_EventSend.Reset();
    m_EventComplete.Set();
}

void CAMThread::Close()
{
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}
