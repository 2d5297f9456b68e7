// Futex calls on 32-bit words, private or shared between processes (internal).
#pragma once

#include "win/handle.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace win::detail {

// Sleeps while *word == expected, until woken or the deadline (steady clock) passes.
// Returns false when the deadline passed; spurious returns are possible.
bool FutexWait(const std::atomic<uint32_t>* word, uint32_t expected, bool shared,
               WaitClock::time_point deadline, bool infinite);
// Wakes up to `count` sleepers on the word.
void FutexWake(const std::atomic<uint32_t>* word, bool shared, int count = 0x7FFFFFFF);
// Sleeps until any word differs from its `seen` value, or the deadline passes.
// Returns false when futex_waitv is not available (the caller then polls).
bool FutexWaitAny(const WaitWord* words, size_t count, WaitClock::time_point deadline, bool infinite);

// The deadline `milliseconds` from now; INFINITE gives infinite = true.
WaitClock::time_point DeadlineAfter(uint32_t milliseconds, bool* infinite);

} // namespace win::detail
