/*
 * Serves a file to a DirectShow graph in pull mode: a filter opens the file, and its single output
 * pin lets the downstream peer read bytes at positions it chooses. Load must succeed first, since
 * the pin appears only once a file is open. The peer then either reads synchronously or queues
 * samples with Request and collects them with WaitForNext, whose calling thread does the actual
 * read. Both paths use pread on one shared descriptor, so concurrent reads have no common file
 * offset to disturb. During a flush, queued requests go back to the peer unread.
 */
#include "dshow/async_reader.h"

#include "dshow/async_io.h"
#include "com/com_ptr.h"
#include "dshow/base_filter.h"
#include "dshow/stock_classes.h"
#include "win/text.h"

#include <condition_variable>
#include <cstring>
#include <cerrno>
#include <chrono>
#include <cwchar>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An open file, closed with its owner.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() { Close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        if (this != &other) {
            Close();
            // Leaves -1 behind, so the source's destructor closes nothing and the descriptor has
            // one owner.
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    int Get() const { return m_fd; }
    void Close()
    {
        // Zero is a valid descriptor, so only negative values count as closed.
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

class AsyncReader;

// The pin owns a reference on each queued sample from Request until WaitForNext passes that
// reference to its caller.
class AsyncOutputPin final : public CBasePin, public IAsyncReader {
public:
    AsyncOutputPin(AsyncReader* filter, CCritSec* lock);
    ~AsyncOutputPin() override
    {
        // Requests nobody collected still hold a reference each; without this their samples would
        // never return to their allocator.
        for (auto& request : m_requests)
            request.first->Release();
    }

    // CBasePin and IAsyncReader each bring in the IUnknown methods; forwarding all three to
    // CBasePin gives both interfaces one identity and one count.
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return CBasePin::QueryInterface(riid, ppv); }
    ULONG AddRef() override { return CBasePin::AddRef(); }
    ULONG Release() override { return CBasePin::Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IAsyncReader)
            return GetInterface(static_cast<IAsyncReader*>(this), ppv);
        return CBasePin::NonDelegatingQueryInterface(riid, ppv);
    }

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT CheckConnect(IPin* pin) override;
    // One pair serves IPin and IAsyncReader: nobody flushes an output pin through IPin, so
    // these are the reader's flush.
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

    // IAsyncReader
    HRESULT RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* properties, IMemAllocator** actual) override;
    HRESULT Request(IMediaSample* sample, DWORD_PTR user) override;
    HRESULT WaitForNext(DWORD milliseconds, IMediaSample** sample, DWORD_PTR* user) override;
    HRESULT SyncReadAligned(IMediaSample* sample) override;
    HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer) override;
    HRESULT Length(LONGLONG* total, LONGLONG* available) override;

private:
    HRESULT ReadSample(IMediaSample* sample);
    // Plain back pointer: the pin is a member of this filter and cannot outlive it.
    AsyncReader* m_reader;
    // Separate from the filter's lock, so a thread blocked in WaitForNext does not hold up Load or
    // GetCurFile.
    std::mutex m_queueLock;
    std::condition_variable m_queueChanged;
    std::deque<std::pair<IMediaSample*, DWORD_PTR>> m_requests; // referenced samples
    // Set between BeginFlush and EndFlush: Request refuses and WaitForNext stops blocking.
    bool m_flushing = false;
};

