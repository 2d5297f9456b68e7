// Binding the GPU encoder library by name, the way the programs load every outside
// library: LoadLibraryW finds "GpuBridge.dll" as "libgpubridge.so" in the program folder.
#include "engine/media/gpu_library.h"

#include "win/windows.h"

namespace media {

namespace {

template <typename Fn>
Fn Resolve(void* module, const char* name) {
    // Through void*: the entry points' real types are known here, not to GetProcAddress.
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name)));
}

} // namespace

std::unique_ptr<GpuLibrary> GpuLibrary::Load(const wchar_t* name) {
    HMODULE module = LoadLibraryW(name);
    if (!module)
        return nullptr;
    return std::unique_ptr<GpuLibrary>(new GpuLibrary(module));
}

GpuLibrary::GpuLibrary(void* module) : m_module(module) {
    startUp = Resolve<GpuStartUpFn>(module, "GPUStartUp");
    shutDown = Resolve<GpuShutDownFn>(module, "GPUShutDown");
    encodeFrame = Resolve<GpuEncodeFrameFn>(module, "GPUEncodeFrame");
    clearYuvBuffer = Resolve<GpuClearYuvBufferFn>(module, "GPUClearYUVBuffer");
    getYuvBuffer = Resolve<GpuGetYuvBufferFn>(module, "GPUGetYUVBuffer");
    checkEncoders = Resolve<GpuCheckEncodersFn>(module, "GPUCheckEncoders");
}

GpuLibrary::~GpuLibrary() { FreeLibrary(static_cast<HMODULE>(m_module)); }

bool GpuLibrary::HasAllEntryPoints() const {
    return startUp && shutDown && encodeFrame && clearYuvBuffer && getYuvBuffer && checkEncoders;
}

} // namespace media
