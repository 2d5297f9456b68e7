// CSource and CSourceStream: a filter whose output pins push samples from threads of
// their own.
// Keeps: each CSourceStream pin runs a CAMThread: Active (on pause) commits the allocator,
// starts the thread (CMD_INIT, OnThreadCreate) and sends CMD_PAUSE, which runs
// DoBufferProcessingLoop: FillBuffer into a delivery buffer and Deliver until FillBuffer
// gives S_FALSE (end of stream: DeliverEndOfStream) or fails (also EC_ERRORABORT), or a
// request arrives. Inactive decommits (so a thread waiting for a buffer is released),
// then asks the thread to stop and to exit, and joins it.
#pragma once

#include "dshow/base_pins.h"
#include "dshow/base_thread.h"

#include <vector>

#pragma GCC visibility push(default)

class CSourceStream;

class CSource : public CBaseFilter {
public:
    CSource(LPCWSTR name, IUnknown* outer, CLSID clsid, HRESULT* hr);
    CSource(LPCWSTR name, IUnknown* outer, CLSID clsid);
    ~CSource() override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    HRESULT FindPin(LPCWSTR id, IPin** pin) override;
    CCritSec* pStateLock() { return &m_cStateLock; }
    // The pins register themselves (a CSourceStream's constructor) and are deleted here.
    HRESULT AddPin(CSourceStream* pin);
    HRESULT RemovePin(CSourceStream* pin);
    int FindPinNumber(IPin* pin);

protected:
    int m_iPins = 0;
    std::vector<CSourceStream*> m_paStreams;
    CCritSec m_cStateLock;
};

class CSourceStream : public CAMThread, public CBaseOutputPin {
public:
    CSourceStream(LPCWSTR objectName, HRESULT* hr, CSource* filter, LPCWSTR pinName);
    ~CSourceStream() override;

    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    HRESULT QueryId(LPWSTR* id) override;

    enum Command : DWORD { CMD_INIT, CMD_PAUSE, CMD_RUN, CMD_STOP, CMD_EXIT };
    HRESULT Init() { return static_cast<HRESULT>(CallWorker(CMD_INIT)); }
    HRESULT Exit() { return static_cast<HRESULT>(CallWorker(CMD_EXIT)); }
    HRESULT Run() { return static_cast<HRESULT>(CallWorker(CMD_RUN)); }
    HRESULT Pause() { return static_cast<HRESULT>(CallWorker(CMD_PAUSE)); }
    HRESULT Stop() { return static_cast<HRESULT>(CallWorker(CMD_STOP)); }

protected:
    virtual HRESULT FillBuffer(IMediaSample* sample) = 0;
    virtual HRESULT OnThreadCreate() { return S_OK; }
    virtual HRESULT OnThreadDestroy() { return S_OK; }
    virtual HRESULT OnThreadStartPlay() { return S_OK; }
    virtual HRESULT DoBufferProcessingLoop();

    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    // The single type of a pin that offers one.
    virtual HRESULT GetMediaType(CMediaType* type);

    DWORD ThreadProc() override;
    CSource* m_pFilter;
};

#pragma GCC visibility pop
