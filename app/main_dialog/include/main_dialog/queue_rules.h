// The main window's queue rules that need no window: which files are accepted, item ids and
// the queue limit, the run clock and progress of a task, request lists that a full request
// queue refused, the scan of dropped paths, and the texts of a completion. The dialog's
// handlers (queue_*.cpp) call these and do the window work around them.
//
// Threads: the functions are plain computations over the values they are given; callers
// that pass a task of the task table hold the task lock (engine/task_table.h).
#pragma once

#include "engine/request_queue.h"
#include "engine/task_records.h"

#include "mfc/cstring.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace main_queue {

// The file types the add commands and drops accept; also the all-formats filter of the open dialog.
inline constexpr wchar_t kAcceptedFilterText[] =
    L"|*.avi;*.mp4;*.mkv;*.flv;*.wmv;*.f4v;*.3gp;*.3g2;*.asf;*.mov;*.mpg;*.mpeg;*.rm;*.rmvb;*.swf;"
    L"*.vob;*.mtv;*.mxf;*.mjpg;*.mjpeg;*.dv;*.dif;*.nut;*.nsv;*.h261;*.h263;*.h264;*.vid;*.y4m;"
    L"*.yuv;*.flic;*.m1v;*.m2v;*.ts;*.m4v;*.nuv;*.pva;*.r3d;*.seq;*.smk;*.4xm;*.avs;*.cpk;*.dxa;"
    L"*.mve;*.roq;*.rpl;*.str;*.thp;*.vqa;*.wc3;*.vro;*.mts;*.m2ts;*.webm;*.ogg|";

// The extensions (without dots, in order) of a filter text: from its first '|' on, without
// the first and last characters, every "*." removed, split at ';' (empty pieces skipped).
std::vector<CString> ParseAcceptedExtensions(const CString& filter);
// Case-insensitive membership; an empty extension is never accepted.
bool IsAcceptedExtension(const std::vector<CString>& accepted, const CString& extension);

// The text after the last '.' of `text`, or the whole text when it has none (the drop rule).
CString TextAfterLastDot(const CString& text);
// The extension of a path's file name without its dot: empty when the name has no '.'
// (the add commands' rule; a dot in a folder name does not count).
CString ExtensionOfName(const CString& path);
// The text after the last '\' or '/', or the whole text when there is none.
CString FileNamePart(const CString& path);
// A card's display name: FileNamePart, but empty when the last separator is the first character.
CString DisplayNameOf(const CString& path);

// The most tasks the queue takes: "Added Max Files" within 0 and the queue's 200 ids.
int32_t TaskLimit(int32_t addedMaxFiles);
// The next item id: the counter restarts at 9000 when the queue is empty and is raised first.
uint32_t NextItemId(int32_t& lastId, int32_t queueCount);

// A card's target frame size from the profile's size choice: -1 x -1 for `inputSizeText`,
// a choice without 'x', or when `brand` contains "HD" and `model` contains "BASED" (then
// -2 x -2 when `markNotApplicable` is set and the choice equals `naText`); otherwise the
// numbers before and after the last 'x'.
struct FrameSize {
    int32_t width = -1;
    int32_t height = -1;
};
FrameSize TargetFrameSize(const CString& choice, const CString& brand, const CString& model,
                          const CString& naText, bool markNotApplicable);

// The extension a task keeps when it is renamed at a start: that of its present output's
// file name, else its format.
CString KeptExtension(const ListFile_Process& task);
// The run clock at a start: the seconds before the pause carry over for a paused task (else
// 0) and the clock starts now. A task that runs keeps its clock (pressing Start again does
// not reset the time shown).
void RestartRunClock(ListFile_Process& task, DWORD nowTick);

// One row's refresh as the list shows it.
struct RowProgress {
    int32_t code = 0;
    int32_t elapsed = 0;
    int32_t remaining = 0;
    int32_t percent = 0;
    int32_t subKind = 0;
};
// Advances a task's elapsed and remaining seconds by its code and tells what its row shows.
// `estimate` keeps the last estimate of a running task's total seconds.
RowProgress AdvanceProgress(ListFile_Process& task, DWORD nowTick, int32_t& estimate);

// The completion popup's title (language key of "QuixaKVDialog" and its default) and the
// name it shows, by the task's kind.
struct CompletionText {
    const wchar_t* titleKey = L"";
    const wchar_t* titleDefault = L"";
    CString shownName;
};
CompletionText CompletionTextOf(const ListFile_Process& task);

// Request lists on their way to the conversion service. A list the request queue refuses
// (full or not yet accepting) waits here and is pushed again, in order, by Retry (each
// queue tick); a new list never overtakes one that waits. At most kMaxWaiting lists wait;
// beyond that a new list is dropped. GUI thread only.
class RequestSender {
public:
    static constexpr size_t kMaxWaiting = 20;

    // True when the list went into the queue now; else it waits (or was dropped when full).
    bool Send(RequestQueue& queue, std::unique_ptr<RequestList> list);
    // Pushes the waiting lists in order until the queue refuses one; the number pushed.
    int Retry(RequestQueue& queue);
    size_t Waiting() const { return m_waiting.size(); }
    void Clear() { m_waiting.clear(); }

private:
    std::deque<std::unique_ptr<RequestList>> m_waiting;
};

// A request list of ids and a code.
std::unique_ptr<RequestList> MakeRequest(std::vector<uint32_t> ids, int32_t code);

// What a drop found.
struct DropOutcome {
    bool someQueued = false;      // a file was already a conversion task
    bool someUnsupported = false; // an extension not accepted, an unreadable folder, a failed probe
    bool limitReached = false;    // the queue was full; the rest of the drop was ignored
    int added = 0;
};
// What the drop scan asks of the dialog.
struct DropHooks {
    std::function<bool(const CString& extension)> isAccepted;
    std::function<bool(const CString& path)> isDuplicate;
    std::function<bool(const CString& path)> addFile;
    std::function<int32_t()> taskCount;
    int32_t limit = 100;
};
// Walks dropped paths in order: a folder adds its direct, not hidden files (sub-folders are
// not entered); a file is added when accepted and not yet queued. Stops at the limit.
DropOutcome ScanDroppedPaths(const std::vector<CString>& paths, const DropHooks& hooks);
// The language key ("ListCtrl") of the message after a drop or an add, or null for none.
const wchar_t* AddReportKey(bool someQueued, bool someUnsupported);
// The English text of one of those keys.
const wchar_t* AddReportDefault(const wchar_t* key);

// A folder's direct entries as the listing gives them, "." and ".." left out; false when the
// folder cannot be listed.
struct FolderEntry {
    CString name;
    DWORD attributes = 0;
};
bool ListFolder(const CString& folder, std::vector<FolderEntry>& entries);

} // namespace main_queue
