// CMediaSample, CBaseAllocator and CMemAllocator.
// Keeps: a sample returns to its allocator's free list when its count drops to zero;
// GetBuffer waits for a free sample (or fails at once with AM_GBF_NOWAIT); SetProperties
// only while decommitted with no sample out (VFW_E_ALREADY_COMMITTED,
// VFW_E_BUFFERS_OUTSTANDING); Commit before GetBuffer (VFW_E_NOT_COMMITTED).
// Sound form: Decommit releases a GetBuffer that is waiting at once (it then fails with
// VFW_E_NOT_COMMITTED), and the memory goes when the last sample comes back.
// Samples carry a media type (SetMediaType / GetMediaType, AM_SAMPLE_TYPECHANGED) and
// the IMediaSample2 properties.
#pragma once

#include "dshow/base_unknown.h"
#include "dshow/samples.h"

#include <condition_variable>
#include <mutex>
#include <vector>

#pragma GCC visibility push(default)

class CBaseAllocator;

class CMediaSample : public IMediaSample2 {
public:
    CMediaSample(LPCWSTR name, CBaseAllocator* allocator, HRESULT* hr, BYTE* buffer = nullptr, LONG length = 0);
    virtual ~CMediaSample();

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT SetPointer(BYTE* buffer, LONG length);
    HRESULT GetPointer(BYTE** buffer) override;
    LONG GetSize() override;
    HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
    HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
    HRESULT IsSyncPoint() override;
    HRESULT SetSyncPoint(BOOL sync) override;
    HRESULT IsPreroll() override;
    HRESULT SetPreroll(BOOL preroll) override;
    LONG GetActualDataLength() override;
    HRESULT SetActualDataLength(LONG length) override;
    HRESULT GetMediaType(AM_MEDIA_TYPE** type) override;
    HRESULT SetMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT IsDiscontinuity() override;
    HRESULT SetDiscontinuity(BOOL discontinuity) override;
    HRESULT GetMediaTime(LONGLONG* start, LONGLONG* end) override;
    HRESULT SetMediaTime(LONGLONG* start, LONGLONG* end) override;
    HRESULT GetProperties(DWORD size, BYTE* properties) override;
    HRESULT SetProperties(DWORD size, const BYTE* properties) override;

    // Clears flags, times and the carried type (the allocator does it on GetBuffer).
    void ResetForReuse();

protected:
    friend class CBaseAllocator;
    DWORD m_dwFlags = 0;
    DWORD m_dwTypeSpecificFlags = 0;
    BYTE* m_pBuffer;
    LONG m_lActual = 0;
    LONG m_cbBuffer;
    CBaseAllocator* m_pAllocator;
    REFERENCE_TIME m_Start = 0;
    REFERENCE_TIME m_End = 0;
    LONGLONG m_MediaStart = 0;
    LONG m_MediaEnd = 0;
    AM_MEDIA_TYPE* m_pMediaType = nullptr;
    DWORD m_dwStreamId = AM_STREAM_MEDIA;
    std::atomic<LONG> m_cRef{0};
};

class CBaseAllocator : public CUnknown, public IMemAllocator {
public:
    CBaseAllocator(LPCWSTR name, IUnknown* outer, HRESULT* hr, BOOL event = TRUE, BOOL enableReleaseCallback = FALSE);
    ~CBaseAllocator() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
    HRESULT GetProperties(ALLOCATOR_PROPERTIES* properties) override;
    HRESULT Commit() override;
    HRESULT Decommit() override;
    HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags) override;
    HRESULT ReleaseBuffer(IMediaSample* sample) override;

    BOOL IsCommitted() const { return m_bCommitted; }
    // Samples handed out and not yet back.
    LONG OutstandingCount();

protected:
    // Makes the buffers once committed; frees them once decommitted with all samples back.
    virtual HRESULT Alloc();
    virtual void Free() = 0;

    std::mutex m_Lock;
    std::condition_variable m_FreeChanged;
    std::vector<CMediaSample*> m_lFree; // owned while on the list
    LONG m_lAllocated = 0;
    LONG m_lCount = 0;
    LONG m_lSize = 0;
    LONG m_lAlignment = 0;
    LONG m_lPrefix = 0;
    BOOL m_bChanged = FALSE;
    BOOL m_bCommitted = FALSE;
    BOOL m_bDecommitInProgress = FALSE;

private:
    void FreeIfIdle(std::unique_lock<std::mutex>& lock);
};

class CMemAllocator : public CBaseAllocator {
public:
    CMemAllocator(LPCWSTR name, IUnknown* outer, HRESULT* hr);
    ~CMemAllocator() override;
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* hr);

    HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;

protected:
    HRESULT Alloc() override;
    void Free() override;

private:
    std::vector<BYTE> m_pBuffer;
};

#pragma GCC visibility pop
