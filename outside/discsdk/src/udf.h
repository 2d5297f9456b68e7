#pragma once

#include "image.h"

#include <functional>
#include <map>

namespace discsdk {

bool UdfName(const std::u16string& name);
int32_t CreateUdfEntry(void** created, void* parent, bool folder, const std::u16string& name,
                       const wchar_t* path);
// A volume that is also read as ISO 9660: the UDF recognition sequence moves to sectors 18-20
// and, once the files' sectors are known, `writeIso` fills the ISO side into the first
// sectors (16, 17 and 21-31; the map gives every file entry's absolute sector).
struct UdfBridge {
    std::function<int32_t(uint8_t* head, const std::map<const Entry*, uint32_t>& fileSector,
                          uint64_t volumeSectors)>
        writeIso;
};

int32_t CreateUdfVolume(void** created, void* root, const std::u16string& label,
                        const StarBurnVolumeTime* time, const UdfBridge* bridge = nullptr);

}  // namespace discsdk
