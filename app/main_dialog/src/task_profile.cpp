// How a queued task receives its output parameters from the current profile and the
// settings, and the one rule for a task's output file name.
#include "main_dialog/main_dialog.h"

#include "dialog_support.h"

using namespace main_dialog;

namespace {

// Copies the current profile and the settings into queued tasks and chooses each task's output
// path. ApplyProfileToTasks fills a task through ApplyProfileToTask and then names it through
// AssignOutputPath, which renaming and starting use as well. Codecs, rates and sizes are texts
// picked by an index, so a profile has to pass ProfileIsUsable before Choice reads it.
// AssignOutputPath takes the task table lock while its callers may already hold it, so that lock
// must allow the same thread to enter again. The list of taken names is shared and rebuilt for
// each naming.
bool ChoiceInRange(const PARAM_ITEM& item)
{
    return item.selectedIndex >= 0 && item.selectedIndex < item.choices.GetSize();
}

// Indexes without a check, so the item must have passed ChoiceInRange before.
const CString& Choice(const PARAM_ITEM& item)
{
    return item.choices[item.selectedIndex];
}

// The extension a task's present output path carries ("" when it has none).
CString OwnExtension(const ListFile_Process& task)
{
    CString folder;
    CString name;
    CQXKVFile::SplitFolderAndName(task.output, folder, name);
    return AfterLastDot(name.IsEmpty() ? task.output : name);
}

} // namespace

// Covers the items ApplyProfileToTask reads through Choice; an item read there in future has to be
// added here too. An item with no choices fails, since no index is below a size of 0.
bool CQuixaKVDlg::ProfileIsUsable(const PROFILE_PARAM& profile)
{
    for (const PARAM_ITEM* item : {&profile.AudioCodec, &profile.AudioChannels, &profile.AudioBitrate,
                                   &profile.AudioSampleRate, &profile.VideoCodec, &profile.VideoBitrate,
                                   &profile.VideoFramRate, &profile.Size}) {
        if (!ChoiceInRange(*item))
            return false;
    }
    return true;
}

// Both fields have to agree, because a task can be held through its code or through its state.
// PrepareStart renames idle tasks, so a busy value left out here would change the path under a
// working conversion.
bool CQuixaKVDlg::IsTaskIdle(const ListFile_Process& task)
{
    return task.code != TC_RUNNING && task.code != TC_PAUSED && task.code != TC_NO_FREE_SLOT &&
           task.state != TS_WAITING_PAUSED && task.state != TS_LAUNCHED && task.state != TS_STOPPING &&
           task.state != TS_RUNNING && task.state != TS_PAUSED;
}

// Stricter than IsTaskIdle: a task with the code TC_COMPLETED may be idle, but its name is never
// open.
bool CQuixaKVDlg::OutputNameIsOpen(const ListFile_Process& task)
{
    // A card's Play, folder, Properties and log all follow its output: once a conversion has
    // run, the name stays, unless a stop left no file behind.
    if (task.state == TS_READY && task.code == TC_NONE)
        return true;
    return task.state == TS_STOPPED && task.code == TC_STOPPED && !task.output.IsEmpty() &&
           !m_nameKeeper.FileExists(task.output);
}

// Lowers a copy, so asking for the extension does not change the profile.
CString CQuixaKVDlg::ProfileExtension()
{
    CString extension = App().m_currentProfile.FileExt;
    extension.MakeLower();
    return extension;
}

