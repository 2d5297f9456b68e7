// The Enhanced Video Renderer filter (CLSID_EnhancedVideoRenderer) and its default mixer.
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
//      pin 0's type set (connection, or a sample carrying a type, which first waits until
//           the mixer has given out the frame it holds): SetInputType, then
//           MFVP_MESSAGE_INVALIDATEMEDIATYPE;
//      a dynamic reconnection (ReceiveConnection from the connected pin, also while
//           running; a type the mixer refuses leaves the connection as it was): the pin's
//           type at once, the mixer's with the first sample carrying it, as above;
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
//  dropped as it arrives and end of stream goes to the graph at once. EC_PROCESSING_LATENCY
//  from the presenter stays in the filter (one per frame, its parameter on the caller's
//  stack); the presenter's other events go to the graph as the filter's own.
// Leaves out: the default presenter, IMFVideoMixerControl and IMFVideoProcessor (no
//  presenter here calls them), mixer bitmaps, the EVR's own quality control.
#pragma once

#include "mf/evr.h"

#pragma GCC visibility push(default)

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
