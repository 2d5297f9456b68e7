/*
 * Finds out whether a renderer and its device can decode a stream in hardware, and with which
 * mode, configuration and surface format. For DXVA2, NegotiateDxva2Decoder goes from the renderer
 * to its device manager, opens a device, asks the decoder service for its modes and has
 * FindDxva2Configuration test the candidates. The winner goes into a Dxva2Choice, which holds the
 * COM references and the device handle until Release. PrepareRendererForDxva2 sets up the
 * renderer's decoder surfaces, and the DXVA1 functions answer similar questions from an
 * IAMVideoAccelerator and the same profile.
 */
#include "decoders/dxva_negotiation.h"

#include "com/task_mem.h"
#include "mf/evr.h"
#include "mf/mfobjects.h"

#include <vector>

namespace {

constexpr D3DFORMAT kNv12 = static_cast<D3DFORMAT>(MAKEFOURCC('N', 'V', '1', '2'));
constexpr D3DFORMAT kImc3 = static_cast<D3DFORMAT>(MAKEFOURCC('I', 'M', 'C', '3'));

} // namespace

// The handle is closed while the manager that issued it is still held, so the manager has to go
// last. Each member is nulled, so a second call does nothing.
void Dxva2Choice::Release()
{
    if (manager && handle)
        manager->CloseDeviceHandle(handle);
    handle = nullptr;
    if (service)
        service->Release();
    service = nullptr;
    if (manager)
        manager->Release();
    manager = nullptr;
}

bool IsProfileDecoderMode(const DxvaProfile* profile, bool hardwarePossible, const GUID& mode)
{
    if (!hardwarePossible || !profile)
        return false;
    for (const GUID* m : profile->decoderModes) {
        // A null entry ends the mode list before its full length.
        if (!m)
            break;
        if (*m == mode)
            return true;
    }
    return false;
}

// found must come in false. While it is false, the first NV12 or IMC3 configuration is taken as a
// fallback; one whose ConfigBitstreamRaw equals the profile's then replaces it. With a wanted
// value of 2 and configurations 1, 2, 1, the first is taken, then the second, and the inner loop
// stops there.
HRESULT FindDxva2Configuration(IDirectXVideoDecoderService* service, const GUID& mode, const DxvaProfile& profile,
                               int width, int height, DXVA2_ConfigPictureDecode& config, DXVA2_VideoDesc& description,
                               bool& found)
{
    UINT formatCount = 0;
    D3DFORMAT* formats = nullptr;
    HRESULT hr = service->GetDecoderRenderTargets(mode, &formatCount, &formats);
    if (FAILED(hr))
        return hr;
    D3DFORMAT chosenFormat = D3DFMT_UNKNOWN;
    for (UINT f = 0; f < formatCount; ++f) {
        DXVA2_VideoDesc desc{};
        // Rounds up to whole 16-pixel macroblocks: 1080 + 15 = 1095, and clearing the low four
        // bits gives 1088, while 1920 stays 1920.
        desc.SampleWidth = static_cast<UINT>((width + 15) & ~15);
        desc.SampleHeight = static_cast<UINT>((height + 15) & ~15);
        desc.Format = formats[f];
        desc.UABProtectionLevel = 1;
        UINT count = 0;
        DXVA2_ConfigPictureDecode* configs = nullptr;
        hr = service->GetDecoderConfigurations(mode, &desc, nullptr, &count, &configs);
        if (FAILED(hr))
            continue;
        if (formats[f] == kNv12 || formats[f] == kImc3) {
            for (UINT c = 0; c < count; ++c) {
                const bool matches = static_cast<int>(configs[c].ConfigBitstreamRaw) == profile.configBitstreamRaw;
                if (matches || !found) {
                    config = configs[c];
                    found = true;
                    chosenFormat = formats[f];
                    description = desc;
                }
                if (matches)
                    break;
            }
        }
        // The service allocates a new array for each format, so it is freed inside the loop, also
        // for formats that are passed over.
        CoTaskMemFree(configs);
    }
    if (found)
        description.Format = chosenFormat;
    CoTaskMemFree(formats);
    return hr;
}

