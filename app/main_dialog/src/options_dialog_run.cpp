// The program's options dialog behind the Options command, and the performance panel's way
// into it (WM_GPU_OPTION_CHANGED).
#include "main_dialog/main_dialog.h"

#include "dialogs/options_dlg.h"

#include "app_object/quixa_app.h"

namespace {

// The Completion page's way to the main window's output-folder history.
class MainWindowFolders final : public OutputFolderOwner {
public:
    explicit MainWindowFolders(CQuixaKVDlg& main) : m_main(main) {}
    CString GetOutputDirectory() override { return m_main.GetOutputDirectory(); }
    bool ClearOutputFolderHistory() override { return m_main.ClearOutputFolderHistory() != FALSE; }
    bool LoadOutputFolderHistory(std::list<CString>& history, const CString& firstFolder) override
    {
        return m_main.LoadOutputFolderHistory(history, firstFolder) != FALSE;
    }

private:
    CQuixaKVDlg& m_main;
};

} // namespace

INT_PTR CQuixaKVDlg::RunOptionsDialog(OptionsDialogRun& run)
{
    COptionsDlg dialog(this);
    dialog.SetPage(run.firstPage);
    if (run.childBackground && run.controls)
        dialog.SetBackgroundDC(run.childBackground, run.controls);
    dialog.SetEditable(run.pagesEditable);
    dialog.m_tabPerformance.SetGpuName(run.gpuName);
    MainWindowFolders folders(*this);
    dialog.SetFolderOwner(&folders);
    const INT_PTR result = dialog.DoModal();
    if (result == IDOK) {
        const OptionsResult r = dialog.Result();
        OptionBaselines& v = run.values;
        v.checkUpdate = r.checkUpdate;
        v.promptConverting = r.promptConverting;
        v.showStartedGuide = r.showStartedGuide;
        v.confirmRemoveItems = r.confirmRemoveItems;
        v.unsupportedFormatWarning = r.unsupportedFormatWarning;
        v.aspectRatio = r.aspectRatio;
        v.cpuState = r.cpuState;
        v.maxProcessNumber = r.maxProcessNumber;
        v.defaultDirectory = r.defaultDirectory;
        v.showNotification = r.showNotification;
        v.optionTime = r.optionTime;
        v.playSound = r.playSound;
        v.soundPath = r.soundPath;
        run.shutDownAfterConversions = r.closeAfterAll;
        run.qualityMode = r.qualityMode;
        run.checkGpu = r.checkGpu;
    }
    run.outputFolder = dialog.m_tabCompletion.GetOutputFolder();
    return result;
}

LRESULT CQuixaKVDlg::OnGpuOptionChanged(WPARAM, LPARAM lParam)
{
    if (CQuixaKVApp* app = QuixaApp())
        app->m_settings.checkGpu = static_cast<int32_t>(lParam);
    m_openOnPerformancePage = 1;
    OnOptions();
    m_openOnPerformancePage = 0;
    return 0;
}