void CQuixaKVDlg::ApplyProfileToTask(CONVERTING_TEM& task)
{
    CQuixaKVApp& app = App();
    PROFILE_PARAM& profile = app.m_currentProfile;
    const UserBaseSettings& settings = app.m_settings;
    if (!ProfileIsUsable(profile))
        return; // a damaged profile changes no task

    CString videoChoice = Choice(profile.VideoCodec);
    CString lowered = videoChoice;
    lowered.MakeLower();
    const int32_t hd = settings.hdOriginalFlag;
    // The source's parameters are kept only when the original setting is on, the hd flag is 0 and
    // the codec is not mpeg1 or mpeg2. An original setting with mpeg2 therefore takes its values
    // from the profile below, though fillMode is still 1.
    if (settings.original && lowered != L"mpeg1" && lowered != L"mpeg2" && hd == 0) {
        // Keep the source's parameters.
        const CString& audioChoice = Choice(profile.AudioCodec);
        task.audio.strCodec = audioChoice == L"automatic selection" ? CString() : audioChoice;
        // In the task -1 means that no value was chosen, and an empty codec text does the same for
        // a codec.
        task.audio.nChannels = -1;
        task.audio.nSampleRate = -1;
        task.audio.fBitRate = -1.0f;
        task.video.nBitRate = -1;
        task.video.nWidth = -1;
        task.video.nHeight = -1;
        task.video.strFrameRate = L"-1";
        task.video.strCodec = videoChoice == L"automatic selection" ? CString() : videoChoice;
        task.fillMode = 1;
        task.matchSource = hd;
    } else {
        task.fillMode = settings.original ? 1 : 0;
        task.matchSource = hd;
        task.audio.strCodec = Choice(profile.AudioCodec);
        const CString& audioRate = Choice(profile.AudioBitrate);
        task.audio.fBitRate = audioRate == L"Automatic Selection" ? -1.0f : static_cast<float>(LeadingReal(audioRate));
        task.audio.nSampleRate = LeadingInt(Choice(profile.AudioSampleRate));
        task.audio.nChannels = LeadingInt(Choice(profile.AudioChannels));
        const CString& videoRate = Choice(profile.VideoBitrate);
        task.video.nBitRate = (videoRate == DialogText(L"IDS_NA", L"N/A") || videoRate == L"Automatic Selection")
                                  ? -1
                                  : LeadingInt(videoRate);
        const CString sourceExtension = AfterLastDot(task.input);
        // Has to follow the channel and bit rate assignments, because it tests the values just
        // stored in the task: for these sources, h264 with one channel at 256 is lowered to 128.
        if ((sourceExtension == L"MTS" || sourceExtension == L"webm" || sourceExtension == L"VOB" ||
             sourceExtension == L"rmvb") &&
            videoChoice == L"h264" && task.audio.nChannels == 1 && task.audio.fBitRate == 256.0f)
            task.audio.fBitRate = 128.0f;
        const CString& size = Choice(profile.Size);
        const int x = size.ReverseFind(L'x');
        // "640x480" gives 640 and 480; a text without an x is treated like the input size and
        // leaves both at -1.
        if (size != L"Input Video Frame Size" && x >= 0) {
            task.video.nWidth = LeadingInt(size.Left(x));
            task.video.nHeight = LeadingInt(size.Mid(x + 1));
        } else {
            task.video.nWidth = -1;
            task.video.nHeight = -1;
        }
        const CString& frameRate = Choice(profile.VideoFramRate);
        task.video.strFrameRate = (frameRate == L"N/A" || frameRate == L"Automatic Selection") ? CString(L"-1") : frameRate;
        task.video.strCodec = videoChoice;
    }

    task.brand = settings.brand;
    task.deviceType = settings.deviceType;
    task.model = settings.model;
    task.useEngine = profile.ffmpegTranscoder;
    // This changes the profile itself, so the task's format and the profile's extension stay in
    // the same case.
    profile.FileExt.MakeLower();
    task.format = profile.FileExt;
    // Reads the codec stored in the task above, so it must stay after both branches.
    task.baseline = (settings.deviceType == L"IDS_MOTOROLA" && task.video.strCodec == L"h264") ? 1 : 0;
    task.mftPath = 0;
    task.split = profile.split;
    task.splitBySize = profile.splitBySize;
    task.splitExtra = profile.splitExtra;
    // At most one of the two limits is set and the other is cleared, so a limit from a profile
    // applied earlier does not linger. A splitSize of 700 is stored as 734003200, and a splitTime
    // of 5 as 300000000.
    if (!profile.split) {
        task.splitTime = 0;
        task.splitSize = 0;
    } else if (profile.splitBySize) {
        task.splitSize = profile.splitSize << 20;
        task.splitTime = 0;
    } else {
        task.splitTime = profile.splitTime * 60000000LL;
        task.splitSize = 0;
    }
    task.aspectMode = settings.aspectRatio;
}

// An itemId of -1 goes through the whole queue but changes conversion tasks only; a single id may
// also name a DVD rip. The lock is held throughout, so the order and the entries stay put while
// tasks are rewritten.
void CQuixaKVDlg::ApplyProfileToTasks(int itemId)
{
    if (!ProfileIsUsable(App().m_currentProfile))
        return;
    TaskTable& tasks = Tasks();
    TaskTable::Guard guard(tasks.TaskLock());
    const CString extension = ProfileExtension();
    if (itemId == -1) {
        const QueueOrder& order = tasks.Order();
        for (int32_t row = 0; row < order.count; ++row) {
            TaskEntry* entry = tasks.LookupTask(static_cast<uint32_t>(order.ids[row]));
            if (!entry || entry->value.kind != TASK_CONVERT)
                continue;
            ApplyProfileToTask(entry->value);
            AssignOutputPath(entry->key, entry->value, extension);
        }
        return;
    }
    TaskEntry* entry = tasks.LookupTask(static_cast<uint32_t>(itemId));
    if (!entry || (entry->value.kind != TASK_CONVERT && entry->value.kind != TASK_RIP_DVD))
        return;
    ApplyProfileToTask(entry->value);
    AssignOutputPath(entry->key, entry->value, extension);
}

