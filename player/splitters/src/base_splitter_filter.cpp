/*
 * Turns a byte source into output pins and feeds them from one demux thread. The source comes
 * either from a connected input pin or from Load; both clear the old pins and bags, then have
 * BuildOutputPins create new ones. Pause starts the thread, which seeks, runs RunDemux and ends
 * the streams; packets go through ForwardPacket to the pin queues, and HasBufferRoom tells when to
 * hold back. Seeking and stopping flush the pins and then send the thread a command. They wait for
 * its reply while holding m_lock, so code on the demux thread must not wait for that lock.
 */
#include "api/dshow_util.h"
#include "com/task_mem.h"
#include "splitters/base_splitter.h"
#include "splitters/file_readers.h"
#include "win/thread.h"

#include <algorithm>
#include <cstring>

// ---- input pin

CBaseSplitterInputPin::CBaseSplitterInputPin(LPCWSTR name, CBaseSplitterFilter* filter, CCritSec* lock, HRESULT* hr)
    : CBasePin(L"CBaseSplitterInputPin", filter, lock, hr, name, PINDIR_INPUT), m_splitter(filter)
{
}

// Drops the reference that CompleteConnect kept, for the case that the pin goes away while still
// connected.
CBaseSplitterInputPin::~CBaseSplitterInputPin()
{
    if (m_reader)
        m_reader->Release();
}

HRESULT CBaseSplitterInputPin::CheckConnect(IPin* pin)
{
    HRESULT hr = CBasePin::CheckConnect(pin);
    if (FAILED(hr))
        return hr;
    // Only tests that the upstream pin offers IAsyncReader, since the splitter pulls its data. The
    // reference is given back at once; CompleteConnect asks again and keeps it.
    IAsyncReader* reader = nullptr;
    if (FAILED(pin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader))) || !reader)
        return E_NOINTERFACE;
    reader->Release();
    return S_OK;
}

HRESULT CBaseSplitterInputPin::CompleteConnect(IPin* pin)
{
    if (!pin)
        return E_POINTER;
    HRESULT hr = CBasePin::CompleteConnect(pin);
    if (FAILED(hr))
        return hr;
    IAsyncReader* reader = nullptr;
    if (FAILED(pin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader))) || !reader)
        return E_NOINTERFACE;
    if (m_reader)
        m_reader->Release();
    // The reference from QueryInterface passes to m_reader and is held until BreakConnect, the
    // next connection or the destructor.
    m_reader = reader;
    // The output pins are built during the connection, so a source that cannot be parsed makes the
    // connection itself fail.
    return m_splitter->CompleteConnect(m_reader);
}

HRESULT CBaseSplitterInputPin::BreakConnect()
{
    HRESULT hr = CBasePin::BreakConnect();
    if (FAILED(hr))
        return hr;
    // The output pins and the filter's sync reader go first, while the reader they depend on is
    // still held here.
    m_splitter->RemoveOutputPins();
    if (m_reader) {
        m_reader->Release();
        m_reader = nullptr;
    }
    return S_OK;
}

// ---- filter

CBaseSplitterFilter::CBaseSplitterFilter(LPCWSTR name, IUnknown* outer, HRESULT* hr, REFCLSID clsid,
                                         int maxQueuePackets)
    : CBaseFilter(name, outer, &m_lock, clsid), m_maxQueuePackets(maxQueuePackets)
{
    // Set before the pin is built, because DirectShow constructors write to hr only when they
    // fail.
    if (hr)
        *hr = S_OK;
    m_inputPin = std::make_unique<CBaseSplitterInputPin>(L"Input", this, &m_lock, hr);
}

CBaseSplitterFilter::~CBaseSplitterFilter()
{
    {
        // The worker must have ended before the pins are destroyed, as it uses them through raw
        // pointers. CallWorker waits for the reply and Close for the thread to finish.
        CAutoLock lock(&m_lock);
        if (ThreadExists()) {
            CallWorker(CMD_EXIT);
            Close();
        }
    }
    m_outputPins.clear();
    m_retiredPins.clear();
    m_inputPin.reset();
    m_syncReader.Reset();
}

// Turns the filter into a source filter: without an input pin NonDelegatingQueryInterface offers
// IFileSourceFilter. The new pin version tells pin enumerators that their list is out of date.
void CBaseSplitterFilter::DeleteInputPin()
{
    m_inputPin.reset();
    IncrementPinVersion();
}

