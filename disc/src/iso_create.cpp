/*
 * Writes the sources of one queue item into a disc image file, as ISO 9660, Joliet or UDF. Start
 * reads the item and launches a thread that owns the job from then on: it collects the sources in
 * an IsoTree, mirrors that tree into SDK objects, and copies the sectors of the resulting volume
 * to the file in chunks. A step that cannot go on throws an outcome, which the thread catches;
 * whatever the outcome, it then finishes the task, leaves the queue and deletes the job. A source
 * left out fails the job before the image is opened.
 */
#include "disc/iso_create.h"

#include "job_common.h"

#include "engine/thread_lib.h"
#include "win/path.h"
#include "win/time.h"
#include "win/time_zone.h"
#include "win/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kSector = 2048;
constexpr uint32_t kChunk = 0x140000;  // 640 sectors

// Shared by all jobs of the process and atomic, so image jobs running at the same time draw
// different numbers.
std::atomic<int32_t> g_entryNumber{1};

// ISO 9660 (and so the primary tree of a Joliet volume) nests folders 8 levels deep at most.
constexpr int kIsoFolderLevels = 8;

// The root folder is level 1.
int FolderLevel(const IsoEntry& folder)
{
    int level = 1;
    for (const IsoEntry* up = folder.parent; up != nullptr; up = up->parent)
        ++level;
    return level;
}

const char* RefusalText(int32_t code)
{
    switch (code) {
    case ISO_TREE_EMPTY_NAME: return "it has no name";
    case ISO_TREE_SAME_NAME: return "another source has the same name";
    case ISO_TREE_MISSING: return "it does not exist";
    case ISO_TREE_NESTED: return "it leads back into a folder it lies in";
    case ISO_TREE_UNREADABLE: return "the folder cannot be read";
    default: return "it cannot be added";
    }
}

const char* SdkRefusalText(int32_t code)
{
    switch (code) {
    case STARBURN_ERROR_INVALID_NAME: return "the file system cannot hold its name";
    case STARBURN_ERROR_NAME_EXISTS: return "another entry of its folder has the same name";
    case STARBURN_ERROR_SOURCE: return "it is no regular file or vanished";
    case STARBURN_ERROR_TOO_LARGE: return "it is too large for this file system";
    default: return "the image cannot hold it";
    }
}

std::string Narrow(const CString& text)
{
    return win::ToUtf8(std::wstring_view(static_cast<LPCWSTR>(text), text.GetLength()));
}

// Names the failure in the item's log and fails the job.
[[noreturn]] void FailWith(ItemLog& log, const std::string& why)
{
    log.Write("ERR:  " + why);
    throw int32_t{CDVD_ISOCreate::OUTCOME_FAILED};
}

// Opens the image for writing, emptied: only a regular file or a new name is an image. The
// kind is told without following a link and the open never blocks (a FIFO would wait for a
// reader for ever, past Stop and shutdown). -1 with `why` (path and reason) otherwise; a
// special file named as the image is neither written nor emptied.
int OpenImageFile(const std::string& path, std::string& why)
{
    const std::string noFile = "cannot write the image " + path + ": it is no regular file";
    struct stat named {};
    if (lstat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) {
        why = noFile;
        return -1;
    }
    // Opened without O_TRUNC, which would empty the file before fstat below has shown what was
    // opened.
    const int image = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (image < 0) {
        // Kept at once, as the string work below may change errno.
        const int error = errno;
        const std::string folder = fs::path(path).parent_path().string();
        if (error == ELOOP || error == ENXIO)  // made a link or a FIFO since
            why = noFile;
        else if (error == ENOENT)
            why = "cannot create the image " + path + ": the folder " + folder + " does not exist";
        else
            why = "cannot create the image " + path + " in the folder " + folder + ": " + std::strerror(error);
        return -1;
    }
    struct stat opened {};
    const int flags = fcntl(image, F_GETFL);
    // The name may have changed hands since lstat, so the kind is checked again on the open
    // descriptor. Only then is the file emptied, and O_NONBLOCK, which served the opening alone,
    // is taken off for the writes.
    if (fstat(image, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        why = noFile;
    } else if (flags < 0 || fcntl(image, F_SETFL, flags & ~O_NONBLOCK) != 0 || ftruncate(image, 0) != 0) {
        const int error = errno;
        why = "cannot write the image " + path + ": " + std::strerror(error);
    } else {
        return image;
    }
    close(image);
    return -1;
}

} // namespace

