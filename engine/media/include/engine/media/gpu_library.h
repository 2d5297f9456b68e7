// The outside GPU encoder library, bound by name from the program folder. Owns the loaded
// module: the entry points stay valid until the object is destroyed.
#pragma once

#include "engine/media/gpu_bridge_records.h"

#include <memory>

namespace media {

inline constexpr const wchar_t* kGpuLibraryName = L"GpuBridge.dll";

class GpuLibrary {
public:
    // Loads the library; null when it is missing. Entry points that the library lacks
    // are left null (see HasAllEntryPoints).
    static std::unique_ptr<GpuLibrary> Load(const wchar_t* name = kGpuLibraryName);
    ~GpuLibrary();
    GpuLibrary(const GpuLibrary&) = delete;
    GpuLibrary& operator=(const GpuLibrary&) = delete;

    bool HasAllEntryPoints() const;

    GpuStartUpFn startUp = nullptr;
    GpuShutDownFn shutDown = nullptr;
    GpuEncodeFrameFn encodeFrame = nullptr;
    GpuClearYuvBufferFn clearYuvBuffer = nullptr;
    GpuGetYuvBufferFn getYuvBuffer = nullptr;
    GpuCheckEncodersFn checkEncoders = nullptr;

private:
    explicit GpuLibrary(void* module);
    void* m_module;
};

} // namespace media
