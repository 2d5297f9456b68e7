// The Options and Conversion Log commands.
#include "main_dialog/main_dialog.h"

#include "dialog_support.h"
#include "service/convert_service.h"
#include "service/data_folder.h"

using namespace main_dialog;

// Judges the profile currently chosen in the application, not the profile of a queued item.
bool CQuixaKVDlg::CurrentProfileUsable() const
{
    return ProfileIsUsable(App().m_currentProfile);
}

// Fills a separate run object from the settings, lets the dialog edit that object and passes it to
// ApplyOptionsRun. The live settings are therefore untouched while the dialog is open, and a
// Cancel has nothing to undo.
void CQuixaKVDlg::OnOptions()
{
    const UserBaseSettings& settings = App().m_settings;
    OptionsDialogRun run;
    run.firstPage = m_openOnPerformancePage ? 3 : 0;
    // The two skin images are handed over as a pair or not at all.
    if (m_childBackgroundDC && m_controlsDC) {
        run.childBackground = m_childBackgroundDC;
        run.controls = m_controlsDC;
    }
    // Read once, before the dialog opens: a running or paused item makes the pages read-only.
    run.pagesEditable = Service().NoItemRunningOrPaused();
    run.gpuName = m_gpuEncoderName;
    // The pages start from the settings in use.
    run.values.checkUpdate = settings.checkUpdate;
    run.values.promptConverting = settings.promptConverting;
    run.values.showStartedGuide = settings.showStartedGuide;
    run.values.confirmRemoveItems = settings.confirmRemoveItems;
    run.values.unsupportedFormatWarning = settings.unsupportedFormatWarning;
    run.values.aspectRatio = settings.aspectRatio;
    run.values.cpuState = settings.cpuState;
    run.values.maxProcessNumber = settings.maxProcessNumber;
    run.values.defaultDirectory = settings.defaultDirectory;
    run.values.showNotification = settings.showNotification;
    run.values.optionTime = settings.optionTime;
    run.values.playSound = settings.playSound;
    run.values.soundPath = settings.soundPath;
    run.shutDownAfterConversions = settings.shutDownAfterConversions;
    run.qualityMode = settings.qualityMode;
    run.checkGpu = settings.checkGpu;
    run.outputFolder = m_outputFolder;

    const INT_PTR result = RunOptionsDialog(run);
    // Called after a Cancel too, since the last steps of ApplyOptionsRun don't depend on OK.
    ApplyOptionsRun(run, result == IDOK);
}

