// Filter registration: the filter mapper (CLSID_FilterMapper2: IFilterMapper2 and
// IAMFilterData), device monikers ("@device:sw:{category}\{instance}") with their property
// bags, and the system device enumerator (CLSID_SystemDeviceEnum, ICreateDevEnum).
// Keeps:
//  - Registrations live in the registry in Windows' layout:
//    HKEY_CLASSES_ROOT\CLSID\{category}\Instance\{instance}: FriendlyName, CLSID,
//    FilterData (REGFILTER2 version 2 bytes). Beneath them lies a read-only built-in layer,
//    the platform's own filters (dshow::RegisterBuiltInFilter); a registry instance of the
//    same category and name wins.
//  - FilterData v2: a 16-byte header (version 2, merit, pin count, reserved), per pin a
//    24-byte record ("0pi3", flags, instances, type count, medium count, category offset)
//    followed by its 16-byte type records ("0ty3", reserved, major and subtype offsets) and
//    its medium offsets, then the GUIDs and mediums the offsets point at.
//    ParseFilterData returns one CoTaskMemAlloc'ed block (REGFILTER2 and everything it
//    points at): one CoTaskMemFree frees it. Sound form: a record or offset that points
//    outside the data is skipped (a type record) or ends the parse (a pin record), never read.
//  - EnumMatchingFilters over the legacy filter category, highest merit first (then name):
//    merit floor; input and output pins wanted or not; type pairs with GUID_NULL as a
//    wildcard on either side (on the registered side only without bExactMatch); bRender
//    asks the matching input pin to be a renderer pin; mediums and pin categories when given.
// Leaves out: version-1 FilterData and REGFILTER2 version 1 registrations (refused), DMO and
// KS categories, merit of categories, the device enumerator's hardware categories.
#pragma once

#include "com/moniker.h"
#include "com/property_bag.h"
#include "dshow/media_types.h"

#include <vector>

#pragma GCC visibility push(default)

inline constexpr CLSID CLSID_FilterMapper2 = {0xCDA42200, 0xBD88, 0x11D0, {0xBD, 0x4E, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
inline constexpr IID IID_IFilterMapper2 = {0xB79BB0B0, 0x33C1, 0x11D1, {0xAB, 0xE1, 0x00, 0xA0, 0xC9, 0x05, 0xF3, 0x75}};
inline constexpr IID IID_IAMFilterData = {0x97F7C4D4, 0x547B, 0x4A5F, {0x83, 0x32, 0x53, 0x64, 0x30, 0xAD, 0x2E, 0x4D}};
inline constexpr CLSID CLSID_SystemDeviceEnum = {0x62BE5D10, 0x60EB, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
inline constexpr IID IID_ICreateDevEnum = {0x29840822, 0x5B84, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
inline constexpr CLSID CLSID_LegacyAmFilterCategory = {0x083863F1, 0x70DE, 0x11D0, {0xBD, 0x40, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
inline constexpr CLSID CLSID_AudioRendererCategory = {0xE0F158E1, 0xCB04, 0x11D0, {0xBD, 0x4E, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
inline constexpr CLSID CLSID_VideoInputDeviceCategory = {0x860BB310, 0x5D01, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};

#define REG_PINFLAG_B_ZERO 0x1
#define REG_PINFLAG_B_RENDERER 0x2
#define REG_PINFLAG_B_MANY 0x4
#define REG_PINFLAG_B_OUTPUT 0x8
#define CDEF_DEVMON_FILTER 0x40

struct REGPINTYPES {
    const CLSID* clsMajorType;
    const CLSID* clsMinorType;
};

struct REGPINMEDIUM {
    CLSID clsMedium;
    DWORD dw1;
    DWORD dw2;
};

struct REGFILTERPINS {
    LPWSTR strName;
    BOOL bRendered;
    BOOL bOutput;
    BOOL bZero;
    BOOL bMany;
    const CLSID* clsConnectsToFilter;
    const WCHAR* strConnectsToPin;
    UINT nMediaTypes;
    const REGPINTYPES* lpMediaType;
};

struct REGFILTERPINS2 {
    DWORD dwFlags;
    UINT cInstances;
    UINT nMediaTypes;
    const REGPINTYPES* lpMediaType;
    UINT nMediums;
    const REGPINMEDIUM* lpMedium;
    const CLSID* clsPinCategory;
};

struct REGFILTER2 {
    DWORD dwVersion;
    DWORD dwMerit;
    union {
        struct {
            ULONG cPins;
            const REGFILTERPINS* rgPins;
        };
        struct {
            ULONG cPins2;
            const REGFILTERPINS2* rgPins2;
        };
    };
};

struct IFilterMapper2 : IUnknown {
    virtual HRESULT CreateCategory(REFCLSID category, DWORD merit, LPCWSTR description) = 0;
    virtual HRESULT UnregisterFilter(const CLSID* category, LPCOLESTR instance, REFCLSID filter) = 0;
    virtual HRESULT RegisterFilter(REFCLSID filter, LPCWSTR name, IMoniker** moniker, const CLSID* category,
                                   LPCOLESTR instance, const REGFILTER2* registration) = 0;
    virtual HRESULT EnumMatchingFilters(IEnumMoniker** found, DWORD flags, BOOL exactMatch, DWORD merit,
                                        BOOL inputNeeded, DWORD inputTypeCount, const GUID* inputTypes,
                                        const REGPINMEDIUM* inputMedium, const CLSID* inputCategory, BOOL render,
                                        BOOL outputNeeded, DWORD outputTypeCount, const GUID* outputTypes,
                                        const REGPINMEDIUM* outputMedium, const CLSID* outputCategory) = 0;
};

struct IAMFilterData : IUnknown {
    virtual HRESULT ParseFilterData(BYTE* data, ULONG size, BYTE** registration) = 0;
    virtual HRESULT CreateFilterData(REGFILTER2* registration, BYTE** data, ULONG* size) = 0;
};

struct ICreateDevEnum : IUnknown {
    virtual HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** found, DWORD flags) = 0;
};

COM_DECLARE_IID(IFilterMapper2, IID_IFilterMapper2);
COM_DECLARE_IID(IAMFilterData, IID_IAMFilterData);
COM_DECLARE_IID(ICreateDevEnum, IID_ICreateDevEnum);

namespace dshow {
// A filter of the platform, listed in the built-in layer under `category` (the legacy
// category too when it is another), instance name = its braced class identifier.
void RegisterBuiltInFilter(REFCLSID category, REFCLSID filter, const std::wstring& friendlyName,
                           const REGFILTER2& registration);
// The v2 FilterData bytes of a registration, or empty for one that is not version 2.
std::vector<BYTE> EncodeFilterData(const REGFILTER2& registration);
// The creators behind the mapper and the device enumerator.
HRESULT CreateFilterMapper(IUnknown* outer, REFIID riid, void** ppv);
HRESULT CreateDeviceEnumerator(IUnknown* outer, REFIID riid, void** ppv);
// Makes "@device:" display names parse into device monikers.
void RegisterDeviceMonikerParser();
} // namespace dshow

#pragma GCC visibility pop
