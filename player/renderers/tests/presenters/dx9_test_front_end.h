// A minimal front end of the Direct3D 9 presenter for tests and dx9_present_run: it gives
// the presenter a video size, makes the video surfaces and fills the current one with a
// pattern (R = x mod 256, G = y mod 256, B = 128), and reaches the presenter's state.
#pragma once

#include "dx9_presenter.h"
#include "subpic_queue.h"

#include <cstring>
#include <vector>

namespace presentertest {

// The drawing code and the expected values of the tests share this function. Coordinates wrap at
// 256: (300, 5) gives red 44 and green 5, that is 0xFF2C0580.
inline uint32_t PatternPixel(int x, int y)
{
    return 0xFF000000u | (static_cast<uint32_t>(x & 0xFF) << 16) | (static_cast<uint32_t>(y & 0xFF) << 8) | 128u;
}

class TestFrontEnd final : public renderers::CDX9AllocatorPresenter {
public:
    // The constructor cannot return a failure, so the base class reports it through hr and error;
    // check hr before using the object.
    TestFrontEnd(HWND window, HRESULT& hr, std::wstring& error, bool evrMode = false)
        : CDX9AllocatorPresenter(window, false, hr, evrMode, error)
    {
    }

    HRESULT ShowPattern(int width, int height)
    {
        // Set before the allocation, which takes no size of its own.
        m_nativeVideoSize = {width, height};
        HRESULT hr = AllocVideoSurfaces();
        if (FAILED(hr))
            return hr;
        IDirect3DSurface9* surface = CurrentVideoSurface();
        D3DLOCKED_RECT locked{};
        hr = surface->LockRect(&locked, nullptr, 0);
        if (FAILED(hr))
            return hr;
        for (int y = 0; y < height; ++y) {
            // Rows are stepped by the pitch, which may be larger than width * 4.
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + static_cast<ptrdiff_t>(y) * locked.Pitch);
            for (int x = 0; x < width; ++x)
                row[x] = PatternPixel(x, y);
        }
        surface->UnlockRect();
        return S_OK;
    }

    // The back buffer's pixels (0xAARRGGBB) of the window-sized area.
    std::vector<uint32_t> BackBuffer(int width, int height)
    {
        // The result is packed without padding, in rows of exactly width pixels. On failure an
        // empty vector comes back, which callers have to check. The requested area must fit in the
        // back buffer, since the copy does not test it.
        std::vector<uint32_t> out(static_cast<size_t>(width) * height);
        // The smart pointer releases the reference taken by GetBackBuffer; Direct3D 9 refuses to
        // reset a device while one is still held.
        com::ComPtr<IDirect3DSurface9> back;
        if (FAILED(m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)))
            return {};
        D3DLOCKED_RECT locked{};
        if (FAILED(back->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
            return {};
        for (int y = 0; y < height; ++y)
            std::memcpy(out.data() + static_cast<size_t>(y) * width,
                        static_cast<uint8_t*>(locked.pBits) + static_cast<ptrdiff_t>(y) * locked.Pitch, width * 4u);
        back->UnlockRect();
        return out;
    }

    // 1 when the video surfaces belong to textures, 0 when they are plain surfaces.
    int SurfaceKind() const { return m_surfaceKind; }
    // This and the setters below write the presenter's state directly, so they replace what its
    // construction found and must be called after it.
    void SetComposition(bool on) { m_compositionEnabled = on; }
    void SetAlternativeVSync(bool on) { m_alternativeVSync = on; }
    void SetScreenHeight(int h) { m_screenHeight = h; }
    void SetFrameDuration(int64_t d) { m_frameDuration = d; }
    void SetRefresh(int hz) { m_refreshRate = hz; }
    void SetVSync(bool on) { m_settings.VMRVSync = on; }
    void SetOffset(int offset) { m_settings.VMRVSyncOffset = offset; }
    void Measure() { MeasureVsyncOnce(); }
    double DetectedRefreshRate() const { return m_detectedRefreshRate; }
    double DetectedLines() const { return m_detectedLinesPerFrame; }
    const std::array<int64_t, kJitterRing>& Jitter() const { return m_jitter; }
    int64_t LastPaintTime() const { return m_lastPaintTime; }
    int JitterIndex() const { return m_jitterIndex; }
    int64_t VsyncWaitTime() const { return m_vsyncWaitTime; }
    int VsyncStartLine() const { return m_vsyncStartLine; }
    int VsyncEndLine() const { return m_vsyncEndLine; }
    bool ResetRequested() const { return m_resetRequested; }
    IDirect3DTexture9* AlphaTexture() const { return m_alphaTexture.Get(); }
    size_t AlphaPixelBytes() const { return m_alphaPixels.size(); }
    using CDX9RenderingEngine::ClipRectsToSurface;
};

} // namespace presentertest