HRESULT CBaseSplitterFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IFileSourceFilter) {
        // A filter with an input pin gets its data from upstream, so it must not present itself as
        // a file source.
        if (m_inputPin) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    }
    if (riid == IID_IMediaSeeking)
        return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    if (riid == IID_IAMOpenProgress)
        return GetInterface(static_cast<IAMOpenProgress*>(this), ppv);
    if (riid == IID_IAMMediaContent)
        return GetInterface(static_cast<IAMMediaContent*>(this), ppv);
    if (riid == IID_IAMExtendedSeeking)
        return GetInterface(static_cast<IAMExtendedSeeking*>(this), ppv);
    if (riid == IID_IKeyFrameInfo)
        return GetInterface(static_cast<IKeyFrameInfo*>(this), ppv);
    if (riid == IID_IBufferInfo)
        return GetInterface(static_cast<IBufferInfo*>(this), ppv);
    if (riid == IID_ISplitterLoadReport)
        return GetInterface(static_cast<ISplitterLoadReport*>(this), ppv);
    // One call covers the three property bag interfaces; null means that riid is none of them and
    // the search goes on.
    if (IUnknown* bag = PropertyBagInterface(riid))
        return GetInterface(bag, ppv);
    if (riid == IID_IDSMResourceBag)
        return GetInterface(static_cast<IDSMResourceBag*>(this), ppv);
    if (riid == IID_IDSMChapterBag)
        return GetInterface(static_cast<IDSMChapterBag*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

int CBaseSplitterFilter::GetPinCount()
{
    CAutoLock lock(&m_lock);
    return static_cast<int>(m_outputPins.size()) + (m_inputPin ? 1 : 0);
}

// Output pins come first and the input pin last: with two outputs, 0 and 1 are outputs and 2 is
// the input. GetPinCount counts the same way, and the two must agree for enumeration to work.
CBasePin* CBaseSplitterFilter::GetPin(int n)
{
    CAutoLock lock(&m_lock);
    if (n >= 0 && static_cast<size_t>(n) < m_outputPins.size())
        return m_outputPins[static_cast<size_t>(n)].get();
    if (n == static_cast<int>(m_outputPins.size()) && m_inputPin)
        return m_inputPin.get();
    return nullptr;
}

// ---- pins

HRESULT CBaseSplitterFilter::RegisterOutputPin(DWORD track, std::unique_ptr<CBaseSplitterOutputPin> pin)
{
    if (!pin)
        return E_INVALIDARG;
    CAutoLock lock(&m_pinMapLock);
    // The map only borrows the pin and m_outputPins owns it. The raw pointer is taken before the
    // move below, which empties the unique_ptr.
    m_pinMap[track] = pin.get();
    m_outputPins.push_back(std::move(pin));
    IncrementPinVersion();
    return S_OK;
}

// The lock covers the lookup only. The returned pointer is borrowed and stays valid as long as the
// pin is kept in m_outputPins or m_retiredPins.
CBaseSplitterOutputPin* CBaseSplitterFilter::FindOutputPin(DWORD track)
{
    CAutoLock lock(&m_pinMapLock);
    auto it = m_pinMap.find(track);
    return it == m_pinMap.end() ? nullptr : it->second;
}

HRESULT CBaseSplitterFilter::ReassignOutputPin(DWORD oldTrack, DWORD newTrack, const AM_MEDIA_TYPE* type)
{
    CAutoLock lock(&m_pinMapLock);
    auto it = m_pinMap.find(oldTrack);
    if (it == m_pinMap.end())
        return E_FAIL;
    CBaseSplitterOutputPin* pin = it->second;
    // The downstream filter is asked before anything is changed, so a refusal leaves the old
    // mapping intact.
    if (pin->IsConnected() && type && pin->GetConnected()->QueryAccept(type) != S_OK)
        return VFW_E_TYPE_NOT_ACCEPTED;
    m_pinMap.erase(it);
    m_pinMap[newTrack] = pin;
    if (type) {
        CAutoLock typesLock(&m_pendingTypesLock);
        // The type is not applied here but waits under the new track number until ForwardPacket
        // attaches it to that track's next packet, which keeps the change in step with the data.
        m_pendingTypes[newTrack] = CMediaType(*type);
    }
    return S_OK;
}

HRESULT CBaseSplitterFilter::RemoveOutputPins()
{
    m_duration = 0;
    m_retiredPins.clear();
    CAutoLock lock(&m_lock);
    // A running demux thread works on these pins, so they may be taken away only in the stopped
    // state.
    if (m_State != State_Stopped)
        return VFW_E_NOT_STOPPED;
    for (auto& pin : m_outputPins) {
        if (IPin* connected = pin->GetConnected()) {
            // Each DirectShow pin drops only its own side of a connection, so both ends must be
            // disconnected.
            connected->Disconnect();
            pin->Disconnect();
        }
        // Removed pins are not destroyed yet; they live until the next call of this method or the
        // destructor.
        m_retiredPins.push_back(std::move(pin));
    }
    m_outputPins.clear();
    IncrementPinVersion();
    // The locks are taken in the order m_lock, pin map, pending types. ReassignOutputPin nests the
    // last two the same way; the reverse order could deadlock.
    CAutoLock mapLock(&m_pinMapLock);
    CAutoLock typesLock(&m_pendingTypesLock);
    m_pinMap.clear();
    m_pendingTypes.clear();
    // The bags describe the old file and must be empty before the next one fills them. Tag 0
    // removes every resource.
    DeleteAllProperties();
    RemoveResources(0);
    RemoveAllChapters();
    m_fontInstaller.UninstallFonts();
    m_syncReader.Reset();
    return S_OK;
}

// Prefers the name that the reader reports through IFileHandle and falls back to the name given to
// Load, which is empty when the data comes through the input pin.
std::wstring CBaseSplitterFilter::GetSourceFileName(IAsyncReader* reader)
{
    if (reader) {
        IFileHandle* handle = nullptr;
        if (SUCCEEDED(reader->QueryInterface(IID_IFileHandle, reinterpret_cast<void**>(&handle))) && handle) {
            LPCWSTR name = handle->GetFileName();
            // Copied before the handle is released, since the returned pointer belongs to the
            // handle.
            std::wstring result = name ? name : L"";
            handle->Release();
            return result;
        }
    }
    return m_fileName;
}

// By default no file is a playlist, so Load opens the named file itself. An override that returns
// true supplies the items to read instead.
bool CBaseSplitterFilter::ReadPlaylistItems(const std::wstring&, std::list<BluRayPlaylistItem>&)
{
    return false;
}

bool CBaseSplitterFilter::ReadPlaylistChapters(const std::wstring&, const std::list<BluRayPlaylistItem>&,
                                               std::list<BluRayPlaylistMark>&)
{
    return false;
}

HRESULT CBaseSplitterFilter::CompleteConnect(IAsyncReader* reader)
{
    if (!reader)
        return VFW_E_NOT_CONNECTED;
    ClearLoadReport();
    // Clears what an earlier connection left, and fails with VFW_E_NOT_STOPPED unless the filter
    // is stopped.
    HRESULT hr = RemoveOutputPins();
    if (FAILED(hr))
        return hr;
    hr = BuildOutputPins(reader);
    if (FAILED(hr))
        return hr;
    SortChapters();
    ISyncReader* sync = nullptr;
    if (SUCCEEDED(reader->QueryInterface(IID_ISyncReader, reinterpret_cast<void**>(&sync))) && sync)
        m_syncReader = com::ComPtr<ISyncReader>::Attach(sync);
    return S_OK;
}

// ---- load report

std::wstring CBaseSplitterFilter::GetLoadReport()
{
    CAutoLock lock(&m_reportLock);
    std::wstring text;
    for (const std::wstring& line : m_loadReport) {
        // The separator goes in front of a line only when text is already there, so the report
        // does not end with a line feed.
        if (!text.empty())
            text += L'\n';
        text += line;
    }
    return text;
}

void CBaseSplitterFilter::AddLoadReport(const std::wstring& line)
{
    CAutoLock lock(&m_reportLock);
    m_loadReport.push_back(line);
}

void CBaseSplitterFilter::ClearLoadReport()
{
    CAutoLock lock(&m_reportLock);
    m_loadReport.clear();
}

// ---- IFileSourceFilter

HRESULT CBaseSplitterFilter::Load(LPCWSTR fileName, const AM_MEDIA_TYPE*)
{
    if (!fileName)
        return E_POINTER;
    m_fileName = fileName;
    ClearLoadReport();
    HRESULT hr = S_OK;
    std::list<BluRayPlaylistItem> items;
    // The reader takes the playlist items if there are any, otherwise the file itself, and reports
    // a failed opening through hr.
    CAsyncFileReader* reader = ReadPlaylistItems(m_fileName, items) ? new CAsyncFileReader(items, hr)
                                                                      : new CAsyncFileReader(m_fileName, hr);
    // Owns the reader during loading, so it is released on each failing path. On success
    // m_syncReader adds its own reference before this one ends.
    com::ComPtr<IAsyncReader> holder(static_cast<IAsyncReader*>(reader));
    if (SUCCEEDED(hr)) {
        CAutoLock lock(&m_lock);
        hr = RemoveOutputPins();
        if (SUCCEEDED(hr))
            hr = BuildOutputPins(reader);
        if (SUCCEEDED(hr)) {
            std::list<BluRayPlaylistMark> marks;
            if (ReadPlaylistChapters(m_fileName, items, marks)) {
                int number = 1;
                for (const BluRayPlaylistMark& mark : marks) {
                    // Only marks of type 1 become chapters, and the number advances only for
                    // those: types 1, 2, 1 give Chapter 1 and Chapter 2.
                    if (mark.markType != 1)
                        continue;
                    wchar_t name[32];
                    swprintf(name, 32, L"Chapter %d", number++);
                    AppendChapter(mark.time, name);
                }
            }
            SortChapters();
            m_syncReader = static_cast<ISyncReader*>(reader);
            return S_OK;
        }
    }
    // After a failure GetCurFile reports an empty name instead of a file that is not open.
    m_fileName.clear();
    return hr;
}

// The caller frees the name with CoTaskMemFree. With no file loaded it receives an empty string,
// not a null pointer.
HRESULT CBaseSplitterFilter::GetCurFile(LPWSTR* fileName, AM_MEDIA_TYPE*)
{
    if (!fileName)
        return E_POINTER;
    size_t bytes = (m_fileName.size() + 1) * sizeof(WCHAR);
    *fileName = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!*fileName)
        return E_OUTOFMEMORY;
    std::memcpy(*fileName, m_fileName.c_str(), bytes);
    return S_OK;
}

