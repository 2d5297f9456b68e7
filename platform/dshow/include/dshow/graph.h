// The filter graph's interfaces: building (IGraphBuilder, IFilterGraph2), control
// (IMediaControl), events (IMediaEvent(Ex), IMediaEventSink), seeking (IMediaSeeking,
// IMediaPosition), audio (IBasicAudio), configuration (IGraphConfig) and quality.
// Keeps: the published vtables; the automation interfaces are dual (com/dispatch.h);
// their `long` arguments are 32-bit LONG and OAFilterState/OAHWND/OAEVENT as published.
#pragma once

#include "com/dispatch.h"
#include "dshow/clock.h"
#include "dshow/filters.h"

#pragma GCC visibility push(default)

// Defines the interfaces through which an application builds, runs, watches and seeks a filter
// graph. Most work starts on one graph object, queried for each interface: IGraphBuilder wires up
// the pins, IMediaControl changes the state, and IMediaSeeking or IMediaPosition moves the
// position. Events travel the other way, entering through IMediaEventSink::Notify and leaving
// through IMediaEvent::GetEvent. IQualityControl and IAMFilterMiscFlags are instead spoken by
// filters or pins. As in filters.h, the order of the virtual methods is binary layout and must
// stay as it is.
struct IMoniker;
struct IBindCtx;

using OAFilterState = LONG;
using OAHWND = LONG_PTR;
using OAEVENT = LONG_PTR;
using REFTIME = double;

