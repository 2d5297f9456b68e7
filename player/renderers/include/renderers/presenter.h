// The presenter interface and its creators, as the front end and the graph builder use them.
#pragma once

#include "api/frame_tools.h"
#include "dshow/streams.h"
#include "gui/types.h"

#include <string>

#pragma GCC visibility push(default)

struct ISubtitleProvider;

inline constexpr IID IID_ISubPicAllocatorPresenter = {0xCF75B1F0, 0x535C, 0x4074, {0x88, 0x69, 0xB1, 0x5F, 0x17, 0x7F, 0x94, 0x4E}};
inline constexpr IID IID_ISubPicAllocatorPresenter2 = {0x767AEBA8, 0xA084, 0x488A, {0x89, 0xC8, 0xF6, 0xB7, 0x4E, 0x53, 0xA9, 0x0F}};

// Presenter class identifiers that the video renderer description accepts.
inline constexpr CLSID CLSID_DXRAllocatorPresenter7 = {0x495CF191, 0x810D, 0x44C7, {0x92, 0xC5, 0xE7, 0xD4, 0x6A, 0xE0, 0x0F, 0x44}};
inline constexpr CLSID CLSID_VMR9AllocatorPresenter = {0x4E4834FA, 0x22C2, 0x40E2, {0x94, 0x46, 0xF7, 0x7D, 0xD0, 0x5D, 0x24, 0x5E}};
inline constexpr CLSID CLSID_RM9AllocatorPresenter = {0xB72EBDD4, 0x831D, 0x440F, {0xA6, 0x56, 0xB4, 0x8F, 0x54, 0x86, 0xCD, 0x82}};
inline constexpr CLSID CLSID_QT9AllocatorPresenter = {0xC7ED3100, 0x9002, 0x4595, {0x9D, 0xCA, 0xB3, 0x0B, 0x30, 0x41, 0x34, 0x29}};
inline constexpr CLSID CLSID_EVRAllocatorPresenter = {0x7612B889, 0xE070, 0x4BCC, {0xB8, 0x08, 0x91, 0xCB, 0x79, 0x41, 0x74, 0xAB}};
inline constexpr CLSID CLSID_SyncAllocatorPresenter = {0xF9F62627, 0xE3EF, 0x4A2E, {0xB6, 0xC9, 0x5D, 0x4C, 0x0D, 0xC3, 0x32, 0x6B}};

struct ISubPicAllocatorPresenter : IUnknown {
    virtual HRESULT CreateRendererFilter(IUnknown** renderer) = 0;
    virtual SIZE QueryVideoSize(bool correctAspectRatio) = 0;
    virtual void SetVideoPosition(RECT window, RECT video) = 0;
    virtual bool PaintFrame(bool all) = 0;
    virtual void SetCurrentTime(REFERENCE_TIME rt) = 0;
    virtual void SetSubtitleDelayMs(int ms) = 0;
    virtual int GetSubtitleDelayMs() = 0;
    virtual double GetFrameRate() = 0;
    virtual void SetSubtitleProvider(ISubtitleProvider* provider) = 0;
    virtual void InvalidateSubtitles(REFERENCE_TIME rt) = 0;
    virtual HRESULT GetCurrentImage(BYTE* dib, DWORD* size) = 0;
    virtual HRESULT SetVideoRotation(Vector3 angles, bool repaint) = 0;
    virtual HRESULT SetCustomPixelShader(const char* source, const char* profile) = 0;
    virtual bool ResetDevice() = 0;
    virtual bool RequestDeviceReset() = 0;
};

struct ISubPicAllocatorPresenter2 : ISubPicAllocatorPresenter {
    virtual HRESULT SetCustomPixelShaderEx(const char* source, const char* profile, bool screenSpace) = 0;
    virtual SIZE GetNativeVideoSize() = 0;
};

COM_DECLARE_IID(ISubPicAllocatorPresenter, IID_ISubPicAllocatorPresenter);
COM_DECLARE_IID(ISubPicAllocatorPresenter2, IID_ISubPicAllocatorPresenter2);

// What a presenter asks of its host when its device must be reset (lost, settings changed,
// composition changed, moved to another adapter). The library has no main window to post
// WM_APP_PRESENTER_RESET (WM_APP+2) to, so the request goes to this handler, once until the
// reset, from the painting thread; the host answers by calling ResetDevice on its own thread.
// Without a handler a presenter resets its own device at its next paint.
inline constexpr UINT WM_APP_PRESENTER_RESET = 0x8002;
using PresenterResetHandler = void (*)(ISubPicAllocatorPresenter* presenter, void* context);
void SetPresenterResetHandler(PresenterResetHandler handler, void* context);

HRESULT CreateDX7AllocatorPresenter(REFCLSID clsid, HWND window, ISubPicAllocatorPresenter** presenter);
HRESULT CreateDX9AllocatorPresenter(REFCLSID clsid, HWND window, bool flag, ISubPicAllocatorPresenter** presenter);
HRESULT CreateEVRAllocatorPresenter(REFCLSID clsid, HWND window, bool flag, ISubPicAllocatorPresenter** presenter);
HRESULT CreateSyncAllocatorPresenter(REFCLSID clsid, HWND window, bool flag, ISubPicAllocatorPresenter** presenter);

namespace renderers {
// Tests: makes the EVR presenters made from now on fail their construction with this line
// added to their error text, as a missing entry point does (an empty text ends it).
void SetEvrPresenterFailure(const std::wstring& text);
} // namespace renderers

#pragma GCC visibility pop
