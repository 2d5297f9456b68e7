// The presenters of two outside video renderers that draw the video themselves and take the
// library's subpictures through a callback: the presenter aggregates the renderer, registers
// the callback, and on each call blends the current subpicture onto the renderer's Direct3D
// 9 target. Neither renderer exists on this platform, so CreateRendererFilter fails with
// REGDB_E_CLASSNOTREG there; everything else is the same for any renderer registered under
// their class identifiers.
#pragma once

#include "allocator_presenter.h"

#include "dshow/base_sync.h"

struct IDirect3DDevice9;

#pragma GCC visibility push(default)

inline constexpr IID IID_ISubRenderCallback = {0xCD6D2AA5, 0x20D3, 0x4EBE, {0xA8, 0xA9, 0x34, 0xD3, 0xB0, 0x0C, 0xC2, 0x53}};
inline constexpr IID IID_ISubRenderCallback2 = {0xE602585E, 0xC05A, 0x4828, {0xAC, 0x69, 0xAF, 0x92, 0x99, 0x7F, 0x2E, 0x0C}};
inline constexpr IID IID_ISubRender = {0x9CC7F9F7, 0x3ED1, 0x493C, {0xAF, 0x52, 0x65, 0x27, 0xEA, 0x1D, 0x99, 0x47}};

// The renderers' own class identifiers.
inline constexpr CLSID CLSID_madVR = {0xE1A8B82A, 0x32CE, 0x4B0D, {0xBE, 0x0D, 0xAA, 0x68, 0xC7, 0x72, 0xE4, 0x23}};
inline constexpr CLSID CLSID_DXR = {0x760A8F35, 0x97E7, 0x479D, {0xAA, 0xF5, 0xDA, 0x9E, 0xFF, 0x95, 0xD7, 0x51}};

struct ISubRenderCallback : IUnknown {
    virtual HRESULT SetDevice(IDirect3DDevice9* device) = 0;
    virtual HRESULT Render(REFERENCE_TIME start, int left, int top, int right, int bottom, int width, int height) = 0;
};

struct ISubRenderCallback2 : ISubRenderCallback {
    virtual HRESULT RenderEx(REFERENCE_TIME start, REFERENCE_TIME stop, REFERENCE_TIME frameDuration, int left,
                             int top, int right, int bottom, int width, int height) = 0;
};

struct ISubRender : IUnknown {
    virtual HRESULT SetCallback(ISubRenderCallback* callback) = 0;
};

COM_DECLARE_IID(ISubRenderCallback, IID_ISubRenderCallback);
COM_DECLARE_IID(ISubRenderCallback2, IID_ISubRenderCallback2);
COM_DECLARE_IID(ISubRender, IID_ISubRender);

#pragma GCC visibility pop

namespace renderers {

class CSubRenderPresenter;

// Lives as long as the renderer holds it; answers E_UNEXPECTED once its presenter is gone.
class CSubRenderCallback final : public CUnknown, public CCritSec, public ISubRenderCallback2 {
public:
    CSubRenderCallback(CSubRenderPresenter* presenter, bool extended);
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT SetDevice(IDirect3DDevice9* device) override;
    HRESULT Render(REFERENCE_TIME start, int left, int top, int right, int bottom, int width, int height) override;
    HRESULT RenderEx(REFERENCE_TIME start, REFERENCE_TIME stop, REFERENCE_TIME frameDuration, int left, int top,
                     int right, int bottom, int width, int height) override;

    void Detach();

private:
    CSubRenderPresenter* m_presenter;
    bool m_extended;
};

class CSubRenderPresenter : public CSubPicAllocatorPresenterImpl {
public:
    ~CSubRenderPresenter() override;
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT CreateRendererFilter(IUnknown** renderer) override;
    SIZE QueryVideoSize(bool correctAspectRatio) override;
    void SetVideoPosition(RECT window, RECT video) override;
    bool PaintFrame(bool) override { return false; }
    HRESULT GetCurrentImage(BYTE* dib, DWORD* size) override;
    HRESULT SetCustomPixelShaderEx(const char*, const char*, bool) override { return E_NOTIMPL; }

    // The callback's calls, under its lock.
    HRESULT SetDevice(IDirect3DDevice9* device);
    HRESULT Render(REFERENCE_TIME start, REFERENCE_TIME frameDuration, int left, int top, int right, int bottom,
                   int width, int height);

    SIZE ScreenSize() const { return {m_screenWidth, m_screenHeight}; }

protected:
    CSubRenderPresenter(HWND window, HRESULT& result, std::wstring& error, const CLSID& rendererClass, bool madVR);

private:
    CLSID m_rendererClass;
    bool m_madVR;
    IUnknown* m_renderer = nullptr; // non-delegating, aggregated under this object
    com::ComPtr<CSubRenderCallback> m_callback;
    int m_screenWidth = 0, m_screenHeight = 0;
};

class CmadVRAllocatorPresenter final : public CSubRenderPresenter {
public:
    CmadVRAllocatorPresenter(HWND window, HRESULT& result, std::wstring& error)
        : CSubRenderPresenter(window, result, error, CLSID_madVR, true)
    {
    }
};

class CDXRAllocatorPresenter final : public CSubRenderPresenter {
public:
    CDXRAllocatorPresenter(HWND window, HRESULT& result, std::wstring& error)
        : CSubRenderPresenter(window, result, error, CLSID_DXR, false)
    {
    }
};

} // namespace renderers
