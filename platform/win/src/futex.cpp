// Futex system calls: FUTEX_WAIT_BITSET with absolute monotonic deadlines, futex_waitv.
#include "futex.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef SYS_futex_waitv
#define SYS_futex_waitv 449
#endif

namespace win::detail {
namespace {

// Splits the time into whole seconds and the rest: 1500000000 ns become 1 s and 500000000 ns.
// Negative times are raised to zero because the kernel rejects them.
timespec ToTimespec(WaitClock::time_point deadline)
{
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
    if (ns < 0)
        ns = 0;
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / 1000000000LL);
    ts.tv_nsec = static_cast<long>(ns % 1000000000LL);
    return ts;
}

uint32_t* Address(const std::atomic<uint32_t>* word)
{
    // The kernel works on a plain 32-bit word, so the atomic must have exactly that size.
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
    return reinterpret_cast<uint32_t*>(const_cast<std::atomic<uint32_t>*>(word));
}

// Passed straight to the kernel, so the order and width of the fields must match its futex_waitv
// structure.
struct FutexWaitv {
    uint64_t val;
    uint64_t uaddr;
    uint32_t flags;
    uint32_t reserved;
};
constexpr uint32_t kFutex2Size32 = 0x02;
constexpr uint32_t kFutex2Private = 128;

} // namespace

// Returns false only on a timeout. A true result does not prove that the word changed, so callers
// must wait in a loop.
bool FutexWait(const std::atomic<uint32_t>* word, uint32_t expected, bool shared,
               WaitClock::time_point deadline, bool infinite)
{
    int op = FUTEX_WAIT_BITSET | (shared ? 0 : FUTEX_PRIVATE_FLAG);
    timespec ts = ToTimespec(deadline);
    // steady_clock is CLOCK_MONOTONIC, which FUTEX_WAIT_BITSET uses for absolute deadlines.
    long rc = syscall(SYS_futex, Address(word), op, expected, infinite ? nullptr : &ts, nullptr,
                      FUTEX_BITSET_MATCH_ANY);
    if (rc == -1 && errno == ETIMEDOUT)
        return false;
    return true; // woken, value changed (EAGAIN) or interrupted: the caller checks again
}

void FutexWake(const std::atomic<uint32_t>* word, bool shared, int count)
{
    // The shared flag must agree with the one used for waiting, as private and shared waiters are
    // not matched with each other.
    int op = FUTEX_WAKE | (shared ? 0 : FUTEX_PRIVATE_FLAG);
    syscall(SYS_futex, Address(word), op, count, nullptr, nullptr, 0);
}

// False means that this way of waiting cannot be used for the request. True covers a wake, a
// changed word and a timeout alike, so the caller must check both the words and the deadline.
bool FutexWaitAny(const WaitWord* words, size_t count, WaitClock::time_point deadline, bool infinite)
{
    // Remembers a kernel without this call for the whole process. Relaxed order is enough, since
    // the flag protects no other data.
    static std::atomic<bool> s_unavailable{false};
    if (s_unavailable.load(std::memory_order_relaxed) || count == 0 || count > 128)
        return false;
    FutexWaitv waiters[128];
    for (size_t i = 0; i < count; ++i) {
        // The kernel compares this value with the word before sleeping, so a change made since the
        // caller read it is not missed.
        waiters[i].val = words[i].seen;
        waiters[i].uaddr = reinterpret_cast<uintptr_t>(Address(words[i].word));
        waiters[i].flags = kFutex2Size32 | (words[i].shared ? 0 : kFutex2Private);
        // The kernel rejects an entry whose reserved field is not zero.
        waiters[i].reserved = 0;
    }
    timespec ts = ToTimespec(deadline);
    long rc = syscall(SYS_futex_waitv, waiters, static_cast<unsigned>(count), 0,
                      infinite ? nullptr : &ts, CLOCK_MONOTONIC);
    if (rc == -1 && errno == ENOSYS) {
        s_unavailable.store(true, std::memory_order_relaxed);
        return false;
    }
    return true;
}

WaitClock::time_point DeadlineAfter(uint32_t milliseconds, bool* infinite)
{
    *infinite = milliseconds == INFINITE;
    // For INFINITE the returned time is just the present, so callers must pass the infinite flag
    // along with it.
    return WaitClock::now() + std::chrono::milliseconds(*infinite ? 0 : milliseconds);
}

} // namespace win::detail
