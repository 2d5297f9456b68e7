/*
 * Implements media samples and the allocators that pool them. Commit builds the samples through
 * Alloc, GetBuffer takes one off the free list, and the sample's last Release puts it back through
 * ReleaseBuffer instead of deleting it. Each sample that is out holds a reference on its
 * allocator, so the pool outlives its users. The allocator's mutex guards the free list and the
 * commit state, and no sample is out exactly when m_lAllocated equals the length of the free list.
 * Properties can change only while decommitted with no sample out, and take effect at the next
 * Commit.
 */
#include "dshow/base_allocator.h"
#include "dshow/errors.h"

#include <algorithm>
#include <cstring>

// --- CMediaSample ------------------------------------------------------------------------

CMediaSample::CMediaSample(LPCWSTR, CBaseAllocator* allocator, HRESULT* hr, BYTE* buffer, LONG length)
    : m_pBuffer(buffer), m_cbBuffer(length), m_pAllocator(allocator)
{
    // The sample is constructed even so; the caller learns of the bad length only through hr.
    if (hr && length < 0)
        *hr = VFW_E_BUFFER_OVERFLOW;
}

// Frees the media type alone: the sample does not own its buffer, which in CMemAllocator is a
// slice of one shared block.
CMediaSample::~CMediaSample()
{
    if (m_pMediaType)
        DeleteMediaType(m_pMediaType);
}

HRESULT CMediaSample::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    // IMediaSample2 derives from IMediaSample, so one pointer answers all three.
    if (riid == IID_IMediaSample || riid == IID_IMediaSample2 || riid == IID_IUnknown)
        return GetInterface(static_cast<IMediaSample2*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG CMediaSample::AddRef()
{
    return static_cast<ULONG>(++m_cRef);
}

// At zero the sample returns to the pool. Once ReleaseBuffer is called, another thread may own the
// sample, or it may be gone with its allocator, so only the local count is used afterwards.
ULONG CMediaSample::Release()
{
    LONG left = --m_cRef;
    if (left == 0) {
        // Must precede ReleaseBuffer, while this thread is still the only user.
        ResetForReuse();
        m_pAllocator->ReleaseBuffer(this);
    }
    return static_cast<ULONG>(left);
}

// Clearing the flags is what invalidates the old times, media times, sync point and discontinuity;
// the stored time values stay but no longer count.
void CMediaSample::ResetForReuse()
{
    if (m_pMediaType) {
        DeleteMediaType(m_pMediaType);
        m_pMediaType = nullptr;
    }
    m_dwFlags = 0;
    m_dwTypeSpecificFlags = 0;
    m_dwStreamId = AM_STREAM_MEDIA;
}

// Attaches a caller's buffer without freeing the previous one, and treats the new one as full.
HRESULT CMediaSample::SetPointer(BYTE* buffer, LONG length)
{
    if (length < 0)
        return VFW_E_BUFFER_OVERFLOW;
    m_pBuffer = buffer;
    m_cbBuffer = length;
    m_lActual = length;
    return S_OK;
}

HRESULT CMediaSample::GetPointer(BYTE** buffer)
{
    if (!buffer)
        return E_POINTER;
    *buffer = m_pBuffer;
    return S_OK;
}

LONG CMediaSample::GetSize()
{
    return m_cbBuffer;
}

// Three outcomes: no times set is an error; a start alone succeeds with VFW_S_NO_STOP_TIME and an
// end of start + 1; both set gives S_OK. A null end is allowed only in the second case.
HRESULT CMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end)
{
    if (!(m_dwFlags & AM_SAMPLE_STOPVALID)) {
        if (!(m_dwFlags & AM_SAMPLE_TIMEVALID))
            return VFW_E_SAMPLE_TIME_NOT_SET;
        if (!start)
            return E_POINTER;
        *start = m_Start;
        if (end)
            *end = m_Start + 1;
        return VFW_S_NO_STOP_TIME;
    }
    if (!start || !end)
        return E_POINTER;
    *start = m_Start;
    *end = m_End;
    return S_OK;
}

