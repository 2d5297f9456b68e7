// Second process for the kernel-object tests: each mode does one thing to named objects
// and reports through its exit code (0 = as expected) or the objects themselves.
#include "win/windows.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::wstring Wide(const char* text) { return win::FromUtf8(text); }

// map-echo <mapping> <ready-event> <done-event>: reads the parent's number, writes its double.
int MapEcho(char** args)
{
    HANDLE mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, Wide(args[0]).c_str());
    HANDLE ready = OpenEventW(EVENT_ALL_ACCESS, FALSE, Wide(args[1]).c_str());
    HANDLE done = OpenEventW(EVENT_ALL_ACCESS, FALSE, Wide(args[2]).c_str());
    if (!mapping || !ready || !done)
        return 10;
    auto* words = static_cast<volatile uint32_t*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (!words)
        return 11;
    if (WaitForSingleObject(ready, 60000) != WAIT_OBJECT_0)
        return 12;
    uint32_t seen = words[0];
    words[1] = seen * 2;
    SetEvent(done);
    // Second round: the parent writes again and this side must see it.
    if (WaitForSingleObject(ready, 60000) != WAIT_OBJECT_0)
        return 13;
    int result = words[2] == seen + 1 ? 0 : 14;
    UnmapViewOfFile(const_cast<uint32_t*>(words));
    return result;
}

// wait <event> <ready-semaphore> <timeout-ms>: exit code is the wait's result.
int Wait(char** args)
{
    HANDLE object = OpenEventW(SYNCHRONIZE, FALSE, Wide(args[0]).c_str());
    HANDLE ready = OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, Wide(args[1]).c_str());
    if (!object || !ready)
        return 100;
    ReleaseSemaphore(ready, 1, nullptr);
    DWORD result = WaitForSingleObject(object, static_cast<DWORD>(std::strtoul(args[2], nullptr, 10)));
    return result == WAIT_OBJECT_0 ? 0 : result == WAIT_TIMEOUT ? 1 : 2;
}

// hold-mutex <mutex> <ready-semaphore>: takes the mutex and sleeps holding it until killed.
int HoldMutex(char** args)
{
    HANDLE mutex = CreateMutexW(nullptr, FALSE, Wide(args[0]).c_str());
    HANDLE ready = OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, Wide(args[1]).c_str());
    if (!mutex || !ready || WaitForSingleObject(mutex, 60000) != WAIT_OBJECT_0)
        return 20;
    ReleaseSemaphore(ready, 1, nullptr);
    Sleep(INFINITE);
    return 21;
}

// crash <name>: makes an event, a semaphore, a mutex (owned) and a mapping (written) under
// name.e, name.s, name.m and name.map, then dies without closing anything.
int Crash(char** args)
{
    std::wstring name = Wide(args[0]);
    HANDLE event = CreateEventW(nullptr, TRUE, TRUE, (name + L".e").c_str());
    HANDLE semaphore = CreateSemaphoreW(nullptr, 5, 9, (name + L".s").c_str());
    HANDLE mutex = CreateMutexW(nullptr, TRUE, (name + L".m").c_str());
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, (name + L".map").c_str());
    if (!event || !semaphore || !mutex || !mapping)
        return 30;
    auto* bytes = static_cast<unsigned char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (!bytes)
        return 31;
    std::memset(bytes, 0xAB, 4096);
    std::abort();
}

// signal-rounds <prefix> <count> <go-semaphore> <done-semaphore>: for every permutation of
// 0..count-1 in lexicographic order, waits for "go", sets events prefix.<round>.<i> in that
// order, and releases "done".
int SignalRounds(char** args)
{
    std::wstring prefix = Wide(args[0]);
    int count = std::atoi(args[1]);
    HANDLE go = OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, Wide(args[2]).c_str());
    HANDLE done = OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, Wide(args[3]).c_str());
    if (!go || !done)
        return 40;
    std::vector<int> order(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        order[static_cast<size_t>(i)] = i;
    int round = 0;
    do {
        if (WaitForSingleObject(go, 60000) != WAIT_OBJECT_0)
            return 41;
        for (int index : order) {
            std::wstring name = prefix + L"." + std::to_wstring(round) + L"." + std::to_wstring(index);
            HANDLE event = OpenEventW(EVENT_ALL_ACCESS, FALSE, name.c_str());
            if (!event || !SetEvent(event))
                return 42;
            CloseHandle(event);
        }
        ReleaseSemaphore(done, 1, nullptr);
        ++round;
    } while (std::next_permutation(order.begin(), order.end()));
    return 0;
}

// args <file>: writes its arguments (after the mode) one per line, then the value of
// ORV_CHILD_VALUE (or "<unset>").
int Args(int argc, char** argv)
{
    std::ofstream out(argv[2], std::ios::binary);
    for (int i = 3; i < argc; ++i)
        out << argv[i] << '\n';
    const char* value = std::getenv("ORV_CHILD_VALUE");
    out << (value ? value : "<unset>") << '\n';
    return out ? 0 : 50;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 99;
    std::string mode = argv[1];
    char** rest = argv + 2;
    if (mode == "exit" && argc == 3)
        return std::atoi(argv[2]);
    if (mode == "sleep") {
        Sleep(INFINITE);
        return 0;
    }
    if (mode == "map-echo" && argc == 5)
        return MapEcho(rest);
    if (mode == "wait" && argc == 5)
        return Wait(rest);
    if (mode == "hold-mutex" && argc == 4)
        return HoldMutex(rest);
    if (mode == "touch" && argc == 3) // one named object: the first one sweeps what crashes left
        return CreateEventW(nullptr, TRUE, FALSE, Wide(argv[2]).c_str()) ? 0 : 60;
    if (mode == "crash" && argc == 3)
        return Crash(rest);
    if (mode == "signal-rounds" && argc == 6)
        return SignalRounds(rest);
    if (mode == "args" && argc >= 3)
        return Args(argc, argv);
    if (mode == "segv") {
        std::signal(SIGSEGV, SIG_DFL); // a sanitizer's handler would exit instead
        std::raise(SIGSEGV);
        return 98;
    }
    return 99;
}