inline constexpr IID IID_IGraphBuilder = {0x56A868A9, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IFilterGraph2 = {0x36B73882, 0xC2C8, 0x11CF, {0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60}};
inline constexpr IID IID_IMediaControl = {0x56A868B1, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaEvent = {0x56A868B6, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaEventEx = {0x56A868C0, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaEventSink = {0x56A868A2, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaSeeking = {0x36B73880, 0xC2C8, 0x11CF, {0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60}};
inline constexpr IID IID_IMediaPosition = {0x56A868B2, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IBasicAudio = {0x56A868B3, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IQualityControl = {0x56A868A5, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IGraphConfig = {0x03A1EB8E, 0x32BF, 0x4245, {0x85, 0x02, 0x11, 0x4D, 0x08, 0xA9, 0xCB, 0x88}};
inline constexpr IID IID_IAMFilterMiscFlags = {0x2DD74950, 0xA890, 0x11D1, {0xAB, 0xE8, 0x00, 0xA0, 0xC9, 0x05, 0xF3, 0x75}};
inline constexpr CLSID CLSID_FilterGraph = {0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr CLSID CLSID_FilterGraphNoThread = {0xE436EBB8, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

// An alias of GUID_NULL, so a zeroed format GUID reads as no format.
inline constexpr GUID TIME_FORMAT_NONE = GUID_NULL;
inline constexpr GUID TIME_FORMAT_FRAME = {0x7B785570, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};
inline constexpr GUID TIME_FORMAT_BYTE = {0x7B785571, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};
inline constexpr GUID TIME_FORMAT_SAMPLE = {0x7B785572, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};
inline constexpr GUID TIME_FORMAT_FIELD = {0x7B785573, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};
// Counts 100 ns units, so 1.5 seconds is 15,000,000.
inline constexpr GUID TIME_FORMAT_MEDIA_TIME = {0x7B785574, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};

struct IGraphBuilder : IFilterGraph {
    // Unlike ConnectDirect, this contract lets the graph put other filters between the two pins.
    virtual HRESULT Connect(IPin* out, IPin* in) = 0;
    virtual HRESULT Render(IPin* out) = 0;
    virtual HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) = 0;
    virtual HRESULT AddSourceFilter(LPCWSTR fileName, LPCWSTR filterName, IBaseFilter** filter) = 0;
    virtual HRESULT SetLogFile(DWORD_PTR file) = 0;
    // Meant to be called from another thread while a building call is still busy, which then ends
    // early.
    virtual HRESULT Abort() = 0;
    virtual HRESULT ShouldOperationContinue() = 0;
};

struct IFilterGraph2 : IGraphBuilder {
    virtual HRESULT AddSourceFilterForMoniker(IMoniker* moniker, IBindCtx* context, LPCWSTR filterName,
                                              IBaseFilter** filter) = 0;
    // A null type leaves the choice to the pins, as Reconnect does.
    virtual HRESULT ReconnectEx(IPin* pin, const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT RenderEx(IPin* out, DWORD flags, DWORD* context) = 0;
};

// Pause and Stop have the same signatures as in IMediaFilter, so in a class that implements both
// interfaces a single override serves both. Run and GetState differ in their parameters and need
// one override each.
struct IMediaControl : IDispatch {
    // S_FALSE means that the change has begun but some filter has not finished it; GetState can
    // then wait for the outcome.
    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;
    // The time-out is signed here, so INFINITE arrives as -1 and must not be treated as a time
    // already past.
    virtual HRESULT GetState(LONG milliseconds, OAFilterState* state) = 0;
    virtual HRESULT RenderFile(BSTR fileName) = 0;
    virtual HRESULT AddSourceFilter(BSTR fileName, IDispatch** filter) = 0;
    virtual HRESULT get_FilterCollection(IDispatch** collection) = 0;
    virtual HRESULT get_RegFilterCollection(IDispatch** collection) = 0;
    // Pauses first so that data reaches the renderers, then stops; a new position thus shows its
    // frame even in a stopped graph.
    virtual HRESULT StopWhenReady() = 0;
};

struct IMediaEvent : IDispatch {
    // The handle is lent, not given: the graph still owns it, and a caller that closes it breaks
    // later waits.
    virtual HRESULT GetEventHandle(OAEVENT* event) = 0;
    // Parameters may own strings or references, so each event fetched needs a FreeEventParams call
    // with the same code and values. When the time-out passes with no event the call fails, and
    // there is nothing to free.
    virtual HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG milliseconds) = 0;
    virtual HRESULT WaitForCompletion(LONG milliseconds, LONG* code) = 0;
    // Events with default handling may be swallowed or merged by the graph; after this call the
    // application gets them as they were sent and must act on them itself.
    virtual HRESULT CancelDefaultHandling(LONG code) = 0;
    virtual HRESULT RestoreDefaultHandling(LONG code) = 0;
    virtual HRESULT FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;
};

#define AM_MEDIAEVENT_NONOTIFY 0x01

struct IMediaEventEx : IMediaEvent {
    // A null window ends the notification. The posted message only says that events wait, so its
    // handler should call GetEvent until it fails, and may find the queue already empty.
    virtual HRESULT SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instanceData) = 0;
    virtual HRESULT SetNotifyFlags(LONG flags) = 0;
    virtual HRESULT GetNotifyFlags(LONG* flags) = 0;
};

struct IMediaEventSink : IUnknown {
    virtual HRESULT Notify(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;
};

// Separate bits that combine: absolute, forward and backward seeking together are 0x7.
enum AM_SEEKING_SEEKING_CAPABILITIES : DWORD {
    AM_SEEKING_CanSeekAbsolute = 0x1,
    AM_SEEKING_CanSeekForwards = 0x2,
    AM_SEEKING_CanSeekBackwards = 0x4,
    AM_SEEKING_CanGetCurrentPos = 0x8,
    AM_SEEKING_CanGetStopPos = 0x10,
    AM_SEEKING_CanGetDuration = 0x20,
    AM_SEEKING_CanPlayBackwards = 0x40,
    AM_SEEKING_CanDoSegments = 0x80,
    AM_SEEKING_Source = 0x100,
};

// The low two bits form one number, not two flags, so mask with AM_SEEKING_PositioningBitsMask and
// compare. For 0x5 the mask leaves 1, absolute, and the remaining 0x4 asks for a key frame.
// Testing 0x3 against the absolute bit alone would take an incremental seek for an absolute one.
enum AM_SEEKING_SEEKING_FLAGS : DWORD {
    AM_SEEKING_NoPositioning = 0x0,
    AM_SEEKING_AbsolutePositioning = 0x1,
    AM_SEEKING_RelativePositioning = 0x2,
    // Applies to the stop position, which is counted from the current one: with current at 10
    // seconds, a stop value of 5 seconds means 15. Relative positioning would add the 5 to the old
    // stop position instead.
    AM_SEEKING_IncrementalPositioning = 0x3,
    AM_SEEKING_PositioningBitsMask = 0x3,
    AM_SEEKING_SeekToKeyFrame = 0x4,
    AM_SEEKING_ReturnTime = 0x8,
    // At the end of the segment the source reports an end-of-segment event in place of the end of
    // stream, so playback can loop without a flush.
    AM_SEEKING_Segment = 0x10,
    AM_SEEKING_NoFlush = 0x20,
};

struct IMediaSeeking : IUnknown {
    virtual HRESULT GetCapabilities(DWORD* capabilities) = 0;
    // In and out: the caller passes the bits it wants and gets back those available. S_FALSE means
    // that only some of them are, so success alone does not prove the whole set.
    virtual HRESULT CheckCapabilities(DWORD* capabilities) = 0;
    virtual HRESULT IsFormatSupported(const GUID* format) = 0;
    virtual HRESULT QueryPreferredFormat(GUID* format) = 0;
    virtual HRESULT GetTimeFormat(GUID* format) = 0;
    virtual HRESULT IsUsingTimeFormat(const GUID* format) = 0;
    virtual HRESULT SetTimeFormat(const GUID* format) = 0;
    virtual HRESULT GetDuration(LONGLONG* duration) = 0;
    virtual HRESULT GetStopPosition(LONGLONG* stop) = 0;
    virtual HRESULT GetCurrentPosition(LONGLONG* current) = 0;
    // A null format pointer stands for the format currently in use, on either side.
    virtual HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                      const GUID* sourceFormat) = 0;
    // Both positions are read in the current time format. With AM_SEEKING_ReturnTime they are also
    // written back as reference times, so the caller's variables may change unit.
    virtual HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) = 0;
    virtual HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) = 0;
    virtual HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) = 0;
    virtual HRESULT SetRate(double rate) = 0;
    virtual HRESULT GetRate(double* rate) = 0;
    virtual HRESULT GetPreroll(LONGLONG* preroll) = 0;
};

struct IMediaPosition : IDispatch {
    virtual HRESULT get_Duration(REFTIME* length) = 0;
    virtual HRESULT put_CurrentPosition(REFTIME time) = 0;
    virtual HRESULT get_CurrentPosition(REFTIME* time) = 0;
    virtual HRESULT get_StopTime(REFTIME* time) = 0;
    virtual HRESULT put_StopTime(REFTIME time) = 0;
    virtual HRESULT get_PrerollTime(REFTIME* time) = 0;
    virtual HRESULT put_PrerollTime(REFTIME time) = 0;
    virtual HRESULT put_Rate(double rate) = 0;
    virtual HRESULT get_Rate(double* rate) = 0;
    // Automation truth values use -1 for true, so test for non-zero rather than for 1.
    virtual HRESULT CanSeekForward(LONG* can) = 0;
    virtual HRESULT CanSeekBackward(LONG* can) = 0;
};

struct IBasicAudio : IDispatch {
    // Hundredths of a decibel, from -10,000 for silence to 0 for full volume: -2,000 is 20 dB
    // down, a tenth of the amplitude.
    virtual HRESULT put_Volume(LONG volume) = 0;
    virtual HRESULT get_Volume(LONG* volume) = 0;
    // From -10,000 to 10,000 with 0 in the centre; a negative value attenuates the right channel,
    // a positive one the left.
    virtual HRESULT put_Balance(LONG balance) = 0;
    virtual HRESULT get_Balance(LONG* balance) = 0;
};

enum QualityMessageType : LONG { Famine = 0, Flood = 1 };
// Proportion is in thousandths of the present data rate, so 800 asks for a fifth less. Late is
// positive when samples arrive after their time.
struct Quality {
    QualityMessageType Type;
    LONG Proportion;
    REFERENCE_TIME Late;
    REFERENCE_TIME TimeStamp;
};

struct IQualityControl : IUnknown {
    virtual HRESULT Notify(IBaseFilter* self, Quality quality) = 0;
    virtual HRESULT SetSink(IQualityControl* sink) = 0;
};

#define AM_FILTER_MISC_FLAGS_IS_RENDERER 0x1
#define AM_FILTER_MISC_FLAGS_IS_SOURCE 0x2

struct IAMFilterMiscFlags : IUnknown {
    // Returns the flags themselves rather than an HRESULT, so test bits and leave FAILED out of
    // it.
    virtual ULONG GetMiscFlags() = 0;
};

// Declared by name only, which is enough for the pointers below; code that calls through them
// needs the full definitions.
struct IPinConnection;
struct IGraphConfigCallback;

enum AM_GRAPH_CONFIG_RECONNECT_FLAGS : DWORD {
    AM_GRAPH_CONFIG_RECONNECT_DIRECTCONNECT = 0x1,
    AM_GRAPH_CONFIG_RECONNECT_CACHE_REMOVED_FILTERS = 0x2,
    AM_GRAPH_CONFIG_RECONNECT_USE_ONLY_CACHED_FILTERS = 0x4,
};

// Of the graph's configuration only the filter cache is kept here.
struct IGraphConfig : IUnknown {
    // The underscore in `using_` is there because `using` is a keyword.
    virtual HRESULT Reconnect(IPin* out, IPin* in, const AM_MEDIA_TYPE* firstType, IBaseFilter* using_,
                              HANDLE abortEvent, DWORD flags) = 0;
    virtual HRESULT Reconfigure(IGraphConfigCallback* callback, PVOID context, DWORD flags, HANDLE abortEvent) = 0;
    virtual HRESULT AddFilterToCache(IBaseFilter* filter) = 0;
    virtual HRESULT EnumCacheFilter(IEnumFilters** filters) = 0;
    virtual HRESULT RemoveFilterFromCache(IBaseFilter* filter) = 0;
    virtual HRESULT GetStartTime(REFERENCE_TIME* start) = 0;
    virtual HRESULT PushThroughData(IPin* out, IPinConnection* connection, HANDLE abortEvent) = 0;
    virtual HRESULT SetFilterFlags(IBaseFilter* filter, DWORD flags) = 0;
    virtual HRESULT GetFilterFlags(IBaseFilter* filter, DWORD* flags) = 0;
    virtual HRESULT RemoveFilterEx(IBaseFilter* filter, DWORD flags) = 0;
};

COM_DECLARE_IID(IGraphBuilder, IID_IGraphBuilder);
COM_DECLARE_IID(IFilterGraph2, IID_IFilterGraph2);
COM_DECLARE_IID(IMediaControl, IID_IMediaControl);
COM_DECLARE_IID(IMediaEvent, IID_IMediaEvent);
COM_DECLARE_IID(IMediaEventEx, IID_IMediaEventEx);
COM_DECLARE_IID(IMediaEventSink, IID_IMediaEventSink);
COM_DECLARE_IID(IMediaSeeking, IID_IMediaSeeking);
COM_DECLARE_IID(IMediaPosition, IID_IMediaPosition);
COM_DECLARE_IID(IBasicAudio, IID_IBasicAudio);
COM_DECLARE_IID(IQualityControl, IID_IQualityControl);
COM_DECLARE_IID(IAMFilterMiscFlags, IID_IAMFilterMiscFlags);
COM_DECLARE_IID(IGraphConfig, IID_IGraphConfig);

#pragma GCC visibility pop