int32_t NextIsoEntryNumber()
{
    return g_entryNumber.fetch_add(1);
}

void MakeVolumeTime(StarBurnVolumeTime& time)
{
    // This fixed date stays when Windows cannot tell the time zone, so the volume has a valid time
    // either way.
    time = {2007, 3, 10, 10, 10, 20, 30, 0};
    TIME_ZONE_INFORMATION zone{};
    const DWORD kind = GetTimeZoneInformation(&zone);
    if (kind == TIME_ZONE_ID_INVALID)
        return;
    SYSTEMTIME local{};
    GetLocalTime(&local);
    time.year = static_cast<uint16_t>(local.wYear);
    time.month = static_cast<uint8_t>(local.wMonth);
    time.day = static_cast<uint8_t>(local.wDay);
    time.hour = static_cast<uint8_t>(local.wHour);
    time.minute = static_cast<uint8_t>(local.wMinute);
    time.second = static_cast<uint8_t>(local.wSecond);
    time.hundredths = 0;
    // The true offset in minutes, east positive, as 12 bits: taken modulo 256 it would be
    // wrong for every zone more than 4 h 15 min from UTC.
    const LONG extra = kind == TIME_ZONE_ID_DAYLIGHT ? zone.DaylightBias
                       : kind == TIME_ZONE_ID_STANDARD ? zone.StandardBias
                                                        : 0;
    // Windows counts the bias from local time to UTC, hence the sign change. A zone with Bias -60
    // and DaylightBias -60 gives 120 in summer; Bias 300 without an extra gives -300, stored in 12
    // bits as 4096 - 300 = 3796.
    const long minutes = -(zone.Bias + extra);
    time.zone = static_cast<uint16_t>(minutes & 0xFFF);
}

CDVD_ISOCreate::CDVD_ISOCreate(uint32_t itemId, TaskTable& tasks, MainWindowSink* sink, Queue& queue)
    : m_itemId(itemId), m_tasks(tasks), m_sink(sink), m_queue(queue)
{
}

CDVD_ISOCreate::~CDVD_ISOCreate()
{
    ReleaseOutput();
    // The volume was made over the root folder, so it is destroyed before it.
    StarBurn_Destroy(&m_sdkVolume);
    StarBurn_Destroy(&m_sdkRoot);
}

bool CDVD_ISOCreate::Start()
{
    m_cancel = 0;
    {
        // The members filled under this lock are set before the thread exists, so the thread can
        // read them without one.
        TaskTable::Guard guard(m_tasks.TaskLock());
        TaskEntry* entry = m_tasks.LookupTask(m_itemId);
        if (!entry)
            return false;
        m_outputPath = win::ResolvePath(entry->value.iso.imagePath.View()).string();
        m_imageType = entry->value.iso.imageType;
        m_tree = IsoTree(m_imageType);
        entry->value.state = TS_RUNNING;
        entry->value.code = TC_RUNNING;
    }
    m_threadId = ThreadLib::CreateThread(&CDVD_ISOCreate::IsoThread, this);
    if (m_threadId == 0)
        return false;
    ThreadLib::SetThreadName(m_threadId, L"ISOThread");
    // Once resumed, the thread may finish and delete this job at any moment, so no member may be
    // touched after this call.
    return ThreadLib::ResumeThread(m_threadId) == 1;
}

uint32_t CDVD_ISOCreate::IsoThread(void* argument)
{
    auto* job = static_cast<CDVD_ISOCreate*>(argument);
    int32_t outcome = OUTCOME_COMPLETED;
    // The handler takes int32_t and nothing else, and a thrown enumerator does not convert to it.
    // That is why each throw spells out int32_t{...}.
    try {
        job->AddSources();
        if (job->m_imageType == 4)
            job->WriteUdfImage();
        else
            job->WriteIso9660Image();
    } catch (int32_t raised) {
        outcome = raised;
    }
    // The order matters: Finish still needs the members, and the job must be out of the queue
    // before it is deleted, or a cancel could be handed a job that is gone.
    job->Finish(outcome);
    job->m_queue.Remove(job);
    delete job;
    return 0;
}

