// Conversion between a task record and the control block layout.
#include "engine/task_control_block.h"

#include "win/text.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace {

// Translates a task record to and from the fixed-size layout that is shared between processes.
// Texts become zero-terminated UTF-16 fields, while numbers are copied directly. Writing starts
// with a check of the text lengths and the source count, so a refused task leaves the block
// untouched. Reading rebuilds the texts and the source list. The two directions must stay in step:
// both treat the GPU path as meaningful only when `gpu` is not 0, and the reader takes the source
// list only in mode 3.
std::wstring_view ViewOf(const CString& text)
{
    return text.View();
}

// A field of `units` holds at most units - 1 UTF-16 units and the terminator.
bool Fits(const CString& text, int units)
{
    // The length is measured after conversion, because a character outside the basic plane takes
    // two UTF-16 units. With 4 units, a text of 3 fits and one of 4 does not, as the terminator
    // needs the last place.
    return win::ToUtf16(ViewOf(text)).size() < static_cast<size_t>(units);
}

// The field size comes from the array type, so a call cannot pass a wrong length.
template <size_t N>
void Write(char16_t (&field)[N], const CString& text)
{
    if (!win::CopyToUtf16Field(ViewOf(text), field, N))
        std::fill(field, field + N, u'\0'); // checked beforehand; never reached for a checked task
}

template <size_t N>
CString Read(const char16_t (&field)[N])
{
    // The read is bounded by the field size N.
    return CString(win::ReadUtf16Field(field, N).c_str());
}

bool SourcesAreChecked(const CONVERTING_TEM& task) { return task.sourceMode == 3; }

} // namespace

// Finds the first text or list that does not fit, in a fixed order, and names it through `field`
// when the caller passes one. The names are string literals, so the pointer stays valid after the
// call. On success `field` is not written.
TaskEncodeResult CheckTaskFitsControlBlock(const CONVERTING_TEM& task, const char** field)
{
    constexpr int kPath = TaskControlBlock::kPathUnits;
    constexpr int kShort = TaskControlBlock::kShortUnits;
    auto refuse = [field](TaskEncodeResult result, const char* name) {
        if (field)
            *field = name;
        return result;
    };
    // The pairs hold pointers to the task's own texts, so nothing is copied for the check.
    const std::pair<const CString*, const char*> paths[] = {
        {&task.input, "source path"}, {&task.output, "output path"}, {&task.spareText1, "first spare text"},
        {&task.spareText2, "second spare text"}};
    for (const auto& [path, name] : paths) {
        if (!Fits(*path, kPath))
            return refuse(TaskEncodeResult::TextTooLong, name);
    }
    const std::pair<const CString*, const char*> shorts[] = {
        {&task.optionText, "target"}, {&task.format, "format"}, {&task.audio.strCodec, "audio codec"},
        {&task.video.strCodec, "video codec"}, {&task.video.strFrameRate, "frame rate"}};
    for (const auto& [text, name] : shorts) {
        if (!Fits(*text, kShort))
            return refuse(TaskEncodeResult::TextTooLong, name);
    }
    // The path is tested under the same condition as it is copied; with `gpu` at 0 an overlong one
    // does no harm.
    if (task.gpu != 0 && !Fits(task.gpuConfig, kPath))
        return refuse(TaskEncodeResult::TextTooLong, "GPU configuration path");
    if (SourcesAreChecked(task)) {
        // The count is tested before the entries, since a longer list would lose its tail in the
        // fixed array.
        if (task.sources.size() > static_cast<size_t>(TaskControlBlock::kSourceEntries))
            return refuse(TaskEncodeResult::TooManySources, "joined source list");
        for (const CString& source : task.sources) {
            if (!Fits(source, kPath))
                return refuse(TaskEncodeResult::TextTooLong, "joined source path");
        }
    }
    return TaskEncodeResult::Ok;
}

