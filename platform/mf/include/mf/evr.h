// The Enhanced Video Renderer (CLSID_EnhancedVideoRenderer) and the presenter interfaces.
// Keeps:
//  - An aggregatable DirectShow renderer filter with input pins "EVR Input0", "EVR Input1",
//    ... (IEVRFilterConfig::SetNumberOfStreams, 1 to 16, while stopped, never fewer);
//    IMFGetService; IMFVideoRenderer::InitializeRenderer (mixer, presenter) while stopped,
//    a null mixer meaning the default software mixer; IKsPropertySet for frame stepping;
//    IMediaSeeking passed upstream from pin 0; a stock filter (MERIT_DO_NOT_USE).
//  - The presenter's InitServicePointers, called by InitializeRenderer, is served:
//    MR_VIDEO_MIXER_SERVICE gives the mixer, MR_VIDEO_RENDER_SERVICE an IMediaEventSink
//    (EC_COMPLETE and the rest go to the graph as the filter's own) and an IMFClock over
//    the graph clock (stream time: the reference clock less the run's start while
//    running, held while paused, 0 while stopped; system time is QueryPerformanceCounter).
//    ReleaseServicePointers comes when the presenter is replaced or the filter goes.
//  - Clock-state calls and presenter messages as the graph moves:
//      stopped -> paused: mixer NOTIFY_BEGIN_STREAMING, MFVP_MESSAGE_BEGINSTREAMING,
//                         OnClockPause;
//      running -> paused: OnClockPause;
//      run: OnClockStart (system time, stream time now) after a stop or a flush, else
//           OnClockRestart;
//      stop: MFVP_MESSAGE_CANCELSTEP while a step is out, OnClockStop, mixer
//            COMMAND_FLUSH, MFVP_MESSAGE_FLUSH, mixer NOTIFY_END_STREAMING,
//            MFVP_MESSAGE_ENDSTREAMING;
//      pin 0 BeginFlush (a seek): mixer COMMAND_FLUSH, MFVP_MESSAGE_FLUSH; while paused the
//           state is intermediate again until the next sample;
//      a sample: ProcessInput (waiting while the mixer holds the stream's last one), then
//           MFVP_MESSAGE_PROCESSINPUTNOTIFY;
//      pin 0's type set (connection, or a sample carrying a type): SetInputType, then
//           MFVP_MESSAGE_INVALIDATEMEDIATYPE;
//      end of stream on every connected pin, once the mixer has given out stream 0's last
//           frame: mixer NOTIFY_END_OF_STREAM, MFVP_MESSAGE_ENDOFSTREAM;
//      a new segment on pin 0 with another rate: OnClockSetRate;
//      frame step (IKsPropertySet, AM_KSPROPSETID_FrameStep): MFVP_MESSAGE_STEP (frames),
//           cancel: MFVP_MESSAGE_CANCELSTEP.
//    Pausing completes (GetState) once pin 0 has given the mixer a sample or ended.
//  - Pin IMFGetService: MR_VIDEO_ACCELERATION_SERVICE answers IDirectXVideoMemoryConfiguration
//    itself (decoder render targets) and forwards everything else (the device manager) to
//    the presenter; other services go to the filter.
//  - The default mixer (software, libswscale): stream 0's type from the pin; its output
//    types are the input's YUV subtype (when the input is YUV), then X8R8G8B8, then
//    A8R8G8B8, progressive, the input's picture size and shapes. ProcessOutput converts the
//    held frame (memory, or a Direct3D 9 surface behind MR_BUFFER_SERVICE, as DXVA-2
//    decoders deliver) into the caller's sample: into its surface in the surface's format
//    and size, else into its memory buffer in the output type; the sample takes the
//    frame's time and duration. BT.601 unless the type says BT.709; RGB output is 0-255.
// Decisions: interlaced input is mixed as woven frames (no deinterlacing); substreams 1 and
//  up are accepted and released at once, not blended; the filter does no pacing of its
//  own: presenting, and any wait for a vertical blank (there is none here), is the
//  presenter's against the IMFClock. Without a presenter (none by default) input is
//  dropped as it arrives and end of stream goes to the graph at once.
// Leaves out: the default presenter, IMFVideoMixerControl and IMFVideoProcessor (no
//  presenter here calls them), mixer bitmaps, the EVR's own quality control.
#pragma once