// ---- states and the demux thread

void CBaseSplitterFilter::BeginFlushAll()
{
    // Raised before the pins are flushed, so that ThreadProc stops sending new segments as soon as
    // it sees the flag.
    m_flushing = true;
    for (auto& pin : m_outputPins)
        pin->DeliverBeginFlush();
}

void CBaseSplitterFilter::EndFlushAll()
{
    for (auto& pin : m_outputPins)
        pin->DeliverEndFlush();
    // The flag is lowered only when every pin has left its flush, and the event comes last: it
    // releases ThreadProc, which may then deliver at once.
    m_flushing = false;
    m_endOfFlush.Set();
}

HRESULT CBaseSplitterFilter::Pause()
{
    CAutoLock lock(&m_lock);
    // Read before the base class changes it. Pausing from the running state must not start a
    // second thread.
    FILTER_STATE old = m_State;
    HRESULT hr = CBaseFilter::Pause();
    if (FAILED(hr))
        return hr;
    // The base class has already activated the pins here, so they can take packets when the thread
    // starts.
    if (old == State_Stopped && !ThreadExists())
        Create();
    return S_OK;
}

HRESULT CBaseSplitterFilter::Run(REFERENCE_TIME start)
{
    return CBaseFilter::Run(start);
}

HRESULT CBaseSplitterFilter::Stop()
{
    CAutoLock lock(&m_lock);
    // Flushing comes first because the worker may be blocked in a delivery and could not answer
    // CMD_EXIT. The flush ends only after the thread is gone, so no old packet can follow it.
    BeginFlushAll();
    if (ThreadExists()) {
        CallWorker(CMD_EXIT);
        Close();
    }
    EndFlushAll();
    return CBaseFilter::Stop();
}

