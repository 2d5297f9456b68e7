// CBaseOutputPin and CBaseInputPin: pins that move samples through IMemInputPin.
// Keeps: the output pin decides the allocator when it connects (the input pin's
// requirements, then its allocator, else a CMemAllocator of its own, sized by
// DecideBufferSize), commits it on Active and decommits it on Inactive; GetDeliveryBuffer,
// Deliver and the Deliver* calls of the stream's control flow. The input pin refuses
// samples while stopped (VFW_E_WRONG_STATE), flushing (S_FALSE) or after a run-time
// error (VFW_E_RUNTIME_ERROR); a sample that carries a media type changes the pin's type
// once the pin accepts it (VFW_E_INVALIDMEDIATYPE otherwise).
#pragma once

#include "dshow/base_filter.h"

#pragma GCC visibility push(default)

class CBaseOutputPin : public CBasePin {
public:
    CBaseOutputPin(LPCWSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* hr, LPCWSTR name);
    ~CBaseOutputPin() override;

    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT CheckConnect(IPin* pin) override;
    HRESULT BreakConnect() override;
    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT EndOfStream() override { return E_UNEXPECTED; }
    HRESULT BeginFlush() override { return E_UNEXPECTED; }
    HRESULT EndFlush() override { return E_UNEXPECTED; }

    virtual HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator);
    virtual HRESULT InitAllocator(IMemAllocator** allocator);
    virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;
    virtual HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                      DWORD flags);
    virtual HRESULT Deliver(IMediaSample* sample);
    virtual HRESULT DeliverEndOfStream();
    virtual HRESULT DeliverBeginFlush();
    virtual HRESULT DeliverEndFlush();
    virtual HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

protected:
    IMemAllocator* m_pAllocator = nullptr; // referenced
    IMemInputPin* m_pInputPin = nullptr;   // referenced
};

class CBaseInputPin : public CBasePin, public IMemInputPin {
public:
    CBaseInputPin(LPCWSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* hr, LPCWSTR name);
    ~CBaseInputPin() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IMemInputPin
    HRESULT GetAllocator(IMemAllocator** allocator) override;
    HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) override;
    HRESULT ReceiveCanBlock() override;

    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT BreakConnect() override;
    HRESULT Inactive() override;
    BOOL IsReadOnly() const { return m_bReadOnly; }
    BOOL IsFlushing() const { return m_bFlushing; }
    // The properties of the sample in Receive (read by the filter that owns the pin).
    const AM_SAMPLE2_PROPERTIES* SampleProps() const { return &m_SampleProps; }
    // Whether a sample may be taken now (state, flushing, run-time error).
    virtual HRESULT CheckStreaming();
    // Reports a stream error to the graph and refuses later samples until stopped.
    HRESULT PassNotify(Quality& quality);

protected:
    IMemAllocator* m_pAllocator = nullptr; // referenced
    BOOL m_bReadOnly = FALSE;
    BOOL m_bFlushing = FALSE;
    AM_SAMPLE2_PROPERTIES m_SampleProps{};
};

#pragma GCC visibility pop
