// The optical-disc SDK's image calls: ISO 9660 (Level 1, Level 2, Joliet) and UDF 1.02 trees
// described entry by entry, then read back sector by sector. Nothing is copied up front: the
// volume's layout is fixed when it is created and its file sectors are read from the sources
// as they are asked for, so a source that changes or vanishes after it was added fails the read.
//
// Every call returns 0 on success or one of the error numbers below; the name checks return
// 1 for a valid name and 0 otherwise. Objects stay valid until the process ends (the image
// job does not release them); a root owns the entries created below it.
#pragma once

#include <cstdint>

#pragma GCC visibility push(default)

extern "C" {

enum StarBurnError : int32_t {
    STARBURN_OK = 0,
    STARBURN_ERROR_INVALID_PARAMETER = 1,  // null pointer, unknown level, wrong object kind
    STARBURN_ERROR_INVALID_NAME = 2,       // fails the name rules of the root's level
    STARBURN_ERROR_NAME_EXISTS = 3,        // the folder already holds this name (as written)
    STARBURN_ERROR_SOURCE = 4,             // the source is missing or not a regular file
    STARBURN_ERROR_TOO_LARGE = 5,          // 4 GiB or more for ISO 9660; volume over 2^32 sectors
    STARBURN_ERROR_SOURCE_CHANGED = 6,     // a source vanished, shrank, grew or was modified
    STARBURN_ERROR_OUT_OF_RANGE = 7,       // a read past the volume's end
};

// Level arguments of StarBurn_ISO2_DirectoryRootCreate.
enum : int32_t {
    STARBURN_ISO_LEVEL1 = 0,
    STARBURN_ISO_LEVEL2 = 1,
    STARBURN_ISO_JOLIET = 12,  // Unicode names; the primary tree gets unique 8.3 names
};

// The volume's creation time. zone: bits 0-11 the local time's offset from UTC in minutes,
// east positive, as a 12-bit two's complement number; bits 12-15 zero.
struct StarBurnVolumeTime {
    uint16_t year;
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint8_t hundredths;
    uint16_t zone;
};

// ISO 9660. flags: 0. number: the caller's entry number (kept, not written).
int32_t StarBurn_ISO2_DirectoryRootCreate(void** root, int32_t flags, int32_t level);
int32_t StarBurn_ISO2_DirectoryCreate(void** folder, const char* name, int32_t number, void* parent);
int32_t StarBurn_ISO2_DirectoryUnicodeCreate(void** folder, const wchar_t* name, int32_t number,
                                             void* parent);
int32_t StarBurn_ISO2_FileCreate(void** file, const char* name, const wchar_t* path, int32_t number,
                                 void* parent);
int32_t StarBurn_ISO2_FileUnicodeCreate(void** file, const wchar_t* name, const wchar_t* path,
                                        int32_t number, void* parent);
// reserved: "", one: 1, zero: 0; the three file identifiers (copyright, abstract,
// bibliographic) name no file when empty.
int32_t StarBurn_ISO2_VolumeCreate(void** volume, void* root, const char* reserved, int32_t one,
                                   const StarBurnVolumeTime* time, int32_t zero, const char* systemId,
                                   const char* volumeId, const char* publisherId,
                                   const char* dataPreparerId, const char* applicationId,
                                   const char* copyrightFile, const char* abstractFile,
                                   const char* bibliographicFile);
int32_t StarBurn_ISO2_VolumeCreateUnicode(void** volume, void* root, const wchar_t* reserved,
                                          int32_t one, const StarBurnVolumeTime* time, int32_t zero,
                                          const wchar_t* systemId, const wchar_t* volumeId,
                                          const wchar_t* publisherId, const wchar_t* dataPreparerId,
                                          const wchar_t* applicationId, const wchar_t* copyrightFile,
                                          const wchar_t* abstractFile,
                                          const wchar_t* bibliographicFile);
int32_t StarBurn_ISO2_VolumeSizeInUCHARsGet(void* volume, uint64_t* size);
// Reads `sectors` 2048-byte sectors starting at `firstSector` into buffer.
int32_t StarBurn_ISO2_VolumeSeekRead(void* volume, void* buffer, uint32_t sectors, uint32_t firstSector);

// Name checks (1 = valid). folder: 0 for a file name, 1 for a folder name. Lower-case letters
// pass the ISO 9660 levels and are written upper-case.
int32_t StarBurn_ISO2_CheckLevel1Name(const char* name, int32_t folder);
int32_t StarBurn_ISO2_CheckLevel2Name(const char* name, int32_t folder);
int32_t StarBurn_ISO2_CheckRelaxedJolietName(const wchar_t* name, int32_t folder);

// UDF 1.02. reserved: a word the SDK sets to 0.
int32_t StarBurn_UDF2_DirectoryRootCreate(void** root, int32_t* reserved);
int32_t StarBurn_UDF2_DirectoryUnicodeCreate(void** folder, const wchar_t* name, int32_t* reserved,
                                             void* parent);
int32_t StarBurn_UDF2_FileUnicodeCreate(void** file, const wchar_t* name, const wchar_t* path,
                                        int32_t* reserved, void* parent);
// label: the volume's identifier ("" for none); one: 1, zero: 0, five: 5, zero2: 0.
int32_t StarBurn_UDF2_VolumeUnicodeCreate(void** volume, void* root, const wchar_t* label, int32_t one,
                                          int32_t zero, const StarBurnVolumeTime* time, int32_t five,
                                          int32_t zero2);
int32_t StarBurn_UDF2_VolumeSizeInUCHARsGet(void* volume, uint64_t* size);
int32_t StarBurn_UDF2_VolumeSeekRead(void* volume, void* buffer, uint32_t sectors, uint32_t firstSector);

}  // extern "C"

#pragma GCC visibility pop
