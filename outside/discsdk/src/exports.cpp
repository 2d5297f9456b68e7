// The SDK's C entry points over the ISO 9660 and UDF writers.
#include "iso9660.h"
#include "udf.h"
#include "win/dll_export.h"

#include <mutex>

using namespace discsdk;

namespace {

// Null counts as an empty identifier, so callers may leave out those they do not need. Narrow text
// is read as UTF-8.
std::u16string Text(const char* text) {
    return Utf8ToUtf16(text != nullptr ? text : "");
}

// The wide counterpart, which lets both ISO volume calls build their identifier arrays in the same
// way.
std::u16string Text(const wchar_t* text) {
    return ToUtf16(text);
}

// Checks the kind tag behind an untyped handle. Null or an object of another kind gives null,
// which SizeOf and ReadOf report as an invalid parameter. The tag can only be read from an object
// that still exists, so a handle must not be used after its release.
const Volume* AsVolume(void* handle) {
    auto* v = static_cast<const Volume*>(handle);
    return v != nullptr && v->kind == Kind::Volume ? v : nullptr;
}

// Shared by the ISO and UDF size calls. The size is whole sectors times the sector size, so 1000
// sectors give 2,048,000 bytes; on an error *size is left as it was.
int32_t SizeOf(void* handle, uint64_t* size) {
    const Volume* v = AsVolume(handle);
    if (v == nullptr || size == nullptr) {
        return STARBURN_ERROR_INVALID_PARAMETER;
    }
    *size = v->sectors * kSector;
    return STARBURN_OK;
}

// Shared by the ISO and UDF read calls. The caller's buffer needs room for sectors * 2048 bytes,
// and whatever error Read reports goes back unchanged.
int32_t ReadOf(void* handle, void* buffer, uint32_t sectors, uint32_t first) {
    const Volume* v = AsVolume(handle);
    return v == nullptr ? STARBURN_ERROR_INVALID_PARAMETER : v->Read(static_cast<uint8_t*>(buffer), sectors, first);
}

}  // namespace

