// Media Foundation pipeline interfaces as presenters meet them: the presentation clock
// (IMFClock) and its state sink, the topology service lookup a renderer hands its presenter,
// rate support and the asynchronous callback (declared for presenters to implement).
// Keeps: the published vtables, enumerations and result codes; times in 100 ns.
// Leaves out: the media session, topologies, sources and sinks, work queues.
#pragma once

#include "mf/mfobjects.h"

#pragma GCC visibility push(default)

using MFTIME = LONGLONG;

// The cast matters where long has 64 bits: the bare literal would be a positive number there. As a
// 32-bit HRESULT its top bit makes it negative, which is what FAILED tests.
#define MF_E_INVALIDREQUEST ((HRESULT)0xC00D36B2L)
#define MF_E_INVALIDSTREAMNUMBER ((HRESULT)0xC00D36B3L)
#define MF_E_NOTACCEPTING ((HRESULT)0xC00D36B5L)
#define MF_E_NOT_INITIALIZED ((HRESULT)0xC00D36B6L)
#define MF_E_NO_MORE_TYPES ((HRESULT)0xC00D36B9L)
#define MF_E_UNSUPPORTED_SERVICE ((HRESULT)0xC00D36BAL)
#define MF_E_UNSUPPORTED_RATE ((HRESULT)0xC00D36D0L)
#define MF_E_NOT_FOUND ((HRESULT)0xC00D36D5L)
#define MF_E_NO_CLOCK ((HRESULT)0xC00D36D7L)
#define MF_E_SHUTDOWN ((HRESULT)0xC00D3E85L)
#define MF_E_SAMPLEALLOCATOR_EMPTY ((HRESULT)0xC00D4A3EL)

// These are bits, so a clock can report several at once: 0x2 | 0x8 = 0xA is a 10 MHz clock that is
// also the system clock.
enum MFCLOCK_CHARACTERISTICS_FLAGS : DWORD {
    MFCLOCK_CHARACTERISTICS_FLAG_FREQUENCY_10MHZ = 0x2,
    MFCLOCK_CHARACTERISTICS_FLAG_ALWAYS_RUNNING = 0x4,
    MFCLOCK_CHARACTERISTICS_FLAG_IS_SYSTEM_CLOCK = 0x8,
};
// Zero is the invalid state, so a zeroed variable does not pass for a stopped or running clock.
enum MFCLOCK_STATE : DWORD {
    MFCLOCK_STATE_INVALID = 0,
    MFCLOCK_STATE_RUNNING = 1,
    MFCLOCK_STATE_STOPPED = 2,
    MFCLOCK_STATE_PAUSED = 3,
};
// Ticks per second in 100 ns units: one millisecond is 10000 ticks.
#define MFCLOCK_FREQUENCY_HNS 10000000
#define MFCLOCK_TOLERANCE_UNKNOWN 50000
#define MFCLOCK_JITTER_DPC 4000

// The field order and widths are the binary layout. With 8-byte alignment, dwClockFlags ends at
// offset 28 and qwClockFrequency starts at 32, which makes 48 bytes in all.
struct MFCLOCK_PROPERTIES {
    unsigned long long qwCorrelationRate;
    GUID guidClockId;
    DWORD dwClockFlags;
    unsigned long long qwClockFrequency;
    DWORD dwClockTolerance;
    DWORD dwClockJitter;
};

enum MF_SERVICE_LOOKUP_TYPE : DWORD {
    MF_SERVICE_LOOKUP_UPSTREAM = 0,
    MF_SERVICE_LOOKUP_UPSTREAM_DIRECT = 1,
    MF_SERVICE_LOOKUP_DOWNSTREAM = 2,
    MF_SERVICE_LOOKUP_DOWNSTREAM_DIRECT = 3,
    MF_SERVICE_LOOKUP_ALL = 4,
    MF_SERVICE_LOOKUP_GLOBAL = 5,
};

enum MFRATE_DIRECTION : DWORD { MFRATE_FORWARD = 0, MFRATE_REVERSE = 1 };

