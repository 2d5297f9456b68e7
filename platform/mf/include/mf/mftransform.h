// IMFTransform as the EVR's mixer has it: streams, types, status, messages, input and output.
// Keeps: the published vtable, records, flags and message values; the caller of
// ProcessOutput supplies the output sample (the mixer does not provide samples).
// Leaves out: asynchronous transforms and their events (ProcessEvent answers E_NOTIMPL
// here), transform attributes.
#pragma once

#include "mf/mfidl.h"

#pragma GCC visibility push(default)

// Sets out the contract by which a caller drives a video transform: agree a media type for the
// streams, send streaming messages, push samples in and pull samples out. The status codes steer
// that loop: a type still missing, a changed stream format, or an output call that needs more
// input first. The plain records carry stream properties and output slots across the call, so
// their layout is part of the binary interface.
#define MF_E_TRANSFORM_TYPE_NOT_SET ((HRESULT)0xC00D6D60L)
#define MF_E_TRANSFORM_STREAM_CHANGE ((HRESULT)0xC00D6D61L)
#define MF_E_TRANSFORM_NEED_MORE_INPUT ((HRESULT)0xC00D6D72L)

// The DWORD base fixes the size of the argument in ProcessMessage's slot. EvrFilter flushes its
// mixer on Stop and on a flush of stream 0, and sends begin and end of streaming around a run.
enum MFT_MESSAGE_TYPE : DWORD {
    MFT_MESSAGE_COMMAND_FLUSH = 0,
    MFT_MESSAGE_COMMAND_DRAIN = 0x1,
    MFT_MESSAGE_SET_D3D_MANAGER = 0x2,
    MFT_MESSAGE_DROP_SAMPLES = 0x3,
    MFT_MESSAGE_COMMAND_TICK = 0x4,
    MFT_MESSAGE_NOTIFY_BEGIN_STREAMING = 0x10000000,
    MFT_MESSAGE_NOTIFY_END_STREAMING = 0x10000001,
    MFT_MESSAGE_NOTIFY_END_OF_STREAM = 0x10000002,
    MFT_MESSAGE_NOTIFY_START_OF_STREAM = 0x10000003,
    MFT_MESSAGE_COMMAND_MARKER = 0x20000000,
};

// With this flag SetInputType judges a type without adopting it. EvrFilter::CheckPinType relies on
// that to probe types while a connection is still being negotiated.
#define MFT_SET_TYPE_TEST_ONLY 0x1
#define MFT_INPUT_STATUS_ACCEPT_DATA 0x1
// EvrFilter::MixerHoldsFrame tests this bit of GetOutputStatus to learn whether a frame still
// waits to be taken.
#define MFT_OUTPUT_STATUS_SAMPLE_READY 0x1
#define MFT_INPUT_STREAM_WHOLE_SAMPLES 0x1
#define MFT_INPUT_STREAM_SINGLE_SAMPLE_PER_BUFFER 0x2
#define MFT_INPUT_STREAM_FIXED_SAMPLE_SIZE 0x4
#define MFT_INPUT_STREAM_HOLDS_BUFFERS 0x8
#define MFT_INPUT_STREAM_OPTIONAL 0x200
#define MFT_OUTPUT_STREAM_WHOLE_SAMPLES 0x1
#define MFT_OUTPUT_STREAM_SINGLE_SAMPLE_PER_BUFFER 0x2
#define MFT_OUTPUT_STREAM_FIXED_SAMPLE_SIZE 0x4
#define MFT_OUTPUT_STREAM_PROVIDES_SAMPLES 0x100

// The 64-bit latency comes first and four DWORDs follow, so the record is 8 + 16 = 24 bytes with
// no padding.
struct MFT_INPUT_STREAM_INFO {
    LONGLONG hnsMaxLatency;
    DWORD dwFlags;
    DWORD cbSize;
    DWORD cbMaxLookahead;
    DWORD cbAlignment;
};

