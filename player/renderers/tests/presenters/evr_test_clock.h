// An IMFClock whose time, state and frequency the test sets, for the EVR presenter's suites.
#pragma once

#include "mf/mfobjects.h"

#include "com/ref_object.h"

namespace evrtest {

// Answers the scheduler's clock queries from public fields that a test writes directly, so time
// moves only when the test changes `clock` or `system`. The methods succeed in any state and
// ignore their reserved arguments.
class TestClock final : public com::RefObject<IMFClock> {
public:
    HRESULT GetClockCharacteristics(DWORD* characteristics) override
    {
        *characteristics = characteristicsFlags;
        return S_OK;
    }
    HRESULT GetCorrelatedTime(DWORD, LONGLONG* clockTime, MFTIME* systemTime) override
    {
        *clockTime = clock;
        *systemTime = system;
        return S_OK;
    }
    HRESULT GetContinuityKey(DWORD* key) override
    {
        *key = 0;
        return S_OK;
    }
    HRESULT GetState(DWORD, MFCLOCK_STATE* s) override
    {
        *s = state;
        return S_OK;
    }
    HRESULT GetProperties(MFCLOCK_PROPERTIES* properties) override
    {
        *properties = {};
        // The other properties stay zero.
        properties->qwClockFrequency = frequency;
        return S_OK;
    }
    // The defaults agree with each other: a 10 MHz clock, so `clock` counts units of 100 ns as
    // sample times do.
    DWORD characteristicsFlags = MFCLOCK_CHARACTERISTICS_FLAG_FREQUENCY_10MHZ;
    LONGLONG clock = 0;
    MFTIME system = 0;
    unsigned long long frequency = 10000000;
    MFCLOCK_STATE state = MFCLOCK_STATE_RUNNING;
};

} // namespace evrtest
