// Process snapshots, for finding a running program by name.
// Keeps: CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS) lists the processes running at the
// call (from /proc), in ascending id order; Process32FirstW/Process32NextW walk the list
// and end with ERROR_NO_MORE_FILES. szExeFile is the executable's file name as it is here
// ("kv", not "KV.exe"; the command name when the executable cannot be read), so compare
// names with win::IsSameProgramName, which drops ".exe" and ignores case, as CreateProcessW
// does when it resolves "KV.exe".
// Leaves out: module, heap and thread snapshots (ERROR_NOT_SUPPORTED), the narrow variants.
#pragma once

#include "win/types.h"

#pragma GCC visibility push(default)

#define TH32CS_SNAPHEAPLIST 0x00000001u
#define TH32CS_SNAPPROCESS 0x00000002u
#define TH32CS_SNAPTHREAD 0x00000004u
#define TH32CS_SNAPMODULE 0x00000008u
#ifndef ERROR_BAD_LENGTH
#define ERROR_BAD_LENGTH 24L
#endif

struct PROCESSENTRY32W {
    DWORD dwSize;
    DWORD cntUsage;
    DWORD th32ProcessID;
    ULONG_PTR th32DefaultHeapID;
    DWORD th32ModuleID;
    DWORD cntThreads;
    DWORD th32ParentProcessID;
    LONG pcPriClassBase;
    DWORD dwFlags;
    WCHAR szExeFile[MAX_PATH];
};
using LPPROCESSENTRY32W = PROCESSENTRY32W*;
using PROCESSENTRY32 = PROCESSENTRY32W;

HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId);
// entry->dwSize must be sizeof(PROCESSENTRY32W) at least (else ERROR_BAD_LENGTH).
BOOL Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry);
BOOL Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry);
inline BOOL Process32First(HANDLE snapshot, LPPROCESSENTRY32W entry) { return Process32FirstW(snapshot, entry); }
inline BOOL Process32Next(HANDLE snapshot, LPPROCESSENTRY32W entry) { return Process32NextW(snapshot, entry); }

namespace win {

// "kv" and "KV.exe" name the same program; so do "KV.EXE" and "kv.exe".
bool IsSameProgramName(LPCWSTR exeFile, LPCWSTR wanted);

} // namespace win

#pragma GCC visibility pop
