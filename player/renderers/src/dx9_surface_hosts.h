// The Direct3D 9 presenters that outside playback engines push raw pictures into: RealMedia
// through IRMAVideoSurface (I420, YUY2 or RGB into staging surfaces, then a StretchRect onto
// the video surface) and QuickTime through IQTVideoSurface (RGB only).
#pragma once

#include "dx9_presenter.h"
#include "renderers/video_surfaces.h"

namespace renderers {

class CRM9AllocatorPresenter final : public CDX9AllocatorPresenter, public IRMAVideoSurface {
public:
    CRM9AllocatorPresenter(HWND window, bool fullScreen, HRESULT& result, std::wstring& error);
    ~CRM9AllocatorPresenter() override;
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

    bool HasYuy2Staging() const { return m_yuy2Staging; }

private:
    HRESULT BltLocked(UCHAR* image, const RMABitmapInfoHeader& header, const RECT& destination, const RECT& source);

    com::ComPtr<IDirect3DSurface9> m_rgbStaging;
    com::ComPtr<IDirect3DSurface9> m_yuy2Staging;
};

class CQT9AllocatorPresenter final : public CDX9AllocatorPresenter, public IQTVideoSurface {
public:
    CQT9AllocatorPresenter(HWND window, bool fullScreen, HRESULT& result, std::wstring& error);
    ~CQT9AllocatorPresenter() override;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT AllocVideoSurfaces() override;
    void FreeVideoSurfaces() override;

    HRESULT SetFrameFormat(const BITMAP& bitmap) override;
    HRESULT PresentFrame(const BITMAP& bitmap) override;

private:
    com::ComPtr<IDirect3DSurface9> m_rgbStaging;
};

// 32 for the 8-bit-per-channel RGB formats, 16 for 5-6-5, else 0.
int Dx9FormatBits(D3DFORMAT format);

} // namespace renderers