DWORD CBaseSplitterFilter::ThreadProc()
{
    if (m_syncReader)
        m_syncReader->SetBreakEvent(GetRequestHandle());

    // Even when demuxing cannot start, the thread stays to answer requests. Stop and ApplySeek
    // wait in CallWorker for a reply and would hang without it.
    if (!StartDemux()) {
        for (;;) {
            DWORD cmd = GetRequest();
            Reply(S_OK);
            if (cmd == CMD_EXIT)
                return 0;
        }
    }

    // No flush precedes the first pass, so the event is set here to let the wait below go through.
    m_endOfFlush.Set();
    m_flushing = false;

    bool byRequest = false;
    // Each pass handles one position: seek, announce the segment, demux to the end, then wait for
    // the next command.
    for (;;) {
        m_priority = 0;
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
        m_start = m_newStart.load();
        m_stop = m_newStop.load();
        SeekDemux(m_start);
        // The reply is sent as soon as the new position is set. ApplySeek then ends the flush, and
        // the wait below holds back data until it has. On the first pass nobody is waiting for a
        // reply.
        if (byRequest)
            Reply(S_OK);
        m_endOfFlush.Wait();

        // Built anew for every segment, so a pin that ForwardPacket dropped after an error gets
        // another chance after a seek.
        m_activePins.clear();
        for (auto& pin : m_outputPins) {
            if (m_flushing)
                break;
            if (pin->IsConnected() && pin->IsStreamActive()) {
                m_activePins.push_back(pin.get());
                pin->DeliverNewSegment(m_start, m_stop, m_rate);
            }
        }

        // When RunDemux returns false it is run again. The cleared list makes ForwardPacket mark
        // the first packet of each track as a discontinuity once more.
        do {
            m_discontinuitySent.clear();
        } while (!RunDemux());

        for (CBaseSplitterOutputPin* pin : m_activePins) {
            if (CheckRequest(nullptr))
                break;
            // A null packet marks the end of the stream. With a request pending it is left out,
            // since a seek or stop is about to flush the queues.
            pin->EnqueuePacket(nullptr);
        }

        // At the end the thread sleeps here, so seeking back from the end still works. A command
        // other than CMD_EXIT counts as a seek and is answered after SeekDemux.
        DWORD cmd = GetRequest();
        if (cmd == CMD_EXIT) {
            Reply(S_OK);
            return 0;
        }
        byRequest = true;
    }
}

