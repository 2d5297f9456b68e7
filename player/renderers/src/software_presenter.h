// The interim EVR presenter: its renderer filter converts each uncompressed frame to
// 32-bit pixels, draws it into the video rectangle of the window with GDI (from the
// streaming thread) and keeps it for GetCurrentImage.
#pragma once

#include "renderers/presenter.h"

#include <mutex>
#include <vector>

namespace renderers {

class CSoftwarePresenter final : public CUnknown, public ISubPicAllocatorPresenter2 {
public:
    CSoftwarePresenter(HWND window, HRESULT* hr, std::wstring& error);
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT CreateRendererFilter(IUnknown** renderer) override;
    SIZE QueryVideoSize(bool correctAspectRatio) override;
    void SetVideoPosition(RECT window, RECT video) override;
    bool PaintFrame(bool all) override;
    void SetCurrentTime(REFERENCE_TIME rt) override { m_subtitleTime = rt - m_subtitleDelay; }
    void SetSubtitleDelayMs(int ms) override { m_subtitleDelay = static_cast<REFERENCE_TIME>(ms) * 10000; }
    int GetSubtitleDelayMs() override { return static_cast<int>(m_subtitleDelay / 10000); }
    double GetFrameRate() override { return m_frameRate; }
    void SetSubtitleProvider(ISubtitleProvider*) override {}
    void InvalidateSubtitles(REFERENCE_TIME) override {}
    HRESULT GetCurrentImage(BYTE* dib, DWORD* size) override;
    HRESULT SetVideoRotation(Vector3 angles, bool repaint) override;
    HRESULT SetCustomPixelShader(const char*, const char*) override { return E_NOTIMPL; }
    bool ResetDevice() override { return false; }
    bool RequestDeviceReset() override { return false; }
    HRESULT SetCustomPixelShaderEx(const char* source, const char* profile, bool screenSpace) override;
    SIZE GetNativeVideoSize() override;

    // From the renderer filter.
    void SetFrameFormat(int width, int height, double frameRate);
    void PresentFrame(std::vector<uint8_t> pixels);

    RECT WindowRect();
    RECT VideoRect();
    Vector3 Rotation();

private:
    void Draw();

    HWND m_window;
    std::mutex m_lock;
    RECT m_windowRect{};
    RECT m_videoRect{};
    Vector3 m_rotation;
    Transform3 m_transform;
    int m_width = 0;
    int m_height = 0;
    double m_frameRate = 0;
    // The last frame: 32-bit rows, bottom row first.
    std::vector<uint8_t> m_frame;
    REFERENCE_TIME m_subtitleTime = 0;
    REFERENCE_TIME m_subtitleDelay = 0;
};

} // namespace renderers
