// Test helper: counts "Open" N times under a key path and identifier, then flushes, R rounds.
#include "orvid/statistics.h"

#include "win/text.h"

#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 5)
        return 2;
    std::wstring key = win::FromUtf8(argv[1]), id = win::FromUtf8(argv[2]);
    int count = std::atoi(argv[3]), rounds = std::atoi(argv[4]);
    for (int r = 0; r < rounds; ++r) {
        orvID::Statistics stats(key, id);
        for (int i = 0; i < count; ++i)
            stats.IncrementCounter(L"Open");
        stats.Flush();
    }
    return 0;
}
