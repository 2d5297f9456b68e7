// CBaseFilter, CBasePin and the pin enumerators.
// Keeps: the published constructors, virtuals and members (m_State, m_pLock, m_pClock,
// m_tStart, m_pGraph, m_pSink; m_Connected, m_mt, m_tStart/m_tStop/m_dRate of a segment).
// Connection follows the published negotiation: a fully specified type is tried alone;
// otherwise the receiving pin's types, then this pin's, each through CheckConnect,
// CheckMediaType, SetMediaType, the peer's ReceiveConnection and CompleteConnect; a
// failure calls BreakConnect and leaves both pins unconnected.
// State changes: Pause from stopped activates every connected pin (Active); Stop
// deactivates them (Inactive); Run from stopped pauses first.
// Dynamic reconnection, for a pin that opts in (m_bAcceptsDynamicReconnection): a
// ReceiveConnection from the pin it is connected to, with a type CheckMediaType accepts,
// sets that type (also while running) and answers S_OK; a refused type leaves the
// connection and its type as they were (VFW_E_TYPE_NOT_ACCEPTED). The upstream pin may then
// decommit, re-size and commit the allocator and send the type with its next sample.
// Leaves out: IAMovieSetup self-registration and IPinFlowControl.
#pragma once

#include "com/dispatch.h"
#include "dshow/base_sync.h"
#include "dshow/base_unknown.h"
#include "dshow/clock.h"
#include "dshow/filters.h"
#include "dshow/graph.h"
#include "dshow/media_type_class.h"
#include "dshow/samples.h"

#pragma GCC visibility push(default)

class CBasePin;

class CBaseFilter : public CUnknown, public IBaseFilter {
public:
    CBaseFilter(LPCWSTR name, IUnknown* outer, CCritSec* lock, REFCLSID clsid);
    CBaseFilter(LPCWSTR name, IUnknown* outer, CCritSec* lock, REFCLSID clsid, HRESULT* hr);
    ~CBaseFilter() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IPersist
    HRESULT GetClassID(CLSID* clsid) override;
    // IMediaFilter
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT GetState(DWORD milliseconds, FILTER_STATE* state) override;
    HRESULT SetSyncSource(IReferenceClock* clock) override;
    HRESULT GetSyncSource(IReferenceClock** clock) override;
    // The stream time now: the clock's time less m_tStart (VFW_E_NO_CLOCK without a clock).
    virtual HRESULT StreamTime(REFERENCE_TIME& time);
    BOOL IsActive() const;
    BOOL IsStopped() const { return m_State == State_Stopped; }

    // IBaseFilter
    HRESULT EnumPins(IEnumPins** pins) override;
    HRESULT FindPin(LPCWSTR id, IPin** pin) override;
    HRESULT QueryFilterInfo(FILTER_INFO* info) override;
    HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
    HRESULT QueryVendorInfo(LPWSTR* vendorInfo) override;

    // Sends an event to the graph's IMediaEventSink; param2 of EC_COMPLETE is this filter.
    HRESULT NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2);
    IFilterGraph* GetFilterGraph() const { return m_pGraph; }
    HRESULT ReconnectPin(IPin* pin, const AM_MEDIA_TYPE* type);
    virtual LONG GetPinVersion() { return m_PinVersion; }
    void IncrementPinVersion() { ++m_PinVersion; }

    virtual int GetPinCount() = 0;
    virtual CBasePin* GetPin(int n) = 0;

protected:
    FILTER_STATE m_State = State_Stopped;
    IReferenceClock* m_pClock = nullptr; // referenced
    REFERENCE_TIME m_tStart = 0;
    CLSID m_clsid;
    CCritSec* m_pLock;
    WCHAR* m_pName = nullptr; // owned copy of the name given by the graph
    IFilterGraph* m_pGraph = nullptr; // not referenced: the graph owns the filter
    IMediaEventSink* m_pSink = nullptr; // not referenced
    LONG m_PinVersion = 1;
};

class CBasePin : public CUnknown, public IPin, public IQualityControl {
public:
    CBasePin(LPCWSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* hr, LPCWSTR name, PIN_DIRECTION dir);
    ~CBasePin() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    // Pins live inside their filter and count on it.
    ULONG NonDelegatingAddRef() override;
    ULONG NonDelegatingRelease() override;