void CDVD_ISOCreate::AddSources()
{
    ListFile_Process task;
    // Works on a copy of the task, so the table is not locked while the sources are walked.
    if (!m_tasks.CopyTask(m_itemId, task))
        throw int32_t{OUTCOME_FAILED};
    for (const CString& source : task.sources) {
        const std::string given = Narrow(source);
        const std::string path = win::ResolvePath(source.View()).string();
        // The image may neither be a source nor lie inside one: it would read itself.
        if (!m_outputPath.empty() && PathIsWithin(m_outputPath, path, true)) {
            LeaveOut(given, "the image would lie inside it");
            continue;
        }
        // The tree's refusals add up over all sources. With 2 before this source and 3 after it,
        // only index 2 is new and gets logged.
        const size_t before = m_tree.Refusals().size();
        m_tree.AddPath(path, m_tree.Root());
        for (size_t i = before; i < m_tree.Refusals().size(); ++i) {
            const IsoTree::Refusal& r = m_tree.Refusals()[i];
            // The source itself is logged as the user gave it; something refused further down is
            // logged with its own path.
            LeaveOut(r.path == path ? given : r.path, RefusalText(r.code));
        }
    }
    // Every source must reach the image; one left out fails the job before it writes.
    if (!m_leftOut.empty())
        throw int32_t{OUTCOME_FAILED};
}

void CDVD_ISOCreate::LeaveOut(const std::string& path, const char* why)
{
    m_leftOut.push_back(path);
    m_log.Write("ERR:  left out of the image: " + path + " (" + why + ")");
}

// Mirrors the children of one folder into the SDK folder and descends into each folder made. A
// refused entry does not end the walk, so the log names the others as well, but nothing below a
// refused folder is visited.
void CDVD_ISOCreate::BuildIsoTree(IsoEntry* folder, void* sdkFolder, int32_t& error, bool unicode)
{
    for (const auto& child : folder->children) {
        const int32_t number = NextIsoEntryNumber();
        // Only folders count: with the root at level 1, a folder at level 8 passes and one at
        // level 9 is refused, while a file inside the level 8 folder still goes in.
        if (child->isFolder && FolderLevel(*child) > kIsoFolderLevels) {
            m_failedEntry = true;
            LeaveOut(child->fullPath, "ISO 9660 holds folders 8 levels deep at most, the root being the first");
            continue;
        }
        const std::wstring wideName = win::FromUtf8(child->name);
        const std::wstring widePath = win::FromUtf8(child->fullPath);
        void* made = nullptr;
        int32_t result = 0;
        if (child->isFolder)
            result = unicode ? StarBurn_ISO2_DirectoryUnicodeCreate(&made, wideName.c_str(), number, sdkFolder)
                             : StarBurn_ISO2_DirectoryCreate(&made, child->name.c_str(), number, sdkFolder);
        else
            result = unicode ? StarBurn_ISO2_FileUnicodeCreate(&made, wideName.c_str(), widePath.c_str(), number,
                                                               sdkFolder)
                             : StarBurn_ISO2_FileCreate(&made, child->name.c_str(), widePath.c_str(), number,
                                                        sdkFolder);
        // Overwritten by each entry, so a later success hides an earlier failure. The callers
        // therefore test m_failedEntry, which stays set.
        error = result;
        if (result != STARBURN_OK) {
            m_failedEntry = true;
            LeaveOut(child->fullPath, SdkRefusalText(result));
            continue;
        }
        if (child->isFolder)
            BuildIsoTree(child.get(), made, error, unicode);
    }
}

