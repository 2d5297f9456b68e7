// The renderless VMR-7 presenter over the DirectDraw 7 presenter: it lends the VMR-7 its
// default allocator's surfaces, copies each presented frame onto its own video surface and
// paints it. The VMR-7 and its default allocator are outside the library and absent from
// this platform: without them CreateRendererFilter fails with REGDB_E_CLASSNOTREG.
#pragma once

#include "dx7_presenter.h"

#include "dshow/vmr7.h"

namespace renderers {

// Identifies the presenter to the VMRs in every call that takes a user id.
inline constexpr DWORD_PTR kVmrUserId = 0x6ABE51;

class CVMR7AllocatorPresenter final : public CDX7AllocatorPresenter,
                                      public IVMRSurfaceAllocator,
                                      public IVMRImagePresenter,
                                      public dshow::WindowlessControl7Stub {
public:
    CVMR7AllocatorPresenter(HWND window, HRESULT& result);
    ~CVMR7AllocatorPresenter() override;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT CreateRendererFilter(IUnknown** renderer) override;
    HRESULT CreateDirectDrawDevice() override;
    void FreeVideoSurfaces() override;

    // IVMRSurfaceAllocator
    HRESULT AllocateSurface(DWORD_PTR userId, VMRALLOCATIONINFO* info, DWORD* buffers,
                            IDirectDrawSurface7** surface) override;
    HRESULT FreeSurface(DWORD_PTR userId) override;
    HRESULT PrepareSurface(DWORD_PTR userId, IDirectDrawSurface7* surface, DWORD flags) override;
    HRESULT AdviseNotify(IVMRSurfaceAllocatorNotify* notify) override;

    // IVMRImagePresenter
    HRESULT StartPresenting(DWORD_PTR userId) override;
    HRESULT StopPresenting(DWORD_PTR) override { return S_OK; }
    HRESULT PresentImage(DWORD_PTR userId, VMRPRESENTATIONINFO* info) override;

    // IVMRWindowlessControl
    HRESULT GetNativeVideoSize(LONG* width, LONG* height, LONG* aspectWidth, LONG* aspectHeight) override;
    HRESULT GetVideoPosition(RECT* source, RECT* destination) override;
    HRESULT GetAspectRatioMode(DWORD* mode) override;
    HRESULT GetBorderColor(COLORREF* color) override;

    using CDX7AllocatorPresenter::GetCurrentImage;
    using CDX7AllocatorPresenter::GetNativeVideoSize;
    using CDX7AllocatorPresenter::SetVideoPosition;

private:
    com::ComPtr<IVMRSurfaceAllocatorNotify> m_notify;
    com::ComPtr<IVMRSurfaceAllocator> m_defaultAllocator;
    bool m_useInternalTimer = false;
};

} // namespace renderers
