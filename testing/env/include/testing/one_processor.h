// Keeps the calling thread on one processor of its own set while it lives. A child process
// takes the mask of the thread that starts it and passes it on to its own children, so
// converting workers started meanwhile run at one core's pace: against a scenario's own steps
// that pace then depends on the core's speed, not on how many cores the machine has.
#pragma once

#include <sched.h>
#include <unistd.h>

#include <vector>

namespace testing_env {

class ScopedOneProcessor {
public:
    explicit ScopedOneProcessor(bool active = true)
    {
        if (!active || sched_getaffinity(0, sizeof m_saved, &m_saved) != 0)
            return;
        std::vector<int> allowed;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &m_saved))
                allowed.push_back(cpu);
        if (allowed.size() < 2)
            return;
        // Picked by the process id, so that scenarios run side by side take different ones.
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(allowed[static_cast<size_t>(getpid()) % allowed.size()], &one);
        m_pinned = sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~ScopedOneProcessor()
    {
        if (m_pinned)
            sched_setaffinity(0, sizeof m_saved, &m_saved);
    }
    ScopedOneProcessor(const ScopedOneProcessor&) = delete;
    ScopedOneProcessor& operator=(const ScopedOneProcessor&) = delete;

private:
    cpu_set_t m_saved{};
    bool m_pinned = false;
};

} // namespace testing_env
