/*
 * Turns a result code into text by searching a fixed table and, for a code that is not in it,
 * formatting the value in hexadecimal.
 */
#include "result_name.h"

#include "dshow/errors.h"

#include <cstdio>

std::wstring ResultName(HRESULT hr)
{
    struct Name {
        HRESULT hr;
        const wchar_t* text;
    };
    static const Name kNames[] = {
        {E_FAIL, L"E_FAIL"},
        {E_NOINTERFACE, L"E_NOINTERFACE"},
        {E_OUTOFMEMORY, L"E_OUTOFMEMORY"},
        {E_POINTER, L"E_POINTER"},
        {E_INVALIDARG, L"E_INVALIDARG"},
        {E_NOTIMPL, L"E_NOTIMPL"},
        {E_UNEXPECTED, L"E_UNEXPECTED"},
        {REGDB_E_CLASSNOTREG, L"REGDB_E_CLASSNOTREG"},
        {VFW_E_NOT_FOUND, L"VFW_E_NOT_FOUND"},
        {VFW_E_INVALID_FILE_FORMAT, L"VFW_E_INVALID_FILE_FORMAT"},
        {VFW_E_UNKNOWN_FILE_TYPE, L"VFW_E_UNKNOWN_FILE_TYPE"},
        {VFW_E_UNSUPPORTED_STREAM, L"VFW_E_UNSUPPORTED_STREAM"},
        {VFW_E_CANNOT_RENDER, L"VFW_E_CANNOT_RENDER"},
        {VFW_E_CANNOT_CONNECT, L"VFW_E_CANNOT_CONNECT"},
        {VFW_E_CANNOT_LOAD_SOURCE_FILTER, L"VFW_E_CANNOT_LOAD_SOURCE_FILTER"},
        {VFW_E_TYPE_NOT_ACCEPTED, L"VFW_E_TYPE_NOT_ACCEPTED"},
    };
    for (const Name& name : kNames)
        if (name.hr == hr)
            return name.text;
    // "0x", eight digits and the terminating null take 11 places, so 16 are enough for a 32-bit
    // code.
    wchar_t text[16];
    // The cast gives %X the unsigned value it expects, and the padding turns 1 into "0x00000001".
    std::swprintf(text, 16, L"0x%08X", static_cast<unsigned>(hr));
    return text;
}