    // IPin
    HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) override;
    HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
    HRESULT Disconnect() override;
    HRESULT ConnectedTo(IPin** pin) override;
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT QueryPinInfo(PIN_INFO* info) override;
    HRESULT QueryDirection(PIN_DIRECTION* direction) override;
    HRESULT QueryId(LPWSTR* id) override;
    HRESULT QueryAccept(const AM_MEDIA_TYPE* type) override;
    HRESULT EnumMediaTypes(IEnumMediaTypes** types) override;
    HRESULT QueryInternalConnections(IPin** pins, ULONG* count) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override = 0;
    HRESULT EndFlush() override = 0;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    // IQualityControl
    HRESULT Notify(IBaseFilter* self, Quality quality) override;
    HRESULT SetSink(IQualityControl* sink) override;

    BOOL IsConnected() const { return m_Connected != nullptr; }
    IPin* GetConnected() const { return m_Connected; }
    BOOL IsStopped() const { return m_pFilter->IsStopped(); }
    const CMediaType& CurrentMediaType() const { return m_mt; }
    LPCWSTR Name() const { return m_pName; }
    CBaseFilter* Filter() const { return m_pFilter; }
    REFERENCE_TIME CurrentStartTime() const { return m_tStart; }
    REFERENCE_TIME CurrentStopTime() const { return m_tStop; }
    double CurrentRate() const { return m_dRate; }
    // Opts the pin in to dynamic reconnection (see the top of this header).
    void AcceptDynamicReconnection() { m_bAcceptsDynamicReconnection = true; }

    virtual HRESULT DisconnectInternal();
    virtual HRESULT CheckMediaType(const CMediaType* type) = 0;
    virtual HRESULT SetMediaType(const CMediaType* type);
    virtual HRESULT CheckConnect(IPin* pin);
    virtual HRESULT BreakConnect();
    virtual HRESULT CompleteConnect(IPin* receivePin);
    // Types this pin proposes, 0-based; VFW_S_NO_MORE_ITEMS past the last.
    virtual HRESULT GetMediaType(int position, CMediaType* type);
    virtual LONG GetMediaTypeVersion() { return m_TypeVersion; }
    void IncrementTypeVersion() { ++m_TypeVersion; }
    virtual HRESULT Active() { return S_OK; }
    virtual HRESULT Inactive() { return S_OK; }
    virtual HRESULT Run(REFERENCE_TIME) { return S_OK; }

protected:
    virtual HRESULT AgreeMediaType(IPin* receivePin, const CMediaType* type);
    virtual HRESULT AttemptConnection(IPin* receivePin, const CMediaType* type);
    virtual HRESULT TryMediaTypes(IPin* receivePin, const CMediaType* type, IEnumMediaTypes* types);
    virtual HRESULT ReceiveDynamicReconnection(const AM_MEDIA_TYPE* type);

    WCHAR* m_pName;
    IPin* m_Connected = nullptr; // referenced
    PIN_DIRECTION m_dir;
    CCritSec* m_pLock;
    bool m_bRunTimeError = false;
    bool m_bCanReconnectWhenActive = false;
    bool m_bTryMyTypesFirst = false;
    bool m_bAcceptsDynamicReconnection = false;
    CBaseFilter* m_pFilter;
    IQualityControl* m_pQSink = nullptr;
    LONG m_TypeVersion = 1;
    CMediaType m_mt;
    REFERENCE_TIME m_tStart = 0;
    REFERENCE_TIME m_tStop = 0x7FFFFFFFFFFFFFFFLL;
    double m_dRate = 1.0;
};

// What the pin and media-type enumerators share: the reference count, the one interface they
// answer, the source they hold a reference on, the position and the source's version when
// they last read it. Next and Clone refuse a source that changed since
// (VFW_E_ENUM_OUT_OF_SYNC); Next takes items one at a time from FetchNext.
template <class Interface, class Item, class Source>
class CSourceEnumerator : public Interface {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT Next(ULONG count, Item** items, ULONG* fetched) override;
    HRESULT Clone(Interface** clone) override;

protected:
    CSourceEnumerator(Source* source, const CSourceEnumerator* from);
    virtual ~CSourceEnumerator();
    virtual LONG SourceVersion() const = 0;
    // The next item, AddRef'ed or allocated for the caller; false at the end.
    virtual bool FetchNext(Item** item) = 0;
    virtual Interface* Copy() = 0;
    bool AreWeOutOfSync() const { return SourceVersion() != m_Version; }
    Source* m_pSource; // referenced
    int m_Position = 0;
    LONG m_Version = 0;

private:
    std::atomic<LONG> m_cRef{1};
};

class CEnumPins final : public CSourceEnumerator<IEnumPins, IPin, CBaseFilter> {
public:
    CEnumPins(CBaseFilter* filter, CEnumPins* from);
    HRESULT Skip(ULONG count) override;
    HRESULT Reset() override;

private:
    ~CEnumPins() override = default;
    LONG SourceVersion() const override { return m_pSource->GetPinVersion(); }
    bool FetchNext(IPin** pin) override;
    IEnumPins* Copy() override { return new CEnumPins(m_pSource, this); }
    int m_PinCount;
};

class CEnumMediaTypes final : public CSourceEnumerator<IEnumMediaTypes, AM_MEDIA_TYPE, CBasePin> {
public:
    CEnumMediaTypes(CBasePin* pin, CEnumMediaTypes* from);
    HRESULT Skip(ULONG count) override;
    HRESULT Reset() override;

private:
    ~CEnumMediaTypes() override = default;
    LONG SourceVersion() const override { return m_pSource->GetMediaTypeVersion(); }
    bool FetchNext(AM_MEDIA_TYPE** type) override;
    IEnumMediaTypes* Copy() override { return new CEnumMediaTypes(m_pSource, this); }
};

#pragma GCC visibility pop
