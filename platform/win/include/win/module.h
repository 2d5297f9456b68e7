// Modules: loading shared libraries by their Windows names.
// Keeps: LoadLibraryW("name.dll") finds "libname.so" (lower-cased, ".dll" dropped; a name
// without extension is taken as a .dll) in the program folder first, then through the
// normal dlopen search; an exact file name ("libx.so") or a path is also accepted, and a
// path to "x.dll" falls back to "libx.so" beside it. Loads are reference-counted as on
// Windows; FreeLibrary drops one. GetModuleHandleW(nullptr) is the program itself; a named
// module is found only when already loaded. GetModuleFileNameW(nullptr) is the program file;
// a short buffer gets a cut, NUL-terminated name, the result `size` and
// ERROR_INSUFFICIENT_BUFFER. "ntdll.dll" is built into this layer (win/nt_system_info.h):
// always loaded, its exports found by GetProcAddress, no file name.
// Leaves out: DllMain (shared libraries run their own constructors), resource sections,
// LoadLibraryExW's data-file and search-path flags (accepted, ignored).
#pragma once

#include "win/types.h"

#pragma GCC visibility push(default)

#define DONT_RESOLVE_DLL_REFERENCES 0x00000001u
#define LOAD_LIBRARY_AS_DATAFILE 0x00000002u
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008u
#define LOAD_LIBRARY_SEARCH_APPLICATION_DIR 0x00000200u
#define LOAD_LIBRARY_SEARCH_DEFAULT_DIRS 0x00001000u

// Null with ERROR_MOD_NOT_FOUND (or ERROR_BAD_EXE_FORMAT for a file that is no library).
HMODULE LoadLibraryW(LPCWSTR fileName);
HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE file, DWORD flags);
BOOL FreeLibrary(HMODULE module);
// Null with ERROR_PROC_NOT_FOUND.
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
HMODULE GetModuleHandleW(LPCWSTR moduleName);
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);

#pragma GCC visibility pop
