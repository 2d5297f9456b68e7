// The base of every splitter of the library: packets, the per-pin packet queue, the
// output pin with its delivery thread, the pull-mode input pin and the filter with its
// demux thread, seeking, bags and file loading.
//
// Threads: the application's (state changes, seeks, queries), the demux thread (fills
// the queues) and one delivery thread per connected output pin (empties its queue
// downstream). Lock order: filter lock, pin-map lock, pending-type lock; a queue's lock
// is never held with them. Neither the demux thread nor a delivery thread takes the
// filter lock, and the queries a downstream filter makes while it handles a sample, a
// flush or a new segment (duration, rate, positions, stream activity) take no lock, so a
// seek or a stop that waits for those threads under the filter lock cannot deadlock.
#pragma once

#include "api/bluray.h"
#include "api/font_installer.h"
#include "com/com_ptr.h"
#include "dshow/media_content.h"
#include "dshow/streams.h"
#include "splitters/bags.h"
#include "splitters/splitter_interfaces.h"

#include <atomic>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#pragma GCC visibility push(default)

// One demultiplexed unit. The payload is the byte array the packet is.
class Packet : public std::vector<BYTE> {
public:
    static constexpr REFERENCE_TIME NoTime = static_cast<REFERENCE_TIME>(0x8000000000000000ULL);

    Packet() = default;
    Packet(const Packet&) = delete;
    Packet& operator=(const Packet&) = delete;
    virtual ~Packet();
    virtual size_t GetDataSize() const { return size(); }
    // Takes a copy of `type` as the packet's new media type.
    void SetMediaType(const AM_MEDIA_TYPE& type);

    DWORD Track = 0;
    BOOL Discontinuity = FALSE;
    BOOL SyncPoint = FALSE;
    BOOL Appendable = FALSE;
    REFERENCE_TIME StartTime = NoTime;
    REFERENCE_TIME StopTime = NoTime;
    AM_MEDIA_TYPE* MediaType = nullptr; // owned
};

// First in, first out; a null entry marks the end of the stream.
class CSplitterPacketQueue {
public:
    void Add(std::unique_ptr<Packet> packet);
    // Adds only while the queue is still in `generation` (no flush emptied it since).
    bool Add(std::unique_ptr<Packet> packet, unsigned generation);
    // False when empty; else the head (which may be the null marker).
    bool Take(std::unique_ptr<Packet>& packet, unsigned* generation = nullptr);
    int GetCount();
    int GetSize();
    void RemoveAll();
    // Counts RemoveAll calls: a packet taken in an older generation was flushed meanwhile.
    unsigned Generation();

private:
    CCritSec m_lock;
    std::deque<std::unique_ptr<Packet>> m_packets;
    int m_size = 0;
    unsigned m_generation = 0;
};

class CBaseSplitterFilter;

class CBaseSplitterOutputPin : public CBaseOutputPin,
                               public IDSMPropertyBagImpl,
                               protected CAMThread,
                               public IMediaSeeking,
                               public IBitRateInfo {
public:
    CBaseSplitterOutputPin(const std::vector<CMediaType>& types, LPCWSTR name, CBaseSplitterFilter* filter,
                           CCritSec* lock, HRESULT* hr, int buffers = 0, int maxQueuePackets = 1000);
    ~CBaseSplitterOutputPin() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                              DWORD flags) override;
    HRESULT Deliver(IMediaSample* sample) override;
    HRESULT DeliverBeginFlush() override;
    HRESULT DeliverEndFlush() override;
    HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    // On the delivery thread, for each packet; derived pins assemble and then call this.
    // A packet taken before a flush that has happened since is dropped here.
    virtual HRESULT ForwardPacket(std::unique_ptr<Packet> packet);
    // Text, script commands, subtitles and subpictures: sparse streams.
    virtual bool IsDiscontinuousStream();
    // False when an audio switcher downstream has another input selected.
    bool IsStreamActive();
    // The demux side's only way in; null queues the end of the stream.
    HRESULT EnqueuePacket(std::unique_ptr<Packet> packet);

    int QueueCount() { return m_queue.GetCount(); }
    int QueueSize() { return m_queue.GetSize(); }
    bool DeliveryThreadExists() const { return ThreadExists(); }
    // The delivery thread applies it when it next looks (0 normal, -1 below normal).
    void SetDeliveryPriority(int priority) { m_requestedPriority = priority; }
    int MaxQueuePackets() const { return m_maxQueuePackets; }
    REFERENCE_TIME SegmentStart() const { return m_segmentStart; }

    // IMediaSeeking: the filter's, except SetPositions, which seeks with this pin as seeker.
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

    // IBitRateInfo
    DWORD GetCurrentBitRate() override { return m_currentBitRate; }
    DWORD GetAverageBitRate() override { return m_averageBitRate; }

