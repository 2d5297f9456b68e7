// Filters and pins: IMediaFilter, IBaseFilter, IPin, their enumerators, and IFilterGraph.
// Keeps: the published vtables and structures; filter and pin names are wide strings of
// at most MAX_FILTER_NAME / MAX_PIN_NAME characters with the terminator.
#pragma once

#include "dshow/errors.h"
#include "dshow/media_types.h"

#pragma GCC visibility push(default)

// Defines the contract between a filter graph, its filters and their pins as pure virtual
// interfaces, with no code to run. A graph takes filters through AddFilter, finds their pins
// through EnumPins and joins an output pin to an input pin, while the two pins agree on the media
// type through Connect and ReceiveConnection. State and clock reach a filter through IMediaFilter,
// the base of IBaseFilter. Callers bind to vtable slots, so moving, inserting or dropping a method
// breaks every implementation and caller built against the old order.
struct IBaseFilter;
struct IEnumFilters;
struct IFilterGraph;
struct IPin;
struct IReferenceClock;

#define MAX_PIN_NAME 128
#define MAX_FILTER_NAME 128

enum FILTER_STATE : LONG { State_Stopped = 0, State_Paused = 1, State_Running = 2 };
enum PIN_DIRECTION : LONG { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

struct PIN_INFO {
    IBaseFilter* pFilter; // referenced
    PIN_DIRECTION dir;
    // The size counts the terminator, so 127 characters fit, and a longer name must be cut before
    // it is copied in.
    WCHAR achName[MAX_PIN_NAME];
};

struct FILTER_INFO {
    WCHAR achName[MAX_FILTER_NAME];
    // Null while the filter belongs to no graph, so test it before releasing the reference.
    IFilterGraph* pGraph; // referenced
};

inline constexpr IID IID_IMediaFilter = {0x56A86899, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IBaseFilter = {0x56A86895, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IPin = {0x56A86891, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IEnumPins = {0x56A86892, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IEnumFilters = {0x56A86893, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IEnumMediaTypes = {0x89C31040, 0x846B, 0x11CE, {0x97, 0xD3, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr IID IID_IFilterGraph = {0x56A8689F, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

struct IEnumPins : IUnknown {
    // S_OK means that all `count` entries were delivered; fewer give S_FALSE. Asking for 4 pins
    // with 3 left returns S_FALSE with `fetched` at 3, and those 3 references are still the
    // caller's to release.
    virtual HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumPins** clone) = 0;
};

struct IEnumMediaTypes : IUnknown {
    // Each entry is a separately allocated type, format block included, which the caller frees
    // after use.
    virtual HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumMediaTypes** clone) = 0;
};

struct IPin : IUnknown {
    // Called on the output pin, which then calls ReceiveConnection on the other one. The type may
    // be null or partly filled, leaving the rest to the pins.
    virtual HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) = 0;
    // Breaks this pin's side only, so whoever undoes a connection must call it on both pins.
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT ConnectedTo(IPin** pin) = 0;
    virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT QueryPinInfo(PIN_INFO* info) = 0;
    virtual HRESULT QueryDirection(PIN_DIRECTION* direction) = 0;
    virtual HRESULT QueryId(LPWSTR* id) = 0;
    // A refusal is S_FALSE, which SUCCEEDED accepts, so compare the result with S_OK.
    virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT EnumMediaTypes(IEnumMediaTypes** types) = 0;
    virtual HRESULT QueryInternalConnections(IPin** pins, ULONG* count) = 0;
    virtual HRESULT EndOfStream() = 0;
    // Flushing makes a blocked pin let go of its samples and refuse new ones until EndFlush, so
    // the two calls must be paired.
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;
    virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) = 0;
};

struct IMediaFilter : IPersist {
    virtual HRESULT Stop() = 0;
    virtual HRESULT Pause() = 0;
    // `start` is the clock time at which stream time is zero: with `start` at 50,000,000 and the
    // clock at 70,000,000, stream time is 20,000,000, or 2 seconds.
    virtual HRESULT Run(REFERENCE_TIME start) = 0;
    virtual HRESULT GetState(DWORD milliseconds, FILTER_STATE* state) = 0;
    virtual HRESULT SetSyncSource(IReferenceClock* clock) = 0;
    virtual HRESULT GetSyncSource(IReferenceClock** clock) = 0;
};

struct IBaseFilter : IMediaFilter {
    virtual HRESULT EnumPins(IEnumPins** pins) = 0;
    virtual HRESULT FindPin(LPCWSTR id, IPin** pin) = 0;
    virtual HRESULT QueryFilterInfo(FILTER_INFO* info) = 0;
    // A null graph tells the filter that it is leaving. The filter keeps the graph pointer without
    // a reference, since the graph already holds the filter and a cycle would keep both alive.
    virtual HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) = 0;
    virtual HRESULT QueryVendorInfo(LPWSTR* vendorInfo) = 0;
};

struct IEnumFilters : IUnknown {
    virtual HRESULT Next(ULONG count, IBaseFilter** filters, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumFilters** clone) = 0;
};

struct IFilterGraph : IUnknown {
    virtual HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) = 0;
    virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
    virtual HRESULT EnumFilters(IEnumFilters** filters) = 0;
    virtual HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** filter) = 0;
    virtual HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT Reconnect(IPin* pin) = 0;
    virtual HRESULT Disconnect(IPin* pin) = 0;
    virtual HRESULT SetDefaultSyncSource() = 0;
};

COM_DECLARE_IID(IMediaFilter, IID_IMediaFilter);
COM_DECLARE_IID(IBaseFilter, IID_IBaseFilter);
COM_DECLARE_IID(IPin, IID_IPin);
COM_DECLARE_IID(IEnumPins, IID_IEnumPins);
COM_DECLARE_IID(IEnumFilters, IID_IEnumFilters);
COM_DECLARE_IID(IEnumMediaTypes, IID_IEnumMediaTypes);
COM_DECLARE_IID(IFilterGraph, IID_IFilterGraph);

#pragma GCC visibility pop