TaskEncodeResult CopyTaskToControlBlock(TaskControlBlock& block, const CONVERTING_TEM& task)
{
    // The check runs again here even though SendTask has made it, so that other callers get the
    // same guarantee.
    TaskEncodeResult check = CheckTaskFitsControlBlock(task);
    if (check != TaskEncodeResult::Ok)
        return check;

    block.fillMode = task.fillMode;
    block.matchSource = task.matchSource;
    block.clip = task.clip;
    Write(block.input, task.input);
    Write(block.output, task.output);
    Write(block.spareText1, task.spareText1);
    Write(block.spareText2, task.spareText2);
    Write(block.optionText, task.optionText);
    Write(block.format, task.format);
    // Each slot is written, used or not. The block is reused between tasks, and an old path left
    // in a slot would be read as a source of this one. With 2 sources, slots 0 and 1 get paths and
    // the rest are zeroed.
    for (int i = 0; i < TaskControlBlock::kSourceEntries; ++i) {
        if (static_cast<size_t>(i) < task.sources.size())
            Write(block.sources[i], task.sources[i]);
        else
            std::fill(std::begin(block.sources[i]), std::end(block.sources[i]), u'\0');
    }
    Write(block.audioCodec, task.audio.strCodec);
    Write(block.videoCodec, task.video.strCodec);
    Write(block.videoFrameRate, task.video.strFrameRate);
    block.audioChannels = task.audio.nChannels;
    block.audioBitRate = task.audio.fBitRate;
    block.ratio = task.ratio;
    block.audioSampleRate = task.audio.nSampleRate;
    block.videoBitRate = task.video.nBitRate;
    block.videoWidth = task.video.nWidth;
    block.videoHeight = task.video.nHeight;
    block.baseline = task.baseline;
    block.duration = task.duration;
    block.splitTime = task.splitTime;
    block.splitSize = task.splitSize;
    block.clipStart = task.clipStart;
    block.clipEnd = task.clipEnd;
    block.optionScale = task.optionScale;
    block.engineArg = task.engineArg;
    block.spareFlagA = task.spareFlagA;
    block.spareFlagB = task.spareFlagB;
    block.sourceMode = task.sourceMode;
    block.done = task.done;
    block.total = task.total;
    block.aspectMode = task.aspectMode;
    block.quality = task.quality;
    block.code = task.code;
    block.mftPath = task.mftPath;
    block.gpu = task.gpu;
    // With `gpu` at 0 the field may keep an earlier task's path, so a reader must look at `gpu`
    // first.
    if (task.gpu != 0)
        Write(block.gpuConfig, task.gpuConfig);
    return TaskEncodeResult::Ok;
}

// Fills an existing record rather than making a new one; a member that is not assigned here keeps
// the value the caller had in it.
void ReadTaskFromControlBlock(const TaskControlBlock& block, CONVERTING_TEM& job)
{
    job.fillMode = block.fillMode;
    job.matchSource = block.matchSource;
    job.clip = block.clip;
    job.input = Read(block.input);
    job.output = Read(block.output);
    job.spareText1 = Read(block.spareText1);
    job.spareText2 = Read(block.spareText2);
    job.optionText = Read(block.optionText);
    job.format = Read(block.format);
    job.audio.strCodec = Read(block.audioCodec);
    job.video.strCodec = Read(block.videoCodec);
    job.video.strFrameRate = Read(block.videoFrameRate);
    job.audio.nChannels = block.audioChannels;
    job.audio.fBitRate = block.audioBitRate;
    job.ratio = block.ratio;
    job.audio.nSampleRate = block.audioSampleRate;
    job.video.nBitRate = block.videoBitRate;
    job.video.nWidth = block.videoWidth;
    job.video.nHeight = block.videoHeight;
    job.baseline = block.baseline;
    job.splitTime = block.splitTime;
    job.splitSize = block.splitSize;
    job.clipStart = block.clipStart;
    job.clipEnd = block.clipEnd;
    job.optionScale = block.optionScale;
    job.engineArg = block.engineArg;
    job.spareFlagA = block.spareFlagA;
    job.spareFlagB = block.spareFlagB;
    job.sourceMode = block.sourceMode;
    job.done = block.done;
    job.total = block.total;
    job.aspectMode = block.aspectMode;
    job.quality = block.quality;
    job.code = block.code;
    job.mftPath = block.mftPath;
    job.gpu = block.gpu;
    // Without a GPU the job's own path is left alone, because the block's field may be stale.
    if (block.gpu != 0)
        job.gpuConfig = Read(block.gpuConfig);
    // The list is emptied in each mode, so sources from an earlier read cannot remain.
    job.sources.clear();
    if (block.sourceMode == 3) {
        for (const auto& entry : block.sources) {
            CString source = Read(entry);
            // Unused slots are empty and are skipped, so the list length is the number of filled
            // slots, in their order.
            if (!source.IsEmpty())
                job.sources.push_back(source);
        }
    }
}