// On success the manager, service and open handle pass to choice, and the caller gives them back
// with Dxva2Choice::Release. The early failure paths undo what was acquired so far and leave
// choice empty.
HRESULT NegotiateDxva2Decoder(IUnknown* renderer, const DxvaProfile& profile, bool hardwarePossible, DWORD vendor,
                              int width, int height, Dxva2Choice& choice)
{
    choice = {};
    IMFGetService* getService = nullptr;
    HRESULT hr = renderer ? renderer->QueryInterface(IID_IMFGetService, reinterpret_cast<void**>(&getService)) : E_POINTER;
    if (FAILED(hr))
        return hr;
    IDirect3DDeviceManager9* manager = nullptr;
    hr = getService->GetService(MR_VIDEO_ACCELERATION_SERVICE, IID_IDirect3DDeviceManager9, reinterpret_cast<void**>(&manager));
    getService->Release();
    if (FAILED(hr))
        return hr;
    HANDLE handle = nullptr;
    hr = manager->OpenDeviceHandle(&handle);
    if (FAILED(hr)) {
        manager->Release();
        return hr;
    }
    IDirectXVideoDecoderService* service = nullptr;
    hr = manager->GetVideoService(handle, IID_IDirectXVideoDecoderService, reinterpret_cast<void**>(&service));
    UINT count = 0;
    GUID* guids = nullptr;
    if (SUCCEEDED(hr))
        hr = service->GetDecoderDeviceGuids(&count, &guids);
    if (FAILED(hr)) {
        // GetVideoService may be the call that failed, in which case there is no service to
        // release.
        if (service)
            service->Release();
        manager->CloseDeviceHandle(handle);
        manager->Release();
        return hr;
    }
    bool intelClearVideo = false;
    // The whole list is scanned first, because the result changes both which modes the next loop
    // passes over and where it stops.
    if (vendor == 0x8086)
        for (UINT i = 0; i < count; ++i)
            intelClearVideo |= guids[i] == DXVA_Intel_H264_ClearVideo;
    bool found = false;
    GUID chosen = GUID_NULL;
    DXVA2_ConfigPictureDecode config{};
    DXVA2_VideoDesc description{};
    for (UINT i = 0; i < count; ++i) {
        if (!IsProfileDecoderMode(&profile, hardwarePossible, guids[i]))
            continue;
        if (vendor == 0x8086 && intelClearVideo && guids[i] == DXVA2_ModeH264_E)
            continue;
        bool thisFound = false;
        DXVA2_ConfigPictureDecode thisConfig{};
        DXVA2_VideoDesc thisDescription{};
        hr = FindDxva2Configuration(service, guids[i], profile, width, height, thisConfig, thisDescription, thisFound);
        if (FAILED(hr))
            break;
        if (!thisFound)
            continue;
        found = true;
        chosen = guids[i];
        config = thisConfig;
        description = thisDescription;
        // Normally the first usable mode wins. With the ClearVideo mode present the loop goes on,
        // so the last usable one wins: of usable modes A and B, A is chosen in the first case and
        // B in the second.
        if (!intelClearVideo)
            break;
    }
    CoTaskMemFree(guids);
    if (!found) {
        service->Release();
        manager->CloseDeviceHandle(handle);
        manager->Release();
        return E_FAIL;
    }
    // The references move into choice without an AddRef, so nothing is released on this path.
    choice.manager = manager;
    choice.service = service;
    choice.handle = handle;
    choice.mode = chosen;
    choice.config = config;
    choice.description = description;
    return SUCCEEDED(hr) ? S_OK : hr;
}

HRESULT PrepareRendererForDxva2(IUnknown* renderer, const std::function<void(HWND)>& videoWindow)
{
    IMFGetService* getService = nullptr;
    HRESULT hr = renderer ? renderer->QueryInterface(IID_IMFGetService, reinterpret_cast<void**>(&getService)) : E_POINTER;
    if (FAILED(hr))
        return hr;
    IDirectXVideoMemoryConfiguration* memory = nullptr;
    hr = getService->GetService(MR_VIDEO_ACCELERATION_SERVICE, IID_IDirectXVideoMemoryConfiguration,
                                reinterpret_cast<void**>(&memory));
    IMFVideoDisplayControl* display = nullptr;
    // The result of this request stays out of hr: the window is reported when there is one, even
    // if the memory configuration was refused, and a missing display control is no error.
    if (SUCCEEDED(getService->GetService(MR_VIDEO_RENDER_SERVICE, IID_IMFVideoDisplayControl,
                                         reinterpret_cast<void**>(&display)))) {
        HWND window = nullptr;
        if (SUCCEEDED(display->GetVideoWindow(&window)) && window && videoWindow)
            videoWindow(window);
        display->Release();
    }
    getService->Release();
    if (FAILED(hr))
        return hr;
    // The loop has no count to go by and ends when an index is refused. If no decoder render
    // target type came up before that, the failure of the last lookup is what the caller gets.
    for (DWORD index = 0;; ++index) {
        DXVA2_SurfaceType type{};
        hr = memory->GetAvailableSurfaceTypeByIndex(index, &type);
        if (FAILED(hr))
            break;
        if (type == DXVA2_SurfaceType_DecoderRenderTarget) {
            hr = memory->SetSurfaceType(type);
            break;
        }
    }
    memory->Release();
    return hr;
}

HRESULT CheckDxva1Mode(const DxvaProfile* profile, const GUID& mode)
{
    if (!profile)
        return E_INVALIDARG;
    return IsProfileDecoderMode(profile, true, mode) ? S_OK : E_INVALIDARG;
}

// Asks twice: once without a buffer to learn the count, then with a buffer of that size. Without
// an NV12 entry the result is E_FAIL and format is left alone.
HRESULT FindDxva1PixelFormat(IAMVideoAccelerator* accelerator, const GUID& mode, DDPIXELFORMAT& format)
{
    DWORD count = 0;
    HRESULT hr = accelerator->GetUncompFormatsSupported(&mode, &count, nullptr);
    if (FAILED(hr))
        return hr;
    if (count == 0)
        return E_FAIL;
    std::vector<DDPIXELFORMAT> formats(count);
    hr = accelerator->GetUncompFormatsSupported(&mode, &count, formats.data());
    if (FAILED(hr))
        return hr;
    // The second call writes count again, so the vector's own size also bounds the loop.
    for (DWORD i = 0; i < count && i < formats.size(); ++i)
        if (formats[i].dwFourCC == MAKEFOURCC('N', 'V', '1', '2')) {
            format = formats[i];
            return S_OK;
        }
    return E_FAIL;
}

// decoderModes and restrictedModes run in parallel: a mode found at index 2 gives
// restrictedModes[2]. 0xFFFF means that the profile is null or does not list the mode.
uint16_t LookupDxva1RestrictedMode(const DxvaProfile* profile, const GUID& mode)
{
    if (!profile)
        return 0xFFFF;
    for (int i = 0; i < 5 && profile->decoderModes[i]; ++i)
        if (*profile->decoderModes[i] == mode)
            return profile->restrictedModes[i];
    return 0xFFFF;
}