HRESULT CMediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end)
{
    // A null start clears both times, so passing an end without a start is refused.
    if (!start) {
        if (end)
            return E_POINTER;
        m_dwFlags &= ~(AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID);
        return S_OK;
    }
    m_Start = *start;
    m_dwFlags |= AM_SAMPLE_TIMEVALID;
    if (end) {
        m_End = *end;
        m_dwFlags |= AM_SAMPLE_STOPVALID;
    } else {
        // Drops a stop time left from an earlier call, which would otherwise be paired with the
        // new start.
        m_dwFlags &= ~AM_SAMPLE_STOPVALID;
    }
    return S_OK;
}

HRESULT CMediaSample::IsSyncPoint() { return (m_dwFlags & AM_SAMPLE_SPLICEPOINT) ? S_OK : S_FALSE; }

HRESULT CMediaSample::SetSyncPoint(BOOL sync)
{
    m_dwFlags = sync ? (m_dwFlags | AM_SAMPLE_SPLICEPOINT) : (m_dwFlags & ~AM_SAMPLE_SPLICEPOINT);
    return S_OK;
}

HRESULT CMediaSample::IsPreroll() { return (m_dwFlags & AM_SAMPLE_PREROLL) ? S_OK : S_FALSE; }

HRESULT CMediaSample::SetPreroll(BOOL preroll)
{
    m_dwFlags = preroll ? (m_dwFlags | AM_SAMPLE_PREROLL) : (m_dwFlags & ~AM_SAMPLE_PREROLL);
    return S_OK;
}

LONG CMediaSample::GetActualDataLength() { return m_lActual; }

HRESULT CMediaSample::SetActualDataLength(LONG length)
{
    // The buffer size is the upper limit; 0 is valid and marks a sample without data.
    if (length < 0 || length > m_cbBuffer)
        return VFW_E_BUFFER_OVERFLOW;
    m_lActual = length;
    return S_OK;
}

