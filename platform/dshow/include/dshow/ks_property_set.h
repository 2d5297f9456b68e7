// IKsPropertySet, as renderers answer frame stepping through it (AM_KSPROPSETID_FrameStep).
// Keeps: the published vtable and the frame-step property set's identifiers and record.
// Leaves out: kernel-streaming property sets other than frame stepping.
#pragma once

#include "com/unknwn.h"

#pragma GCC visibility push(default)

inline constexpr IID IID_IKsPropertySet = {0x31EFAC30, 0x515C, 0x11D0, {0xA9, 0xAA, 0x00, 0xAA, 0x00, 0x61, 0xBE, 0x93}};
inline constexpr GUID AM_KSPROPSETID_FrameStep = {0xC830ACBD, 0xAB07, 0x492F, {0x88, 0x52, 0x45, 0xB6, 0x98, 0x7C, 0x29, 0x79}};

#define KSPROPERTY_SUPPORT_GET 1
#define KSPROPERTY_SUPPORT_SET 2

enum AM_PROPERTY_FRAMESTEP : DWORD {
    AM_PROPERTY_FRAMESTEP_STEP = 0x01,
    AM_PROPERTY_FRAMESTEP_CANCELSTEP = 0x02,
    AM_PROPERTY_FRAMESTEP_CANSTEP = 0x03,
    AM_PROPERTY_FRAMESTEP_CANSTEPMULTIPLE = 0x04,
};

struct AM_FRAMESTEP_STEP {
    DWORD dwFramesToStep;
};

struct IKsPropertySet : IUnknown {
    virtual HRESULT Set(REFGUID set, DWORD id, LPVOID instanceData, DWORD instanceLength, LPVOID propertyData,
                        DWORD dataLength) = 0;
    virtual HRESULT Get(REFGUID set, DWORD id, LPVOID instanceData, DWORD instanceLength, LPVOID propertyData,
                        DWORD dataLength, DWORD* returned) = 0;
    virtual HRESULT QuerySupported(REFGUID set, DWORD id, DWORD* support) = 0;
};
COM_DECLARE_IID(IKsPropertySet, IID_IKsPropertySet);

#pragma GCC visibility pop
