// Helpers of the channel tests: a private set of kernel object names per test, and a
// generous wait for a condition.
#pragma once

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

namespace channel_test {

using namespace std::chrono_literals;

// Gives every test its own set of object names, so parallel tests never meet.
class ObjectNamespace {
public:
    ObjectNamespace()
    {
        static int counter = 0;
        std::string name = "engine-channels-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
        setenv("ORV_OBJECT_NAMESPACE", name.c_str(), 1);
    }
    ~ObjectNamespace() { unsetenv("ORV_OBJECT_NAMESPACE"); }
};

template <class Condition>
bool Eventually(Condition done, std::chrono::milliseconds limit = 60s)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

} // namespace channel_test
