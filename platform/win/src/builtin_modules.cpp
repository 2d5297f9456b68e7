// The table of built-in modules and their exports.
#include "builtin_modules.h"

#include "win/nt_system_info.h"

#include <cstring>
#include <cwctype>
#include <string>

namespace win {

namespace {

struct Export {
    const char* name;
    FARPROC proc;
};

// The address of a table entry serves as the module's HMODULE, so entries must stay in place for
// the life of the process.
struct Module {
    const wchar_t* name;
    const Export* exports;
};

// The null name ends the list; BuiltInProc has no other bound.
const Export kNtdllExports[] = {
    {"NtQuerySystemInformation", reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&NtQuerySystemInformation))},
    {nullptr, nullptr},
};

const Module kModules[] = {{L"ntdll", kNtdllExports}};

// Strips the folder, lower-cases and drops a ".dll" ending: "C:\Windows\NTDLL.DLL" becomes
// "ntdll". Names in the tables must therefore be lower case and without the ending.
std::wstring BaseName(std::wstring_view fileName)
{
    size_t slash = fileName.find_last_of(L"\\/");
    std::wstring name(slash == std::wstring_view::npos ? fileName : fileName.substr(slash + 1));
    for (wchar_t& c : name)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    if (name.size() > 4 && name.compare(name.size() - 4, 4, L".dll") == 0)
        name.resize(name.size() - 4);
    return name;
}

} // namespace

HMODULE BuiltInModule(std::wstring_view fileName)
{
    std::wstring base = BaseName(fileName);
    for (const Module& m : kModules)
        if (base == m.name)
            return reinterpret_cast<HMODULE>(const_cast<Module*>(&m));
    return nullptr;
}

// Compares addresses without reading through the handle, so a value of any origin can be asked
// about.
bool IsBuiltInModule(HMODULE module)
{
    for (const Module& m : kModules)
        if (reinterpret_cast<HMODULE>(const_cast<Module*>(&m)) == module)
            return true;
    return false;
}

std::optional<std::wstring> PlatformAreaModule(std::wstring_view fileName)
{
    struct Area {
        const wchar_t* name;
        const wchar_t* library;
    };
    static const Area kAreas[] = {
        {L"d3d9", L"liborv_d3d9.so"},  {L"ddraw", L"liborv_d3d9.so"}, {L"dwmapi", L"liborv_d3d9.so"},
        {L"dxva2", L"liborv_dxva.so"}, {L"evr", L"liborv_mf.so"},     {L"avrt", L""},
    };
    std::wstring base = BaseName(fileName);
    for (const Area& area : kAreas)
        if (base == area.name)
            return std::wstring(area.library);
    return std::nullopt;
}

// The handle must come from BuiltInModule or have passed IsBuiltInModule, since it is cast
// straight to a table entry. Export names match with their case, and an unknown one gives null
// without setting the last error.
FARPROC BuiltInProc(HMODULE module, const char* procName)
{
    const Module* m = reinterpret_cast<const Module*>(module);
    for (const Export* e = m->exports; e->name; ++e)
        if (std::strcmp(e->name, procName) == 0)
            return e->proc;
    return nullptr;
}

} // namespace win
