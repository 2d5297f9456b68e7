// COM result codes beyond the kernel's basic ones (win/hresult.h).
#pragma once

#include "win/hresult.h"

#pragma GCC visibility push(default)

#define NOERROR S_OK
// The literal has its top bit set and does not fit a signed 32-bit value, so it is written
// unsigned and cast; the result is negative, which marks a failure.
#define E_UNEXPECTED (static_cast<HRESULT>(0x8000FFFFu))
// Facility 7 with code 6, the Win32 error for an invalid handle.
#define E_HANDLE (static_cast<HRESULT>(0x80070006u))
#define E_ABORT (static_cast<HRESULT>(0x80004004u))
#define E_PENDING (static_cast<HRESULT>(0x8000000Au))
#define CLASS_E_NOAGGREGATION (static_cast<HRESULT>(0x80040110u))
#define CLASS_E_CLASSNOTAVAILABLE (static_cast<HRESULT>(0x80040111u))
#define REGDB_E_CLASSNOTREG (static_cast<HRESULT>(0x80040154u))
#define REGDB_E_READREGDB (static_cast<HRESULT>(0x80040150u))
#define CO_E_NOTINITIALIZED (static_cast<HRESULT>(0x800401F0u))
#define CO_E_DLLNOTFOUND (static_cast<HRESULT>(0x800401F8u))
#define CO_E_ERRORINDLL (static_cast<HRESULT>(0x800401F9u))
#define CO_E_OBJNOTREG (static_cast<HRESULT>(0x800401FBu))
#define CO_E_OBJISREG (static_cast<HRESULT>(0x800401FCu))
#define DISP_E_UNKNOWNINTERFACE (static_cast<HRESULT>(0x80020001u))
#define DISP_E_MEMBERNOTFOUND (static_cast<HRESULT>(0x80020003u))
#define DISP_E_TYPEMISMATCH (static_cast<HRESULT>(0x80020005u))
#define DISP_E_UNKNOWNNAME (static_cast<HRESULT>(0x80020006u))
#define DISP_E_BADVARTYPE (static_cast<HRESULT>(0x80020008u))
#define DISP_E_OVERFLOW (static_cast<HRESULT>(0x8002000Au))
#define DISP_E_BADINDEX (static_cast<HRESULT>(0x8002000Bu))
#define DISP_E_ARRAYISLOCKED (static_cast<HRESULT>(0x8002000Du))
#define MK_E_SYNTAX (static_cast<HRESULT>(0x800401E4u))
#define MK_E_NOOBJECT (static_cast<HRESULT>(0x800401E5u))
#define MK_E_UNAVAILABLE (static_cast<HRESULT>(0x800401E3u))
#define MK_E_NOSTORAGE (static_cast<HRESULT>(0x800401EDu))
// The top bit is clear, so this is a success code and a plain failure test lets it through.
#define MK_S_REDUCED_TO_SELF (static_cast<HRESULT>(0x000401E2))
#define MK_E_NOTBOUND (static_cast<HRESULT>(0x800401E9u))
#define MK_E_NOINVERSE (static_cast<HRESULT>(0x800401ECu))
#define MK_E_NOPREFIX (static_cast<HRESULT>(0x800401EEu))
#define MK_S_MONIKERALREADYREGISTERED (static_cast<HRESULT>(0x000401E7))
#define STG_E_INVALIDFUNCTION (static_cast<HRESULT>(0x80030001u))
#define STG_E_READFAULT (static_cast<HRESULT>(0x8003001Eu))
#define STG_E_WRITEFAULT (static_cast<HRESULT>(0x8003001Du))
#define STG_E_INVALIDPOINTER (static_cast<HRESULT>(0x80030009u))
#define STG_E_MEDIUMFULL (static_cast<HRESULT>(0x80030070u))
#define HRESULT_CODE(hr) ((hr) & 0xFFFF)
// Shifting a negative value right can bring in copies of the sign bit, and the mask removes them:
// E_HANDLE gives 7.
#define HRESULT_FACILITY(hr) (((hr) >> 16) & 0x1FFF)
// MAKE_HRESULT(1, 4, 0x154) gives 0x80040154, which is REGDB_E_CLASSNOTREG. The unsigned casts
// keep the shift into bit 31 well defined. The parts are not masked, so a code above 0xFFFF would
// run into the facility.
#define MAKE_HRESULT(sev, fac, code) \
    (static_cast<HRESULT>((static_cast<uint32_t>(sev) << 31) | (static_cast<uint32_t>(fac) << 16) | static_cast<uint32_t>(code)))
// Codes of this facility get their meaning from the interface that returns them.
#define FACILITY_ITF 4
#define FACILITY_WIN32 7
#define SEVERITY_SUCCESS 0
#define SEVERITY_ERROR 1

#pragma GCC visibility pop
