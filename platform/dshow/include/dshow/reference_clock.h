// CBaseReferenceClock: a clock over a private time source, with its advise thread.
// Keeps: GetTime never goes backwards (a time source that steps back is held at the last
// value); AdviseTime with a due time already passed signals at once; periodic advises
// release their semaphore each period; Unadvise of an unknown cookie is S_FALSE.
// The advise thread sleeps until the earliest due time or a change (TriggerThread, which
// a clock whose time moves by hand calls after each move). It leaves when the clock dies:
// the destructor asks it to and joins it.
#pragma once

#include "dshow/base_unknown.h"
#include "dshow/clock.h"

#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#pragma GCC visibility push(default)

class CBaseReferenceClock : public CUnknown, public IReferenceClock {
public:
    CBaseReferenceClock(LPCWSTR name, IUnknown* outer, HRESULT* hr);
    ~CBaseReferenceClock() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT GetTime(REFERENCE_TIME* time) override;
    HRESULT AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT event, DWORD_PTR* cookie) override;
    HRESULT AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE semaphore,
                           DWORD_PTR* cookie) override;
    HRESULT Unadvise(DWORD_PTR cookie) override;

    // The clock's own time source, 100 ns units.
    virtual REFERENCE_TIME GetPrivateTime();
    // Wakes the advise thread to look at the time again.
    void TriggerThread();

protected:
    // Call from the most derived destructor: stops the advise thread before the time
    // source it reads goes away (the base destructor does it too, for clocks that keep
    // no state of their own).
    void StopAdviseThread();

private:
    struct Advise {
        DWORD_PTR cookie;
        REFERENCE_TIME due;
        REFERENCE_TIME period; // 0: once
        HANDLE handle;
    };
    void AdviseThread();
    void StartAdviseThread();
    REFERENCE_TIME Now();

    std::mutex m_adviseLock;
    std::condition_variable m_wake;
    std::list<Advise> m_advises;
    DWORD_PTR m_nextCookie = 1;
    bool m_exit = false;
    std::mutex m_timeLock;
    REFERENCE_TIME m_lastGotTime = 0;
    std::thread m_thread;
};

// The system clock: monotonic time since the clock was made (CLSID_SystemClock).
class CSystemClock : public CBaseReferenceClock, public IPersist {
public:
    CSystemClock(LPCWSTR name, IUnknown* outer, HRESULT* hr);
    ~CSystemClock() override;
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* hr);
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    HRESULT GetClassID(CLSID* clsid) override;
};

#pragma GCC visibility pop
