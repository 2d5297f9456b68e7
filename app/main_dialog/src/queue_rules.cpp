// Window-free queue rules: accepted files, names, ids, the limit, frame sizes, completion texts.
#include "main_dialog/queue_rules.h"

#include "dialog_support.h"

#include "engine/task_table.h"

#include "win/find.h"
#include "win/file_ops.h"
#include "win/shell_path.h"

#include <algorithm>
#include <cwchar>
#include <string_view>

namespace main_queue {
namespace {

// Decides which files may enter the queue and how they are named, numbered and sized. A drop runs
// through ScanDroppedPaths, which opens a dropped folder one level deep with ListFolder and leaves
// acceptance, the duplicate test and the adding to the caller's hooks. The flags it returns can be
// turned into a text key by AddReportKey and into English wording by AddReportDefault. The other
// functions are small helpers on paths, frame sizes and tasks, and no state is kept here between
// calls.
int LastSeparator(const CString& path)
{
    return std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
}

// The decimal number at the start of a text (after blanks), 0 when there is none.
int32_t LeadingNumber(const CString& text)
{
    return static_cast<int32_t>(std::wcstol(text.GetString(), nullptr, 10));
}

} // namespace

// Appends to entries without clearing them. False means the search could not be opened; a folder
// holding only the two dot entries gives true and adds nothing.
bool ListFolder(const CString& folder, std::vector<FolderEntry>& entries)
{
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileW(main_dialog::JoinPath(folder, L"*.*"), &found);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    // The first entry already arrived with FindFirstFileW, so it is handled before the next one is
    // fetched.
    do {
        const CString name = found.cFileName;
        if (name != L"." && name != L"..")
            entries.push_back({name, found.dwFileAttributes});
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return true;
}

// Reads the pattern part of a file dialog filter. "Video|*.avi;*.mp4|" is cut to "|*.avi;*.mp4|",
// loses its first and last character, then its "*." marks, and gives "avi" and "mp4". A filter
// without a bar gives an empty list.
std::vector<CString> ParseAcceptedExtensions(const CString& filter)
{
    std::vector<CString> result;
    const int bar = filter.Find(L'|');
    if (bar < 0)
        return result;
    CString text = filter.Mid(bar);
    if (text.GetLength() < 2)
        return result;
    // The last character goes whatever it is, so the pattern part has to end with a closing bar.
    text = text.Mid(1, text.GetLength() - 2);
    text.Replace(L"*.", L"");
    int start = 0;
    // The last piece has no semicolon after it, so end falls back to the text length and start
    // then moves past it, which ends the loop. Empty pieces, as in "avi;;mp4", are skipped.
    while (start <= text.GetLength()) {
        int end = text.Find(L';', start);
        if (end < 0)
            end = text.GetLength();
        if (end > start)
            result.push_back(text.Mid(start, end - start));
        start = end + 1;
    }
    return result;
}

bool IsAcceptedExtension(const std::vector<CString>& accepted, const CString& extension)
{
    if (extension.IsEmpty())
        return false;
    return std::any_of(accepted.begin(), accepted.end(),
                       [&](const CString& entry) { return entry.CompareNoCase(extension) == 0; });
}

CString TextAfterLastDot(const CString& text)
{
    const int dot = text.ReverseFind(L'.');
    return dot < 0 ? text : text.Mid(dot + 1);
}

// The folder is cut off first, so "C:\a.b\clip" has no extension here, while TextAfterLastDot
// would return "b\clip". A name without a dot gives an empty text, not the whole name.
CString ExtensionOfName(const CString& path)
{
    const CString name = FileNamePart(path);
    const int dot = name.ReverseFind(L'.');
    return dot < 0 ? CString() : name.Mid(dot + 1);
}

CString FileNamePart(const CString& path)
{
    const int separator = LastSeparator(path);
    return separator < 0 ? path : path.Mid(separator + 1);
}

CString DisplayNameOf(const CString& path)
{
    const int separator = LastSeparator(path);
    if (separator == 0)
        return CString();
    return separator < 0 ? path : path.Mid(separator + 1);
}

// A negative setting becomes 0, and a large one cannot exceed what the queue order has room for.
int32_t TaskLimit(int32_t addedMaxFiles)
{
    return std::clamp<int32_t>(addedMaxFiles, 0, QueueOrder::kCapacity);
}

// The first item of an empty queue gets 9001. Numbering starts again whenever the queue has
// emptied, so an id identifies an item only while it is queued and must not be kept beyond that.
uint32_t NextItemId(int32_t& lastId, int32_t queueCount)
{
    if (queueCount == 0)
        lastId = 9000;
    return static_cast<uint32_t>(++lastId);
}

// "1280x720" splits at the x into 1280 and 720. A choice that names no size, or an HD brand with a
// BASED model, gives -1 for both; -2 is returned in that case only when the caller asks for the
// mark and the choice equals naText.
FrameSize TargetFrameSize(const CString& choice, const CString& brand, const CString& model,
                          const CString& naText, bool markNotApplicable)
{
    const int x = choice.ReverseFind(L'x');
    const bool hdBased = brand.Find(L"HD") >= 0 && model.Find(L"BASED") >= 0;
    if (choice == L"Input Video Frame Size" || x < 0 || hdBased) {
        if (markNotApplicable && choice == naText)
            return {-2, -2};
        return {-1, -1};
    }
    return {LeadingNumber(choice.Left(x)), LeadingNumber(choice.Mid(x + 1))};
}

CString KeptExtension(const ListFile_Process& task)
{
    const CString extension = ExtensionOfName(task.output);
    return extension.IsEmpty() ? task.format : extension;
}

// A task paused after 75 seconds keeps 75 in elapsedBeforePause and AdvanceRunning adds it to the
// time since the new start tick; any other task starts from 0. A task already launched, running or
// stopping is left alone, since a new start tick would discard the time it has run.
void RestartRunClock(ListFile_Process& task, DWORD nowTick)
{
    if (task.state == TS_RUNNING || task.state == TS_LAUNCHED || task.state == TS_STOPPING)
        return;
    task.elapsedBeforePause = task.code == TC_PAUSED ? task.elapsed : 0;
    task.startTick = nowTick;
}

CompletionText CompletionTextOf(const ListFile_Process& task)
{
    switch (task.kind) {
    case TASK_UPLOAD:
        return {L"IDS_UPLOAD_COMPLETED", L"Upload Completed", FileNamePart(task.upload.videoPath)};
    case TASK_BURN_DVD:
        return {L"IDS_BURNDISC_COMPLETED", L"Burn Completed", FileNamePart(task.input)};
    case TASK_ISO:
        return {L"IDS_BURNISO_COMPLETED", L"ISO Completed", FileNamePart(task.iso.imagePath)};
    case TASK_RIP_DVD:
        return {L"IDS_RIP_COMPLETED", L"Ripping Completed", FileNamePart(task.output)};
    default:
        return {L"IDS_VIDEOS_COMPLETED", L"Conversion Completed", FileNamePart(task.output)};
    }
}

const wchar_t* AddReportKey(bool someQueued, bool someUnsupported)
{
    if (someQueued && someUnsupported)
        return L"IDS_EXIST_UNSUPPORT";
    if (someQueued)
        return L"IDS_EXIST";
    if (someUnsupported)
        return L"IDS_UNSUPPORT";
    return nullptr;
}

const wchar_t* AddReportDefault(const wchar_t* key)
{
    // A null key, which AddReportKey gives when there is nothing to report, must not reach the
    // string_view constructor, so it is read as an empty text.
    const std::wstring_view name = key ? key : L"";
    if (name == L"IDS_EXIST_UNSUPPORT")
        return L"Some of the files are already existed and some are not supported and ignored!";
    if (name == L"IDS_EXIST")
        return L"Some or all of the files are already existed!";
    if (name == L"IDS_UNSUPPORT")
        return L"Some or all of the files are not supported and ignored!";
    return L"";
}

// Files added before the limit is hit stay added, and the scan ends at once with limitReached set,
// leaving the remaining paths unexamined. Unsupported and duplicate files only set their flags and
// the scan goes on.
DropOutcome ScanDroppedPaths(const std::vector<CString>& paths, const DropHooks& hooks)
{
    DropOutcome outcome;
    // The count is read anew at each check, because files added earlier in the same drop use up
    // the limit too.
    auto full = [&] { return hooks.taskCount() >= hooks.limit; };
    auto addAccepted = [&](const CString& path) {
        if (hooks.isDuplicate(path)) {
            outcome.someQueued = true;
        } else if (hooks.addFile(path)) {
            ++outcome.added;
        } else {
            outcome.someUnsupported = true;
        }
    };
    for (const CString& path : paths) {
        if (PathIsDirectoryW(path)) {
            std::vector<FolderEntry> entries;
            if (!ListFolder(path, entries)) {
                outcome.someUnsupported = true;
                continue;
            }
            for (const FolderEntry& entry : entries) {
                if (full()) {
                    outcome.limitReached = true;
                    return outcome;
                }
                // Hidden files and subfolders are passed over silently: they set no flag, so they
                // cause no message about unsupported files.
                if (entry.attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY))
                    continue;
                if (!hooks.isAccepted(TextAfterLastDot(entry.name)))
                    outcome.someUnsupported = true;
                else
                    addAccepted(main_dialog::JoinPath(path, entry.name));
            }
            continue;
        }
        if (!hooks.isAccepted(TextAfterLastDot(path))) {
            outcome.someUnsupported = true;
        } else if (hooks.isDuplicate(path)) {
            outcome.someQueued = true;
        } else if (full()) {
            outcome.limitReached = true;
            return outcome;
        } else if (hooks.addFile(path)) {
            ++outcome.added;
        } else {
            outcome.someUnsupported = true;
        }
    }
    return outcome;
}

} // namespace main_queue
