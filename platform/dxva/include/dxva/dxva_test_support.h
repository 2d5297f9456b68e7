// A recording DXVA 2 decoder service for tests of hardware decoders. Installed, it is what
// every device manager's GetVideoService hands out: it offers the scripted decoder GUIDs,
// render-target formats and configurations (and sets the scripted adapter identity), makes
// host-memory surfaces, gives buffers of the scripted sizes, answers E_PENDING to the first
// scripted BeginFrame calls, and records every frame: the target surface and every buffer
// that Execute submitted (type, data size, the bytes). Product code does not use it.
#pragma once

#include "d3d9/d3d9_test_support.h"
#include "dxva/dxva2api.h"
#include "dxva/videoacc.h"

#include <map>
#include <optional>
#include <vector>

#pragma GCC visibility push(default)

namespace dxvatest {

struct DecoderMode {
    GUID guid;
    std::vector<D3DFORMAT> renderTargets;
    std::vector<DXVA2_ConfigPictureDecode> configurations;
};

struct DecoderScript {
    std::vector<DecoderMode> modes;
    std::map<UINT, UINT> bufferSizes; // GetBuffer size by buffer type; others get kDefaultBufferSize
    int pendingBeginFrames = 0;       // this many BeginFrame calls answer E_PENDING first
    std::optional<d3d9test::AdapterIdentity> adapter;
};
inline constexpr UINT kDefaultBufferSize = 1u << 20;

struct RecordedBuffer {
    UINT type;
    UINT dataSize;
    std::vector<uint8_t> bytes;
};

struct RecordedFrame {
    IDirect3DSurface9* target; // identity only: the surface may be gone
    int targetIndex;           // its place in the decoder's render targets, -1 when not one of them
    std::vector<RecordedBuffer> buffers;
};

void InstallRecordingDecoderService(const DecoderScript& script);
// Back to the stock service (no decoders); the records are dropped.
void UninstallRecordingDecoderService();
// Every frame ended since the service was installed, in order.
std::vector<RecordedFrame> RecordedFrames();
int BeginFrameCalls();
// The GUID and configuration of the last decoder created (nullopt before one).
std::optional<GUID> LastDecoderGuid();
std::optional<DXVA2_ConfigPictureDecode> LastDecoderConfiguration();

// ---- DXVA 1: a recording IAMVideoAccelerator, as a renderer's input pin would offer ----

struct Dxva1Mode {
    GUID guid;
    std::vector<DDPIXELFORMAT> uncompressedFormats;
    std::vector<AMVACompBufferInfo> compressedBuffers; // indexed by buffer type index
};

struct Dxva1Script {
    std::vector<Dxva1Mode> modes;
    int pendingBeginFrames = 0;   // this many BeginFrame calls answer E_PENDING first
    int pendingRenderStatus = 0;  // and this many QueryRenderStatus calls
    DXVA_ConfigPictureDecode probeReply{}; // what Execute of the probe query writes back
};

// Frames as the DXVA 2 double records them: `targetIndex` is the destination surface index
// of BeginFrame (`target` stays null); each buffer is what an Execute of the
// picture-decoding function submitted (type index, data size, the bytes).
class RecordingVideoAccelerator : public IAMVideoAccelerator {
public:
    virtual std::vector<RecordedFrame> Frames() const = 0;
    virtual std::vector<DWORD> DisplayedSurfaces() const = 0;
    virtual int BeginFrameCalls() const = 0;
    // The last probe request Execute received (nullopt before one).
    virtual std::optional<DXVA_ConfigPictureDecode> LastProbeRequest() const = 0;
};

// One reference to a new accelerator following `script`. Buffers are `dwBytesToAllocate`
// of their type's compressed-buffer entry (kDefaultBufferSize when the entry is missing or
// 0); an Execute naming a buffer that was never handed out or a range beyond it is
// E_INVALIDARG and records nothing.
RecordingVideoAccelerator* CreateRecordingVideoAccelerator(const Dxva1Script& script);

} // namespace dxvatest

#pragma GCC visibility pop
