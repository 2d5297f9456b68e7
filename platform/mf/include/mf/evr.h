// The enhanced video renderer's interfaces and services, as presenters, mixers and the
// graph builder meet them: IMFVideoPresenter and its messages, IMFVideoDeviceID,
// IMFVideoDisplayControl, IMFVideoRenderer, IEVRFilterConfig, the MR_VIDEO_* services.
// Keeps: the published vtables, values and identifiers. IMFVideoMixerBitmap and
// IMFVideoProcessor are identifiers only (asked of the mixer service, answered by nobody
// here). The renderer filter itself is mf/evr_renderer.h.
#pragma once

#include "mf/mftransform.h"

#pragma GCC visibility push(default)

// Defines the binary contract between the video renderer, its mixer and its presenter, with no
// logic of its own. A host hands a mixer and a presenter to IMFVideoRenderer. The renderer then
// drives the presenter through two channels on one object: clock-state calls inherited from
// IMFClockStateSink, and ProcessMessage. Window, position and aspect settings travel separately
// through IMFVideoDisplayControl.
inline constexpr CLSID CLSID_EnhancedVideoRenderer = {0xFA10746C, 0x9B63, 0x4B6C, {0xBC, 0x49, 0xFC, 0x30, 0x0E, 0xA5, 0xF2, 0x56}};

// A service identifier chooses the object that answers, and the IID passed beside it chooses the
// interface wanted on that object. A lookup needs both.
inline constexpr GUID MR_VIDEO_RENDER_SERVICE = {0x1092A86C, 0xAB1A, 0x459A, {0xA3, 0x36, 0x83, 0x1F, 0xBC, 0x4D, 0x11, 0xFF}};
inline constexpr GUID MR_VIDEO_MIXER_SERVICE = {0x073CD2FC, 0x6CF4, 0x40B7, {0x88, 0x59, 0xE8, 0x95, 0x52, 0xC8, 0x41, 0xF8}};
inline constexpr GUID MR_VIDEO_ACCELERATION_SERVICE = {0xEFEF5175, 0x5C7D, 0x4CE2, {0xBB, 0xBD, 0x34, 0xFF, 0x8B, 0xCA, 0x65, 0x54}};

inline constexpr IID IID_IMFVideoPresenter = {0x29AFF080, 0x182A, 0x4A5D, {0xAF, 0x3B, 0x44, 0x8F, 0x3A, 0x63, 0x46, 0xCB}};
inline constexpr IID IID_IMFVideoDeviceID = {0xA38D9567, 0x5A9C, 0x4F3C, {0xB2, 0x93, 0x8E, 0xB4, 0x15, 0xB2, 0x79, 0xBA}};
inline constexpr IID IID_IMFVideoDisplayControl = {0xA490B1E4, 0xAB84, 0x4D31, {0xA1, 0xB2, 0x18, 0x1E, 0x03, 0xB1, 0x07, 0x7A}};
inline constexpr IID IID_IMFVideoRenderer = {0xDFDFD197, 0xA9CA, 0x43D8, {0xB3, 0x41, 0x6A, 0xF3, 0x50, 0x37, 0x92, 0xCD}};
inline constexpr IID IID_IEVRFilterConfig = {0x83E91E85, 0x82C1, 0x4EA7, {0x80, 0x1D, 0x85, 0xDC, 0x50, 0xB7, 0x50, 0x86}};
inline constexpr IID IID_IMFVideoMixerBitmap = {0x814C7B20, 0x0FDB, 0x4EEC, {0xAF, 0x8F, 0xF9, 0x57, 0xC8, 0xF6, 0x9E, 0xDC}};
inline constexpr IID IID_IMFVideoProcessor = {0x6AB0000C, 0xFECE, 0x4D1F, {0xA2, 0xAC, 0xA9, 0x57, 0x35, 0x30, 0x65, 0x6E}};

// The values are consecutive numbers, not bits, so each call carries one message. The second
// argument of ProcessMessage has a meaning that depends on the message: for MFVP_MESSAGE_STEP it
// is the number of frames.
enum MFVP_MESSAGE_TYPE : DWORD {
    MFVP_MESSAGE_FLUSH = 0,
    MFVP_MESSAGE_INVALIDATEMEDIATYPE = 0x1,
    MFVP_MESSAGE_PROCESSINPUTNOTIFY = 0x2,
    MFVP_MESSAGE_BEGINSTREAMING = 0x3,
    MFVP_MESSAGE_ENDSTREAMING = 0x4,
    MFVP_MESSAGE_ENDOFSTREAM = 0x5,
    MFVP_MESSAGE_STEP = 0x6,
    MFVP_MESSAGE_CANCELSTEP = 0x7,
};

