/*
 * Implements a reference clock that counts in 100 ns units, never runs backwards and signals
 * events and semaphores at requested times. AdviseTime and AdvisePeriodic add entries to m_advises
 * and wake a worker thread, which fires the due entries and sleeps until the next one.
 * m_adviseLock guards the list and the exit flag, while m_timeLock guards the last time handed
 * out. CSystemClock adds a class id to this behaviour.
 */
#include "dshow/reference_clock.h"
#include "dshow/errors.h"

#include "win/sync.h"

#include <chrono>

namespace {

REFERENCE_TIME MonotonicNow()
{
    using namespace std::chrono;
    // Nanoseconds become 100 ns units, rounded down: 1590 ns gives 15.
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count() / 100;
}

} // namespace

CBaseReferenceClock::CBaseReferenceClock(LPCWSTR name, IUnknown* outer, HRESULT* hr) : CUnknown(name, outer, hr) {}

// Must be called with m_adviseLock held. Later calls find the thread joinable and do nothing, and
// m_exit prevents a restart after shutdown.
void CBaseReferenceClock::StartAdviseThread()
{
    // Started by the first advise, once the derived clock's time source exists.
    if (!m_thread.joinable() && !m_exit)
        m_thread = std::thread([this] { AdviseThread(); });
}

CBaseReferenceClock::~CBaseReferenceClock()
{
    // A derived clock whose time source is its own member must stop the thread in its own
    // destructor, since that member is already gone here.
    StopAdviseThread();
}

void CBaseReferenceClock::StopAdviseThread()
{
    {
        // Setting the flag under the lock means the thread sees it before waiting or is already
        // waiting when notified. The lock is released before the join because the thread needs it
        // to leave its loop.
        std::lock_guard lock(m_adviseLock);
        m_exit = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

HRESULT CBaseReferenceClock::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IReferenceClock)
        return GetInterface(static_cast<IReferenceClock*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

REFERENCE_TIME CBaseReferenceClock::GetPrivateTime()
{
    return MonotonicNow();
}

REFERENCE_TIME CBaseReferenceClock::Now()
{
    // Read outside the lock, so two threads may arrive out of order. With a last time of 1000, a
    // late reading of 990 is returned as 1000.
    REFERENCE_TIME now = GetPrivateTime();
    std::lock_guard lock(m_timeLock);
    if (now < m_lastGotTime)
        now = m_lastGotTime; // never backwards
    m_lastGotTime = now;
    return now;
}

HRESULT CBaseReferenceClock::GetTime(REFERENCE_TIME* time)
{
    if (!time)
        return E_POINTER;
    REFERENCE_TIME previous;
    {
        std::lock_guard lock(m_timeLock);
        previous = m_lastGotTime;
    }
    *time = Now();
    // S_FALSE tells the caller that the clock has not moved past the last time handed out to
    // anyone.
    return *time == previous ? S_FALSE : S_OK;
}

HRESULT CBaseReferenceClock::AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT event,
                                        DWORD_PTR* cookie)
{
    if (!cookie)
        return E_POINTER;
    *cookie = 0;
    if (!event || baseTime + streamTime < 0)
        return E_INVALIDARG;
    {
        std::lock_guard lock(m_adviseLock);
        *cookie = m_nextCookie++;
        // The entry stores the absolute time: base 500 and stream 200 are due at 700. A period of
        // 0 marks it as one-shot.
        m_advises.push_back(Advise{*cookie, baseTime + streamTime, 0, reinterpret_cast<HANDLE>(event)});
        StartAdviseThread();
    }
    m_wake.notify_all();
    return S_OK;
}

HRESULT CBaseReferenceClock::AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                                            HSEMAPHORE semaphore, DWORD_PTR* cookie)
{
    if (!cookie)
        return E_POINTER;
    *cookie = 0;
    // The period must be positive because 0 marks a one-shot entry and AdviseThread divides by it.
    if (!semaphore || startTime < 0 || periodTime <= 0)
        return E_INVALIDARG;
    {
        std::lock_guard lock(m_adviseLock);
        *cookie = m_nextCookie++;
        m_advises.push_back(Advise{*cookie, startTime, periodTime, reinterpret_cast<HANDLE>(semaphore)});
        StartAdviseThread();
    }
    m_wake.notify_all();
    return S_OK;
}

// A one-shot entry is erased when it fires, so cancelling it afterwards returns S_FALSE.
HRESULT CBaseReferenceClock::Unadvise(DWORD_PTR cookie)
{
    std::lock_guard lock(m_adviseLock);
    for (auto it = m_advises.begin(); it != m_advises.end(); ++it)
        if (it->cookie == cookie) {
            m_advises.erase(it);
            return S_OK;
        }
    return S_FALSE;
}

void CBaseReferenceClock::TriggerThread()
{
    std::lock_guard lock(m_adviseLock); // so the thread cannot miss the wake between its check and its wait
    m_wake.notify_all();
}

void CBaseReferenceClock::AdviseThread()
{
    std::unique_lock lock(m_adviseLock);
    while (!m_exit) {
        // Now takes m_timeLock, so releasing this lock first keeps the two from nesting. m_exit
        // may be set in that gap, hence the second check below.
        lock.unlock();
        REFERENCE_TIME now = Now();
        lock.lock();
        REFERENCE_TIME next = -1;
        for (auto it = m_advises.begin(); it != m_advises.end();) {
            if (it->due <= now) {
                if (it->period == 0) {
                    SetEvent(it->handle);
                    it = m_advises.erase(it);
                    continue;
                }
                ReleaseSemaphore(it->handle, 1, nullptr);
                // Skips missed periods while keeping the phase, with one release for all of them.
                // Due at 100 with period 30 and now 175, the step is 30 * (75 / 30 + 1) = 90, so
                // the next due time is 190.
                it->due += it->period * ((now - it->due) / it->period + 1);
            }
            if (next < 0 || it->due < next)
                next = it->due;
            ++it;
        }
        if (m_exit)
            break;
        // The private time may move by hand, so a long sleep is cut by TriggerThread; a
        // clock that follows real time is also looked at at least every 100 ms.
        REFERENCE_TIME wait = next < 0 ? 100 * MILLISECONDS : next - now;
        if (wait > 100 * MILLISECONDS)
            wait = 100 * MILLISECONDS;
        // Converts to microseconds and adds one so that rounding down cannot cut the sleep short:
        // 1005 units become 101 microseconds.
        m_wake.wait_for(lock, std::chrono::microseconds(wait / 10 + 1));
    }
}

CSystemClock::CSystemClock(LPCWSTR name, IUnknown* outer, HRESULT* hr) : CBaseReferenceClock(name, outer, hr) {}

CSystemClock::~CSystemClock() = default;

CUnknown* CSystemClock::CreateInstance(IUnknown* outer, HRESULT* hr)
{
    return new CSystemClock(L"System clock", outer, hr);
}

HRESULT CSystemClock::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IPersist)
        return GetInterface(static_cast<IPersist*>(this), ppv);
    return CBaseReferenceClock::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CSystemClock::GetClassID(CLSID* clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_SystemClock;
    return S_OK;
}
