// Probing a file into a new conversion task and the card that shows it.
#include "main_dialog/queue_probe.h"

#include "engine/media/ffmpeg_engine.h"
#include "engine/thread_lib.h"
#include "service/convert_service.h"

#include <cstring>

namespace main_queue {

// Turns a path into a ready conversion task and then into the card that shows it.
// ProbeFileIntoTask takes a picture first and reads the media information second, both into one
// ProbedFile. MakeNewCard draws its figures from that same object and takes the picture out of it,
// so it has to run after a successful probe. One process-wide mutex lets a single probe run at a
// time.
std::mutex& ProbeLock()
{
    static std::mutex lock;
    return lock;
}

bool ProbeFileIntoTask(CConvertService& service, const CString& path, ProbedFile& out)
{
    out.picture = std::make_unique<uint8_t[]>(kPreviewFrameBytes);
    std::memset(out.picture.get(), 0, kPreviewFrameBytes);
    // Held until the function returns, so the thumbnail, the log preparation and the media probe
    // of one file are not interleaved with those of another caller.
    std::lock_guard guard(ProbeLock());
    // The service makes its engine when it is initialised; before that nothing can be probed.
    if (!service.Engine())
        return false;
    // On refusal the picture is freed while out.task and out.info stay as the caller passed them.
    // Any other result goes on, and bytes the thumbnail did not write stay zero.
    if (service.GetThumbnail(out.picture.get(), path, 0) == kThumbnailRefused) {
        out.picture.reset();
        return false;
    }
    ListFile_Process& task = out.task;
    task.input = path;
    task.sourceAsAdded = path;
    task.sources.clear();
    task.kind = TASK_CONVERT;
    task.code = TC_NONE;
    task.elapsed = 0;
    task.remaining = 0;
    task.workerPid = -1;
    task.state = TS_READY;
    task.previewFrame = nullptr;
    task.clip = 0;
    task.sourceMode = 1;
    task.optionScale = 1;
    task.sliderStart = 0.0;
    task.sliderEnd = 1000.0;
    task.clipStart = 0;

    service.PrepareEngineLog();
    service.Engine()->ProbeMedia(path, out.info);
    const int seconds = ParseHmsToSeconds(out.info.strDuration);
    // With clipStart at 0 this selects the whole clip: a 90 second file gets a clip from 0 to 90
    // and a duration of 90.
    task.clipEnd = seconds;
    task.duration = seconds;
    task.sourceIsVc1 = out.info.video.strCodec.CompareNoCase(L"vc1") == 0 ? 1 : 0;
    return true;
}

NewCard MakeNewCard(uint32_t itemId, const CString& path, ProbedFile& probed, const CardProfile& profile)
{
    NewCard card;
    card.itemId = itemId;
    card.selected = true;
    card.displayName = DisplayNameOf(path);
    card.fileSize = static_cast<int64_t>(probed.info.dFileSize);
    card.sourceWidth = probed.info.video.nWidth;
    card.sourceHeight = probed.info.video.nHeight;
    card.duration = probed.info.strDuration;
    card.target = TargetFrameSize(profile.sizeChoice, profile.brand, profile.model, CString(), false);
    card.video = profile.deviceType.Find(L"audio") < 0;
    card.hd = profile.hd;
    card.extension = profile.extension;
    // Ownership moves to the card, so a second card made from the same ProbedFile would have no
    // picture.
    card.picture = std::move(probed.picture);
    return card;
}

} // namespace main_queue
