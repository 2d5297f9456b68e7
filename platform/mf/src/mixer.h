// The EVR's default mixer: an IMFTransform that holds one frame of stream 0 and converts it
// into the caller's output sample with libswscale (see mf/evr_renderer.h for what it offers).
// Threads: any; one lock guards the streams, the types and the held frames.
#pragma once

#include "mf/mftransform.h"

#include "com/com_ptr.h"
#include "com/ref_object.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct SwsContext;

namespace mf {

class VideoMixer final : public com::RefObject<IMFTransform> {
public:
    VideoMixer();
    // Called (without the mixer's lock) whenever a held input frame is let go, so that a
    // pin waiting to hand over the next one can try again.
    void SetInputReleased(std::function<void()> callback);
    // Whether stream 0 holds a frame not yet given out.
    bool HoldsFrame();

    HRESULT GetStreamLimits(DWORD* inputMinimum, DWORD* inputMaximum, DWORD* outputMinimum,
                            DWORD* outputMaximum) override;
    HRESULT GetStreamCount(DWORD* inputs, DWORD* outputs) override;
    HRESULT GetStreamIDs(DWORD inputSize, DWORD* inputIds, DWORD outputSize, DWORD* outputIds) override;
    HRESULT GetInputStreamInfo(DWORD inputId, MFT_INPUT_STREAM_INFO* info) override;
    HRESULT GetOutputStreamInfo(DWORD outputId, MFT_OUTPUT_STREAM_INFO* info) override;
    HRESULT GetAttributes(IMFAttributes**) override { return E_NOTIMPL; }
    HRESULT GetInputStreamAttributes(DWORD, IMFAttributes**) override { return E_NOTIMPL; }
    HRESULT GetOutputStreamAttributes(DWORD, IMFAttributes**) override { return E_NOTIMPL; }
    HRESULT DeleteInputStream(DWORD id) override;
    HRESULT AddInputStreams(DWORD count, DWORD* ids) override;
    HRESULT GetInputAvailableType(DWORD, DWORD, IMFMediaType**) override { return E_NOTIMPL; }
    HRESULT GetOutputAvailableType(DWORD outputId, DWORD index, IMFMediaType** type) override;
    HRESULT SetInputType(DWORD inputId, IMFMediaType* type, DWORD flags) override;
    HRESULT SetOutputType(DWORD outputId, IMFMediaType* type, DWORD flags) override;
    HRESULT GetInputCurrentType(DWORD inputId, IMFMediaType** type) override;
    HRESULT GetOutputCurrentType(DWORD outputId, IMFMediaType** type) override;
    HRESULT GetInputStatus(DWORD inputId, DWORD* flags) override;
    HRESULT GetOutputStatus(DWORD* flags) override;
    HRESULT SetOutputBounds(LONGLONG, LONGLONG) override { return E_NOTIMPL; }
    HRESULT ProcessEvent(DWORD, IMFMediaEvent*) override { return E_NOTIMPL; }
    HRESULT ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR param) override;
    HRESULT ProcessInput(DWORD inputId, IMFSample* sample, DWORD flags) override;
    HRESULT ProcessOutput(DWORD flags, DWORD count, MFT_OUTPUT_DATA_BUFFER* samples, DWORD* status) override;

private:
    ~VideoMixer() override;
    struct Stream {
        com::ComPtr<IMFMediaType> type;
        com::ComPtr<IMFSample> held;
    };
    HRESULT Convert(IMFSample* in, IMFSample* out);
    void Released();

    std::mutex m_lock;
    std::vector<Stream> m_streams;
    com::ComPtr<IMFMediaType> m_outputType;
    SwsContext* m_sws = nullptr;
    std::function<void()> m_released;
};

} // namespace mf
