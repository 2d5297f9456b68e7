/*
 * Loads the D3DX9 library once on demand and reads a clock in 100 ns units, from the performance
 * counter where there is one.
 */
#include "api/app_settings.h"

#include "win/module.h"
#include "win/time.h"

#include <cwchar>

HMODULE CRendererData::LoadD3DX9()
{
    if (d3dx9Module)
        return d3dx9Module;
    constexpr int kRelease = 43; // the only release tried
    wchar_t name[32];
    std::swprintf(name, 32, L"d3dx9_%d.dll", kRelease);
    d3dx9ModuleName = name;
    // A failed load leaves the handle null, so the next call tries again.
    d3dx9Module = LoadLibraryW(name);
    if (d3dx9Module)
        d3dx9SdkRelease = kRelease;
    return d3dx9Module;
}

int64_t CRendererData::GetPreciseTime()
{
    LARGE_INTEGER frequency{};
    if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart != 0) {
        LARGE_INTEGER count{};
        QueryPerformanceCounter(&count);
        // 128-bit product: no overflow, rounded toward zero.
        return static_cast<int64_t>(static_cast<__int128>(count.QuadPart) * 10000000 / frequency.QuadPart);
    }
    // Milliseconds times 10000 give the same 100 ns unit.
    return static_cast<int64_t>(timeGetTime()) * 10000;
}
