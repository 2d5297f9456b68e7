// The renderless VMR-9 presenter over the Direct3D 9 presenter: it allocates the VMR-9's
// surfaces, takes each presented frame (a texture's surface without a copy, else a
// StretchRect) and paints it; and COuterVMR9, which aggregates the VMR-9 and adds the video
// window, basic video, overlay bitmap and decoder-queueing faces. The VMR-9 is outside the
// library and absent from this platform: CreateRendererFilter then fails with
// REGDB_E_CLASSNOTREG.
#pragma once

#include "dx9_presenter.h"
#include "outer_vmr_shared.h"
#include "vmr7_presenter.h"

#include "dshow/video_window.h"
#include "dshow/vmr7.h"
#include "dshow/vmr9.h"

#include <vector>

namespace renderers {

class CVMR9AllocatorPresenter final : public CDX9AllocatorPresenter,
                                      public IVMRSurfaceAllocator9,
                                      public IVMRImagePresenter9,
                                      public dshow::WindowlessControlStub<IVMRWindowlessControl9> {
public:
    CVMR9AllocatorPresenter(HWND window, bool fullScreen, HRESULT& result, std::wstring& error);
    ~CVMR9AllocatorPresenter() override;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT CreateRendererFilter(IUnknown** renderer) override;
    HRESULT CreateD3DDevice(std::wstring& error) override;
    void FreeVideoSurfaces() override;

    // IVMRSurfaceAllocator9
    HRESULT InitializeDevice(DWORD_PTR userId, VMR9AllocationInfo* info, DWORD* buffers) override;
    HRESULT TerminateDevice(DWORD_PTR userId) override;
    HRESULT GetSurface(DWORD_PTR userId, DWORD index, DWORD flags, IDirect3DSurface9** surface) override;
    HRESULT AdviseNotify(IVMRSurfaceAllocatorNotify9* notify) override;

    // IVMRImagePresenter9
    HRESULT StartPresenting(DWORD_PTR userId) override;
    HRESULT StopPresenting(DWORD_PTR) override { return S_OK; }
    HRESULT PresentImage(DWORD_PTR userId, VMR9PresentationInfo* info) override;

    // IVMRWindowlessControl9
    HRESULT GetNativeVideoSize(LONG* width, LONG* height, LONG* aspectWidth, LONG* aspectHeight) override;
    HRESULT GetVideoPosition(RECT* source, RECT* destination) override;
    HRESULT GetAspectRatioMode(DWORD* mode) override;
    HRESULT GetBorderColor(COLORREF* color) override;

    using CDX9AllocatorPresenter::GetCurrentImage;
    using CDX9AllocatorPresenter::GetNativeVideoSize;
    using CDX9AllocatorPresenter::SetVideoPosition;

    // The overlay bitmap record, as COuterVMR9 reads it back.
    void GetAlphaBitmapParameters(VMR9AlphaBitmap& parameters);
    size_t SurfaceCount() const { return m_surfaces.size(); }
    int VmrSurfaceCount() const { return m_vmrSurfaces; }

private:
    com::ComPtr<IVMRSurfaceAllocatorNotify9> m_notify;
    std::vector<com::ComPtr<IDirect3DSurface9>> m_surfaces;
    bool m_useInternalTimer = false;
};

class COuterVMR9 final : public CUnknown,
                         public dshow::VideoWindowStub,
                         public dshow::BasicVideo2Stub,
                         public dshow::WindowlessControl7Stub,
                         public IVMRffdshow9,
                         public IVMRMixerBitmap9 {
public:
    // Creates the VMR-9 aggregated under itself; `result` is that creation's.
    COuterVMR9(CVMR9AllocatorPresenter* presenter, HRESULT& result);
    ~COuterVMR9() override;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // Both dispatch faces: no type information, no late binding.
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }

    // IVideoWindow
    HRESULT get_Width(LONG* width) override;
    HRESULT get_Height(LONG* height) override;

    // IBasicVideo2
    HRESULT GetSourcePosition(LONG* left, LONG* top, LONG* width, LONG* height) override;
    HRESULT GetDestinationPosition(LONG* left, LONG* top, LONG* width, LONG* height) override;
    HRESULT GetVideoSize(LONG* width, LONG* height) override;
    HRESULT GetPreferredAspectRatio(LONG* aspectX, LONG* aspectY) override;

    // IVMRWindowlessControl
    HRESULT GetNativeVideoSize(LONG* width, LONG* height, LONG* aspectWidth, LONG* aspectHeight) override;
    HRESULT GetVideoPosition(RECT* source, RECT* destination) override;
    HRESULT GetAspectRatioMode(DWORD* mode) override;
    using dshow::BasicVideo2Stub::GetCurrentImage;

    // IVMRffdshow9
    HRESULT support_ffdshow() override;

    // IVMRMixerBitmap9
    HRESULT SetAlphaBitmap(const VMR9AlphaBitmap* parameters) override;
    HRESULT UpdateAlphaBitmapParameters(const VMR9AlphaBitmap* parameters) override;
    HRESULT GetAlphaBitmapParameters(VMR9AlphaBitmap* parameters) override;

private:
    com::ComPtr<IVMRWindowlessControl9> Windowless();

    IUnknown* m_inner = nullptr; // the VMR-9's non-delegating unknown
    CVMR9AllocatorPresenter* m_presenter;
};

} // namespace renderers
