// The thread library starts once per test process.
#pragma once

#include "engine/thread_lib.h"

namespace preview_test {

inline bool ThreadLibStarted()
{
    static const bool started = ThreadLib::Startup(ThreadLib::kDefaultTableSize) != 0;
    return started;
}

} // namespace preview_test
