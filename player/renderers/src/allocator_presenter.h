// The base of every video presenter: window and video rectangles, subtitle timing, the
// subpicture provider, allocator and queue, and the video transform used for rotation.
// Creating the renderer filter and painting are left to the derived presenters.
#pragma once

#include "renderers/presenter.h"
#include "renderers/subpic.h"

#include "com/com_ptr.h"
#include "dshow/base_sync.h"

#include <atomic>
#include <string>

namespace renderers {

// Hands the presenter to the host's reset handler (SetPresenterResetHandler); false when the
// host has none.
bool CallPresenterResetHandler(ISubPicAllocatorPresenter* presenter);

// The 40-byte header of a snapshot: a 32-bit bottom-up BI_RGB picture of width × height.
void WriteDibHeader(BYTE* dib, int width, int height);

class CSubPicAllocatorPresenterImpl : public CUnknown, public CCritSec, public ISubPicAllocatorPresenter2 {
public:
    // `error` (may be null) gets a line when the window is not one.
    CSubPicAllocatorPresenterImpl(HWND window, HRESULT& result, std::wstring* error);
    ~CSubPicAllocatorPresenterImpl() override;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT CreateRendererFilter(IUnknown**) override { return E_NOTIMPL; }
    SIZE QueryVideoSize(bool correctAspectRatio) override;
    void SetVideoPosition(RECT window, RECT video) override;
    void SetCurrentTime(REFERENCE_TIME rt) override;
    void SetSubtitleDelayMs(int ms) override { m_subtitleDelay = static_cast<REFERENCE_TIME>(ms) * 10000; }
    int GetSubtitleDelayMs() override { return static_cast<int>(m_subtitleDelay / 10000); }
    double GetFrameRate() override { return m_frameRate; }
    void SetSubtitleProvider(ISubtitleProvider* provider) override;
    void InvalidateSubtitles(REFERENCE_TIME rt) override;
    HRESULT GetCurrentImage(BYTE*, DWORD*) override { return E_NOTIMPL; }
    HRESULT SetVideoRotation(Vector3 angles, bool repaint) override;
    HRESULT SetCustomPixelShader(const char*, const char*) override { return E_NOTIMPL; }
    bool ResetDevice() override { return false; }
    bool RequestDeviceReset() override { return false; }
    HRESULT SetCustomPixelShaderEx(const char* source, const char* profile, bool screenSpace) override;
    SIZE GetNativeVideoSize() override { return m_nativeVideoSize; }

    RECT WindowRect() const { return m_windowRect; }
    RECT VideoRect() const { return m_videoRect; }
    ISubPicQueue* Queue() const { return m_queue.Get(); }
    ISubPicAllocator* Allocator() const { return m_allocator.Get(); }
    REFERENCE_TIME SubtitleTime() const { return m_subtitleTime; }

    // The corners (left, top), (right, top), (left, bottom), (right, bottom) after the
    // video transform, with the perspective of a rotated quad.
    void TransformVideoCorners(int left, int top, int right, int bottom, Vector3 corners[4]) const;

    // The subpicture size that SPCMaxRes asks for, the screen size for 0 or an unknown value.
    static SIZE SubPicSizeFor(int maxRes, int screenWidth, int screenHeight);

protected:
    // Replaces the queue over the current allocator by the kind the settings ask for (on
    // demand for an SPCSize below 1, else a worker) and attaches `provider` to it. E_FAIL,
    // with no queue, when it cannot be made.
    HRESULT ReplaceSubPicQueue(ISubtitleProvider* provider);

    // Blends the subpicture of the current subtitle time onto the render target.
    void BlendSubPictures(SIZE windowSize, SubPicSurfaceDesc* target);

    HWND m_window;
    std::atomic<REFERENCE_TIME> m_subtitleDelay{0};
    SIZE m_nativeVideoSize{};
    SIZE m_aspectRatio{};
    RECT m_videoRect{};
    RECT m_windowRect{};
    std::atomic<REFERENCE_TIME> m_subtitleTime{0};
    double m_frameRate = 25.0;
    com::ComPtr<ISubtitleProvider> m_provider;
    com::ComPtr<ISubPicAllocator> m_allocator;
    com::ComPtr<ISubPicQueue> m_queue;
    std::atomic<bool> m_resetPending{false};
    std::atomic<bool> m_resetRequested{false};
    Transform3 m_transform;
};

} // namespace renderers
