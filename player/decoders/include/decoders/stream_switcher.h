// The stream switcher: any number of input pins, one output pin, exactly one input active
// at a time. The active input's samples go through the derived filter's Transform and
// downstream; the others are held back. One unconnected input is always free; the
// application lists and switches the connected inputs through IAMStreamSelect; seeking
// fans out to every upstream branch; the output renders itself into the system sound
// renderer (IStreamBuilder).
// An inactive input that may block holds its upstream thread in bounded slices, so it
// ends on activation, flush, stop or the filter's destruction even when a signal of its
// event came while it was not waiting.
#pragma once

#include "decoders/decoder_filters.h"
#include "dshow/pin_connection.h"
#include "dshow/stream_select.h"

#include <atomic>
#include <functional>
#include <string>
#include <memory>
#include <vector>

#pragma GCC visibility push(default)

class CStreamSwitcherFilter;
class CStreamSwitcherInputPin;

// Filters whose pins the switcher treats specially; only their identifiers matter.
inline constexpr CLSID CLSID_PinConnectionTrusted = {0x138130AF, 0xA79B, 0x45D5, {0xB4, 0xAA, 0x87, 0x69, 0x74, 0x57, 0xBA, 0x87}};
inline constexpr CLSID CLSID_AviSplitter = {0x1B544C20, 0xFD0B, 0x11CE, {0x8C, 0x63, 0x00, 0xAA, 0x00, 0x44, 0xB5, 0x1E}};
inline constexpr CLSID CLSID_BlockingSource = {0xF07E245F, 0x5A1F, 0x4D1E, {0x8B, 0xFF, 0xDC, 0x31, 0xD8, 0x4A, 0x55, 0xAB}};
inline constexpr CLSID CLSID_SwitcherDownstreamAllowed = {0xAEFA5024, 0x215A, 0x4FC7, {0x97, 0xA4, 0x10, 0x43, 0xC8, 0x6F, 0xD0, 0xB8}};

// An input pin's memory allocator; counts on the filter's lifetime and tells a notify
// callback when a sample comes back.
class CStreamSwitcherAllocator final : public CMemAllocator, public IMemAllocatorCallbackTemp {
public:
    CStreamSwitcherAllocator(CStreamSwitcherInputPin* pin, HRESULT* hr);
    ~CStreamSwitcherAllocator() override;

    HRESULT QueryInterface(REFIID riid, void** ppv) override { return NonDelegatingQueryInterface(riid, ppv); }
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override
    {
        return CMemAllocator::SetProperties(request, actual);
    }
    HRESULT GetProperties(ALLOCATOR_PROPERTIES* properties) override { return CBaseAllocator::GetProperties(properties); }
    HRESULT Commit() override { return CBaseAllocator::Commit(); }
    HRESULT Decommit() override { return CBaseAllocator::Decommit(); }
    HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags) override;
    HRESULT ReleaseBuffer(IMediaSample* sample) override;

    // IMemAllocatorCallbackTemp
    HRESULT SetNotify(IMemAllocatorNotifyCallbackTemp* notify) override;
    HRESULT GetFreeCount(LONG* free) override;

private:
    CStreamSwitcherInputPin* m_pPin;
    IMemAllocatorNotifyCallbackTemp* m_pNotify = nullptr; // referenced
};

class CStreamSwitcherInputPin final : public CBaseInputPin, public IPinConnection, public IStreamSwitcherInputPin {
    friend class CStreamSwitcherFilter;

public:
    CStreamSwitcherInputPin(CStreamSwitcherFilter* filter, HRESULT* hr, LPCWSTR name);
    ~CStreamSwitcherInputPin() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IPin
    HRESULT QueryAccept(const AM_MEDIA_TYPE* type) override;
    HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    // CBasePin
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT CheckConnect(IPin* pin) override;
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    // IMemInputPin
    HRESULT GetAllocator(IMemAllocator** allocator) override;
    HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
    HRESULT Receive(IMediaSample* sample) override;

    // IPinConnection
    HRESULT DynamicQueryAccept(const AM_MEDIA_TYPE* type) override { return QueryAccept(type); }
    HRESULT NotifyEndOfStream(HANDLE event) override;
    HRESULT IsEndPin() override { return S_OK; }
    HRESULT DynamicDisconnect() override;

    // IStreamSwitcherInputPin
    bool IsActive() override;

    bool CanBlock() const { return m_canBlock; }
    bool UsesOwnAllocator() const { return m_usesOwnAllocator; }
    // The display name: the pin name, or the source's file or the splitter pin's name.
    LPCWSTR DisplayName() const { return m_displayName.c_str(); }
    IMemAllocator* Allocator() const { return m_pAllocator; }
    CAMEvent& BlockEvent() { return m_block; }
    CStreamSwitcherFilter* SwitcherFilter() const { return m_pSwitcher; }

private:
    // Whether the downstream side takes `type`: the output unconnected, or its peer accepts.
    bool DownstreamAccepts(const AM_MEDIA_TYPE* type);
    IMemAllocator* OwnAllocator() const
    {
        return static_cast<IMemAllocator*>(static_cast<CBaseAllocator*>(m_pOwnAllocator));
    }
    void WalkUpstream();
    bool BothConnected();
    HRESULT Flush(bool begin);
    HRESULT InitializeOutputSample(IMediaSample* in, IMediaSample** out);