class AsyncReader final : public CBaseFilter, public IFileSourceFilter {
public:
    explicit AsyncReader(IUnknown* outer)
        : CBaseFilter(L"File Source (Async.)", outer, &m_lock, CLSID_AsyncReader), m_pin(this, &m_lock)
    {
    }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IFileSourceFilter)
            return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
        return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    }
    // The open descriptor is the test for a loaded file, here and in GetPin, so the count goes
    // from 0 to 1 when Load stores it.
    int GetPinCount() override { return m_fd.Get() >= 0 ? 1 : 0; }
    CBasePin* GetPin(int n) override { return n == 0 && m_fd.Get() >= 0 ? &m_pin : nullptr; }

    HRESULT Load(LPCWSTR fileName, const AM_MEDIA_TYPE* type) override
    {
        if (!fileName)
            return E_POINTER;
        CAutoLock lock(&m_lock);
        if (m_fd.Get() >= 0)
            return E_UNEXPECTED; // one file per source
        std::string path = win::ToUtf8(fileName);
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        // Only a missing file is told apart; other open failures are reported as access denied.
        if (fd < 0)
            return HRESULT_FROM_WIN32(errno == ENOENT ? 2u /*ERROR_FILE_NOT_FOUND*/ : 5u /*ERROR_ACCESS_DENIED*/);
        struct stat info {};
        // Opening a directory read-only succeeds too, so the kind of file has to be checked
        // separately.
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            return VFW_E_INVALID_FILE_FORMAT;
        }
        // Stored only after the checks pass, so a failed Load leaves the filter empty and can be
        // tried again.
        m_fd = FileDescriptor(fd);
        // Taken once: Length and the range check in Request use this value, not the file's current
        // size.
        m_size = info.st_size;
        m_file = fileName;
        m_type.InitMediaType();
        m_type.SetType(&MEDIATYPE_Stream);
        m_type.SetSubtype(type ? &type->subtype : &GUID_NULL);
        m_type.SetTemporalCompression(TRUE);
        m_type.SetSampleSize(1);
        // Pin enumerators created before the load are now out of date, because the pin has just
        // come into being.
        IncrementPinVersion();
        return S_OK;
    }
    HRESULT GetCurFile(LPWSTR* fileName, AM_MEDIA_TYPE* type) override
    {
        if (!fileName)
            return E_POINTER;
        CAutoLock lock(&m_lock);
        *fileName = nullptr;
        if (m_fd.Get() < 0)
            return E_FAIL;
        *fileName = static_cast<LPWSTR>(CoTaskMemAlloc((m_file.size() + 1) * sizeof(WCHAR)));
        if (!*fileName)
            return E_OUTOFMEMORY;
        // The count includes the terminating null. The caller owns the block and frees it with
        // CoTaskMemFree.
        std::wmemcpy(*fileName, m_file.c_str(), m_file.size() + 1);
        if (type)
            CopyMediaType(type, &m_type);
        return S_OK;
    }

    CCritSec m_lock;
    // Declared after m_lock, so the lock handed to the pin is built before it and destroyed after
    // it.
    AsyncOutputPin m_pin;
    FileDescriptor m_fd;
    LONGLONG m_size = 0;
    std::wstring m_file;
    CMediaType m_type;
};

AsyncOutputPin::AsyncOutputPin(AsyncReader* filter, CCritSec* lock)
    : CBasePin(L"Async output pin", filter, lock, nullptr, L"Output", PINDIR_OUTPUT), m_reader(filter)
{
}

HRESULT AsyncOutputPin::CheckMediaType(const CMediaType* type)
{
    const CMediaType& mine = m_reader->m_type;
    if (*type->Type() != MEDIATYPE_Stream)
        return S_FALSE;
    // Any subtype when the file was loaded without one.
    return mine.subtype == GUID_NULL || *type->Subtype() == GUID_NULL || *type->Subtype() == mine.subtype ? S_OK : S_FALSE;
}

HRESULT AsyncOutputPin::GetMediaType(int position, CMediaType* type)
{
    if (position < 0)
        return E_INVALIDARG;
    // One type is offered, at position 0; from 1 on the list has ended.
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    *type = m_reader->m_type;
    return S_OK;
}

HRESULT AsyncOutputPin::CheckConnect(IPin* pin)
{
    return CBasePin::CheckConnect(pin); // pull mode: the peer needs no IMemInputPin
}

HRESULT AsyncOutputPin::RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* properties,
                                         IMemAllocator** actual)
{
    if (!properties || !actual)
        return E_POINTER;
    *actual = nullptr;
    ALLOCATOR_PROPERTIES request = *properties, granted{};
    // CMemAllocator::SetProperties rejects an alignment of 0, so a peer with no preference gets 1.
    if (request.cbAlign == 0)
        request.cbAlign = 1;
    com::ComPtr<IMemAllocator> allocator(preferred);
    // A new allocator is made only when the peer brought none. A preferred one that refuses the
    // properties fails the call, and no other is tried.
    if (!allocator && FAILED(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                              allocator.AsVoid())))
        return VFW_E_NO_ALLOCATOR;
    HRESULT hr = allocator->SetProperties(&request, &granted);
    if (FAILED(hr))
        return hr;
    *actual = allocator.Detach();
    return S_OK;
}

// Shared by WaitForNext and SyncReadAligned. The sample's times carry the byte range multiplied by
// UNITS (10,000,000): start 40,960,000,000 and stop 81,920,000,000 give position 4096 and length
// 4096.
HRESULT AsyncOutputPin::ReadSample(IMediaSample* sample)
{
    REFERENCE_TIME start = 0, stop = 0;
    // For a sample without a stop time, CMediaSample::GetTime succeeds with start + 1; if start is
    // a whole byte position, length becomes 0 and nothing is read.
    HRESULT hr = sample->GetTime(&start, &stop);
    if (FAILED(hr))
        return hr;
    LONGLONG position = start / UNITS;
    LONG length = static_cast<LONG>(stop / UNITS - position);
    // Has to come before pread, which would otherwise write past the end of the sample's buffer.
    if (length < 0 || length > sample->GetSize())
        return E_INVALIDARG;
    BYTE* buffer = nullptr;
    sample->GetPointer(&buffer);
    ssize_t got = length ? ::pread(m_reader->m_fd.Get(), buffer, static_cast<size_t>(length), position) : 0;
    if (got < 0)
        return E_FAIL;
    sample->SetActualDataLength(static_cast<LONG>(got));
    // A short read, as at the end of the file, still succeeds: S_FALSE, with the actual length
    // telling how many bytes count.
    return got == length ? S_OK : S_FALSE;
}

