/*
 * Forms the base for filters that generate samples: CSource keeps the output pins and each
 * CSourceStream produces data on its own worker thread. A pin adds itself to the filter when
 * constructed and removes itself when destroyed. Active creates the thread, then sends Init and
 * Pause, after which the thread repeats FillBuffer and Deliver until it is told to stop or the
 * stream ends. Inactive decommits the buffers, then sends Stop and Exit before closing the thread.
 * Commands are answered through Reply, which releases the waiting sender.
 */
#include "dshow/source.h"

#include <algorithm>
#include <cwchar>

// --- CSource -----------------------------------------------------------------------------

CSource::CSource(LPCWSTR name, IUnknown* outer, CLSID clsid, HRESULT*) : CBaseFilter(name, outer, &m_cStateLock, clsid)
{
}

CSource::CSource(LPCWSTR name, IUnknown* outer, CLSID clsid) : CBaseFilter(name, outer, &m_cStateLock, clsid) {}

CSource::~CSource()
{
    // Each pin's destructor removes it from the list.
    while (!m_paStreams.empty())
        delete m_paStreams.back();
}

int CSource::GetPinCount()
{
    CAutoLock lock(&m_cStateLock);
    return m_iPins;
}

CBasePin* CSource::GetPin(int n)
{
    CAutoLock lock(&m_cStateLock);
    if (n < 0 || n >= m_iPins)
        return nullptr;
    return m_paStreams[static_cast<size_t>(n)];
}

HRESULT CSource::FindPin(LPCWSTR id, IPin** pin)
{
    if (!id || !pin)
        return E_POINTER;
    // Pin ids are the pin numbers from 1, as text.
    wchar_t* end = nullptr;
    // The whole text must be a number in range: "2" selects index 1, while an empty string or "2x"
    // falls through to the base class. A match is returned with a reference added for the caller.
    long number = std::wcstol(id, &end, 10);
    if (end != id && *end == 0 && number >= 1 && number <= m_iPins) {
        *pin = GetPin(static_cast<int>(number - 1));
        (*pin)->AddRef();
        return S_OK;
    }
    return CBaseFilter::FindPin(id, pin);
}

HRESULT CSource::AddPin(CSourceStream* pin)
{
    CAutoLock lock(&m_cStateLock);
    m_paStreams.push_back(pin);
    // m_iPins mirrors the list size and bounds the lookups, so it must change together with the
    // list. The new version number tells existing pin enumerators that they are out of date.
    m_iPins = static_cast<int>(m_paStreams.size());
    IncrementPinVersion();
    return S_OK;
}

HRESULT CSource::RemovePin(CSourceStream* pin)
{
    CAutoLock lock(&m_cStateLock);
    auto it = std::find(m_paStreams.begin(), m_paStreams.end(), pin);
    if (it == m_paStreams.end())
        return S_FALSE;
    m_paStreams.erase(it);
    m_iPins = static_cast<int>(m_paStreams.size());
    IncrementPinVersion();
    return S_OK;
}

int CSource::FindPinNumber(IPin* pin)
{
    for (int i = 0; i < m_iPins; ++i)
        if (static_cast<IPin*>(m_paStreams[static_cast<size_t>(i)]) == pin)
            return i;
    return -1;
}

// --- CSourceStream -----------------------------------------------------------------------

CSourceStream::CSourceStream(LPCWSTR objectName, HRESULT* hr, CSource* filter, LPCWSTR pinName)
    : CAMThread(hr), CBaseOutputPin(objectName, filter, filter->pStateLock(), hr, pinName), m_pFilter(filter)
{
    // From here the filter owns the pin: its destructor deletes whatever is still in the list.
    m_pFilter->AddPin(this);
}

CSourceStream::~CSourceStream()
{
    // The thread must be gone before the pin: ask it to leave, then join (never kill).
    if (ThreadExists()) {
        Stop();
        Exit();
        Close();
    }
    m_pFilter->RemovePin(this);
}

HRESULT CSourceStream::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CSourceStream::QueryId(LPWSTR* id)
{
    if (!id)
        return E_POINTER;
    // Ids start at 1 to match CSource::FindPin, so index 0 becomes "1". A pin not in the list
    // gives -1 + 1 = 0 and is refused.
    int number = m_pFilter->FindPinNumber(this) + 1;
    if (number < 1)
        return VFW_E_NOT_FOUND;
    *id = static_cast<LPWSTR>(CoTaskMemAlloc(12 * sizeof(WCHAR)));
    if (!*id)
        return E_OUTOFMEMORY;
    // Twelve characters hold the ten digits of the largest 32-bit int, a sign and the terminator.
    std::swprintf(*id, 12, L"%d", number);
    return S_OK;
}