// Takes ownership of the packet. S_FALSE means that the track has no active pin and the packet was
// dropped; the demuxer can go on with other tracks.
HRESULT CBaseSplitterFilter::ForwardPacket(std::unique_ptr<Packet> packet)
{
    const DWORD track = packet->Track;
    CBaseSplitterOutputPin* pin = FindOutputPin(track);
    if (!pin || !pin->IsConnected() ||
        std::find(m_activePins.begin(), m_activePins.end(), pin) == m_activePins.end())
        return S_FALSE;

    if (packet->StartTime != Packet::NoTime) {
        m_current = packet->StartTime;
        // Downstream expects times relative to the segment start, while m_current keeps the
        // position in the file. After a seek to 50000000 (5 s) a packet at 60000000 leaves as
        // 10000000; packets before the seek point become negative.
        packet->StartTime -= m_start;
        packet->StopTime -= m_start;
    }
    {
        CAutoLock lock(&m_pendingTypesLock);
        auto it = m_pendingTypes.find(track);
        if (it != m_pendingTypes.end()) {
            // Attached once and then forgotten; later packets carry no type from here.
            packet->SetMediaType(it->second);
            m_pendingTypes.erase(it);
        }
    }
    // True until a packet of this track has been queued since the list was last cleared.
    const bool first = std::find(m_discontinuitySent.begin(), m_discontinuitySent.end(), track) ==
                       m_discontinuitySent.end();
    if (first)
        packet->Discontinuity = TRUE;
    // Copied now because the packet is moved away in the next call.
    const bool discontinuity = packet->Discontinuity;

    HRESULT hr = pin->EnqueuePacket(std::move(packet));
    if (hr != S_OK) {
        // A pin that refuses data is left out for the rest of the segment while the others go on.
        // Its error reaches the caller only when no active pin remains.
        m_activePins.erase(std::find(m_activePins.begin(), m_activePins.end(), pin));
        return m_activePins.empty() ? hr : S_OK;
    }
    if (discontinuity && first)
        m_discontinuitySent.push_back(track);
    return S_OK;
}