HRESULT AsyncOutputPin::Request(IMediaSample* sample, DWORD_PTR user)
{
    if (!sample)
        return E_POINTER;
    std::lock_guard lock(m_queueLock);
    // Taking no new work during a flush means the queue can only shrink, so the peer can empty it.
    if (m_flushing)
        return VFW_E_WRONG_STATE;
    REFERENCE_TIME start = 0, stop = 0;
    // A start equal to the file size passes and reads 0 bytes later; only a start beyond it is
    // refused here.
    if (FAILED(sample->GetTime(&start, &stop)) || start / UNITS > m_reader->m_size)
        return E_INVALIDARG;
    sample->AddRef();
    m_requests.emplace_back(sample, user);
    m_queueChanged.notify_all();
    return S_OK;
}

// The timeout covers only the wait for a queued request. The read then runs on this thread and may
// take longer.
HRESULT AsyncOutputPin::WaitForNext(DWORD milliseconds, IMediaSample** sample, DWORD_PTR* user)
{
    if (!sample || !user)
        return E_POINTER;
    *sample = nullptr;
    *user = 0;
    std::unique_lock lock(m_queueLock);
    auto ready = [this] { return m_flushing || !m_requests.empty(); };
    if (milliseconds == INFINITE)
        m_queueChanged.wait(lock, ready);
    else if (!m_queueChanged.wait_for(lock, std::chrono::milliseconds(milliseconds), ready))
        return VFW_E_TIMEOUT;
    // Waking with nothing queued happens only in a flush, and tells the peer that it has collected
    // everything.
    if (m_requests.empty())
        return VFW_E_WRONG_STATE;
    auto [next, cookie] = m_requests.front();
    m_requests.pop_front();
    // Dropped before the read, so other threads can queue and collect requests while pread blocks.
    lock.unlock();
    *sample = next; // the reference taken by Request goes to the caller
    *user = cookie;
    if (m_flushing) {
        // Flushed requests come back one per call with no data, but still with their sample and
        // cookie, so the peer can release each one.
        next->SetActualDataLength(0);
        return VFW_E_WRONG_STATE;
    }
    return ReadSample(next);
}

// Bypasses the queue and the flush state; the read happens at once on the calling thread.
HRESULT AsyncOutputPin::SyncReadAligned(IMediaSample* sample)
{
    if (!sample)
        return E_POINTER;
    return ReadSample(sample);
}

// Takes plain byte positions, not scaled times. A null buffer is accepted only with length 0,
// which reads nothing.
HRESULT AsyncOutputPin::SyncRead(LONGLONG position, LONG length, BYTE* buffer)
{
    if (!buffer && length)
        return E_POINTER;
    if (position < 0 || length < 0)
        return E_INVALIDARG;
    ssize_t got = length ? ::pread(m_reader->m_fd.Get(), buffer, static_cast<size_t>(length), position) : 0;
    if (got < 0)
        return E_FAIL;
    return got == length ? S_OK : S_FALSE;
}

HRESULT AsyncOutputPin::Length(LONGLONG* total, LONGLONG* available)
{
    if (!total || !available)
        return E_POINTER;
    *total = *available = m_reader->m_size;
    return S_OK;
}

// Queued requests stay where they are; waking the waiters lets WaitForNext hand them back.
HRESULT AsyncOutputPin::BeginFlush()
{
    std::lock_guard lock(m_queueLock);
    m_flushing = true;
    m_queueChanged.notify_all();
    return S_OK;
}

// Leaves the queue alone: requests not collected during the flush are read as usual by later
// WaitForNext calls.
HRESULT AsyncOutputPin::EndFlush()
{
    std::lock_guard lock(m_queueLock);
    m_flushing = false;
    return S_OK;
}

} // namespace

HRESULT dshow::CreateAsyncReader(IUnknown* outer, REFIID riid, void** ppv)
{
    auto* reader = new AsyncReader(outer);
    // Keeps the filter alive during the query. If the query fails, the release below gives up this
    // reference and the caller gets none.
    reader->NonDelegatingAddRef();
    HRESULT hr = reader->NonDelegatingQueryInterface(riid, ppv);
    reader->NonDelegatingRelease();
    return hr;
}
