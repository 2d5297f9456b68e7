// GUIDs: class, interface and format identifiers.
// Keeps: the 16-byte layout (Data1..Data4), equality, GUID_NULL, and the text form
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" both ways (CLSIDFromString also accepts lower
// case, as Windows does; StringFromGUID2 writes upper case and wants 39 characters).
// Identifiers are `inline constexpr` objects, so each is defined once per program.
// CLSIDFromString of a ProgID reads HKEY_CLASSES_ROOT\<ProgID>\CLSID (unknown: CO_E_CLASSSTRING).
#pragma once

#include "win/hresult.h"
#include "win/types.h"

#include <compare>
#include <cstring>
#include <string>

#pragma GCC visibility push(default)

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];

    friend constexpr bool operator==(const GUID& a, const GUID& b)
    {
        if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
            return false;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i])
                return false;
        return true;
    }
};
static_assert(sizeof(GUID) == 16);

using IID = GUID;
using CLSID = GUID;
using FMTID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using LPGUID = GUID*;
using LPCLSID = CLSID*;
using LPIID = IID*;

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
inline bool IsEqualIID(REFIID a, REFIID b) { return a == b; }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return a == b; }

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr GUID IID_NULL = GUID_NULL;
inline constexpr GUID CLSID_NULL = GUID_NULL;

#define CO_E_CLASSSTRING (static_cast<HRESULT>(0x800401F3u))
#define CO_E_IIDSTRING (static_cast<HRESULT>(0x80004004u))

// "{...}" to a GUID; NOERROR, or CO_E_CLASSSTRING for anything else (the GUID is then zero).
HRESULT CLSIDFromString(LPCWSTR text, LPCLSID clsid);
HRESULT IIDFromString(LPCWSTR text, LPIID iid);
// Writes the braced form; returns the characters written with the terminator (39), or 0
// when `capacity` is too small.
int StringFromGUID2(REFGUID guid, LPWSTR text, int capacity);
// The braced form in CoTaskMemAlloc'ed storage.
HRESULT StringFromCLSID(REFCLSID clsid, LPWSTR* text);
HRESULT StringFromIID(REFIID iid, LPWSTR* text);

namespace com {
std::wstring GuidToString(REFGUID guid);
// True and the GUID for a braced GUID text.
bool GuidFromString(const std::wstring& text, GUID* guid);

// A strict weak order, for GUID-keyed maps.
struct GuidLess {
    bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};

// The interface identifier of an interface type, declared beside each interface with
// COM_DECLARE_IID; it gives `__uuidof`-style lookups to smart pointers and IID_PPV_ARGS.
template <class T> struct InterfaceId;
template <class T> constexpr const GUID& IidOf() { return InterfaceId<T>::kValue; }
} // namespace com

#define COM_DECLARE_IID(Interface, iid)                                                                   \
    template <> struct com::InterfaceId<Interface> {                                                     \
        static constexpr const GUID& kValue = iid;                                                         \
    }

#define IID_PPV_ARGS(pp) com::IidOf<std::remove_pointer_t<std::remove_reference_t<decltype(*(pp))>>>(), \
                         reinterpret_cast<void**>(pp)

#pragma GCC visibility pop
