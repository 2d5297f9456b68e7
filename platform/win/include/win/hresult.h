// HRESULT basics that kernel-side calls (the shell's folder calls) already return.
// Keeps: the common success and failure codes, SUCCEEDED/FAILED and HRESULT_FROM_WIN32.
// Leaves out: facilities and codes of the COM area, which builds on this header.
#pragma once

#include "win/types.h"

#pragma GCC visibility push(default)

#define S_OK (static_cast<HRESULT>(0))
#define S_FALSE (static_cast<HRESULT>(1))
#define E_NOTIMPL (static_cast<HRESULT>(0x80004001u))
#define E_NOINTERFACE (static_cast<HRESULT>(0x80004002u))
#define E_POINTER (static_cast<HRESULT>(0x80004003u))
#define E_FAIL (static_cast<HRESULT>(0x80004005u))
#define E_ACCESSDENIED (static_cast<HRESULT>(0x80070005u))
#define E_OUTOFMEMORY (static_cast<HRESULT>(0x8007000Eu))
#define E_INVALIDARG (static_cast<HRESULT>(0x80070057u))
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

// A Win32 error code as an HRESULT (FACILITY_WIN32); 0 stays S_OK.
constexpr HRESULT HRESULT_FROM_WIN32(unsigned long code)
{
    return static_cast<int32_t>(code) <= 0 ? static_cast<HRESULT>(code)
                                           : static_cast<HRESULT>((code & 0x0000FFFFu) | (7u << 16) | 0x80000000u);
}

#pragma GCC visibility pop