// Decides whether the demuxer may read on. One stream that runs short is enough for yes, even if
// other queues are over the limits; otherwise a full video queue could starve audio for good.
bool CBaseSplitterFilter::HasBufferRoom()
{
    int totalPackets = 0, totalBytes = 0;
    for (CBaseSplitterOutputPin* pin : m_activePins) {
        int packets = pin->QueueCount();
        int bytes = pin->QueueSize();
        totalPackets += packets;
        totalBytes += bytes;
        // Well fed means at least 100 packets and 256 KB. Discontinuous streams, which may be
        // silent for long, do not hold up the decision.
        bool wellFed = pin->IsDiscontinuousStream() || (packets >= 100 && bytes >= 262144);
        if (!wellFed) {
            // Below a third of those marks (33 packets, 87381 bytes) the delivery threads are
            // slowed, so that demuxing can catch up. m_priority remembers this and avoids setting
            // it again on every call.
            if (m_priority != -1 && !(packets >= 33 && bytes >= 87381)) {
                for (auto& p : m_outputPins)
                    p->SetDeliveryPriority(THREAD_PRIORITY_BELOW_NORMAL);
                m_priority = -1;
            }
            return true;
        }
    }
    // Normal priority returns only above two thirds of the limits: with m_maxQueuePackets at 300
    // that is over 200 packets, or over two thirds of 128 MB. The gap between the two thresholds
    // keeps the priority from flipping back and forth.
    if (m_priority != 0 && (totalPackets > (2 * m_maxQueuePackets) / 3 || totalBytes > 89478485)) {
        for (auto& p : m_outputPins)
            p->SetDeliveryPriority(THREAD_PRIORITY_NORMAL);
        m_priority = 0;
    }
    // Reached only when every active stream is well fed: reading pauses at 1000 packets or 128 MB
    // in total.
    return !(totalPackets >= 1000 || totalBytes >= 134217728);
}

// ---- seeking

HRESULT CBaseSplitterFilter::ApplySeek(const void* seeker, LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                                       DWORD stopFlags)
{
    CAutoLock lock(&m_lock);
    const DWORD curMode = currentFlags & AM_SEEKING_PositioningBitsMask;
    const DWORD stopMode = stopFlags & AM_SEEKING_PositioningBitsMask;
    if ((!current && !stop) || (curMode == 0 && stopMode == 0))
        return S_OK;

    // Positions without a mode keep their present value.
    REFERENCE_TIME newCurrent = m_current, newStop = m_stop;
    if (current) {
        if (curMode == AM_SEEKING_AbsolutePositioning)
            newCurrent = *current;
        else if (curMode == AM_SEEKING_RelativePositioning || curMode == AM_SEEKING_IncrementalPositioning)
            newCurrent += *current;
    }
    if (stop) {
        if (stopMode == AM_SEEKING_AbsolutePositioning)
            newStop = *stop;
        else if (stopMode == AM_SEEKING_RelativePositioning)
            newStop += *stop;
        else if (stopMode == AM_SEEKING_IncrementalPositioning)
            newStop = newCurrent + *stop;
    }
    if (newCurrent == m_current && newStop == m_stop)
        return S_OK;
    // The same seek may arrive once through each seeking object. The first one carries it out, and
    // an equal request from another seeker is only noted. A repeat by a seeker already in the list
    // is carried out again.
    if (newCurrent == m_lastSeekStart && newStop == m_lastSeekStop) {
        if (std::find(m_lastSeekers.begin(), m_lastSeekers.end(), seeker) == m_lastSeekers.end()) {
            m_lastSeekers.push_back(seeker);
            return S_OK;
        }
    }
    m_lastSeekStart = newCurrent;
    m_lastSeekStop = newStop;
    m_lastSeekers.assign(1, seeker);
    m_current = newCurrent;
    // Stored before the command is sent, because the thread reads both values at the top of its
    // loop. Without a running thread they are picked up on its first pass.
    m_newStart = newCurrent;
    m_newStop = newStop;

    if (ThreadExists()) {
        // The flush frees a blocked worker so that it can take the command; ending it after the
        // reply keeps data from the old position out of the new segment.
        BeginFlushAll();
        CallWorker(CMD_SEEK);
        EndFlushAll();
    }
    return S_OK;
}