inline constexpr IID IID_IMFClock = {0x2EB1E945, 0x18B8, 0x4139, {0x9B, 0x1A, 0xD5, 0xD5, 0x84, 0x81, 0x85, 0x30}};
inline constexpr IID IID_IMFClockStateSink = {0xF6696E82, 0x74F7, 0x4F3D, {0xA1, 0x78, 0x8A, 0x5E, 0x09, 0xC3, 0x65, 0x9F}};
// This identifier and the next one differ in a single digit, 89 against 8A, and IID_IMFGetService
// in mfobjects.h has 88 there. Mixing them up asks for the wrong interface.
inline constexpr IID IID_IMFTopologyServiceLookup = {0xFA993889, 0x4383, 0x415A, {0xA9, 0x30, 0xDD, 0x47, 0x2A, 0x8C, 0xF6, 0xF7}};
inline constexpr IID IID_IMFTopologyServiceLookupClient = {0xFA99388A, 0x4383, 0x415A, {0xA9, 0x30, 0xDD, 0x47, 0x2A, 0x8C, 0xF6, 0xF7}};
inline constexpr IID IID_IMFRateSupport = {0x0A9CCDBC, 0xD797, 0x4563, {0x96, 0x67, 0x94, 0xEC, 0x5D, 0x79, 0x29, 0x2D}};
inline constexpr IID IID_IMFAsyncCallback = {0xA27003CF, 0x2354, 0x4F2A, {0x8D, 0x6A, 0xAB, 0x7C, 0xFF, 0x15, 0x43, 0x7E}};

struct IMFClock : IUnknown {
    virtual HRESULT GetClockCharacteristics(DWORD* characteristics) = 0;
    // Returns the clock time and the system time as a matching pair, so a presenter can turn a
    // frame's time into a wait. At rate 1, a frame due at 5000000 while the clock reads 4800000
    // has 200000 units, or 20 ms, left.
    virtual HRESULT GetCorrelatedTime(DWORD reserved, LONGLONG* clockTime, MFTIME* systemTime) = 0;
    virtual HRESULT GetContinuityKey(DWORD* key) = 0;
    virtual HRESULT GetState(DWORD reserved, MFCLOCK_STATE* state) = 0;
    virtual HRESULT GetProperties(MFCLOCK_PROPERTIES* properties) = 0;
};

struct IMFClockStateSink : IUnknown {
    // Start carries a position because playback may begin anywhere. OnClockRestart has none, since
    // it resumes from the position where the clock was paused.
    virtual HRESULT OnClockStart(MFTIME systemTime, LONGLONG clockStartOffset) = 0;
    virtual HRESULT OnClockStop(MFTIME systemTime) = 0;
    virtual HRESULT OnClockPause(MFTIME systemTime) = 0;
    virtual HRESULT OnClockRestart(MFTIME systemTime) = 0;
    virtual HRESULT OnClockSetRate(MFTIME systemTime, float rate) = 0;
};

struct IMFTopologyServiceLookup : IUnknown {
    // `*count` holds the room in `objects` and comes back with the number filled.
    virtual HRESULT LookupService(MF_SERVICE_LOOKUP_TYPE type, DWORD index, REFGUID service, REFIID riid,
                                  LPVOID* objects, DWORD* count) = 0;
};

// The presenter uses the lookup during InitServicePointers and keeps references to what it finds.
// ReleaseServicePointers must drop them: renderer and presenter hold each other, and the cycle
// would otherwise keep both alive.
struct IMFTopologyServiceLookupClient : IUnknown {
    virtual HRESULT InitServicePointers(IMFTopologyServiceLookup* lookup) = 0;
    virtual HRESULT ReleaseServicePointers() = 0;
};

struct IMFRateSupport : IUnknown {
    virtual HRESULT GetSlowestRate(MFRATE_DIRECTION direction, BOOL thin, float* rate) = 0;
    virtual HRESULT GetFastestRate(MFRATE_DIRECTION direction, BOOL thin, float* rate) = 0;
    // When the rate is not supported, `nearest` can give the closest one that is, so a caller may
    // fall back to it.
    virtual HRESULT IsRateSupported(BOOL thin, float rate, float* nearest) = 0;
};

// A forward declaration is enough, because Invoke takes a pointer. Code that calls methods on the
// result needs the full type.
struct IMFAsyncResult;
struct IMFAsyncCallback : IUnknown {
    virtual HRESULT GetParameters(DWORD* flags, DWORD* queue) = 0;
    virtual HRESULT Invoke(IMFAsyncResult* result) = 0;
};

COM_DECLARE_IID(IMFClock, IID_IMFClock);
COM_DECLARE_IID(IMFClockStateSink, IID_IMFClockStateSink);
COM_DECLARE_IID(IMFTopologyServiceLookup, IID_IMFTopologyServiceLookup);
COM_DECLARE_IID(IMFTopologyServiceLookupClient, IID_IMFTopologyServiceLookupClient);
COM_DECLARE_IID(IMFRateSupport, IID_IMFRateSupport);
COM_DECLARE_IID(IMFAsyncCallback, IID_IMFAsyncCallback);

#pragma GCC visibility pop
