// The program's host of the burn and image editors: the disc dialogs over the main window.
#include "main_dialog/item_format_disc.h"
#include "main_dialog/main_dialog.h"

#include "app_object/quixa_app.h"
#include "dialogs/dvd_burning_dlg.h"
#include "dialogs/iso_setting_dlg.h"
#include "service/convert_service.h"
#include "skin/ini_values.h"

namespace {

// Runs the burn and image dialogs for the disc editors, with the main window as their parent. Each
// run copies a request into a dialog object, shows it modally and copies the dialog's fields into
// a result; storing them in the task is left to the caller. The host also makes thumbnails through
// the conversion service and shows the message for unsupported files. It holds a reference to the
// main window, which must outlive it.
class MainDiscEditors final : public DiscEditorHost {
public:
    explicit MainDiscEditors(CQuixaKVDlg& dialog) : m_dialog(dialog) {}

    BurnEditorResult RunBurnDialog(const BurnEditorRequest& request) override
    {
        CDlgDVDBurning dlg(&m_dialog);
        // The dialog gets a pointer to the host's own table, which stays valid for the whole modal
        // run.
        dlg.m_pDriveNames = m_driveNames;
        dlg.m_vecSources = request.sources;
        dlg.m_strTitle = request.title;
        dlg.m_strDrive = request.drive;
        dlg.m_nDriveIndex = request.driveIndex;
        dlg.m_dAspect = request.aspect;
        dlg.m_strTvSystem = request.tvSystem;
        dlg.m_bEditable = request.editable;
        dlg.SetBackgroundDC(m_dialog.m_childBackgroundDC, m_dialog.m_controlsDC);
        BurnEditorResult result;
        // The fields below are copied whatever the answer is, so callers must test for IDOK before
        // using them.
        result.answer = dlg.DoModal();
        result.videoTsFolder = dlg.m_strVideoTsFolder;
        result.title = dlg.m_strTitle;
        result.tvSystem = dlg.m_strTvSystem;
        result.driveIndex = dlg.m_nDriveIndex;
        result.aspect = dlg.m_dAspect;
        result.drive = dlg.m_strDrive;
        result.filePath = dlg.m_strFilePath;
        result.sources = dlg.m_vecSources;
        result.totalSize = dlg.m_nTotalSize;
        return result;
    }

    ImageEditorResult RunImageDialog(const ImageEditorRequest& request) override
    {
        // Set up like the burn dialog: the request fields and the background come before DoModal,
        // the results after it.
        CDlgISOSetting dlg(&m_dialog);
        dlg.m_strImagePath = request.imagePath;
        dlg.m_nImageType = request.imageType;
        dlg.m_vecSources = request.sources;
        dlg.m_bEditable = request.editable;
        dlg.SetBackgroundDC(m_dialog.m_childBackgroundDC, m_dialog.m_controlsDC);
        ImageEditorResult result;
        result.answer = dlg.DoModal();
        result.imageType = dlg.m_nImageType;
        result.sources = dlg.m_vecSources;
        result.imagePath = dlg.m_strImagePath;
        result.fileCount = dlg.m_nFileCount;
        result.totalSize = dlg.m_nTotalSize;
        return result;
    }

    bool MakeThumbnail(uint8_t* buffer, const CString& path, int32_t mode) override
    {
        // The service reports failure as -1; every other return counts as a picture.
        return m_dialog.Service().GetThumbnail(buffer, path, mode) != -1;
    }

    void ShowUnsupported() override
    {
        // The message is looked up in the current language file, with the English text as the
        // default.
        const CString language = QuixaApp() ? QuixaApp()->GetLanguageFile() : CString();
        m_dialog.ShowMessageBox(
            ReadIniString(L"ListCtrl", L"IDS_UNSUPPORT", L"Some or all of the files are not supported and ignored!", language),
            2);
    }

private:
    CQuixaKVDlg& m_dialog;
    // 26 rows of 260 characters, zeroed so that each row starts as an empty string. It is kept
    // here rather than in the dialog, so the names last as long as this host.
    char m_driveNames[26][260] = {};
};

} // namespace

// The caller owns the returned host and must release it before the main window goes.
std::unique_ptr<DiscEditorHost> MakeMainDiscEditors(CQuixaKVDlg& dialog)
{
    return std::make_unique<MainDiscEditors>(dialog);
}