// ---- IMediaSeeking

namespace {
// AM_SEEKING_CanGetCurrentPos is left out, in line with GetCurrentPosition, which is not
// implemented.
constexpr DWORD kSeekCapabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                                    AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetStopPos |
                                    AM_SEEKING_CanGetDuration;
}

HRESULT CBaseSplitterFilter::GetCapabilities(DWORD* capabilities)
{
    if (!capabilities)
        return E_POINTER;
    *capabilities = kSeekCapabilities;
    return S_OK;
}

// Narrows the caller's flags to those supported: S_OK if all are, S_FALSE if some, E_FAIL if none.
// Asking for nothing succeeds.
HRESULT CBaseSplitterFilter::CheckCapabilities(DWORD* capabilities)
{
    if (!capabilities)
        return E_POINTER;
    if (*capabilities == 0)
        return S_OK;
    DWORD asked = *capabilities;
    DWORD granted = asked & kSeekCapabilities;
    *capabilities = granted;
    if (granted == 0)
        return E_FAIL;
    return granted == asked ? S_OK : S_FALSE;
}

HRESULT CBaseSplitterFilter::IsFormatSupported(const GUID* format)
{
    if (!format)
        return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT CBaseSplitterFilter::QueryPreferredFormat(GUID* format)
{
    return GetTimeFormat(format);
}

HRESULT CBaseSplitterFilter::GetTimeFormat(GUID* format)
{
    if (!format)
        return E_POINTER;
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT CBaseSplitterFilter::IsUsingTimeFormat(const GUID* format)
{
    return IsFormatSupported(format);
}

HRESULT CBaseSplitterFilter::SetTimeFormat(const GUID* format)
{
    // IsFormatSupported answers S_FALSE for other formats, which would pass as success, so it is
    // turned into an error here.
    return IsFormatSupported(format) == S_OK ? S_OK : E_INVALIDARG;
}

HRESULT CBaseSplitterFilter::GetDuration(LONGLONG* duration)
{
    if (!duration)
        return E_POINTER;
    *duration = m_duration;
    return S_OK;
}

HRESULT CBaseSplitterFilter::GetStopPosition(LONGLONG* stop)
{
    return GetDuration(stop);
}

HRESULT CBaseSplitterFilter::GetCurrentPosition(LONGLONG*)
{
    return E_NOTIMPL;
}

HRESULT CBaseSplitterFilter::ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*)
{
    return E_NOTIMPL;
}

HRESULT CBaseSplitterFilter::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags)
{
    return ApplySeek(this, current, currentFlags, stop, stopFlags);
}

HRESULT CBaseSplitterFilter::GetPositions(LONGLONG* current, LONGLONG* stop)
{
    if (current)
        *current = m_current;
    if (stop)
        *stop = m_stop;
    return S_OK;
}

HRESULT CBaseSplitterFilter::GetAvailable(LONGLONG* earliest, LONGLONG* latest)
{
    if (earliest)
        *earliest = 0;
    return latest ? GetDuration(latest) : S_OK;
}

HRESULT CBaseSplitterFilter::SetRate(double rate)
{
    // Written as a negation so that NaN is refused along with zero and negative rates.
    if (!(rate > 0))
        return E_INVALIDARG;
    // Takes effect with the next segment ThreadProc announces; a segment already under way keeps
    // its rate.
    m_rate = rate;
    return S_OK;
}

HRESULT CBaseSplitterFilter::GetRate(double* rate)
{
    if (!rate)
        return E_POINTER;
    *rate = m_rate;
    return S_OK;
}

HRESULT CBaseSplitterFilter::GetPreroll(LONGLONG* preroll)
{
    if (!preroll)
        return E_POINTER;
    *preroll = 0;
    return S_OK;
}

// ---- IAMOpenProgress

HRESULT CBaseSplitterFilter::QueryProgress(LONGLONG* total, LONGLONG* current)
{
    if (!total || !current)
        return E_POINTER;
    *total = 100;
    *current = m_openProgress;
    return S_OK;
}

HRESULT CBaseSplitterFilter::AbortOperation()
{
    // Only raises a flag and returns; it does not wait for anything to stop.
    m_abort = true;
    return S_OK;
}

// ---- IDispatch, IAMMediaContent

