// Modules that are part of this layer ("ntdll.dll"): always loaded, never unloaded, their
// exports looked up in a table instead of a shared library.
#pragma once

#include "win/types.h"

#include <string_view>

namespace win {

// The module's handle when `fileName` names a built-in module (case ignored, ".dll" optional).
HMODULE BuiltInModule(std::wstring_view fileName);
bool IsBuiltInModule(HMODULE module);
FARPROC BuiltInProc(HMODULE module, const char* procName);

} // namespace win
