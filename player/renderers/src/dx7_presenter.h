// The DirectDraw 7 presenters: a back buffer of the screen's size composed with Direct3D 7
// (the frame stretched or drawn as a textured quad, then the subpictures) and copied to the
// primary surface clipped to the video window; and the RealMedia and QuickTime presenters
// over it, into which outside playback engines push raw pictures.
// Reset flags keep the Direct3D 9 presenter's meaning: "requested" = a reset is needed (a
// lost primary surface), "pending" = the host has been asked; the request goes to the host's
// reset handler, and without one the presenter resets itself at its next paint.
#pragma once

#include "allocator_presenter.h"
#include "renderers/video_surfaces.h"

#include "d3d9/d3d7.h"

namespace renderers {

class CDX7AllocatorPresenter : public CSubPicAllocatorPresenterImpl {
public:
    CDX7AllocatorPresenter(HWND window, HRESULT& result);
    ~CDX7AllocatorPresenter() override;

    bool PaintFrame(bool all) override;
    HRESULT GetCurrentImage(BYTE* dib, DWORD* size) override;
    HRESULT SetCustomPixelShaderEx(const char* source, const char* profile, bool screenSpace) override;
    bool ResetDevice() override;
    bool RequestDeviceReset() override { return true; }

    virtual HRESULT CreateDirectDrawDevice();
    virtual HRESULT AllocVideoSurfaces();
    virtual void FreeVideoSurfaces();

    IDirect3DDevice7* Device() const { return m_device.Get(); }
    IDirectDrawSurface7* VideoSurface() const { return m_videoSurface.Get(); }
    bool DrawsTexturedQuad() const { return m_videoTexture != nullptr; }
    SIZE ScreenSize() const { return {m_screenWidth, m_screenHeight}; }
    bool ResetNeeded() const { return m_resetRequested; }

protected:
    HRESULT CreateSurface(DWORD caps, int width, int height, const DDPIXELFORMAT* format,
                          com::ComPtr<IDirectDrawSurface7>& surface);
    HRESULT FillSurface(IDirectDrawSurface7* surface, DWORD colour);
    HRESULT DrawTexturedQuad(const RECT& source, const RECT& destination);
    void AskForReset();

    int m_screenWidth = 0, m_screenHeight = 0;
    DWORD m_screenBits = 0;
    HMODULE m_ddrawModule = nullptr;
    com::ComPtr<IDirectDraw7> m_directDraw;
    com::ComPtr<IDirect3D7> m_direct3D;
    com::ComPtr<IDirect3DDevice7> m_device;
    com::ComPtr<IDirectDrawSurface7> m_primary;
    com::ComPtr<IDirectDrawSurface7> m_backBuffer;
    com::ComPtr<IDirectDrawSurface7> m_videoTexture;
    com::ComPtr<IDirectDrawSurface7> m_videoSurface;
};

// 32-bit RGB with the masks R 0xFF0000, G 0xFF00, B 0xFF (and alpha 0xFF000000 when asked).
DDPIXELFORMAT Dx7Rgb32(bool alpha);

class CRM7AllocatorPresenter final : public CDX7AllocatorPresenter, public IRMAVideoSurface {
public:
    CRM7AllocatorPresenter(HWND window, HRESULT& result);
    ~CRM7AllocatorPresenter() override;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT AllocVideoSurfaces() override;
    void FreeVideoSurfaces() override;

    HRESULT Blt(UCHAR* image, RMABitmapInfoHeader* header, RECT& destination, RECT& source) override;
    HRESULT BeginOptimizedBlt(RMABitmapInfoHeader* header) override;
    HRESULT OptimizedBlt(UCHAR*, RECT&, RECT&) override { return E_NOTIMPL; }
    HRESULT EndOptimizedBlt() override { return E_NOTIMPL; }
    HRESULT GetOptimizedFormat(RMA_COMPRESSION_TYPE&) override { return E_NOTIMPL; }
    HRESULT GetPreferredFormat(RMA_COMPRESSION_TYPE& type) override;

private:
    HRESULT BltLocked(UCHAR* image, const RMABitmapInfoHeader& header, const RECT& destination, const RECT& source);

    com::ComPtr<IDirectDrawSurface7> m_rgbStaging;
    com::ComPtr<IDirectDrawSurface7> m_yuy2Staging;
};

class CQT7AllocatorPresenter final : public CDX7AllocatorPresenter, public IQTVideoSurface {
public:
    CQT7AllocatorPresenter(HWND window, HRESULT& result);
    ~CQT7AllocatorPresenter() override;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT AllocVideoSurfaces() override;
    void FreeVideoSurfaces() override;

    HRESULT SetFrameFormat(const BITMAP& bitmap) override;
    HRESULT PresentFrame(const BITMAP& bitmap) override;

private:
    com::ComPtr<IDirectDrawSurface7> m_rgbStaging;
};

} // namespace renderers