// The task being named is left out, since otherwise its own present name would count as taken and
// push it to a new one.
void CQuixaKVDlg::FillTakenOutputNames(uint32_t itemId)
{
    m_nameKeeper.m_takenNames.RemoveAll();
    Tasks().ForEachTask([&](TaskEntry& entry) {
        if (entry.key != itemId && !entry.value.output.IsEmpty())
            m_nameKeeper.m_takenNames.Add(entry.value.output);
    });
}

void CQuixaKVDlg::AssignOutputPath(ListFile_Process& task, const CString& extension)
{
    // The task's item id, when the task is the table's own record.
    uint32_t itemId = 0;
    // Found by address, so a copy of a record keeps the id 0, and the name of the record it was
    // copied from then counts as taken.
    Tasks().ForEachTask([&](TaskEntry& entry) {
        if (&entry.value == &task)
            itemId = entry.key;
    });
    AssignOutputPath(itemId, task, extension);
}

// "D:\in\clip.avi" with the extension "mp4" and the output folder "E:\out" leads to
// "E:\out\clip.mp4". An input name without a dot, such as a disc folder, gets the stem "VIDEO_TS_"
// instead of its own name.
void CQuixaKVDlg::AssignOutputPath(uint32_t itemId, ListFile_Process& task, const CString& extension)
{
    task.output.Empty();
    CString folder;
    CString name;
    CQXKVFile::SplitFolderAndName(task.input, folder, name);
    const int dot = name.ReverseFind(L'.');
    const CString stem = dot < 0 ? CString(L"VIDEO_TS_") : name.Left(dot);
    const CString& ripFolder = App().m_lastRipFolder;
    // A rip goes to the last rip folder when one is set, and otherwise to the output folder like a
    // conversion.
    const CString& outputFolder = (task.kind == TASK_RIP_DVD && !ripFolder.IsEmpty()) ? ripFolder : m_outputFolder;
    CString output = JoinPath(outputFolder, stem + L"." + extension);

    const int lastDot = output.ReverseFind(L'.');
    // For "clip.mp4" this is "clip*--*.mp4", so a name is also given up when numbered pieces with
    // "--" in their names already occupy it.
    const CString splitPattern = output.Left(lastDot) + L"*--*" + output.Mid(lastDot);
    // Held from collecting the taken names until the new one is stored, so that another thread
    // using this lock cannot settle on the same name in between.
    TaskTable::Guard guard(Tasks().TaskLock());
    FillTakenOutputNames(itemId);
    if (m_nameKeeper.FileExists(output) || m_nameKeeper.FileExists(splitPattern) || m_nameKeeper.IsNameTaken(output) ||
        m_nameKeeper.IsNameTaken(splitPattern))
        output = m_nameKeeper.MakeUniqueFileName(output);
    task.output = output;
}

// Rows are named in queue order, and each new name counts as taken for the rows after it. Of two
// inputs called "clip.avi" from different folders, the first can get "clip.mp4" and the second is
// then sent to MakeUniqueFileName.
void CQuixaKVDlg::RenameIdleConversionOutputs()
{
    TaskTable& tasks = Tasks();
    TaskTable::Guard guard(tasks.TaskLock());
    const CString profileExtension = ProfileExtension();
    const QueueOrder& order = tasks.Order();
    for (int32_t row = 0; row < order.count; ++row) {
        TaskEntry* entry = tasks.LookupTask(static_cast<uint32_t>(order.ids[row]));
        if (!entry || entry->value.kind != TASK_CONVERT || !OutputNameIsOpen(entry->value))
            continue;
        const CString own = OwnExtension(entry->value);
        AssignOutputPath(entry->key, entry->value, own.IsEmpty() ? profileExtension : own);
    }
}

// Both start paths call this first, so the tasks carry the present GPU choice before their start
// request is sent.
void CQuixaKVDlg::ApplyGpuSettingToTasks()
{
    CQuixaKVApp& app = App();
    // The switch can be read only while its window exists; without it the stored setting is used
    // as it is.
    if (m_performance.m_hWnd)
        app.m_settings.checkGpu = m_performance.IsGpuOn() ? 1 : 0;
    const int32_t gpu = app.m_settings.checkGpu;
    const CString config = JoinPath(m_exeFolder, L"Config\\CUDAH264.cfg");
    TaskTable::Guard guard(Tasks().TaskLock());
    Tasks().ForEachTask([&](TaskEntry& entry) {
        if (entry.value.kind == TASK_CONVERT || entry.value.kind == TASK_RIP_DVD) {
            entry.value.gpu = gpu;
            entry.value.gpuConfig = config;
        }
    });
}
