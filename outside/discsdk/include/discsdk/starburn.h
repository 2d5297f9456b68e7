// The optical-disc SDK's image calls: ISO 9660 (Level 1, Level 2, Joliet) and UDF 1.02 trees
// described entry by entry, then read back sector by sector. Nothing is copied up front: the
// volume's layout is fixed when it is created and its file sectors are read from the sources
// as they are asked for, so a source that changes or vanishes after it was added fails the read.
//
// Every call returns 0 on success or one of the error numbers below; the name checks return
// 1 for a valid name and 0 otherwise. Objects stay valid until StarBurn_Destroy releases them
// (or the process ends); a root owns the entries created below it.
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
    STARBURN_ERROR_DVD_LAYOUT = 8,         // a DVD-Video folder whose files cannot sit where
                                           // its IFO files say (or that has no VIDEO_TS.IFO)
    STARBURN_ERROR_NO_DEVICE = 9,          // no drive of that name, or it cannot be opened
    STARBURN_ERROR_NOT_READY = 10,         // no disc, or the drive does not answer
    STARBURN_ERROR_DEVICE = 11,            // the drive refused a command
    STARBURN_ERROR_WRITE = 12,             // writing the disc failed
    STARBURN_ERROR_NO_ROOM = 13,           // the tree does not fit on the disc
    STARBURN_ERROR_CANCELLED = 14,         // StarBurn_CdvdBurnerGrabber_Cancel stopped the write
    STARBURN_ERROR_NOT_BLANK = 15,         // a disc that already holds data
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

// ---- Drives ("grabbers") and DVD-Video burning ----
//
// A drive is named "CdRom<N>" (the N of its "\Device\CdRom<N>") or by its root name ("E:").
// Drives come from the
// platform's drive table: a virtual burner writes its disc into an image file, a real one is
// driven through the system's optical-drive library. Calls on a drive take, after the handle,
// the group (exception text, its size (1024), system error word, 54-byte failure record): on a
// failure the text names what failed and the word holds an errno-style number (0 on success).
//
// Disc-type codes (GetInsertedDiscType): 0 unknown medium, 1 CD-ROM, 2 CD-R, 3 CD-RW, 4 DVD-ROM,
// 5 DVD-R, 6 DVD+R, 7 DVD-RW, 8 DVD+RW, 9 DVD-RAM, 13 DVD+R double layer, 14 no disc,
// 15 DVD-R double layer, 16 DVD+RW double layer, 17 BD-ROM, 18 BD-R, 19 BD-RE.

// Callback reasons.
enum : int32_t {
    STARBURN_CALLBACK_PROGRESS = 12,       // p1, p2: the 64-bit total and done byte counts
    STARBURN_CALLBACK_WRITE_FINISHED = 41, // p1, p2: null
};
// Speeds in KB/s; 0xFFFF: the fastest the disc allows.
enum : uint32_t { STARBURN_SPEED_FASTEST = 0xFFFF };

typedef void (*StarBurnCallback)(int32_t reason, void* context, void* p1, void* p2);

// query: 1 opens the drive for questions, 0 for burning (the callback then gets the progress).
int32_t StarBurn_CdvdBurnerGrabber_CreateEx(void** handle, char* exceptionText, uint32_t textSize,
                                            uint32_t* systemError, void* failure,
                                            StarBurnCallback callback, void* context,
                                            const char* deviceName, int32_t query);
// Closes a drive, or releases a tree root (with its entries), a volume or a DVD-Video tree,
// and nulls *handle. An entry below a root is released with its root only.
void StarBurn_Destroy(void** handle);
// Three buffers of *size bytes (1024), NUL-terminated texts.
int32_t StarBurn_CdvdBurnerGrabber_GetDeviceInformation(void* handle, char* vendor, char* product,
                                                        char* revision, int32_t* size);
// The disc-type code (14 when the drive holds no disc or cannot tell).
int32_t StarBurn_CdvdBurnerGrabber_GetInsertedDiscType(void* handle);
int32_t StarBurn_CdvdBurnerGrabber_IsDiscBlank(void* handle, char* exceptionText, uint32_t textSize,
                                               uint32_t* systemError, void* failure, uint8_t* blank);
