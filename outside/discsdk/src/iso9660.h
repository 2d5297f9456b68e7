#pragma once

#include "image.h"

namespace discsdk {

// The ISO 9660 level rules; `written` gets the identifier as recorded (upper case, a file's
// dot always present, no version).
bool IsoLevelName(const std::string& name, bool folder, int32_t level, std::string& written);
bool JolietName(const std::u16string& name);

// One entry below parent: exactly one of ansiName and unicodeName is given.
int32_t CreateIsoEntry(void** created, void* parent, bool folder, const std::string* ansiName,
                       const std::u16string* unicodeName, const wchar_t* path, int32_t number);

// ids: system, volume, publisher, data preparer, application, copyright file, abstract file,
// bibliographic file.
int32_t CreateIsoVolume(void** created, void* root, const StarBurnVolumeTime* time,
                        const std::u16string (&ids)[8]);

}  // namespace discsdk