extern "C" {

// The level is checked before anything is allocated, so a refused call leaves *root untouched. The
// level is stored with the root, since names added below it are judged by that level. The flags
// argument is ignored.
ORV_DLL_EXPORT int32_t StarBurn_ISO2_DirectoryRootCreate(void** root, int32_t, int32_t level) {
    if (root == nullptr ||
        (level != STARBURN_ISO_LEVEL1 && level != STARBURN_ISO_LEVEL2 && level != STARBURN_ISO_JOLIET)) {
        return STARBURN_ERROR_INVALID_PARAMETER;
    }
    *root = NewRoot(Kind::IsoEntry, level);
    return STARBURN_OK;
}

ORV_DLL_EXPORT int32_t StarBurn_ISO2_DirectoryCreate(void** folder, const char* name, int32_t number,
                                                     void* parent) {
    // Tested before the copy, because building a std::string from a null pointer is undefined.
    if (name == nullptr) {
        return STARBURN_ERROR_INVALID_PARAMETER;
    }
    std::string n = name;
    // CreateIsoEntry takes the name through one of two pointers, narrow or UTF-16, and the other
    // is null. A folder has no source path, so that argument is null as well.
    return CreateIsoEntry(folder, parent, true, &n, nullptr, nullptr, number);
}

ORV_DLL_EXPORT int32_t StarBurn_ISO2_DirectoryUnicodeCreate(void** folder, const wchar_t* name,
                                                            int32_t number, void* parent) {
    if (name == nullptr) {
        return STARBURN_ERROR_INVALID_PARAMETER;
    }
    std::u16string n = ToUtf16(name);
    // Same call as for the narrow name, with the name in the second slot instead of the first.
    return CreateIsoEntry(folder, parent, true, nullptr, &n, nullptr, number);
}

ORV_DLL_EXPORT int32_t StarBurn_ISO2_FileCreate(void** file, const char* name, const wchar_t* path,
                                                int32_t number, void* parent) {
    if (name == nullptr) {
        return STARBURN_ERROR_INVALID_PARAMETER;
    }
    std::string n = name;
    // Only the name is tested here; the path goes to CreateIsoEntry as the caller gave it, and
    // that function's result is the answer.
    return CreateIsoEntry(file, parent, false, &n, nullptr, path, number);
}

ORV_DLL_EXPORT int32_t StarBurn_ISO2_FileUnicodeCreate(void** file, const wchar_t* name,
                                                       const wchar_t* path, int32_t number, void* parent) {
    if (name == nullptr) {
        return STARBURN_ERROR_INVALID_PARAMETER;
    }
    std::u16string n = ToUtf16(name);
    // The false marks a file rather than a folder, and the UTF-16 name leaves the narrow slot
    // null.
    return CreateIsoEntry(file, parent, false, nullptr, &n, path, number);
}

ORV_DLL_EXPORT int32_t StarBurn_ISO2_VolumeCreate(void** volume, void* root, const char*, int32_t,
                                                  const StarBurnVolumeTime* time, int32_t,
                                                  const char* systemId, const char* volumeId,
                                                  const char* publisherId, const char* dataPreparerId,
                                                  const char* applicationId, const char* copyrightFile,
                                                  const char* abstractFile, const char* bibliographicFile) {
    // The slots have fixed meanings by position, and the Unicode variant must fill them in the
    // same order, as both arrays go to the same CreateIsoVolume. The unnamed parameters are
    // accepted and ignored.
    const std::u16string ids[8] = {Text(systemId),      Text(volumeId),      Text(publisherId),
                                   Text(dataPreparerId), Text(applicationId), Text(copyrightFile),
                                   Text(abstractFile),   Text(bibliographicFile)};
    return CreateIsoVolume(volume, root, time, ids);
}

ORV_DLL_EXPORT int32_t StarBurn_ISO2_VolumeCreateUnicode(
    void** volume, void* root, const wchar_t*, int32_t, const StarBurnVolumeTime* time, int32_t,
    const wchar_t* systemId, const wchar_t* volumeId, const wchar_t* publisherId,
    const wchar_t* dataPreparerId, const wchar_t* applicationId, const wchar_t* copyrightFile,
    const wchar_t* abstractFile, const wchar_t* bibliographicFile) {
    // Same eight slots as in the narrow call, so equal texts give equal identifiers whichever call
    // is used.
    const std::u16string ids[8] = {Text(systemId),      Text(volumeId),      Text(publisherId),
                                   Text(dataPreparerId), Text(applicationId), Text(copyrightFile),
                                   Text(abstractFile),   Text(bibliographicFile)};
    return CreateIsoVolume(volume, root, time, ids);
}

ORV_DLL_EXPORT int32_t StarBurn_ISO2_VolumeSizeInUCHARsGet(void* volume, uint64_t* size) {
    // SizeOf tests only that the handle is a volume, not which file system it holds.
    return SizeOf(volume, size);
}

ORV_DLL_EXPORT int32_t StarBurn_ISO2_VolumeSeekRead(void* volume, void* buffer, uint32_t sectors,
                                                    uint32_t first) {
    return ReadOf(volume, buffer, sectors, first);
}

// IsoLevelName also delivers the name as it would be written; only its verdict matters here, so
// that text is dropped. A null name counts as invalid rather than as an error, because the result
// is 1 or 0 and not an error number.
ORV_DLL_EXPORT int32_t StarBurn_ISO2_CheckLevel1Name(const char* name, int32_t folder) {
    std::string written;
    return name != nullptr && IsoLevelName(name, folder != 0, STARBURN_ISO_LEVEL1, written) ? 1 : 0;
}

// Differs from the Level 1 check only in the level passed on, so both follow the rules in
// IsoLevelName.
ORV_DLL_EXPORT int32_t StarBurn_ISO2_CheckLevel2Name(const char* name, int32_t folder) {
    std::string written;
    return name != nullptr && IsoLevelName(name, folder != 0, STARBURN_ISO_LEVEL2, written) ? 1 : 0;
}

// The folder argument is ignored: files and folders are held to the same Joliet rule.
ORV_DLL_EXPORT int32_t StarBurn_ISO2_CheckRelaxedJolietName(const wchar_t* name, int32_t) {
    return name != nullptr && JolietName(ToUtf16(name)) ? 1 : 0;
}

ORV_DLL_EXPORT int32_t StarBurn_UDF2_DirectoryRootCreate(void** root, int32_t* reserved) {
    if (root == nullptr) {
        return STARBURN_ERROR_INVALID_PARAMETER;
    }
    // The reserved word is optional. It is cleared only after the root pointer has passed, so a
    // refused call leaves it alone.
    if (reserved != nullptr) {
        *reserved = 0;
    }
    *root = NewRoot(Kind::UdfEntry, 0);
    return STARBURN_OK;
}

ORV_DLL_EXPORT int32_t StarBurn_UDF2_DirectoryUnicodeCreate(void** folder, const wchar_t* name,
                                                            int32_t* reserved, void* parent) {
    // Cleared before the name is tested, so unlike in the root call the word is 0 even when the
    // call fails.
    if (reserved != nullptr) {
        *reserved = 0;
    }
    return name == nullptr ? STARBURN_ERROR_INVALID_PARAMETER
                           : CreateUdfEntry(folder, parent, true, ToUtf16(name), nullptr);
}

ORV_DLL_EXPORT int32_t StarBurn_UDF2_FileUnicodeCreate(void** file, const wchar_t* name,
                                                       const wchar_t* path, int32_t* reserved,
                                                       void* parent) {
    if (reserved != nullptr) {
        *reserved = 0;
    }
    // As for folders, but with a source path. UDF entries take just a UTF-16 name, so there is no
    // narrow variant to choose between.
    return name == nullptr ? STARBURN_ERROR_INVALID_PARAMETER
                           : CreateUdfEntry(file, parent, false, ToUtf16(name), path);
}

ORV_DLL_EXPORT int32_t StarBurn_UDF2_VolumeUnicodeCreate(void** volume, void* root, const wchar_t* label,
                                                         int32_t, int32_t, const StarBurnVolumeTime* time,
                                                         int32_t, int32_t) {
    // Passes no bridge, unlike CreateDvdTree, which hands one over to write the ISO 9660
    // structures as well. The unnamed arguments have no effect.
    return CreateUdfVolume(volume, root, ToUtf16(label), time);
}

ORV_DLL_EXPORT int32_t StarBurn_UDF2_VolumeSizeInUCHARsGet(void* volume, uint64_t* size) {
    return SizeOf(volume, size);
}

ORV_DLL_EXPORT int32_t StarBurn_UDF2_VolumeSeekRead(void* volume, void* buffer, uint32_t sectors,
                                                    uint32_t first) {
    // Same path as the ISO read: once created, a volume is read by sector number whichever file
    // system it carries.
    return ReadOf(volume, buffer, sectors, first);
}

}  // extern "C"