struct MFT_OUTPUT_STREAM_INFO {
    DWORD dwFlags;
    DWORD cbSize;
    DWORD cbAlignment;
};

struct IMFCollection;
struct IMFMediaEvent;

// One slot of the array given to ProcessOutput. The caller fills dwStreamID and pSample before the
// call and reads dwStatus and pEvents after it.
struct MFT_OUTPUT_DATA_BUFFER {
    DWORD dwStreamID;
    IMFSample* pSample;
    DWORD dwStatus;
    IMFCollection* pEvents;
};

inline constexpr IID IID_IMFTransform = {0xBF94C121, 0x5B05, 0x4E6F, {0x80, 0x00, 0xBA, 0x59, 0x89, 0x61, 0x41, 0x4D}};

// Declaration order is vtable order after IUnknown's three slots: inserting, removing or moving a
// method shifts the slots behind it and breaks separately built callers.
struct IMFTransform : IUnknown {
    virtual HRESULT GetStreamLimits(DWORD* inputMinimum, DWORD* inputMaximum, DWORD* outputMinimum,
                                    DWORD* outputMaximum) = 0;
    virtual HRESULT GetStreamCount(DWORD* inputs, DWORD* outputs) = 0;
    virtual HRESULT GetStreamIDs(DWORD inputSize, DWORD* inputIds, DWORD outputSize, DWORD* outputIds) = 0;
    virtual HRESULT GetInputStreamInfo(DWORD inputId, MFT_INPUT_STREAM_INFO* info) = 0;
    virtual HRESULT GetOutputStreamInfo(DWORD outputId, MFT_OUTPUT_STREAM_INFO* info) = 0;
    virtual HRESULT GetAttributes(IMFAttributes** attributes) = 0;
    virtual HRESULT GetInputStreamAttributes(DWORD inputId, IMFAttributes** attributes) = 0;
    virtual HRESULT GetOutputStreamAttributes(DWORD outputId, IMFAttributes** attributes) = 0;
    virtual HRESULT DeleteInputStream(DWORD id) = 0;
    virtual HRESULT AddInputStreams(DWORD count, DWORD* ids) = 0;
    virtual HRESULT GetInputAvailableType(DWORD inputId, DWORD index, IMFMediaType** type) = 0;
    virtual HRESULT GetOutputAvailableType(DWORD outputId, DWORD index, IMFMediaType** type) = 0;
    // A null type clears the stream's type, which is how a disconnecting pin gives up its stream.
    virtual HRESULT SetInputType(DWORD inputId, IMFMediaType* type, DWORD flags) = 0;
    virtual HRESULT SetOutputType(DWORD outputId, IMFMediaType* type, DWORD flags) = 0;
    virtual HRESULT GetInputCurrentType(DWORD inputId, IMFMediaType** type) = 0;
    virtual HRESULT GetOutputCurrentType(DWORD outputId, IMFMediaType** type) = 0;
    virtual HRESULT GetInputStatus(DWORD inputId, DWORD* flags) = 0;
    virtual HRESULT GetOutputStatus(DWORD* flags) = 0;
    virtual HRESULT SetOutputBounds(LONGLONG lower, LONGLONG upper) = 0;
    virtual HRESULT ProcessEvent(DWORD inputId, IMFMediaEvent* event) = 0;
    virtual HRESULT ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR param) = 0;
    // MF_E_NOTACCEPTING is not fatal here: the stream still holds a sample, and the caller offers
    // the same one again later.
    virtual HRESULT ProcessInput(DWORD inputId, IMFSample* sample, DWORD flags) = 0;
    virtual HRESULT ProcessOutput(DWORD flags, DWORD count, MFT_OUTPUT_DATA_BUFFER* samples, DWORD* status) = 0;
};

COM_DECLARE_IID(IMFTransform, IID_IMFTransform);

#pragma GCC visibility pop