// These are bits that may be joined: preserving both picture and pixel shape is 0x1 | 0x2 = 3. The
// display control therefore takes a plain DWORD, which accepts such a sum without a cast.
enum MFVideoAspectRatioMode : DWORD {
    MFVideoARMode_None = 0,
    MFVideoARMode_PreservePicture = 0x1,
    MFVideoARMode_PreservePixel = 0x2,
    MFVideoARMode_NonLinearStretch = 0x4,
};

// Edges are fractions of the picture, from 0 to 1. With a 720-pixel width, left 0.25 and right
// 0.75 select pixels 180 to 540.
struct MFVideoNormalizedRect {
    float left;
    float top;
    float right;
    float bottom;
};

struct IMFVideoPresenter : IMFClockStateSink {
    virtual HRESULT ProcessMessage(MFVP_MESSAGE_TYPE message, ULONG_PTR param) = 0;
    virtual HRESULT GetCurrentMediaType(IMFVideoMediaType** type) = 0;
};

// The IID returned names a kind of device interface, not one particular device. Mixer and
// presenter have to report the same one to work together.
struct IMFVideoDeviceID : IUnknown {
    virtual HRESULT GetDeviceID(IID* deviceId) = 0;
};

struct IMFVideoDisplayControl : IUnknown {
    virtual HRESULT GetNativeVideoSize(SIZE* video, SIZE* aspectRatio) = 0;
    virtual HRESULT GetIdealVideoSize(SIZE* minimum, SIZE* maximum) = 0;
    // The const here applies to the pointer, not to the RECT it points to, because LPRECT is
    // already a pointer type. An implementation must keep this exact signature to override it.
    virtual HRESULT SetVideoPosition(const MFVideoNormalizedRect* source, const LPRECT destination) = 0;
    virtual HRESULT GetVideoPosition(MFVideoNormalizedRect* source, LPRECT destination) = 0;
    virtual HRESULT SetAspectRatioMode(DWORD mode) = 0;
    virtual HRESULT GetAspectRatioMode(DWORD* mode) = 0;
    virtual HRESULT SetVideoWindow(HWND window) = 0;
    virtual HRESULT GetVideoWindow(HWND* window) = 0;
    virtual HRESULT RepaintVideo() = 0;
    virtual HRESULT GetCurrentImage(BITMAPINFOHEADER* header, BYTE** dib, DWORD* size, LONGLONG* timeStamp) = 0;
    virtual HRESULT SetBorderColor(COLORREF color) = 0;
    virtual HRESULT GetBorderColor(COLORREF* color) = 0;
    virtual HRESULT SetRenderingPrefs(DWORD prefs) = 0;
    virtual HRESULT GetRenderingPrefs(DWORD* prefs) = 0;
    virtual HRESULT SetFullscreen(BOOL fullscreen) = 0;
    virtual HRESULT GetFullscreen(BOOL* fullscreen) = 0;
};

struct IMFVideoRenderer : IUnknown {
    virtual HRESULT InitializeRenderer(IMFTransform* mixer, IMFVideoPresenter* presenter) = 0;
};

struct IEVRFilterConfig : IUnknown {
    virtual HRESULT SetNumberOfStreams(DWORD streams) = 0;
    virtual HRESULT GetNumberOfStreams(DWORD* streams) = 0;
};

COM_DECLARE_IID(IMFVideoPresenter, IID_IMFVideoPresenter);
COM_DECLARE_IID(IMFVideoDeviceID, IID_IMFVideoDeviceID);
COM_DECLARE_IID(IMFVideoDisplayControl, IID_IMFVideoDisplayControl);
COM_DECLARE_IID(IMFVideoRenderer, IID_IMFVideoRenderer);
COM_DECLARE_IID(IEVRFilterConfig, IID_IEVRFilterConfig);

// Fills a media type the caller has already created, for example with MFCreateMediaType, from a
// DirectShow description that is read through a const pointer.
extern "C" HRESULT MFInitMediaTypeFromAMMediaType(IMFMediaType* type, const AM_MEDIA_TYPE* from);


#pragma GCC visibility pop
