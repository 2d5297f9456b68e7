// The EVR renderer filter of the EVR presenter: the platform's enhanced video renderer
// aggregated, with the overlay-bitmap and decoder-queueing interfaces of its own, the
// paused-state answer of a starving presenter, and its first input pin handed out as a
// wrapper that records the segment start and each sample's start before passing the call
// on (in place of patching the pin's method tables).
#pragma once

#include "renderers/evr.h"

#include "dshow/base_sync.h"
#include "dshow/base_unknown.h"
#include "dshow/filters.h"
#include "dshow/samples.h"
#include "dshow/vmr9.h"

#include "com/com_ptr.h"

#include <atomic>
#include <mutex>

namespace renderers {

class CEVRAllocatorPresenter;

// The input pin's timing records.
struct PinTimingRecord {
    std::atomic<int64_t> segmentStart{0};
    std::atomic<int64_t> sampleStart{0};
    std::atomic<bool> queueing{false};
    std::mutex lock;
};

// Lives inside its filter; counts references on the filter, as pins do.
class CTimingPin final : public IPin, public IMemInputPin {
public:
    // `filter`: the outer filter, which the pin names as its own (the graph knows that one).
    CTimingPin(IUnknown* owner, IBaseFilter* filter, IPin* inner, IMemInputPin* innerMemory, PinTimingRecord* record);

    IPin* Inner() const { return m_inner; }

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return m_owner->AddRef(); }
    ULONG Release() override { return m_owner->Release(); }

    HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) override { return m_inner->Connect(receivePin, type); }
    HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override
    {
        return m_inner->ReceiveConnection(connector, type);
    }
    HRESULT Disconnect() override { return m_inner->Disconnect(); }
    HRESULT ConnectedTo(IPin** pin) override { return m_inner->ConnectedTo(pin); }
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) override { return m_inner->ConnectionMediaType(type); }
    HRESULT QueryPinInfo(PIN_INFO* info) override;
    HRESULT QueryDirection(PIN_DIRECTION* direction) override { return m_inner->QueryDirection(direction); }
    HRESULT QueryId(LPWSTR* id) override { return m_inner->QueryId(id); }
    HRESULT QueryAccept(const AM_MEDIA_TYPE* type) override { return m_inner->QueryAccept(type); }
    HRESULT EnumMediaTypes(IEnumMediaTypes** types) override { return m_inner->EnumMediaTypes(types); }
    HRESULT QueryInternalConnections(IPin** pins, ULONG* count) override
    {
        return m_inner->QueryInternalConnections(pins, count);
    }
    HRESULT EndOfStream() override { return m_inner->EndOfStream(); }
    HRESULT BeginFlush() override { return m_inner->BeginFlush(); }
    HRESULT EndFlush() override { return m_inner->EndFlush(); }
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    HRESULT GetAllocator(IMemAllocator** allocator) override { return m_memory->GetAllocator(allocator); }
    HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override
    {
        return m_memory->NotifyAllocator(allocator, readOnly);
    }
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override
    {
        return m_memory->GetAllocatorRequirements(properties);
    }
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) override;
    HRESULT ReceiveCanBlock() override { return m_memory->ReceiveCanBlock(); }

private:
    void Record(IMediaSample* sample);

    IUnknown* m_owner;
    IBaseFilter* m_filter;
    IPin* m_inner;
    IMemInputPin* m_memory;
    PinTimingRecord* m_record;
};

class COuterEVR final : public CUnknown, public IBaseFilter, public IVMRMixerBitmap9, public IVMRDecoderQueueing9 {
public:
    explicit COuterEVR(CEVRAllocatorPresenter* presenter);
    ~COuterEVR() override;
    // CoCreateInstance of the platform's EVR with this object as its controlling unknown,
    // then the wrapper of its first input pin.
    HRESULT CreateInner();

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT GetState(DWORD milliseconds, FILTER_STATE* state) override;
    HRESULT SetSyncSource(IReferenceClock* clock) override;
    HRESULT GetSyncSource(IReferenceClock** clock) override;
    HRESULT EnumPins(IEnumPins** pins) override;
    HRESULT FindPin(LPCWSTR id, IPin** pin) override;
    HRESULT QueryFilterInfo(FILTER_INFO* info) override;
    HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
    HRESULT QueryVendorInfo(LPWSTR* vendorInfo) override;

    HRESULT SetAlphaBitmap(const VMR9AlphaBitmap* parameters) override;
    HRESULT UpdateAlphaBitmapParameters(const VMR9AlphaBitmap* parameters) override;
    HRESULT GetAlphaBitmapParameters(VMR9AlphaBitmap* parameters) override;

    HRESULT EnableQueueing() override;

    IUnknown* Inner() const { return m_inner.Get(); }
    // The wrapper of "EVR Input0" (borrowed; null before CreateInner).
    IPin* InputPin();
    int64_t SegmentStart() const { return m_timing.segmentStart; }
    int64_t SampleStart() const { return m_timing.sampleStart; }
    // The presenter goes before the filter: no more calls into it.
    void DetachPresenter();

private:
    template <class F> HRESULT WithInnerFilter(F&& call);

    mutable CCritSec m_lock;
    com::ComPtr<IUnknown> m_inner;
    CEVRAllocatorPresenter* m_presenter;
    PinTimingRecord m_timing;
    std::unique_ptr<CTimingPin> m_pin;
};

} // namespace renderers