HRESULT CMediaSample::GetMediaType(AM_MEDIA_TYPE** type)
{
    if (!type)
        return E_POINTER;
    // S_FALSE with a null type means the format has not changed. Otherwise the caller receives its
    // own copy and must free it with DeleteMediaType.
    if (!(m_dwFlags & AM_SAMPLE_TYPECHANGED) || !m_pMediaType) {
        *type = nullptr;
        return S_FALSE;
    }
    *type = CreateMediaType(m_pMediaType);
    return *type ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMediaSample::SetMediaType(AM_MEDIA_TYPE* type)
{
    // SetProperties hands back the properties GetProperties gave: the type held already.
    if (type && type == m_pMediaType) {
        // Returning here matters: the path below deletes the held type before copying, and would
        // copy from freed memory if both were the same.
        m_dwFlags |= AM_SAMPLE_TYPECHANGED;
        return S_OK;
    }
    if (m_pMediaType) {
        DeleteMediaType(m_pMediaType);
        m_pMediaType = nullptr;
    }
    if (!type) {
        m_dwFlags &= ~AM_SAMPLE_TYPECHANGED;
        return S_OK;
    }
    m_pMediaType = CreateMediaType(type);
    if (!m_pMediaType) {
        m_dwFlags &= ~AM_SAMPLE_TYPECHANGED;
        return E_OUTOFMEMORY;
    }
    m_dwFlags |= AM_SAMPLE_TYPECHANGED;
    return S_OK;
}

HRESULT CMediaSample::IsDiscontinuity() { return (m_dwFlags & AM_SAMPLE_DATADISCONTINUITY) ? S_OK : S_FALSE; }

HRESULT CMediaSample::SetDiscontinuity(BOOL discontinuity)
{
    m_dwFlags = discontinuity ? (m_dwFlags | AM_SAMPLE_DATADISCONTINUITY) : (m_dwFlags & ~AM_SAMPLE_DATADISCONTINUITY);
    return S_OK;
}

// Media times: the flag AM_MEDIA_TIME_VALID is kept beside the published ones.
namespace {
// Lives in m_dwFlags but is private: GetProperties masks it out, and SetProperties ignores the
// caller's bit and keeps the sample's own.
constexpr DWORD kMediaTimeValid = 0x100000;
}

HRESULT CMediaSample::GetMediaTime(LONGLONG* start, LONGLONG* end)
{
    if (!start || !end)
        return E_POINTER;
    if (!(m_dwFlags & kMediaTimeValid))
        return VFW_E_MEDIA_TIME_NOT_SET;
    *start = m_MediaStart;
    *end = m_MediaStart + m_MediaEnd;
    return S_OK;
}

// Stores the start and the distance to the end: 1000 to 1500 is kept as 1000 and 500, and
// GetMediaTime adds them up again. The distance must fit in a LONG.
HRESULT CMediaSample::SetMediaTime(LONGLONG* start, LONGLONG* end)
{
    if (!start) {
        if (end)
            return E_POINTER;
        m_dwFlags &= ~kMediaTimeValid;
        return S_OK;
    }
    if (!end)
        return E_POINTER;
    m_MediaStart = *start;
    m_MediaEnd = static_cast<LONG>(*end - *start);
    m_dwFlags |= kMediaTimeValid;
    return S_OK;
}

// Copies as much of the structure as the caller has room for and reports that size in cbData. The
// type and buffer pointers are the sample's own, not copies, so the caller must not free them.
HRESULT CMediaSample::GetProperties(DWORD size, BYTE* properties)
{
    if (!properties)
        return E_POINTER;
    AM_SAMPLE2_PROPERTIES props{};
    props.cbData = std::min<DWORD>(size, sizeof(props));
    props.dwTypeSpecificFlags = m_dwTypeSpecificFlags;
    props.dwSampleFlags = m_dwFlags & ~kMediaTimeValid;
    props.lActual = m_lActual;
    props.tStart = m_Start;
    props.tStop = m_End;
    props.dwStreamId = m_dwStreamId;
    props.pMediaType = (m_dwFlags & AM_SAMPLE_TYPECHANGED) ? m_pMediaType : nullptr;
    props.pbBuffer = m_pBuffer;
    props.cbBuffer = m_cbBuffer;
    std::memcpy(properties, &props, props.cbData);
    return S_OK;
}

// Accepts a structure cut short after the times. Each later field is used only if cbData reaches
// the offset of the field after it, which shows that the whole field is there.
HRESULT CMediaSample::SetProperties(DWORD size, const BYTE* properties)
{
    if (!properties)
        return E_POINTER;
    AM_SAMPLE2_PROPERTIES props{};
    std::memcpy(&props, properties, std::min<DWORD>(size, sizeof(props)));
    if (size < offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId) || props.cbData > sizeof(props) ||
        props.cbData < offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId))
        return E_INVALIDARG;
    // Checked before anything is stored, so a bad length leaves the sample unchanged.
    if (props.lActual < 0 || props.lActual > m_cbBuffer)
        return VFW_E_BUFFER_OVERFLOW;
    if (props.cbData >= offsetof(AM_SAMPLE2_PROPERTIES, pbBuffer) && (props.dwSampleFlags & AM_SAMPLE_TYPECHANGED)) {
        // Goes first among the changes because it can fail for lack of memory; the other fields
        // are then still untouched.
        HRESULT hr = SetMediaType(props.pMediaType);
        if (FAILED(hr))
            return hr;
    }
    m_dwTypeSpecificFlags = props.dwTypeSpecificFlags;
    // Takes the caller's flags but keeps the media time bit and the type bit that SetMediaType has
    // just settled. The next step clears the type bit if the caller did not set it.
    m_dwFlags = (props.dwSampleFlags & ~kMediaTimeValid) | (m_dwFlags & (kMediaTimeValid | AM_SAMPLE_TYPECHANGED));
    if (!(props.dwSampleFlags & AM_SAMPLE_TYPECHANGED))
        m_dwFlags &= ~AM_SAMPLE_TYPECHANGED;
    m_lActual = props.lActual;
    m_Start = props.tStart;
    m_End = props.tStop;
    if (props.cbData >= offsetof(AM_SAMPLE2_PROPERTIES, pMediaType))
        m_dwStreamId = props.dwStreamId;
    return S_OK;
}

// --- CBaseAllocator ----------------------------------------------------------------------

CBaseAllocator::CBaseAllocator(LPCWSTR name, IUnknown* outer, HRESULT* hr, BOOL, BOOL) : CUnknown(name, outer, hr) {}

CBaseAllocator::~CBaseAllocator()
{
    for (CMediaSample* sample : m_lFree)
        delete sample;
}