protected:
    DWORD ThreadProc() override;
    // Queues a one-space script command when the system's script renderer is downstream.
    void QueueScriptRendererPrimer();
    CBaseSplitterFilter* SplitterFilter() const { return m_splitter; }

    enum { CMD_EXIT = 0 };

    CBaseSplitterFilter* m_splitter;
    // The accepted types have their own lock: the delivery thread replaces them on a type
    // change and must never wait for the filter lock.
    CCritSec m_typesLock;
    std::vector<CMediaType> m_types;
    int m_minBuffers;
    CSplitterPacketQueue m_queue;
    std::atomic<HRESULT> m_deliveryResult{S_OK};
    std::atomic<bool> m_flushing{false};
    std::atomic<bool> m_flushed{false};
    CAMEvent m_endOfFlush{TRUE};
    uint64_t m_totalBytes = 0;
    REFERENCE_TIME m_totalTime = 0;
    uint64_t m_bytesSinceMeasure = 0;
    REFERENCE_TIME m_lastMeasureTime = Packet::NoTime;
    std::atomic<DWORD> m_currentBitRate{0};
    std::atomic<DWORD> m_averageBitRate{0};
    int m_maxQueuePackets;
    std::atomic<REFERENCE_TIME> m_segmentStart{0};
    std::atomic<int> m_requestedPriority{0};
    unsigned m_takenGeneration = 0; // the queue generation of the packet being delivered
    // The delivery thread's id while it hands a sample downstream, else 0.
    std::atomic<DWORD> m_deliveringThread{0};
    int m_appliedPriority = 0;
};

class CBaseSplitterInputPin : public CBasePin {
public:
    CBaseSplitterInputPin(LPCWSTR name, CBaseSplitterFilter* filter, CCritSec* lock, HRESULT* hr);
    ~CBaseSplitterInputPin() override;

    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    HRESULT CheckConnect(IPin* pin) override;
    HRESULT CompleteConnect(IPin* pin) override;
    HRESULT BreakConnect() override;
    HRESULT BeginFlush() override { return S_OK; }
    HRESULT EndFlush() override { return S_OK; }
    HRESULT Notify(IBaseFilter*, Quality) override { return E_NOTIMPL; }
    // The upstream reader (borrowed), or null.
    IAsyncReader* Reader() const { return m_reader; }

private:
    CBaseSplitterFilter* m_splitter;
    IAsyncReader* m_reader = nullptr; // referenced
};