// The same walk as BuildIsoTree, with Unicode names throughout, no entry numbers and no limit on
// the depth.
void CDVD_ISOCreate::BuildUdfTree(IsoEntry* folder, void* sdkFolder, int32_t& error)
{
    for (const auto& child : folder->children) {
        const std::wstring wideName = win::FromUtf8(child->name);
        const std::wstring widePath = win::FromUtf8(child->fullPath);
        void* made = nullptr;
        int32_t reserved = 0;
        const int32_t result =
            child->isFolder ? StarBurn_UDF2_DirectoryUnicodeCreate(&made, wideName.c_str(), &reserved, sdkFolder)
                            : StarBurn_UDF2_FileUnicodeCreate(&made, wideName.c_str(), widePath.c_str(), &reserved,
                                                              sdkFolder);
        error = result;
        if (result != STARBURN_OK) {
            m_failedEntry = true;
            LeaveOut(child->fullPath, SdkRefusalText(result));
            continue;
        }
        if (child->isFolder)
            BuildUdfTree(child.get(), made, error);
    }
}

void CDVD_ISOCreate::WriteIso9660Image()
{
    // Type 1 is level 1, type 2 is level 2 and the rest become Joliet, except type 4, which
    // IsoThread sends to WriteUdfImage. Only Joliet takes the Unicode calls.
    const int32_t level = m_imageType == 1 ? STARBURN_ISO_LEVEL1 : m_imageType == 2 ? STARBURN_ISO_LEVEL2
                                                                                     : STARBURN_ISO_JOLIET;
    const bool unicode = level == STARBURN_ISO_JOLIET;
    void* root = nullptr;
    if (StarBurn_ISO2_DirectoryRootCreate(&root, 0, level) != STARBURN_OK)
        FailWith(m_log, "the disc SDK cannot make the image's root folder");
    // Handed to the member at once, so that the destructor frees it when a later step throws.
    m_sdkRoot = root;
    StarBurnVolumeTime time{};
    MakeVolumeTime(time);
    int32_t error = 0;
    BuildIsoTree(m_tree.Root(), root, error, unicode);
    // Thrown without another message, as each refused entry has already been logged with its
    // reason.
    if (m_failedEntry)
        throw int32_t{OUTCOME_FAILED};
    void* volume = nullptr;
    const int32_t made =
        unicode ? StarBurn_ISO2_VolumeCreateUnicode(&volume, root, L"", 1, &time, 0, L"SystemID", L"VolumeID",
                                                    L"PublisherID", L"DataPreparerID", L"ApplicationID", L"", L"",
                                                    L"")
                : StarBurn_ISO2_VolumeCreate(&volume, root, "", 1, &time, 0, "SystemID", "VolumeID", "PublisherID",
                                             "DataPreparerID", "ApplicationID", "", "", "");
    if (made != STARBURN_OK)
        FailWith(m_log, "the disc SDK cannot make the image's volume");
    m_sdkVolume = volume;
    WriteVolume(volume, false);
}

void CDVD_ISOCreate::WriteUdfImage()
{
    void* root = nullptr;
    int32_t reserved = 0;
    if (StarBurn_UDF2_DirectoryRootCreate(&root, &reserved) != STARBURN_OK)
        FailWith(m_log, "the disc SDK cannot make the image's root folder");
    m_sdkRoot = root;
    StarBurnVolumeTime time{};
    MakeVolumeTime(time);
    int32_t error = 0;
    BuildUdfTree(m_tree.Root(), root, error);
    if (m_failedEntry)
        throw int32_t{OUTCOME_FAILED};
    void* volume = nullptr;
    if (StarBurn_UDF2_VolumeUnicodeCreate(&volume, root, L"", 1, 0, &time, 5, 0) != STARBURN_OK)
        FailWith(m_log, "the disc SDK cannot make the image's volume");
    // As with the root, the member owns the volume before WriteVolume gets a chance to throw.
    m_sdkVolume = volume;
    WriteVolume(volume, true);
}