// On OK this copies the edited values into the settings, brings the dialog and the service in
// line, and saves if something differs from the baselines. The renaming, the quality mode and the
// output folder follow in either case.
void CQuixaKVDlg::ApplyOptionsRun(const OptionsDialogRun& run, bool accepted)
{
    CQuixaKVApp& app = App();
    UserBaseSettings& settings = app.m_settings;
    if (accepted) {
        const OptionBaselines& v = run.values;
        settings.checkUpdate = v.checkUpdate;
        settings.promptConverting = v.promptConverting;
        settings.showStartedGuide = v.showStartedGuide;
        settings.confirmRemoveItems = v.confirmRemoveItems;
        settings.unsupportedFormatWarning = v.unsupportedFormatWarning;
        settings.showNotification = v.showNotification;
        settings.playSound = v.playSound;
        settings.shutDownAfterConversions = run.shutDownAfterConversions;
        settings.defaultDirectory = v.defaultDirectory;
        settings.optionTime = v.optionTime;
        settings.soundPath = v.soundPath;
        settings.aspectRatio = v.aspectRatio;
        settings.cpuState = v.cpuState;
        settings.qualityMode = run.qualityMode;
        settings.maxProcessNumber = v.maxProcessNumber;
        settings.checkGpu = run.checkGpu;

        // The two flags have opposite senses: showStartedGuide 0 gives 1 here, and any other value
        // gives 0.
        m_guideDoNotShow = settings.showStartedGuide == 0 ? 1 : 0;
        OnGuideSettingChanged();
        m_outputFolder = settings.defaultDirectory;
        if (m_performance.m_hWnd) {
            m_performance.SetGpuOn(settings.checkGpu != 0);
            m_performance.Invalidate(FALSE);
        }
        // The setting counts from zero while the service wants a number of conversions: 0 allows
        // one at a time, 3 allows four.
        Service().SetMaxActive(settings.maxProcessNumber + 1);

        // The baselines are the values to compare with. The save and the walk over the tasks are
        // skipped when all the compared options still equal them.
        const OptionBaselines& b = settings.baselines;
        const bool changed = settings.checkUpdate != b.checkUpdate || settings.promptConverting != b.promptConverting ||
                             settings.showStartedGuide != b.showStartedGuide ||
                             settings.confirmRemoveItems != b.confirmRemoveItems ||
                             settings.unsupportedFormatWarning != b.unsupportedFormatWarning ||
                             settings.aspectRatio != b.aspectRatio || settings.cpuState != b.cpuState ||
                             settings.maxProcessNumber != b.maxProcessNumber ||
                             settings.defaultDirectory != b.defaultDirectory ||
                             settings.showNotification != b.showNotification || settings.optionTime != b.optionTime ||
                             settings.playSound != b.playSound || settings.soundPath != b.soundPath ||
                             settings.shutDownAfterConversions != settings.shutDownAfterConversionsBaseline;
        if (changed) {
            app.SaveOptionSettings();
            // Comes after the save, so that the next OK is compared with what has just been
            // stored.
            app.ResetOptionBaselines();
            TaskTable::Guard guard(Tasks().TaskLock());
            Tasks().ForEachTask([&](TaskEntry& entry) {
                // Tasks of other kinds keep the aspect mode they have.
                if (entry.value.kind == TASK_CONVERT || entry.value.kind == TASK_RIP_DVD)
                    entry.value.aspectMode = settings.aspectRatio;
            });
        }
    }
    // OK or not: new names for the conversions no worker holds, and the quality mode.
    RenameIdleConversionOutputs();
    {
        // The braces release the lock before SetOutputFolder is called. After a Cancel this writes
        // the quality mode that was already in the settings.
        TaskTable::Guard guard(Tasks().TaskLock());
        Tasks().ForEachTask([&](TaskEntry& entry) { entry.value.quality = settings.qualityMode; });
    }
    SetOutputFolder(run.outputFolder);
}

CString CQuixaKVDlg::LogFolder()
{
    return ServiceLogFolder();
}

// The name is built from both the input and the output path, so the same pair leads to the same
// log file.
CString CQuixaKVDlg::TaskLogPath(const ListFile_Process& task)
{
    return LogFolder() + L"\\" + ConversionLogFileName(task.input, task.output);
}

// Turns the stored sound setting into a path that can be opened. "C:\a.wav" has a colon at index 1
// and is returned unchanged, as is a path that begins with a slash of either kind; "sounds\a.wav"
// gets the program's folder in front. An empty setting stays empty and does not become the folder
// itself.
CString CQuixaKVDlg::SoundFilePath(const CString& setting) const
{
    // The length is tested first, because reading index 1 of a shorter text would be out of range.
    const bool absolute = setting.GetLength() >= 2 && (setting[1] == L':' || setting[0] == L'\\' || setting[0] == L'/');
    if (setting.IsEmpty() || absolute)
        return setting;
    return m_exeFolder + L"\\" + setting;
}

// With nothing selected the viewer gets the log folder; otherwise it gets the log of the first
// selected row, even if more rows are selected.
void CQuixaKVDlg::OnConversionLog()
{
    CString path = LogFolder();
    std::vector<int> rows;
    int first = -1;
    int last = -1;
    List().GetSelectedPositions(rows, first, last);
    if (first >= 0) {
        ListFile_Process task;
        const uint32_t id = Tasks().IdAt(first);
        // The row may have lost its task since the selection was read, and only conversions are
        // looked up here. In both cases the command ends without opening the viewer.
        if (!Tasks().CopyTask(id, task) || task.kind != TASK_CONVERT)
            return;
        path = TaskLogPath(task);
    }
    RunLogViewer(path);
}
