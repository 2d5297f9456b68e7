// What tests of presenters set on the software Direct3D 9: the adapter's identity and lost
// devices. Product code does not use this header.
#pragma once

#include "d3d9/d3d9.h"

#include <string>

#pragma GCC visibility push(default)

namespace d3d9test {

struct AdapterIdentity {
    std::string driver = "orv_d3d9";
    std::string description = "Software Direct3D 9 device";
    DWORD vendorId = 0;
    DWORD deviceId = 0;
    DWORD subSysId = 0;
    DWORD revision = 0;
    LONGLONG driverVersion = 0;
};

// Reported by GetAdapterIdentifier from now on (Direct3D objects made before included).
void SetAdapterIdentity(const AdapterIdentity& identity);
AdapterIdentity CurrentAdapterIdentity();
// The refresh rate of the display mode (default 60 Hz; never 0).
void SetRefreshRate(UINT hertz);
// Every existing device becomes lost: TestCooperativeLevel answers D3DERR_DEVICENOTRESET
// and Present D3DERR_DEVICELOST until the device is Reset.
void LoseDevices();
// Devices in the process now.
int LiveDeviceCount();

} // namespace d3d9test

#pragma GCC visibility pop