#include "mf/mftransform.h"

#pragma GCC visibility push(default)

inline constexpr CLSID CLSID_EnhancedVideoRenderer = {0xFA10746C, 0x9B63, 0x4B6C, {0xBC, 0x49, 0xFC, 0x30, 0x0E, 0xA5, 0xF2, 0x56}};

inline constexpr GUID MR_VIDEO_RENDER_SERVICE = {0x1092A86C, 0xAB1A, 0x459A, {0xA3, 0x36, 0x83, 0x1F, 0xBC, 0x4D, 0x11, 0xFF}};
inline constexpr GUID MR_VIDEO_MIXER_SERVICE = {0x073CD2FC, 0x6CF4, 0x40B7, {0x88, 0x59, 0xE8, 0x95, 0x52, 0xC8, 0x41, 0xF8}};
inline constexpr GUID MR_VIDEO_ACCELERATION_SERVICE = {0xEFEF5175, 0x5C7D, 0x4CE2, {0xBB, 0xBD, 0x34, 0xFF, 0x8B, 0xCA, 0x65, 0x54}};

inline constexpr IID IID_IMFVideoPresenter = {0x29AFF080, 0x182A, 0x4A5D, {0xAF, 0x3B, 0x44, 0x8F, 0x3A, 0x63, 0x46, 0xCB}};
inline constexpr IID IID_IMFVideoDeviceID = {0xA38D9567, 0x5A9C, 0x4F3C, {0xB2, 0x93, 0x8E, 0xB4, 0x15, 0xB2, 0x79, 0xBA}};
inline constexpr IID IID_IMFVideoDisplayControl = {0xA490B1E4, 0xAB84, 0x4D31, {0xA1, 0xB2, 0x18, 0x1E, 0x03, 0xB1, 0x07, 0x7A}};
inline constexpr IID IID_IMFVideoRenderer = {0xDFDFD197, 0xA9CA, 0x43D8, {0xB3, 0x41, 0x6A, 0xF3, 0x50, 0x37, 0x92, 0xCD}};
inline constexpr IID IID_IEVRFilterConfig = {0x83E91E85, 0x82C1, 0x4EA7, {0x80, 0x1D, 0x85, 0xDC, 0x50, 0xB7, 0x50, 0x86}};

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

enum MFVideoAspectRatioMode : DWORD {
    MFVideoARMode_None = 0,
    MFVideoARMode_PreservePicture = 0x1,
    MFVideoARMode_PreservePixel = 0x2,
    MFVideoARMode_NonLinearStretch = 0x4,
};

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

struct IMFVideoDeviceID : IUnknown {
    virtual HRESULT GetDeviceID(IID* deviceId) = 0;
};

struct IMFVideoDisplayControl : IUnknown {
    virtual HRESULT GetNativeVideoSize(SIZE* video, SIZE* aspectRatio) = 0;
    virtual HRESULT GetIdealVideoSize(SIZE* minimum, SIZE* maximum) = 0;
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

extern "C" HRESULT MFInitMediaTypeFromAMMediaType(IMFMediaType* type, const AM_MEDIA_TYPE* from);

namespace mf {
// The stock creator behind CLSID_EnhancedVideoRenderer (aggregatable).
HRESULT CreateEnhancedVideoRenderer(IUnknown* outer, REFIID riid, void** ppv);
// A default software mixer on its own (what InitializeRenderer uses for a null mixer).
HRESULT CreateVideoMixer(REFIID riid, void** ppv);
// Puts the EVR in the process's class table and the built-in filter layer; including this
// header does it. Idempotent; true.
bool RegisterEvrClasses();
inline const bool kEvrClassesRegistered = RegisterEvrClasses();
} // namespace mf

#pragma GCC visibility pop
