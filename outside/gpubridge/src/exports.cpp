// The six exported entry points. One session per loaded library, guarded by one lock, so
// that a shut-down from another thread never meets an encode half-way. Input buffers
// live as long as the library: a caller that got the buffer just before another thread
// shut the session down still writes into valid memory.
#include "gpubridge/gpu_bridge.h"

#include "bridge_session.h"
#include "encoder_check.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#define GPUBRIDGE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct InputBuffer {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
};

std::mutex g_lock;
std::unique_ptr<gpubridge::BridgeSession> g_session;
std::vector<InputBuffer> g_buffers; // the last one is in use; older ones stay valid
uint8_t* g_planes[3] = {};          // handed out; stays valid after a shut-down

uint8_t* BufferOfAtLeast(size_t size) {
    if (size == 0)
        return nullptr;
    if (g_buffers.empty() || g_buffers.back().size < size)
        g_buffers.push_back({std::make_unique<uint8_t[]>(size), size});
    return g_buffers.back().bytes.get();
}

} // namespace

GPUBRIDGE_EXPORT int32_t GPUCheckEncoders(char* name) {
    const auto choice = gpubridge::FindWorkingEncoder();
    if (!choice)
        return 0;
    if (name) {
        std::strncpy(name, choice->adapterName, kGpuAdapterNameBytes - 1);
        name[kGpuAdapterNameBytes - 1] = '\0';
    }
    return 1;
}

GPUBRIDGE_EXPORT int32_t GPUStartUp(GpuStartParams params) {
    std::lock_guard lock(g_lock);
    g_session.reset();
    uint8_t* buffer = BufferOfAtLeast(gpubridge::BridgeSession::InputBytes(params));
    g_session = gpubridge::BridgeSession::Start(params, buffer);
    if (!g_session)
        return 1;
    std::memcpy(g_planes, g_session->Buffer(), sizeof(g_planes));
    return 0;
}

GPUBRIDGE_EXPORT void GPUShutDown() {
    std::lock_guard lock(g_lock);
    g_session.reset();
}

GPUBRIDGE_EXPORT void GPUEncodeFrame(const GpuYuvFrame* frame, int32_t endOfStream) {
    std::lock_guard lock(g_lock);
    if (!g_session)
        return;
    if (frame)
        g_session->Encode(*frame);
    if (endOfStream)
        g_session->Drain();
}

GPUBRIDGE_EXPORT void GPUClearYUVBuffer() {
    std::lock_guard lock(g_lock);
    if (g_session)
        g_session->ClearBuffer();
}

GPUBRIDGE_EXPORT uint8_t** GPUGetYUVBuffer() {
    std::lock_guard lock(g_lock);
    return g_session ? g_planes : nullptr;
}
