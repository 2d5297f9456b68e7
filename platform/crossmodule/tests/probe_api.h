// The probe library's entry points as a table, filled either from a library loaded with
// LoadLibraryW (GetProcAddress by name) or from the copy linked at build time.
#pragma once

#include "probe.h"

#include <memory>
#include <string>

#define PROBE_ENTRY_POINTS(X) \
    X(ModuleTag)              \
    X(CreateWindow)           \
    X(IsWindow)               \
    X(Arm)                    \
    X(GetCounts)              \
    X(Send)                   \
    X(ObjectType)             \
    X(CreateEvent)            \
    X(StartThread)            \
    X(CurrentThreadId)        \
    X(Fail)                   \
    X(LastError)              \
    X(CounterAdd)

namespace probetest {

struct ProbeApi {
#define PROBE_FIELD(name) decltype(&Probe##name) name = nullptr;
    PROBE_ENTRY_POINTS(PROBE_FIELD)
#undef PROBE_FIELD
    std::wstring Tag() const;
};

// Unloads the library when the last user lets go.
struct LoadedProbe {
    HMODULE module = nullptr;
    ProbeApi api;
    ~LoadedProbe();
};

// The copy linked into the test program.
ProbeApi LinkedProbe();
// "ProbePlugin.dll" from the test program's folder; null when it does not load or lacks a name.
std::unique_ptr<LoadedProbe> LoadPluginProbe();

} // namespace probetest