class CBaseSplitterFilter : public CBaseFilter,
                            public IDSMPropertyBagImpl,
                            public IDSMResourceBagImpl,
                            public IDSMChapterBagImpl,
                            protected CAMThread,
                            public IFileSourceFilter,
                            public IMediaSeeking,
                            public IAMOpenProgress,
                            public IAMMediaContent,
                            public IAMExtendedSeeking,
                            public IKeyFrameInfo,
                            public IBufferInfo,
                            public ISplitterLoadReport {
public:
    CBaseSplitterFilter(LPCWSTR name, IUnknown* outer, HRESULT* hr, REFCLSID clsid, int maxQueuePackets = 1000);
    ~CBaseSplitterFilter() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;

    virtual HRESULT RemoveOutputPins();
    virtual HRESULT BuildOutputPins(IAsyncReader* reader) = 0;
    virtual std::wstring GetSourceFileName(IAsyncReader* reader);
    virtual bool StartDemux() = 0;
    virtual void SeekDemux(REFERENCE_TIME start) = 0;
    // True when done (source exhausted, delivery failed or a request pending).
    virtual bool RunDemux() = 0;
    virtual bool ReadPlaylistItems(const std::wstring& fileName, std::list<BluRayPlaylistItem>& items);
    virtual bool ReadPlaylistChapters(const std::wstring& fileName, const std::list<BluRayPlaylistItem>& items,
                                      std::list<BluRayPlaylistMark>& marks);
    virtual HRESULT ApplySeek(const void* seeker, LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                              DWORD stopFlags);

    HRESULT CompleteConnect(IAsyncReader* reader);
    HRESULT RegisterOutputPin(DWORD track, std::unique_ptr<CBaseSplitterOutputPin> pin);
    CBaseSplitterOutputPin* FindOutputPin(DWORD track);
    HRESULT ReassignOutputPin(DWORD oldTrack, DWORD newTrack, const AM_MEDIA_TYPE* type);
    // On the demux thread.
    HRESULT ForwardPacket(std::unique_ptr<Packet> packet);
    virtual bool HasBufferRoom();
    bool HasInputPin() const { return m_inputPin != nullptr; }
    // Whether a command waits for the demux thread (for RunDemux loops).
    bool DemuxRequestPending() { return CheckRequest(nullptr); }

    // IFileSourceFilter
    HRESULT Load(LPCWSTR fileName, const AM_MEDIA_TYPE* type) override;
    HRESULT GetCurFile(LPWSTR* fileName, AM_MEDIA_TYPE* type) override;

    // IMediaSeeking (lock-free reads; seeks under the filter lock)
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

    // IAMOpenProgress
    HRESULT QueryProgress(LONGLONG* total, LONGLONG* current) override;
    HRESULT AbortOperation() override;

    // IDispatch of the two automation interfaces
    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
    HRESULT Invoke(DISPID member, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argumentError) override;

    // IAMMediaContent
    HRESULT get_AuthorName(BSTR* value) override;
    HRESULT get_Title(BSTR* value) override;
    HRESULT get_Rating(BSTR* value) override;
    HRESULT get_Description(BSTR* value) override;
    HRESULT get_Copyright(BSTR* value) override;
    HRESULT get_BaseURL(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_LogoURL(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_LogoIconURL(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_WatermarkURL(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_MoreInfoURL(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_MoreInfoBannerImage(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_MoreInfoBannerURL(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_MoreInfoText(BSTR*) override { return E_NOTIMPL; }

    // IAMExtendedSeeking
    HRESULT get_ExSeekCapabilities(LONG* capabilities) override;
    HRESULT get_MarkerCount(LONG* count) override;
    HRESULT get_CurrentMarker(LONG* marker) override;
    HRESULT GetMarkerTime(LONG marker, double* seconds) override;
    HRESULT GetMarkerName(LONG marker, BSTR* name) override;
    HRESULT put_PlaybackSpeed(double) override { return E_NOTIMPL; }
    HRESULT get_PlaybackSpeed(double*) override { return E_NOTIMPL; }

    // IKeyFrameInfo (the MP4 splitter answers it)
    HRESULT GetKeyFrameCount(UINT* count) override;
    HRESULT GetKeyFrames(const GUID* format, REFERENCE_TIME* times, UINT* count) override;

    // IBufferInfo
    int GetQueueCount() override;
    HRESULT GetQueueStatus(int index, int* packets, int* bytes) override;
    DWORD GetDeliveryPriority() override { return static_cast<DWORD>(m_priority.load()); }

    // ISplitterLoadReport: the lines of the last Load or input connection, joined by
    // line ends. Emptied when the next one starts.
    std::wstring GetLoadReport() override;
    // For BuildOutputPins: one line of the report.
    void AddLoadReport(const std::wstring& line);

    CCritSec* FilterLock() { return &m_lock; }

protected:
    DWORD ThreadProc() override;
    void BeginFlushAll();
    void EndFlushAll();
    HRESULT GetMediaContentProperty(LPCWSTR key, BSTR* value);
    // Deletes the input pin (source variants read files themselves).
    void DeleteInputPin();
    void ClearLoadReport();

    enum { CMD_EXIT = 0, CMD_SEEK = 1 };

    CCritSec m_lock; // the filter lock
    CCritSec m_pinMapLock;
    std::map<DWORD, CBaseSplitterOutputPin*> m_pinMap;
    CCritSec m_pendingTypesLock;
    std::map<DWORD, CMediaType> m_pendingTypes;
    std::vector<std::unique_ptr<CBaseSplitterOutputPin>> m_retiredPins;
    com::ComPtr<ISyncReader> m_syncReader;
    std::wstring m_fileName;
    std::unique_ptr<CBaseSplitterInputPin> m_inputPin;
    std::vector<std::unique_ptr<CBaseSplitterOutputPin>> m_outputPins;
    std::atomic<LONGLONG> m_openProgress{100};
    std::atomic<bool> m_abort{false};
    std::atomic<REFERENCE_TIME> m_duration{0};
    std::atomic<REFERENCE_TIME> m_start{0}, m_stop{0}, m_current{0}, m_newStart{0}, m_newStop{0};
    std::atomic<double> m_rate{1.0};
    std::vector<DWORD> m_discontinuitySent;               // demux thread only
    std::vector<CBaseSplitterOutputPin*> m_activePins; // demux thread only
    CAMEvent m_endOfFlush{FALSE};
    std::atomic<bool> m_flushing{false};
    std::atomic<int> m_priority{0};
    CFontInstaller m_fontInstaller;
    int m_maxQueuePackets;
    REFERENCE_TIME m_lastSeekStart = Packet::NoTime;
    REFERENCE_TIME m_lastSeekStop = Packet::NoTime;
    std::vector<const void*> m_lastSeekers;
    CCritSec m_reportLock;
    std::vector<std::wstring> m_loadReport;
};

#pragma GCC visibility pop
