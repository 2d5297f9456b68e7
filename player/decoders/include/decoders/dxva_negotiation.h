// How the video decoder settles on a hardware decoder with its renderer. DXVA-2: the
// renderer pin's acceleration service gives a device manager and a decoder service; the
// first device mode of the codec's profile with an NV12 or IMC3 configuration wins (the
// profile's ConfigBitstreamRaw preferred; on Intel the ClearVideo mode beats H264_E), and
// the renderer is told to make decoder render targets. DXVA-1: the renderer's
// IAMVideoAccelerator must offer the mode with an NV12 uncompressed format.
#pragma once

#include "decoders/video_codec_table.h"
#include "dxva/dxva2api.h"
#include "dxva/videoacc.h"

#include <functional>

#pragma GCC visibility push(default)

struct Dxva2Choice {
    IDirect3DDeviceManager9* manager = nullptr; // held
    IDirectXVideoDecoderService* service = nullptr; // held
    HANDLE handle = nullptr;
    GUID mode = GUID_NULL;
    DXVA2_ConfigPictureDecode config{};
    DXVA2_VideoDesc description{};
    void Release(); // closes the handle and releases both
};

// True when hardware decoding is possible and `mode` is one of the profile's modes.
bool IsProfileDecoderMode(const DxvaProfile* profile, bool hardwarePossible, const GUID& mode);
HRESULT FindDxva2Configuration(IDirectXVideoDecoderService* service, const GUID& mode, const DxvaProfile& profile,
                               int width, int height, DXVA2_ConfigPictureDecode& config, DXVA2_VideoDesc& description,
                               bool& found);
// `renderer` is the renderer's input pin (asked for IMFGetService). On success `choice`
// holds the manager, service, handle, mode and configuration; on failure nothing is held.
HRESULT NegotiateDxva2Decoder(IUnknown* renderer, const DxvaProfile& profile, bool hardwarePossible, DWORD vendor,
                              int width, int height, Dxva2Choice& choice);
// Sets the renderer's surface type to decoder render targets; `videoWindow` receives the
// renderer's video window when it tells one (the filter then identifies the adapter).
HRESULT PrepareRendererForDxva2(IUnknown* renderer, const std::function<void(HWND)>& videoWindow);

HRESULT CheckDxva1Mode(const DxvaProfile* profile, const GUID& mode);
HRESULT FindDxva1PixelFormat(IAMVideoAccelerator* accelerator, const GUID& mode, DDPIXELFORMAT& format);
// The restricted mode beside `mode` in the profile; 0xFFFF when not listed.
uint16_t LookupDxva1RestrictedMode(const DxvaProfile* profile, const GUID& mode);

#pragma GCC visibility pop