    CStreamSwitcherFilter* m_pSwitcher;
    CStreamSwitcherAllocator* m_pOwnAllocator = nullptr;
    CAMEvent m_block{TRUE};
    bool m_canBlock = false;
    HANDLE m_endOfStreamEvent = nullptr;
    bool m_usesOwnAllocator = true;
    bool m_sampleSkipped = false;
    bool m_qualityChanged = false;
    CCritSec m_csReceive;
    std::wstring m_displayName;
};

class CStreamSwitcherPassThru final : public CUnknown, public IMediaSeeking, public CMediaPositionOverSeeking {
public:
    CStreamSwitcherPassThru(IUnknown* outer, HRESULT* hr, CStreamSwitcherFilter* filter);
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT GetCapabilities(DWORD* capabilities) override;
    HRESULT CheckCapabilities(DWORD* capabilities) override;
    HRESULT IsFormatSupported(const GUID* format) override;
    HRESULT QueryPreferredFormat(GUID* format) override;
    HRESULT GetTimeFormat(GUID* format) override;
    HRESULT IsUsingTimeFormat(const GUID* format) override;
    HRESULT SetTimeFormat(const GUID* format) override;
    HRESULT GetDuration(LONGLONG* duration) override;
    HRESULT GetStopPosition(LONGLONG* stop) override;
    HRESULT GetCurrentPosition(LONGLONG* current) override;
    HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                              const GUID* sourceFormat) override;
    HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;
    HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override;
    HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
    HRESULT SetRate(double rate) override;
    HRESULT GetRate(double* rate) override;
    HRESULT GetPreroll(LONGLONG* preroll) override;

    // IMediaPosition setters fan out as SetPositions and SetRate do.
    HRESULT put_PrerollTime(REFTIME) override { return S_OK; }

protected:
    IMediaSeeking* Seeking() override { return this; }

private:
    // The active input's upstream IMediaSeeking, or empty.
    com::ComPtr<IMediaSeeking> ActiveSeeking();
    CStreamSwitcherFilter* m_pFilter;
};

class CStreamSwitcherOutputPin final : public CBaseOutputPin, public IStreamBuilder {
public:
    CStreamSwitcherOutputPin(CStreamSwitcherFilter* filter, HRESULT* hr);
    ~CStreamSwitcherOutputPin() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT QueryAccept(const AM_MEDIA_TYPE* type) override;
    HRESULT CheckConnect(IPin* pin) override;
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT BreakConnect() override;
    HRESULT Notify(IBaseFilter* self, Quality quality) override;

    // IStreamBuilder
    HRESULT Render(IPin* out, IGraphBuilder* graph) override;
    HRESULT Backout(IPin*, IGraphBuilder*) override { return S_OK; }

    IMemAllocator* Allocator() const { return m_pAllocator; }

private:
    CStreamSwitcherFilter* m_pSwitcher;
    IUnknown* m_pPassThru = nullptr;       // referenced
    IPinConnection* m_pPinConnection = nullptr; // referenced
};

class CStreamSwitcherFilter : public CBaseFilter, public IAMStreamSelect {
public:
    CStreamSwitcherFilter(LPCWSTR name, IUnknown* outer, HRESULT* hr, REFCLSID clsid);
    ~CStreamSwitcherFilter() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;

    // IAMStreamSelect
    HRESULT Count(DWORD* streams) override;
    HRESULT Info(LONG index, AM_MEDIA_TYPE** type, DWORD* flags, LCID* locale, DWORD* group, WCHAR** name,
                 IUnknown** object, IUnknown** unknown) override;
    HRESULT Enable(LONG index, DWORD flags) override;

    // What the derived filter supplies.
    virtual HRESULT CheckMediaType(const CMediaType* type) = 0;
    virtual HRESULT Transform(IMediaSample* in, IMediaSample* out);
    virtual CMediaType ProposeOutputType(const CMediaType& in, long& length);
    virtual void OutputTypeChanged(const CMediaType&, const CMediaType&) {}
    virtual HRESULT DeliverEndOfStream();
    virtual HRESULT DeliverBeginFlush();
    virtual HRESULT DeliverEndFlush();
    virtual HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

    // Makes `pin` (or none) the active input, waking every blocked input.
    void ActivateInput(CStreamSwitcherInputPin* pin);
    // Pauses a running graph, reads its position, runs `change`, seeks back and runs again.
    void ChangeWhilePaused(const std::function<void()>& change);

    CStreamSwitcherInputPin* GetActiveInput() const { return m_pActive.load(); }
    CStreamSwitcherOutputPin* GetOutputPin() const { return m_pOutput; }
    std::vector<CStreamSwitcherInputPin*> GetInputs();
    // The index-th connected input, or null.
    CStreamSwitcherInputPin* GetConnectedInput(int index);
    int ConnectedInputCount();
    bool IsDestroying() const { return m_destroying; }

protected:
    friend class CStreamSwitcherInputPin;
    friend class CStreamSwitcherOutputPin;
    // Called by an input that completed its connection.
    HRESULT OnInputConnected(CStreamSwitcherInputPin* pin);

    CCritSec m_csState;
    CCritSec m_csPins;
    std::vector<CStreamSwitcherInputPin*> m_inputs;
    std::atomic<CStreamSwitcherInputPin*> m_pActive{nullptr};
    CStreamSwitcherOutputPin* m_pOutput = nullptr;
    std::atomic<bool> m_destroying{false};
};

// Copies the AM_SAMPLE2-style flags and times of `in` onto `out`.
void CopySampleProperties(IMediaSample* in, IMediaSample* out);

#pragma GCC visibility pop
