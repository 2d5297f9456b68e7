// Modules that are part of this layer ("ntdll.dll"): always loaded, never unloaded, their
// exports looked up in a table instead of a shared library.
#pragma once

#include "win/types.h"

#include <optional>
#include <string>
#include <string_view>

namespace win {

// The module's handle when `fileName` names a built-in module (case ignored, ".dll" optional).
HMODULE BuiltInModule(std::wstring_view fileName);
bool IsBuiltInModule(HMODULE module);
FARPROC BuiltInProc(HMODULE module, const char* procName);

// LoadLibraryW of such a name loads the area's library from the program folder whatever
// folder the name gives; the entries are C names, so GetProcAddress finds them.
// System modules that a platform area provides ("d3d9.dll" is liborv_d3d9.so of the program
// folder): the library's file name; an empty name for a system module this platform refuses
// ("avrt.dll"), so callers take their fallbacks; nullopt for any other name.
std::optional<std::wstring> PlatformAreaModule(std::wstring_view fileName);

} // namespace win
