// Probing one file into a new conversion task, outside the task lock: its thumbnail, its media
// description and the task fields that come from them. The dialog then adds the task under
// the lock (AddFileAsTask) and hands the card to the GUI thread.
#pragma once

#include "main_dialog/queue_rules.h"

#include "engine/task_records.h"
#include "media_params/media_params.h"
#include "win/types.h"

#include <cstdint>
#include <memory>
#include <mutex>

class CConvertService;

// Cards made on the add job's thread wait for the GUI thread: posted to the main dialog
// (wParam 0, lParam 0) when there are some to take.
inline constexpr UINT WM_QUEUE_CARDS_READY = 0x8000 + 40; // WM_APP + 40

namespace main_queue {

// What a probe gives a new task and its card.
struct ProbedFile {
    ListFile_Process task;
    MEDIA_INFO info;
    std::unique_ptr<uint8_t[]> picture; // kPreviewFrameBytes, zero (black) where not decoded
};

// The engine behind the service is one object: the GUI thread (drops) and the add thread
// probe through it one at a time under this lock (never held with the task lock).
std::mutex& ProbeLock();

// Thumbnail first (mode 0): false when it is refused (or the service has no engine yet), and
// nothing else is done. Then the
// engine log and the media probe, whose duration becomes the task's duration and clip end;
// a probe that finds nothing leaves the description's defaults and still gives a task.
// Any thread; takes ProbeLock.
bool ProbeFileIntoTask(CConvertService& service, const CString& path, ProbedFile& out);

// The fields a new card of the file list receives, made on any thread and handed to the GUI
// thread, which appends the card (the row number is the list's count at that moment).
struct NewCard {
    uint32_t itemId = 0;
    bool selected = true;
    CString displayName;
    int64_t fileSize = 0;
    int32_t sourceWidth = -1;
    int32_t sourceHeight = -1;
    CString duration;
    FrameSize target;
    bool video = true;
    int32_t hd = 0;
    CString extension;
    std::unique_ptr<uint8_t[]> picture; // the card owns it from then on
    int32_t taskKind = 0;               // TaskKind: the card's mode (-- upload (i29))
};

// The settings and profile values a card is made with.
struct CardProfile {
    CString sizeChoice;
    CString brand;
    CString model;
    CString deviceType;
    CString extension;
    int32_t hd = 0;
};
NewCard MakeNewCard(uint32_t itemId, const CString& path, ProbedFile& probed, const CardProfile& profile);

} // namespace main_queue