HRESULT CBaseAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IMemAllocator)
        return GetInterface(static_cast<IMemAllocator*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// Grants the request exactly as given. Zero sizes or counts pass here and fail only at Commit,
// when Alloc checks them.
HRESULT CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual)
{
    if (!request || !actual)
        return E_POINTER;
    std::lock_guard lock(m_Lock);
    if (m_bCommitted)
        return VFW_E_ALREADY_COMMITTED;
    // Some samples are still out, with buffers laid out by the old properties.
    if (m_lAllocated != static_cast<LONG>(m_lFree.size()))
        return VFW_E_BUFFERS_OUTSTANDING;
    *actual = *request;
    m_lSize = request->cbBuffer;
    m_lCount = request->cBuffers;
    m_lAlignment = request->cbAlign;
    m_lPrefix = request->cbPrefix;
    m_bChanged = TRUE;
    return S_OK;
}

HRESULT CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* properties)
{
    if (!properties)
        return E_POINTER;
    std::lock_guard lock(m_Lock);
    properties->cbBuffer = m_lSize;
    properties->cBuffers = m_lCount;
    properties->cbAlign = m_lAlignment;
    properties->cbPrefix = m_lPrefix;
    return S_OK;
}

// Repeated calls do nothing. Alloc runs only for the first commit or after SetProperties, and a
// failure leaves the allocator decommitted.
HRESULT CBaseAllocator::Commit()
{
    std::unique_lock lock(m_Lock);
    if (m_bCommitted)
        return S_OK;
    m_bDecommitInProgress = FALSE;
    // Buffers still held from before a decommit are reused as they are.
    if (m_lAllocated == 0 || m_bChanged) {
        // Alloc replaces the memory behind the samples, so none may still be in use.
        if (m_lAllocated != static_cast<LONG>(m_lFree.size()))
            return VFW_E_BUFFERS_OUTSTANDING;
        HRESULT hr = Alloc();
        if (FAILED(hr))
            return hr;
    }
    m_bCommitted = TRUE;
    return S_OK;
}

HRESULT CBaseAllocator::Decommit()
{
    std::unique_lock lock(m_Lock);
    if (!m_bCommitted)
        return S_OK;
    // Cleared before the wake-up, because GetBuffer tests it again as soon as it wakes.
    m_bCommitted = FALSE;
    m_bDecommitInProgress = TRUE;
    m_FreeChanged.notify_all(); // a waiting GetBuffer fails at once
    FreeIfIdle(lock);
    return S_OK;
}

// Called by Decommit and ReleaseBuffer, so Free runs at once if no sample is out, or else when the
// last one returns. The unused parameter makes callers show that they hold m_Lock.
void CBaseAllocator::FreeIfIdle(std::unique_lock<std::mutex>&)
{
    if (m_bDecommitInProgress && m_lAllocated == static_cast<LONG>(m_lFree.size())) {
        Free();
        m_bDecommitInProgress = FALSE;
    }
}

// Validates the layout and marks the properties as applied, so the next Commit can reuse the
// buffers. Runs under the lock held by Commit.
HRESULT CBaseAllocator::Alloc()
{
    if (m_lCount <= 0 || m_lSize <= 0 || m_lAlignment <= 0)
        return VFW_E_SIZENOTSET;
    m_bChanged = FALSE;
    return S_OK;
}

// Blocks until a sample is free, unless AM_GBF_NOWAIT is given, which yields VFW_E_TIMEOUT. The
// two time arguments are ignored.
HRESULT CBaseAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*, DWORD flags)
{
    if (!sample)
        return E_POINTER;
    *sample = nullptr;
    std::unique_lock lock(m_Lock);
    // Both conditions are tested after each wake-up: another thread may have taken the returned
    // sample, or Decommit may have ended the wait.
    for (;;) {
        if (!m_bCommitted)
            return VFW_E_NOT_COMMITTED;
        if (!m_lFree.empty())
            break;
        if (flags & AM_GBF_NOWAIT)
            return VFW_E_TIMEOUT;
        m_FreeChanged.wait(lock);
    }
    CMediaSample* free = m_lFree.back();
    m_lFree.pop_back();
    free->ResetForReuse();
    free->m_lActual = free->m_cbBuffer;
    // Set directly, since a pooled sample's count stands at 0; the caller's Release then brings it
    // back here.
    free->m_cRef = 1;
    *sample = free;
    lock.unlock();
    AddRef(); // released when the sample comes back
    return S_OK;
}