int32_t StarBurn_CdvdBurnerGrabber_TestUnitReady(void* handle, char* exceptionText, uint32_t textSize,
                                                 uint32_t* systemError, void* failure);
int32_t StarBurn_CdvdBurnerGrabber_SetSpeeds(void* handle, char* exceptionText, uint32_t textSize,
                                             uint32_t* systemError, void* failure, uint32_t readSpeed,
                                             uint32_t writeSpeed);
// read and write: the speeds in use; maxRead and maxWrite: the fastest the drive offers.
int32_t StarBurn_CdvdBurnerGrabber_GetSpeeds(void* handle, char* exceptionText, uint32_t textSize,
                                             uint32_t* systemError, void* failure, uint32_t* read,
                                             uint32_t* maxRead, uint32_t* write, uint32_t* maxWrite);
// Flags: track-at-once, session-at-once, disc-at-once, raw.
int32_t StarBurn_CdvdBurnerGrabber_ProbeSupportedWriteModes(void* handle, char* exceptionText,
                                                            uint32_t textSize, uint32_t* systemError,
                                                            void* failure, uint8_t* trackAtOnce,
                                                            uint8_t* sessionAtOnce, uint8_t* discAtOnce,
                                                            uint8_t* raw);
// Buffer-underrun protection: supported, on.
int32_t StarBurn_CdvdBurnerGrabber_GetBUP(void* handle, char* exceptionText, uint32_t textSize,
                                          uint32_t* systemError, void* failure, uint8_t* supported,
                                          uint8_t* on);
int32_t StarBurn_CdvdBurnerGrabber_SetBUP(void* handle, char* exceptionText, uint32_t textSize,
                                          uint32_t* systemError, void* failure, int32_t on);
int32_t StarBurn_CdvdBurnerGrabber_SendOPC(void* handle, char* exceptionText, uint32_t textSize,
                                           uint32_t* systemError, void* failure);
// Writes the tree as one track. testWrite: 1 simulates (nothing reaches the disc).
// one: 1, zero: 0, one2: 1, five: 5. Progress goes to the drive's callback (reason 12 after
// each piece, 41 at the end); a Cancel from another thread ends it with
// STARBURN_ERROR_CANCELLED.
int32_t StarBurn_CdvdBurnerGrabber_TrackAtOnceFromTree(void* handle, char* exceptionText,
                                                       uint32_t textSize, uint32_t* systemError,
                                                       void* failure, void* treeRoot, int32_t one,
                                                       int32_t testWrite, int32_t zero, int32_t one2,
                                                       int32_t five);
int32_t StarBurn_CdvdBurnerGrabber_CloseSession(void* handle, char* exceptionText, uint32_t textSize,
                                                uint32_t* systemError, void* failure);
// Safe from any thread while the drive is open.
int32_t StarBurn_CdvdBurnerGrabber_Cancel(void* handle);

// A DVD-Video tree of `folder`: its VIDEO_TS files (and AUDIO_TS, empty when missing) as one
// UDF 1.02 volume that is also ISO 9660 (both name the same sectors), the files contiguous in
// DVD order: VIDEO_TS.IFO, .VOB, .BUP, then per title set its IFO, menu VOB, title VOBs and
// BUP. Refused (STARBURN_ERROR_DVD_LAYOUT, text says why) when a set's size or a title set's
// start disagrees with what the IFO files say. one: 1; the identity words are kept.
int32_t StarBurn_DVDVideo_Create(void** tree, const char* folder, int32_t one, char* exceptionText,
                                 uint32_t textSize, int32_t* error, const char* label,
                                 const char* publisher, const char* application, int32_t year,
                                 int32_t month, int32_t day, int32_t hour, int32_t minute,
                                 int32_t second, int32_t hundredths);
int32_t StarBurn_DVDVideo_GetSizeInUCHARs(void* tree, uint64_t* size);
int32_t StarBurn_DVDVideo_GetTreePointer(void* tree, void** root);
void StarBurn_DVDVideo_Destroy(void* tree);

}  // extern "C"

#pragma GCC visibility pop