HRESULT CSourceStream::Active()
{
    CAutoLock lock(m_pFilter->pStateLock());
    if (m_pFilter->IsActive())
        return S_FALSE;
    if (!IsConnected())
        return S_OK;
    // Commits the allocator before the thread exists, so that its first request for a buffer can
    // succeed.
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr))
        return hr;
    if (!Create())
        return E_FAIL;
    // Waits for the thread's reply, so a failure in OnThreadCreate comes back here. The Pause that
    // follows sends the thread into its processing loop.
    hr = Init();
    if (FAILED(hr))
        return hr;
    return Pause();
}

HRESULT CSourceStream::Inactive()
{
    CAutoLock lock(m_pFilter->pStateLock());
    if (!IsConnected())
        return S_OK;
    // Decommit first: a thread waiting for a buffer is released and sees the request.
    HRESULT hr = CBaseOutputPin::Inactive();
    if (FAILED(hr))
        return hr;
    if (ThreadExists()) {
        // Stop brings the thread out of the processing loop, Exit ends ThreadProc, and Close then
        // waits for the thread to finish.
        hr = Stop();
        if (FAILED(hr))
            return hr;
        hr = Exit();
        if (FAILED(hr))
            return hr;
        Close();
    }
    return S_OK;
}

DWORD CSourceStream::ThreadProc()
{
    DWORD command;
    do {
        command = GetRequest();
        // Until the init command arrives, other commands are refused, but still answered so their
        // sender does not hang.
        if (command != CMD_INIT)
            Reply(static_cast<DWORD>(E_UNEXPECTED));
    } while (command != CMD_INIT);

    HRESULT hr = OnThreadCreate();
    if (FAILED(hr)) {
        OnThreadDestroy();
        Reply(static_cast<DWORD>(hr));
        return 1;
    }
    Reply(S_OK);

    do {
        command = GetRequest();
        switch (command) {
        case CMD_EXIT:
        case CMD_STOP:
            Reply(S_OK);
            break;
        case CMD_RUN:
        case CMD_PAUSE:
            // The reply comes before the loop because the loop may run until a stop, and the
            // sender is blocked until it gets an answer.
            Reply(S_OK);
            DoBufferProcessingLoop();
            break;
        default:
            Reply(static_cast<DWORD>(E_NOTIMPL));
            break;
        }
    } while (command != CMD_EXIT);

    OnThreadDestroy();
    return 0;
}

// Returns S_FALSE when a stop request ended the loop, S_OK when the stream ended or downstream
// refused a sample, and the error when FillBuffer failed. A stop is left unanswered here, so
// ThreadProc picks up the same request and replies to it.
HRESULT CSourceStream::DoBufferProcessingLoop()
{
    OnThreadStartPlay();
    DWORD command = 0;
    do {
        while (!CheckRequest(&command)) {
            IMediaSample* sample = nullptr;
            HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
            if (FAILED(hr)) {
                // Decommitted: a request follows; wait for it rather than spin.
                WaitForSingleObject(GetRequestHandle(), 10);
                continue;
            }
            hr = FillBuffer(sample);
            if (hr == S_OK) {
                hr = Deliver(sample);
                sample->Release();
                if (hr != S_OK)
                    return S_OK; // downstream refused: wait for the next command
            } else if (hr == S_FALSE) {
                // S_FALSE from FillBuffer means the stream is over, so this sample is released
                // without being delivered.
                sample->Release();
                DeliverEndOfStream();
                return S_OK;
            } else {
                sample->Release();
                // Downstream still gets an end of stream, so it does not wait for more data, and
                // the event carries the error code to the graph.
                DeliverEndOfStream();
                m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
                return hr;
            }
        }
        // Samples flow both paused and running, so a switch between the two is acknowledged and
        // the loop goes on.
        if (command == CMD_RUN || command == CMD_PAUSE)
            Reply(S_OK);
        else if (command != CMD_STOP) {
            Reply(static_cast<DWORD>(E_UNEXPECTED));
        }
    } while (command != CMD_STOP);
    return S_FALSE;
}

// Accepts just the type that the single-argument GetMediaType supplies. A pin that offers several
// types by position must override this as well.
HRESULT CSourceStream::CheckMediaType(const CMediaType* type)
{
    CAutoLock lock(m_pFilter->pStateLock());
    CMediaType mine;
    if (FAILED(GetMediaType(&mine)))
        return E_FAIL;
    return mine == *type ? S_OK : E_FAIL;
}

HRESULT CSourceStream::GetMediaType(int position, CMediaType* type)
{
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    return GetMediaType(type);
}

HRESULT CSourceStream::GetMediaType(CMediaType*)
{
    // A derived pin must override one of the two GetMediaType overloads; with neither, no type is
    // offered and CheckMediaType refuses everything.
    return E_UNEXPECTED;
}
