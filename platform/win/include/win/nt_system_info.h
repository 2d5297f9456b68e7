// The native system query of "ntdll.dll", as far as the program reads it: processor times.
// Reached as on Windows, through GetProcAddress(GetModuleHandleW(L"ntdll.dll"),
// "NtQuerySystemInformation"); "ntdll.dll" is always loaded (it is this layer).
// Keeps: class 8 (SystemProcessorPerformanceInformation) gives one 48-byte record per online
// processor from /proc/stat, times in 100 ns units, the kernel time including the idle time;
// a buffer too small for all records gets STATUS_INFO_LENGTH_MISMATCH and, in
// *returnLength, the length it needs.
// Leaves out: every other class (STATUS_INVALID_INFO_CLASS); the DPC and interrupt times are
// the soft and hard interrupt times, the interrupt count is 0.
#pragma once

#include "win/types.h"

#pragma GCC visibility push(default)

using NTSTATUS = LONG;

#define STATUS_SUCCESS static_cast<NTSTATUS>(0)
#define STATUS_INVALID_INFO_CLASS static_cast<NTSTATUS>(0xC0000003u)
#define STATUS_INFO_LENGTH_MISMATCH static_cast<NTSTATUS>(0xC0000004u)
#define STATUS_ACCESS_VIOLATION static_cast<NTSTATUS>(0xC0000005u)
#define NT_SUCCESS(status) (static_cast<NTSTATUS>(status) >= 0)

#define SystemProcessorPerformanceInformation 8

struct SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION {
    int64_t IdleTime;
    int64_t KernelTime;
    int64_t UserTime;
    int64_t DpcTime;
    int64_t InterruptTime;
    uint32_t InterruptCount;
    uint32_t Reserved;
};
static_assert(sizeof(SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION) == 48);

using PFN_NtQuerySystemInformation = NTSTATUS (*)(int infoClass, PVOID buffer, ULONG length, ULONG* returnLength);

extern "C" NTSTATUS NtQuerySystemInformation(int infoClass, PVOID buffer, ULONG length, ULONG* returnLength);

#pragma GCC visibility pop
