#pragma once

#include "image.h"

namespace discsdk {

bool UdfName(const std::u16string& name);
int32_t CreateUdfEntry(void** created, void* parent, bool folder, const std::u16string& name,
                       const wchar_t* path);
int32_t CreateUdfVolume(void** created, void* root, const std::u16string& label,
                        const StarBurnVolumeTime* time);

}  // namespace discsdk
