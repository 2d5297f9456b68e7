#include "probe_api.h"

#include <filesystem>

namespace probetest {

namespace {

// The resolved address as the entry point's own type (through the generic function type
// that the compiler accepts any function pointer from).
template <class Function>
Function ProcAs(FARPROC proc)
{
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(proc));
}

} // namespace

std::wstring ProbeApi::Tag() const
{
    wchar_t buffer[32] = {};
    return ModuleTag(buffer, 32) > 0 ? std::wstring(buffer) : std::wstring();
}

LoadedProbe::~LoadedProbe()
{
    if (module)
        FreeLibrary(module);
}

ProbeApi LinkedProbe()
{
    ProbeApi api;
#define PROBE_LINKED(name) api.name = &Probe##name;
    PROBE_ENTRY_POINTS(PROBE_LINKED)
#undef PROBE_LINKED
    return api;
}

std::unique_ptr<LoadedProbe> LoadPluginProbe()
{
    wchar_t self[4096];
    if (GetModuleFileNameW(nullptr, self, 4096) == 0)
        return nullptr;
    // By its Windows name; LoadLibraryW maps it onto libprobeplugin.so beside the program.
    std::wstring path = std::filesystem::path(self).parent_path().wstring() + L"/ProbePlugin.dll";
    auto probe = std::make_unique<LoadedProbe>();
    probe->module = LoadLibraryW(path.c_str());
    if (!probe->module)
        return nullptr;
#define PROBE_RESOLVE(name)                                                                 \
    probe->api.name = ProcAs<decltype(&Probe##name)>(GetProcAddress(probe->module, "Probe" #name)); \
    if (!probe->api.name)                                                                   \
        return nullptr;
    PROBE_ENTRY_POINTS(PROBE_RESOLVE)
#undef PROBE_RESOLVE
    return probe;
}

} // namespace probetest
