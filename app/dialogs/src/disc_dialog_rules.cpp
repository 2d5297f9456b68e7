// The disc dialogs' rules: patterns and filter, burning checks, the image dialog's source list.
#include "dialogs/disc_dialog_rules.h"

#include "discsdk/starburn.h"
#include "skin/ini_values.h"

#include "win/code_pages.h"
#include "win/file_ops.h"

#include <algorithm>
#include <array>

namespace disc_rules {

// Decides what the disc dialogs may burn, put into an image or rip, without touching any window.
// File and drive facts arrive through FileFacts and DriveQueries, so the checks run on whatever
// answers the caller supplies. A check returns a Refusal, where an empty one means consent, and
// Text turns it into a message in the user's language. For images, ShowSources or SelectSources
// shortens a long source list into a shown part and a hidden rest, and CheckImageRequest joins the
// two again before it judges each path. The pattern list below feeds both the extension test and
// the open dialog's filter.
const wchar_t* const kSupportedVideoPatterns =
    L"|*.avi;*.mp4;*.mkv;*.flv;*.wmv;*.f4v;*.3gp;*.3g2;*.asf;*.mov;*.mpg;*.mpeg;*.rm;*.rmvb;*.swf;*.vob;*.mtv;"
    L"*.mxf;*.mjpg;*.mjpeg;*.dv;*.dif;*.nut;*.nsv;*.h261;*.h263;*.h264;*.vid;*.y4m;*.yuv;*.flic;*.m1v;*.m2v;*.ts;"
    L"*.m4v;*.nuv;*.pva;*.r3d;*.seq;*.smk;*.4xm;*.avs;*.cpk;*.dxa;*.mve;*.roq;*.rpl;*.str;*.thp;*.vqa;*.wc3;*.vro;"
    L"*.mts;*.m2ts;*.webm;*.ogg|";

namespace {

// The filter's fifty single-format entries: description (with its patterns in parentheses).
constexpr std::array<const wchar_t*, 50> kFormatEntries = {
    L"MPEG-4 Video Files (*.mp4)",
    L"Audio Video Interleave Files (*.avi)",
    L"Flash Video Files (*.flv;*.f4v)",
    L"Windows Media Video Files (*.wmv)",
    L"3GPP Multimedia Files (*.3gp)",
    L"3GPP2 Multimedia Files (*.3g2)",
    L"Advanced Systems Format Files (*.asf)",
    L"Apple QuickTime Files (*.mov)",
    L"DVD Video Object Files (*.vob)",
    L"Real Media Files (*.rm;*.rmvb)",
    L"MPEG Video Files (*.mpg;*.mpeg)",
    L"Flash Movie (*.swf)",
    L"Matroska Video Files (*.mkv)",
    L"MTV Video Format Files (*.mtv)",
    L"Material Exchange Format Files (*.mxf)",
    L"iTunes Video Files (*.m4v)",
    L"MJPEG Video Files (*.mjpg;*.mjpeg)",
    L"Digital Video Files (*.dv;*.dif)",
    L"NUT Open Container Format (*.nut)",
    L"Nullsoft Streaming Video Files (*.nsv)",
    L"Raw H.261 Video Format (*.h261)",
    L"Raw H.263 Video Format (*.h263)",
    L"Raw H.264 Video Format (*.h264)",
    L"Bethesda Softworks Video Format (*.vid)",
    L"YUV4MPEG Pipe Format (*.y4m)",
    L"YUV Video Files (*.yuv)",
    L"Autodesk Animator Filc Video (*.flic)",
    L"MPEG-1 Video Files (*.m1v)",
    L"MPEG-2 Video Files (*.m2v)",
    L"Video Transport Stream Format (*.ts)",
    L"Nuppel Video Files (*.nuv)",
    L"TechnoTrend PVA File And Stream Format (*.pva)",
    L"Red Digital Cinema Video Format (*.r3d)",
    L"Tiertex Limited SEQ Format (*.seq)",
    L"Smacker Compressed Movie Files (*.smk)",
    L"4X Technologies Format (*.4xm)",
    L"Multimedia Format Used By The Creature Shock Game (*.avs)",
    L"Sega Saturn CPK File Format (*.cpk)",
    L"Feeble Files Game Video Format (*.dxa)",
    L"Interplay MVE File Format (*.mve)",
    L"Id Software Game Video Files (*.roq)",
    L"Acorn RISC Movie Format (*.rpl)",
    L"Sony PlayStation Video Stream (*.str)",
    L"Nintendo GameCube THP Video Format (*.thp)",
    L"Westwood Studios Quantized Animation Video Format (*.vqa)",
    L"Wing Commander III Move Format (*.wc3)",
    L"DVD Recorder File Format (*.vro)",
    L"Camera High Definition Format (*.mts;*.m2ts)",
    L"WebM Video Files (*.webm)",
    L"OGG Vorbis Format (*.ogg)",
};

constexpr const wchar_t* kInvalidPath = L"This File path is invalid: ";

// Keeps the section, key and English fallback unresolved; the language file is read only when Text
// is called.
Refusal Refuse(const wchar_t* section, const wchar_t* key, const wchar_t* english, const CString& detail = {})
{
    Refusal r;
    r.section = section;
    r.key = key;
    r.english = english;
    r.detail = detail;
    return r;
}

Refusal InvalidPath(const CString& detail) { return Refuse(L"DVDISODlg", L"IDS_ERROR_FILE_NAME", kInvalidPath, detail); }

// The name message of an image type (1 and 2 the ISO 9660 levels, 3 Joliet, else the plain one).
Refusal NameRefusal(int imageType, const CString& detail)
{
    switch (imageType) {
    case 1:
        return Refuse(L"DVDISODlg", L"IDS_ERROR_ISO9660_LEVEL1", kInvalidPath, detail);
    case 2:
        return Refuse(L"DVDISODlg", L"IDS_ERROR_ISO9660_LEVEL2", kInvalidPath, detail);
    case 3:
        return Refuse(L"DVDISODlg", L"IDS_ERROR_JOLIET", kInvalidPath, detail);
    default:
        return InvalidPath(detail);
    }
}

bool IsSupportedExtension(const CString& path)
{
    const CString extension = ExtensionOf(path);
    // A name with no dot, or with a dot at its very end, has no extension and counts as
    // unsupported.
    if (extension.IsEmpty())
        return false;
    for (const CString& known : SupportedExtensions())
        if (known.CompareNoCase(extension) == 0)
            return true;
    return false;
}

// The name an image keeps the file under, for the duplicate test: the ISO 9660 levels write
// names upper-case, Joliet and UDF as given.
CString NameInImage(const CString& path, int imageType)
{
    // Under types 1 and 2, a.avi and A.AVI become the same name and collide; under the other types
    // they stay different.
    CString name = FileNameOf(path);
    if (imageType == 1 || imageType == 2)
        name.MakeUpper();
    return name;
}

CStringA Ansi(const CString& text)
{
    // The length -1 makes the count include the terminating null, so the buffer can be read as a C
    // string below. A failed conversion gives an empty string.
    const int bytes = ::WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return CStringA();
    std::vector<char> buffer(static_cast<size_t>(bytes));
    ::WideCharToMultiByte(CP_ACP, 0, text, -1, buffer.data(), bytes, nullptr, nullptr);
    return CStringA(buffer.data());
}

} // namespace

CString Refusal::Text(const CString& languageFile) const
{
    return ReadIniString(section, key, english, languageFile) + detail;
}

std::vector<CString> SupportedPatternList()
{
    CString text(kSupportedVideoPatterns);
    // The outer bars belong to the filter syntax and would otherwise stick to the first and last
    // pattern.
    text.Trim(L'|');
    std::vector<CString> patterns;
    int start = 0;
    // For *.avi;*.mp4 the first pass cuts at 5 and goes on from 6; the second finds no semicolon,
    // cuts at the length 11 and moves start to 12, which ends the loop.
    while (start <= text.GetLength()) {
        int end = text.Find(L';', start);
        if (end < 0)
            end = text.GetLength();
        patterns.push_back(text.Mid(start, end - start));
        start = end + 1;
    }
    return patterns;
}

std::vector<CString> SupportedExtensions()
{
    std::vector<CString> extensions = SupportedPatternList();
    for (CString& e : extensions)
        e.Replace(L"*.", L"");
    return extensions;
}

CString VideoOpenFilter(const CString& languageFile)
{
    CString all;
    for (const CString& pattern : SupportedPatternList())
        all += (all.IsEmpty() ? L"" : L";") + pattern;
    CString filter = ReadIniString(L"ListCtrl", L"IDS_ALL_FILES", L"All Files (*.*)", languageFile);
    filter += L"|*.*|";
    filter += ReadIniString(L"ListCtrl", L"IDS_MEDIA_FORMAT", L"Supported Video Formats", languageFile);
    filter += L" (" + all + L")";
    // The list brings its own bars: the leading one closes the description just added, the
    // trailing one closes the patterns.
    filter += kSupportedVideoPatterns;
    for (const wchar_t* entry : kFormatEntries) {
        const CString text(entry);
        const int open = text.ReverseFind(L'(');
        // The patterns are what stands between the last parenthesis and the final character. In
        // "MPEG-4 Video Files (*.mp4)" open is 19 and the length 26, so five characters from
        // position 20 give *.mp4. An entry must therefore end with its closing parenthesis.
        filter += text + L"|" + text.Mid(open + 1, text.GetLength() - open - 2) + L"|";
    }
    // Every entry already ends with a bar; this second one marks the end of the whole filter.
    return filter + L"|";
}

CString FileNameOf(const CString& path)
{
    // ReverseFind gives -1 when a separator is absent, so a bare name has cut -1 and is returned
    // whole.
    const int cut = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
    return path.Mid(cut + 1);
}

CString ExtensionOf(const CString& path)
{
    // Searching the name alone keeps dots in folder names out: C:\v1.2\movie has no extension.
    const CString name = FileNameOf(path);
    const int dot = name.ReverseFind(L'.');
    return dot < 0 ? CString() : name.Mid(dot + 1);
}

FileFacts SystemFileFacts()
{
    FileFacts facts;
    facts.isFile = [](const CString& path) {
        const DWORD attributes = ::GetFileAttributesW(path);
        // A folder is not a file here, even if it is called movie.avi.
        return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    };
    facts.sizeOf = [](const CString& path, int64_t& size) {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!::GetFileAttributesExW(path, GetFileExInfoStandard, &data) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            return false;
        // The high half is widened before the shift, so sizes of 4 GiB and more survive.
        size = (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        return true;
    };
    return facts;
}

// ---- burning ----

int64_t BurnSizeEstimate(int durationSeconds) { return (static_cast<int64_t>(durationSeconds) / 1500 + 1) * kGiB; }

// Twice the estimate: 3000 seconds give 3000 / 1500 + 1 = 3 units of kGiB, so 6 units of work
// space are asked for.
int64_t WorkSpaceNeeded(int durationSeconds) { return 2 * BurnSizeEstimate(durationSeconds); }

bool FitsDisc(const CString& driveText, int durationSeconds, int discType)
{
    if (driveText.IsEmpty())
        return false;
    const int64_t estimate = BurnSizeEstimate(durationSeconds);
    // The estimate moves in whole units of kGiB. If that is 2 to the power of 30, four units
    // (4294967296) pass the smaller limit and five do not, while seven pass the larger one and
    // eight do not.
    return discType != 0 ? estimate < 8000000000LL : estimate < 4600000000LL;
}

DiscVerdict JudgeDisc(int discType, bool blank)
{
    // Blankness matters only for the listed disc types; any other value means NoDisc, whatever
    // blank says.
    switch (discType) {
    case 5: case 6: case 7: case 8: case 9: case 13: case 15: case 16:
        return blank ? DiscVerdict::Usable : DiscVerdict::NotBlank;
    default:
        return DiscVerdict::NoDisc;
    }
}

// Compares the chosen sources with the text in the field, which the user may have edited. With a
// single source, an edited text that names an existing file replaces that source in the caller's
// list; with several, any edit is refused. An empty list passes without a look at the field.
Refusal CheckBurnSources(std::vector<CString>& sources, const CString& fieldText, const FileFacts& files)
{
    if (sources.empty())
        return {};
    if (sources.size() == 1) {
        if (sources[0] == fieldText)
            return files.isFile(sources[0]) ? Refusal{} : InvalidPath(sources[0]);
        if (files.isFile(fieldText)) {
            sources[0] = fieldText;
            return {};
        }
        // A typo in the field names no file: the chosen source stays, the typed path is refused.
        return InvalidPath(fieldText);
    }
    // The paths are joined with no separator, so the field must hold the same run of text:
    // C:\a.avi and C:\b.avi are expected as C:\a.aviC:\b.avi.
    CString joined;
    for (const CString& source : sources)
        joined += source;
    if (joined != fieldText)
        return InvalidPath(fieldText);
    // An unchanged text is not enough, since a file may have vanished after it was chosen.
    for (const CString& source : sources)
        if (!files.isFile(source))
            return InvalidPath(source);
    return {};
}

CString RootName(wchar_t letter)
{
    CString root;
    // The result has no trailing backslash, as in D:, so callers that build a path add their own.
    root.Format(L"%c:", letter);
    return root;
}

CString FindWorkDrive(const DriveQueries& drives, int64_t needed)
{
    // Walks from Z down to C, so the highest suitable letter wins. The free space must exceed the
    // need, not just equal it, and the write test comes last so that it runs only on fixed drives
    // with enough room.
    for (wchar_t letter = L'Z'; letter >= L'C'; --letter) {
        const CString root = RootName(letter);
        int64_t free = 0;
        if (drives.IsFixed(root) && drives.FreeBytes(root, free) && free > needed && drives.Writable(root))
            return root;
    }
    return {};
}

std::vector<CString> OpticalDrives(const DriveQueries& drives)
{
    std::vector<CString> found;
    for (wchar_t letter = L'C'; letter <= L'Z'; ++letter)
        if (drives.IsOptical(RootName(letter)))
            found.push_back(RootName(letter));
    return found;
}

// ---- image ----

SourceField ShowSources(const std::vector<CString>& sources)
{
    SourceField field;
    // A single path is shown in full, however long it is.
    if (sources.size() == 1) {
        field.shown = sources[0];
        return field;
    }
    int64_t sum = 0;
    for (size_t i = 0; i < sources.size(); ++i) {
        sum += sources[i].GetLength();
        // Only path characters are counted, not the separators. The path that takes the sum past
        // 5120 and all after it go to hiddenRest, each followed by a separator. The shown text
        // then ends in three dots, which CheckImageRequest swaps for the rest: "a | ..." with "b |
        // c | " becomes "a | b | c | ".
        if (sum > 5120) {
            field.shown += L"...";
            for (size_t j = i; j < sources.size(); ++j)
                field.hiddenRest += sources[j] + L" | ";
            return field;
        }
        field.shown += sources[i];
        if (i + 1 < sources.size())
            field.shown += L" | ";
    }
    return field;
}

bool NameFits(const CString& fileName, int imageType)
{
    // An empty name fits no image type, and neither does any name under a type outside 1 to 4.
    if (fileName.IsEmpty())
        return false;
    switch (imageType) {
    case 1:
        return StarBurn_ISO2_CheckLevel1Name(Ansi(fileName), 0) == 1;
    case 2:
        return StarBurn_ISO2_CheckLevel2Name(Ansi(fileName), 0) == 1;
    case 3:
        return StarBurn_ISO2_CheckRelaxedJolietName(fileName, 0) == 1;
    case 4:
        return fileName.GetLength() <= 127;
    default:
        return false;
    }
}

Selection SelectSources(const std::vector<CString>& chosen, int imageType, const FileFacts& files)
{
    Selection s;
    CString full;
    int64_t sum = 0;
    bool cut = false;
    for (const CString& path : chosen) {
        // A path that names no file stops the whole run, while an unsupported or badly named one
        // is merely skipped and flagged.
        if (!files.isFile(path)) {
            s.ended = true;
            return s;
        }
        if (!IsSupportedExtension(path)) {
            s.unsupported = true;
            continue;
        }
        // '|' separates the paths of the source field: a path holding one could not be read back.
        if (!NameFits(FileNameOf(path), imageType) || path.Find(L'|') >= 0) {
            s.badName = true;
            continue;
        }
        // The limit is tested after the other checks, so only a file that would have been kept can
        // set tooMany.
        if (static_cast<int>(s.kept.size()) >= kMaxImageSources) {
            s.tooMany = true;
            break;
        }
        s.kept.push_back(path);
        full += path + L" | ";
        sum += path.GetLength();
        // The sum never shrinks, so once it reaches 4096 no later path is shown, not even a short
        // one; cut makes sure the dots are added once.
        if (sum < 4096)
            s.field.shown += path + L" | ";
        else if (!cut) {
            s.field.shown += L"...";
            cut = true;
        }
    }
    if (s.field.shown.Right(3) == L" | ")
        s.field.shown = s.field.shown.Left(s.field.shown.GetLength() - 3);
    // Without its three dots the shown text is exactly the beginning of full, so its length is
    // where the hidden part starts. With "a | ..." shown and "a | b | " in full, position 4 gives
    // "b | ".
    if (cut)
        s.field.hiddenRest = full.Mid(s.field.shown.GetLength() - 3);
    return s;
}

Refusal SelectionMessage(const Selection& selection, int imageType)
{
    // Only one message is returned even if several flags are set, in the order unsupported, bad
    // name, too many.
    if (selection.unsupported)
        return Refuse(L"ListCtrl", L"IDS_UNSUPPORT",
                      L"Some of the files are already existed and some are not supported and ignored!");
    if (selection.badName)
        return NameRefusal(imageType, {});
    if (selection.tooMany)
        return Refuse(L"DVDinfo", L"IDS_ISO_SELECT_TOO_MANY_FILES", L"You select too many files, so can only add 100 files");
    return {};
}

ImageResult CheckImageRequest(const ImageRequest& request, const FileFacts& files)
{
    ImageResult result;
    CString text = request.sourceText;
    // Either branch leaves a bar behind the last path, which the loop below needs because it takes
    // only text that ends at a bar.
    if (text.Right(3) == L"...")
        text = text.Left(text.GetLength() - 3) + request.hiddenRest;
    else
        text += L" | ";
    while (!text.IsEmpty() && text.Find(L'|') >= 0) {
        const int bar = text.Find(L'|');
        CString item = text.Left(bar);
        item.Trim();
        text = text.Mid(bar + 1);
        if (item.IsEmpty())
            continue; // nothing between two bars (or an empty field): no path
        // The first bad path ends the check. The sources gathered so far stay in the result, so
        // refusal has to be read before anything else.
        if (!IsSupportedExtension(item) || !files.isFile(item)) {
            result.refusal = InvalidPath(L" " + item);
            return result;
        }
        if (!NameFits(FileNameOf(item), request.imageType)) {
            result.refusal = NameRefusal(request.imageType, item);
            return result;
        }
        result.sources.push_back(item);
    }
    // Two sources of one name would meet in the image's root folder: the image job would fail.
    for (size_t i = 0; i < result.sources.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (NameInImage(result.sources[i], request.imageType) == NameInImage(result.sources[j], request.imageType)) {
                result.refusal = Refuse(L"DVDISODlg", L"IDS_ERROR_SAME_NAME", L"Two of the files have the same name: ",
                                        FileNameOf(result.sources[i]));
                return result;
            }
    for (const CString& source : result.sources) {
        int64_t size = 0;
        // Asking for the size also catches a file that disappeared after the existence test.
        if (!files.sizeOf(source, size)) {
            result.refusal = InvalidPath(source);
            return result;
        }
        result.totalSize += size;
    }
    result.fileCount = static_cast<int>(result.sources.size());
    if (result.fileCount > kMaxImageSources) {
        result.refusal = Refuse(L"DVDinfo", L"IDS_ISO_SELECT_TOO_MANY_FILES", L"You select too many files, so can only add 100 files");
        return result;
    }
    if (request.imagePath.IsEmpty()) {
        result.refusal = Refuse(L"DVDinfo", L"IDS_BURN_ISO_NO_TARGET_FILENAME ", L"Please set the output file path.");
        return result;
    }
    const CString name = FileNameOf(request.imagePath);
    const int dot = name.ReverseFind(L'.');
    // The comparison is case-sensitive: disc.iso passes, disc.ISO is refused.
    if (dot < 0 || name.Mid(dot) != L".iso") {
        result.refusal = Refuse(L"DVDISODlg", L"IDS_ERROR_ISO_NAME ", L"Please set correct iso name.");
        return result;
    }
    // This comes last, so with both fields empty the user is first told about the missing output
    // path.
    if (result.sources.empty())
        result.refusal = Refuse(L"DVDinfo", L"IDS_BURN_ISO_NO_SOURCEFILE ", L"Please select video files.");
    return result;
}

// ---- ripping ----

Refusal CheckRipSource(const CString& drive, const DriveQueries& drives, const FileFacts& files, int64_t& discSize)
{
    if (drive.IsEmpty())
        return Refuse(L"DVDinfo", L"IDS_SOURCE_DRIVE", L"Please Select Source Drive");
    // On a DVD-Video disc this is the first VOB with the content of title set 1, so its presence
    // stands for a disc worth ripping.
    if (!files.isFile(drive + L"\\VIDEO_TS\\VTS_01_1.VOB"))
        return Refuse(L"DVDinfo", L"IDS_FILE_NOT_EXIST", L"Files not exist");
    // The size is written only once the drive and the file have passed; a refusal leaves the
    // caller's value alone.
    discSize = 0;
    drives.TotalBytes(drive, discSize);
    return {};
}

} // namespace disc_rules