HRESULT CBaseAllocator::ReleaseBuffer(IMediaSample* sample)
{
    if (!sample)
        return E_POINTER;
    std::unique_lock lock(m_Lock);
    // The casts check nothing, so the sample must be a CMediaSample that came from this allocator.
    m_lFree.push_back(static_cast<CMediaSample*>(static_cast<IMediaSample2*>(sample)));
    m_FreeChanged.notify_all();
    FreeIfIdle(lock);
    // Each sample out holds its allocator.
    lock.unlock();
    // May drop the last reference and destroy the allocator, mutex included, which is why the lock
    // is released first.
    Release();
    return S_OK;
}

LONG CBaseAllocator::OutstandingCount()
{
    std::lock_guard lock(m_Lock);
    return m_lAllocated - static_cast<LONG>(m_lFree.size());
}

// --- CMemAllocator -----------------------------------------------------------------------

CMemAllocator::CMemAllocator(LPCWSTR name, IUnknown* outer, HRESULT* hr) : CBaseAllocator(name, outer, hr) {}

CMemAllocator::~CMemAllocator()
{
    for (CMediaSample* sample : m_lFree)
        delete sample;
    // The base destructor also deletes what is on this list, so leaving the pointers there would
    // delete each sample twice.
    m_lFree.clear();
}

CUnknown* CMemAllocator::CreateInstance(IUnknown* outer, HRESULT* hr)
{
    return new CMemAllocator(L"CMemAllocator", outer, hr);
}

HRESULT CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual)
{
    if (!request || !actual)
        return E_POINTER;
    // A power of two shares no bit with its predecessor: 16 & 15 is 0, while 24 & 23 is 16 and is
    // rejected. The masking in Alloc relies on this.
    if (request->cbAlign <= 0 || (request->cbAlign & (request->cbAlign - 1)) != 0)
        return VFW_E_BADALIGN;
    ALLOCATOR_PROPERTIES adjusted = *request;
    // Each buffer with its prefix is a whole number of alignments.
    LONG whole = adjusted.cbBuffer + adjusted.cbPrefix;
    // With a buffer of 1000, prefix 10 and alignment 16, the total 1010 leaves 2, so the buffer
    // grows by 14 to 1014 and each block takes 1024 bytes.
    LONG remainder = whole % adjusted.cbAlign;
    if (remainder)
        adjusted.cbBuffer += adjusted.cbAlign - remainder;
    return CBaseAllocator::SetProperties(&adjusted, actual);
}

// Carves one zeroed block into m_lCount slices of prefix plus buffer. Old samples are deleted
// first because their pointers refer to the block being replaced.
HRESULT CMemAllocator::Alloc()
{
    HRESULT hr = CBaseAllocator::Alloc();
    if (FAILED(hr))
        return hr;
    for (CMediaSample* sample : m_lFree)
        delete sample;
    m_lFree.clear();
    size_t stride = static_cast<size_t>(m_lSize) + static_cast<size_t>(m_lPrefix);
    try {
        // The extra m_lAlignment bytes leave room to move the first slice up to an aligned
        // address: 4 slices of 1024 with alignment 16 take 4112 bytes.
        m_pBuffer.assign(stride * static_cast<size_t>(m_lCount) + static_cast<size_t>(m_lAlignment), 0);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    auto base = reinterpret_cast<uintptr_t>(m_pBuffer.data());
    // Rounds up to the next multiple: base 0x1009 with alignment 16 gives 0x1010, so 7 bytes are
    // skipped.
    uintptr_t aligned = (base + static_cast<uintptr_t>(m_lAlignment) - 1) & ~(static_cast<uintptr_t>(m_lAlignment) - 1);
    BYTE* first = m_pBuffer.data() + (aligned - base);
    for (LONG i = 0; i < m_lCount; ++i) {
        HRESULT sampleHr = S_OK;
        // The aligned address is where the prefix starts; the sample's pointer lies m_lPrefix
        // bytes after it, so the prefix can be reached just below the data.
        m_lFree.push_back(new CMediaSample(L"Sample", this, &sampleHr, first + i * stride + m_lPrefix, m_lSize));
    }
    m_lAllocated = m_lCount;
    return S_OK;
}

void CMemAllocator::Free()
{
    // Buffers stay until the next Commit with changed properties or the allocator's end:
    // a decommitted allocator keeps its samples on the free list.
}
