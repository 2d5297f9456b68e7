// Reference clocks: IReferenceClock, times in 100 ns units.
// Keeps: AdviseTime signals an event (a win/sync.h event handle) once the clock reaches
// base + stream time; AdvisePeriodic releases a semaphore each period; Unadvise cancels.
#pragma once

#include "dshow/media_types.h"

#pragma GCC visibility push(default)

inline constexpr IID IID_IReferenceClock = {0x56A86897, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr CLSID CLSID_SystemClock = {0xE436EBB1, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

using HEVENT = DWORD_PTR;
using HSEMAPHORE = DWORD_PTR;

#define UNITS 10000000LL
#define MILLISECONDS (UNITS / 1000)

struct IReferenceClock : IUnknown {
    virtual HRESULT GetTime(REFERENCE_TIME* time) = 0;
    virtual HRESULT AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT event, DWORD_PTR* cookie) = 0;
    virtual HRESULT AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE semaphore,
                                   DWORD_PTR* cookie) = 0;
    virtual HRESULT Unadvise(DWORD_PTR cookie) = 0;
};
COM_DECLARE_IID(IReferenceClock, IID_IReferenceClock);

#pragma GCC visibility pop
