// Binding the GPU encoder library by name. The module is found as the platform layer's
// library loader finds "name.dll": "libname.so" in the program folder.
#include "engine/media/gpu_library.h"

#include "win/program_folder.h"
#include "win/text.h"

#include <dlfcn.h>

#include <string>

namespace media {

namespace {

// "GpuBridge.dll" -> <program folder>/libGpuBridge.so
std::string ModulePath(const wchar_t* name) {
    std::string file = win::ToUtf8(name);
    const std::string suffix = ".dll";
    if (file.size() > suffix.size() && file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0)
        file.resize(file.size() - suffix.size());
    return (win::ProgramFolder() / ("lib" + file + ".so")).string();
}

template <typename Fn>
Fn Resolve(void* module, const char* name) {
    return reinterpret_cast<Fn>(dlsym(module, name));
}

} // namespace

std::unique_ptr<GpuLibrary> GpuLibrary::Load(const wchar_t* name) {
    void* module = dlopen(ModulePath(name).c_str(), RTLD_NOW | RTLD_LOCAL);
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

GpuLibrary::~GpuLibrary() { dlclose(m_module); }

bool GpuLibrary::HasAllEntryPoints() const {
    return startUp && shutDown && encodeFrame && clearYuvBuffer && getYuvBuffer && checkEncoders;
}

} // namespace media
