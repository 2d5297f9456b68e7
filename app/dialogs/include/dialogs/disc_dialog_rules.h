// What the disc dialogs (burning, image, ripping) decide without a window: the accepted video
// patterns and the file-type filter, the burning dialog's disc, space and source checks, and the
// image dialog's source field, file selection and OK parse. The dialogs copy the results onto
// their controls; tests drive these as tables. Files and drives are reached through callbacks
// so that a test can answer for them. Any thread (no state of their own).
#pragma once

#include "mfc/cstring.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace disc_rules {

// ---- accepted video files ----

// "|*.avi;*.mp4;...;*.ogg|": 345 characters, 56 patterns split at ";".
extern const wchar_t* const kSupportedVideoPatterns;
// The 56 patterns ("*.avi", ..., "*.r3d", "*.seq", ...).
std::vector<CString> SupportedPatternList();
// The same without "*." ("avi", ..., "r3d", "seq", ...).
std::vector<CString> SupportedExtensions();
// The file-type filter of the disc dialogs' file selection (framework form, '|' separated),
// its two leading descriptions from the language file.
CString VideoOpenFilter(const CString& languageFile);
// The extension after the last dot of the file name, without the dot; empty when none.
CString ExtensionOf(const CString& path);
// The file name: what follows the last '\' or '/'.
CString FileNameOf(const CString& path);

// A refusal: the text is ReadIniString(section, key, english) followed by `detail`.
struct Refusal {
    const wchar_t* section = nullptr;
    const wchar_t* key = nullptr;
    const wchar_t* english = nullptr;
    CString detail;
    explicit operator bool() const { return key != nullptr; }
    CString Text(const CString& languageFile) const;
};

// What the rules ask of the file system.
struct FileFacts {
    std::function<bool(const CString& path)> isFile;                // an existing regular file
    std::function<bool(const CString& path, int64_t& size)> sizeOf; // false when it cannot be read
};
// Answers from the platform's file calls (drive letters resolved by the platform).
FileFacts SystemFileFacts();

// ---- burning ----

inline constexpr int64_t kGiB = int64_t(1) << 30;
// The disc size estimate of a source: (seconds / 1500 + 1) GiB (integer division).
int64_t BurnSizeEstimate(int durationSeconds);
// Free space a work drive needs: twice the estimate.
int64_t WorkSpaceNeeded(int durationSeconds);
// The estimate is below 4,600,000,000 bytes for DVD5 (disc type 0), below 8,000,000,000 for
// DVD9 (any other); never with an empty drive text.
bool FitsDisc(const CString& driveText, int durationSeconds, int discType);

// The inserted disc as the burning dialog judges it.
enum class DiscVerdict { Usable, NoDisc, NotBlank };
// Disc types 5-9, 13, 15 and 16 are writable DVDs and must be blank; 14 (empty) and every
// other code count as no disc.
DiscVerdict JudgeDisc(int discType, bool blank);

// The first check of the burning dialog's OK: the file path field `fieldText` against the
// sources. One source: equal text -> the file must exist; another existing file replaces it;
// a text naming no file is refused with that text, and the source stays. Two or more sources (the
// field shows them run together): the field must still show exactly that, and each source
// must exist; typing cannot replace several sources. Refuses with "This File path is invalid: ".
Refusal CheckBurnSources(std::vector<CString>& sources, const CString& fieldText, const FileFacts& files);

// The drives as the burning and ripping dialogs see them.
class DriveQueries {
public:
    virtual ~DriveQueries() = default;
    // The drive type of "X:": a fixed drive (DRIVE_FIXED), an optical one (DRIVE_CDROM).
    virtual bool IsFixed(const CString& root) const = 0;
    virtual bool IsOptical(const CString& root) const = 0;
    // Free bytes (sectors per cluster x bytes per sector x free clusters); false when unknown.
    virtual bool FreeBytes(const CString& root, int64_t& bytes) const = 0;
    // Total bytes of the volume; false when unknown.
    virtual bool TotalBytes(const CString& root, int64_t& bytes) const = 0;
    // A file can be created at the drive's root (the work folder is made there).
    virtual bool Writable(const CString& root) const = 0;
};
// The platform's drive table.
const DriveQueries& SystemDrives();

// "X:" for a letter.
CString RootName(wchar_t letter);
// The work drive: for Z down to C, the first fixed, writable drive with more than `needed`
// bytes free; empty when none.
CString FindWorkDrive(const DriveQueries& drives, int64_t needed);
// The optical drives C to Z in order ("X:").
std::vector<CString> OpticalDrives(const DriveQueries& drives);

// ---- image ----

inline constexpr int kMaxImageSources = 100;

// The image dialog's source field for handed-in sources: one path as it is; several joined by
// " | " until their summed length passes 5120 characters, then "..." and the rest kept in
// `hiddenRest` (each path followed by " | ") so that OK sees the whole list.
struct SourceField {
    CString shown;
    CString hiddenRest;
};
SourceField ShowSources(const std::vector<CString>& sources);

// A file name the image type can hold: 1 ISO 9660 Level 1, 2 Level 2, 3 Joliet, 4 UDF (at
// most 127 characters); any other type holds none.
bool NameFits(const CString& fileName, int imageType);

// The outcome of the source selection (the file-open dialog's chosen paths).
struct Selection {
    bool ended = false; // a chosen file was gone: nothing is to change
    std::vector<CString> kept;
    SourceField field;  // shown text ("..." after 4096 characters) and the rest
    bool unsupported = false;
    bool badName = false;
    bool tooMany = false;
};
Selection SelectSources(const std::vector<CString>& chosen, int imageType, const FileFacts& files);
// The one message a selection shows (none when every file was kept). `isoLevel` is the level
// box's selection while ISO 9660 is checked, for the type of the message.
Refusal SelectionMessage(const Selection& selection, int imageType);

// The image dialog's OK over the field texts.
struct ImageRequest {
    CString sourceText;
    CString hiddenRest;
    CString imagePath;
    int imageType = 4;
};
struct ImageResult {
    Refusal refusal;
    std::vector<CString> sources;
    int64_t totalSize = 0;
    int fileCount = 0;
};
ImageResult CheckImageRequest(const ImageRequest& request, const FileFacts& files);

// ---- ripping ----

// The ripping dialog's OK: a source drive must be chosen and hold "VIDEO_TS\VTS_01_1.VOB";
// `discSize` gets the volume's total bytes.
Refusal CheckRipSource(const CString& drive, const DriveQueries& drives, const FileFacts& files, int64_t& discSize);

} // namespace disc_rules