HRESULT CBaseSplitterFilter::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }
HRESULT CBaseSplitterFilter::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
HRESULT CBaseSplitterFilter::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }
HRESULT CBaseSplitterFilter::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*)
{
    return E_NOTIMPL;
}

// The media content getters below read from the property bag under four-letter keys. A key that
// was not set gives E_FAIL.
HRESULT CBaseSplitterFilter::GetMediaContentProperty(LPCWSTR key, BSTR* value)
{
    return GetProperty(key, value);
}

HRESULT CBaseSplitterFilter::get_AuthorName(BSTR* value) { return GetMediaContentProperty(L"AUTH", value); }
HRESULT CBaseSplitterFilter::get_Title(BSTR* value) { return GetMediaContentProperty(L"TITL", value); }
HRESULT CBaseSplitterFilter::get_Rating(BSTR* value) { return GetMediaContentProperty(L"RTNG", value); }
HRESULT CBaseSplitterFilter::get_Description(BSTR* value) { return GetMediaContentProperty(L"DESC", value); }
HRESULT CBaseSplitterFilter::get_Copyright(BSTR* value) { return GetMediaContentProperty(L"CPYR", value); }

// ---- IAMExtendedSeeking

HRESULT CBaseSplitterFilter::get_ExSeekCapabilities(LONG* capabilities)
{
    if (!capabilities)
        return E_POINTER;
    *capabilities = AM_EXSEEK_CANSEEK | (GetChapterCount() > 0 ? AM_EXSEEK_MARKERSEEK : 0);
    return S_OK;
}

HRESULT CBaseSplitterFilter::get_MarkerCount(LONG* count)
{
    if (!count)
        return E_POINTER;
    *count = static_cast<LONG>(GetChapterCount());
    return S_OK;
}

HRESULT CBaseSplitterFilter::get_CurrentMarker(LONG* marker)
{
    if (!marker)
        return E_POINTER;
    // LookupChapter overwrites the time it is given, so it gets a copy and the playback position
    // stays as it is.
    REFERENCE_TIME time = m_current;
    LONG index = LookupChapter(&time, nullptr);
    if (index < 0)
        return E_FAIL;
    *marker = index + 1;
    return S_OK;
}

HRESULT CBaseSplitterFilter::GetMarkerTime(LONG marker, double* seconds)
{
    if (!seconds)
        return E_POINTER;
    REFERENCE_TIME time = 0;
    // Marker 1 is chapter 0. Values below 1 are refused before the cast, which would turn them
    // into huge unsigned indexes.
    if (marker < 1 || FAILED(GetChapter(static_cast<DWORD>(marker - 1), &time, nullptr)))
        return E_FAIL;
    *seconds = static_cast<double>(time) / 10000000;
    return S_OK;
}

HRESULT CBaseSplitterFilter::GetMarkerName(LONG marker, BSTR* name)
{
    if (!name)
        return E_POINTER;
    if (marker < 1)
        return E_INVALIDARG;
    return GetChapter(static_cast<DWORD>(marker - 1), nullptr, name);
}

// ---- IKeyFrameInfo, IBufferInfo

HRESULT CBaseSplitterFilter::GetKeyFrameCount(UINT*)
{
    return E_NOTIMPL;
}

HRESULT CBaseSplitterFilter::GetKeyFrames(const GUID*, REFERENCE_TIME*, UINT*)
{
    return E_NOTIMPL;
}

// Counts queues, one per output pin whether connected or not, and not the packets in them.
int CBaseSplitterFilter::GetQueueCount()
{
    CAutoLock lock(&m_lock);
    return static_cast<int>(m_outputPins.size());
}

// The index runs over the output pins in the order of GetPin. An unconnected pin still has its
// figures filled in, and S_FALSE marks it.
HRESULT CBaseSplitterFilter::GetQueueStatus(int index, int* packets, int* bytes)
{
    CAutoLock lock(&m_lock);
    if (index < 0 || static_cast<size_t>(index) >= m_outputPins.size())
        return E_INVALIDARG;
    CBaseSplitterOutputPin* pin = m_outputPins[static_cast<size_t>(index)].get();
    if (packets)
        *packets = pin->QueueCount();
    if (bytes)
        *bytes = pin->QueueSize();
    return pin->IsConnected() ? S_OK : S_FALSE;
}