void CDVD_ISOCreate::WriteVolume(void* volume, bool udf)
{
    auto read = udf ? StarBurn_UDF2_VolumeSeekRead : StarBurn_ISO2_VolumeSeekRead;
    auto fail = [this](const std::string& why) { FailWith(m_log, why); };
    uint64_t size = 0;
    if ((udf ? StarBurn_UDF2_VolumeSizeInUCHARsGet : StarBurn_ISO2_VolumeSizeInUCHARsGet)(volume, &size) !=
        STARBURN_OK)
        fail("the disc SDK cannot tell the image's size");
    std::string why;
    // Opened only once the size is known, so a volume that cannot be measured leaves an existing
    // image as it was.
    m_image = OpenImageFile(m_outputPath, why);
    if (m_image < 0)
        fail(why);
    // From here on the old content is gone, and Finish removes the file unless the job completes.
    m_wroteImage = true;
    m_buffer = static_cast<uint8_t*>(std::malloc(kChunk));
    if (!m_buffer)
        throw int32_t{OUTCOME_FAILED};
    uint64_t position = 0;
    uint64_t chunk = kChunk;
    // A size of 3000320 bytes (1465 sectors) is copied as 640, 640 and 185 sectors. The size must
    // be a whole number of sectors, since the divisions by kSector drop a remainder.
    while (position < size) {
        if (size - position < chunk)
            chunk = size - position;
        if (read(volume, m_buffer, static_cast<uint32_t>(chunk / kSector), static_cast<uint32_t>(position / kSector)) !=
            STARBURN_OK)
            fail("cannot read the image's sectors from the disc SDK (at byte " + std::to_string(position) + ")");
        // Asked again after the read and after the write, so a stop waits for one of them at most,
        // not for the whole image.
        if (m_cancel)
            throw int32_t{OUTCOME_STOPPED};
        // A negative value switches this off. Otherwise the job fails before it writes the chunk
        // with that index, counted from 0: a value of 1 leaves 1310720 bytes written.
        if (m_failingChunk >= 0 && position / kChunk == static_cast<uint64_t>(m_failingChunk))
            throw int32_t{OUTCOME_FAILED};
        uint64_t written = 0;
        // pwrite may take fewer bytes than offered, so the rest is offered again at its own
        // offset. A return of 0 sets no errno and is reported as a full disk, which also keeps the
        // loop from spinning.
        while (written < chunk) {
            const ssize_t put = pwrite(m_image, m_buffer + written, chunk - written,
                                       static_cast<off_t>(position + written));
            if (put <= 0) {
                const int error = put < 0 ? errno : ENOSPC;
                fail("cannot write the image " + m_outputPath + ": " + std::strerror(error));
            }
            written += static_cast<uint64_t>(put);
        }
        position += written;
        if (m_cancel)
            throw int32_t{OUTCOME_STOPPED};
        SetPercent(static_cast<int64_t>(position * 100 / size));
    }
    std::free(m_buffer);
    m_buffer = nullptr;
    const int image = m_image;
    // Cleared before the close, so that ReleaseOutput does not close the same descriptor again if
    // this fails. The result counts, because a write error may only show up at the close.
    m_image = -1;
    if (close(image) != 0) {
        const int error = errno;
        fail("cannot write the image " + m_outputPath + ": " + std::strerror(error));
    }
}

// Can be called repeatedly: Finish calls it and the destructor does so again, and what was already
// released is skipped or null.
void CDVD_ISOCreate::ReleaseOutput()
{
    if (m_image >= 0) {
        close(m_image);
        m_image = -1;
    }
    std::free(m_buffer);
    m_buffer = nullptr;
}

void CDVD_ISOCreate::SetPercent(int64_t percent)
{
    // 100 only once the image is closed (Finish).
    TaskTable::Guard guard(m_tasks.TaskLock());
    if (TaskEntry* entry = m_tasks.LookupTask(m_itemId)) {
        entry->value.done = percent > 99 ? 99 : percent;
        entry->value.total = 100;
    }
}

void CDVD_ISOCreate::Finish(int32_t outcome)
{
    // The descriptor is closed before the file is removed, and also when a throw left WriteVolume
    // halfway.
    ReleaseOutput();
    if (outcome != OUTCOME_COMPLETED && !m_outputPath.empty()) {
        std::error_code error;
        // Only a file this job wrote: a failure before the image was opened leaves the path alone.
        if (m_wroteImage)
            fs::remove(m_outputPath, error);
    }
    FinishJobTask(m_tasks, m_sink, m_itemId, outcome, [](ListFile_Process& task) { task.iso.fileCount = 0; });
}
