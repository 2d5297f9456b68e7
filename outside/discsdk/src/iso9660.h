#pragma once

#include "image.h"

#include <map>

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

// The ISO 9660 side of a UDF bridge volume: the primary tree of `root` (whose entries carry
// their isoName) with the files at the sectors UDF gave them, written into the volume's
// first sectors `head`: descriptors at 16 and 17, path tables and directories from
// `firstFree` up to (not including) `limit`.
int32_t WriteBridgeIso(uint8_t* head, uint32_t firstFree, uint32_t limit, const Entry& root,
                       const std::map<const Entry*, uint32_t>& fileSector, uint64_t volumeSectors,
                       const StarBurnVolumeTime& time, const std::u16string (&ids)[8]);

}  // namespace discsdk
