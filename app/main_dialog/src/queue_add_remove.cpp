// The commands that fill and empty the queue: Add Video Files, Add Folder, Remove selected and
// Remove all, and what they report afterwards.
#include "main_dialog/main_dialog.h"

#include "dialog_support.h"

#include "app_object/quixa_app.h"
#include "service/convert_service.h"
#include "dialogs/quixa_file_dialog.h"
#include "engine/thread_lib.h"
#include "skinkit/browse_dialog.h"

#include "win/file.h"

#include <thread>

namespace {

// The single-format filters of the open dialog, after the all-formats filter.
constexpr wchar_t kSingleFormatFilters[] =
    L"MPEG-4 Video Files (*.mp4)|*.mp4|Audio Video Interleave Files (*.avi)|*.avi|"
    L"Flash Video Files (*.flv;*.f4v)|*.flv;*.f4v|Windows Media Video Files (*.wmv)|*.wmv|"
    L"3GPP Multimedia Files (*.3gp)|*.3gp|3GPP2 Multimedia Files (*.3g2)|*.3g2|"
    L"Advanced Systems Format Files (*.asf)|*.asf|Apple QuickTime Files (*.mov)|*.mov|"
    L"DVD Video Object Files (*.vob)|*.vob|Real Media Files (*.rm;*.rmvb)|*.rm;*.rmvb|"
    L"MPEG Video Files (*.mpg;*.mpeg)|*.mpg;*.mpeg|Flash Movie (*.swf)|*.swf|"
    L"Matroska Video Files (*.mkv)|*.mkv|MTV Video Format Files (*.mtv)|*.mtv|"
    L"Material Exchange Format Files (*.mxf)|*.mxf|iTunes Video Files (*.m4v)|*.m4v|"
    L"MJPEG Video Files (*.mjpg;*.mjpeg)|*.mjpg;*.mjpeg|Digital Video Files (*.dv;*.dif)|*.dv;*.dif|"
    L"NUT Open Container Format (*.nut)|*.nut|Nullsoft Streaming Video Files (*.nsv)|*.nsv|"
    L"Raw H.261 Video Format (*.h261)|*.h261|Raw H.263 Video Format (*.h263)|*.h263|"
    L"Raw H.264 Video Format (*.h264)|*.h264|Bethesda Softworks Video Format (*.vid)|*.vid|"
    L"YUV4MPEG Pipe Format (*.y4m)|*.y4m|YUV Video Files (*.yuv)|*.yuv|"
    L"Autodesk Animator Filc Video (*.flic)|*.flic|MPEG-1 Video Files (*.m1v)|*.m1v|"
    L"MPEG-2 Video Files (*.m2v)|*.m2v|Video Transport Stream Format (*.ts)|*.ts|"
    L"Nuppel Video Files (*.nuv)|*.nuv|TechnoTrend PVA File And Stream Format (*.pva)|*.pva|"
    L"Red Digital Cinema Video Format (*.r3d)|*.r3d|Tiertex Limited SEQ Format (*.seq)|*.seq|"
    L"Smacker Compressed Movie Files (*.smk)|*.smk|4X Technologies Format (*.4xm)|*.4xm|"
    L"Multimedia Format Used By The Creature Shock Game (*.avs)|*.avs|"
    L"Sega Saturn CPK File Format (*.cpk)|*.cpk|Feeble Files Game Video Format (*.dxa)|*.dxa|"
    L"Interplay MVE File Format (*.mve)|*.mve|Id Software Game Video Files (*.roq)|*.roq|"
    L"Acorn RISC Movie Format (*.rpl)|*.rpl|Sony PlayStation Video Stream (*.str)|*.str|"
    L"Nintendo GameCube THP Video Format (*.thp)|*.thp|"
    L"Westwood Studios Quantized Animation Video Format (*.vqa)|*.vqa|"
    L"Wing Commander III Move Format (*.wc3)|*.wc3|DVD Recorder File Format (*.vro)|*.vro|"
    L"Camera High Definition Format (*.mts;*.m2ts)|*.mts;*.m2ts|WebM Video Files (*.webm)|*.webm|"
    L"OGG Vorbis Format (*.ogg)|*.ogg||";

// Room for the limit's worth of long paths: 200 names of MAX_PATH and the folder.
constexpr DWORD kFileNameBufferChars = (QueueOrder::kCapacity + 1) * MAX_PATH + 1;

} // namespace

// Builds the pipe-separated filter string of the open dialog. The first entry's caption lists the
// accepted extensions: "mp4" and "avi" give "(*.mp4;*.avi)" after the translated name. The
// single-format filters must come last, because their closing double pipe ends the whole string.
CString CQuixaKVDlg::AddFilesFilter() const
{
    CString filter = main_dialog::Text(L"ListCtrl", L"IDS_MEDIA_FORMAT", L"Supported Video Formats");
    filter += L" (";
    for (size_t i = 0; i < m_acceptedExtensions.size(); ++i) {
        if (i)
            filter += L";";
        filter += L"*." + m_acceptedExtensions[i];
    }
    filter += L")";
    filter += main_queue::kAcceptedFilterText;
    filter += kSingleFormatFilters;
    return filter;
}

void CQuixaKVDlg::OnAddVideoFiles()
{
    List().MarkNewItems();
    std::vector<CString> paths;
    const INT_PTR answer = ChooseVideoFiles(paths);
    if (answer == IDOK) {
        // The open dialog can change the current directory of the process, so it is set back to
        // the program's folder before the job starts.
        SetCurrentDirectoryW(m_exeFolder);
        List().MarkNewItems();
        // The job moves these flags in one direction only, so each run must start from the "all
        // went well" values or it would report the previous run's result.
        m_addAllSupported = 1;
        m_addSomeQueued = 0;
        m_addLimitReached = 0;
        // The paths are captured by value for the job's thread. RunAddJob returns only after the
        // job has been joined, which is why the flags can be read below without a lock.
        RunAddJob([this, paths] { AddSelectedFiles(paths); });
        ShowListHideGuide();
        if (m_addLimitReached)
            ShowLimitMessage();
        else
            ReportAdded(m_addSomeQueued != 0, m_addAllSupported == 0);
        SetFocus();
    } else if (answer == kChoiceTooLong) {
        // Part of a choice would be a surprise: say that it was too much instead.
        CString text;
        // The translated text is used as a format string and must keep its single %d for the
        // limit.
        text.Format(main_dialog::Text(L"ListCtrl", L"IDS_ADDFILES_TOO_LONG",
                              L"Too many files were chosen at once. Please add at most %d files at a time."),
                    TaskLimit());
        ShowMessageBox(text, 7);
    }
    ApplyProfileToNewCards();
}

// The setting silences the whole report. A null key from AddReportKey means that there is nothing
// to say for this pair of flags.
void CQuixaKVDlg::ReportAdded(bool someQueued, bool someUnsupported)
{
    if (!QuixaApp()->m_settings.unsupportedFormatWarning)
        return;
    if (const wchar_t* key = main_queue::AddReportKey(someQueued, someUnsupported))
        ShowMessageBox(main_dialog::Text(L"ListCtrl", key, main_queue::AddReportDefault(key)), 2);
}

void CQuixaKVDlg::OnAddFolder()
{
    List().MarkNewItems();
    const CString title = main_dialog::Text(L"ADDFOLDERDLG", L"ADDFOLDERTITLE",
                                    L"Please select the folder with video files to be added to the input video queue:");
    CString folder;
    if (ChooseFolder(title, folder) == IDOK) {
        m_lastAddedFolder = folder;
        m_addLimitReached = 0;
        // Starts at 1, unlike the other flags: the first file that passes the extension and limit
        // tests clears it. If it is still set afterwards, the folder warning takes the place of
        // the normal report.
        m_addNoneAccepted = 1;
        m_addSomeQueued = 0;
        m_addSomeFailed = 0;
        RunAddJob([this, folder] { AddFolderFiles(folder); });
        ShowListHideGuide();
        if (m_addLimitReached)
            ShowLimitMessage();
        if (Tasks().TaskCount() > 0)
            List().Relayout();
        if (m_addNoneAccepted) {
            ShowMessageBox(main_dialog::Text(L"ListCtrl", L"IDS_SUPPORT_WARNING",
                                     L"Please make sure you have selected a valid video folder!"),
                           7);
        } else {
            ReportAdded(m_addSomeQueued != 0, m_addSomeFailed != 0);
        }
    }
    ApplyProfileToNewCards();
}

INT_PTR CQuixaKVDlg::ChooseVideoFiles(std::vector<CString>& paths)
{
    CQuixaFileDialog dialog(AddFilesFilter());
    // The dialog writes the names into this buffer through a bare pointer, so it must outlive both
    // DoModal and the loop that reads the paths. With a capacity of 200 and a MAX_PATH of 260 it
    // holds 201 * 260 + 1 = 52261 characters.
    std::vector<wchar_t> names(kFileNameBufferChars, L'\0');
    // A chosen shortcut is returned as the .lnk file itself, not as the file it points to.
    dialog.m_ofn.Flags |= OFN_NODEREFERENCELINKS;
    dialog.m_ofn.lpstrFile = names.data();
    dialog.m_ofn.nMaxFile = kFileNameBufferChars;
    const CString title = main_dialog::Text(L"ADDDIALOG", L"ADDTITLE", L"Add Video Files");
    // Only the pointer is stored, so the title string has to live until the dialog has closed.
    dialog.m_ofn.lpstrTitle = title;
    const INT_PTR answer = dialog.DoModal();
    // The dialog gives the same answer for a cancel and for a choice that does not fit the buffer;
    // the extended error tells them apart, so that only the second leads to a message.
    if (answer != IDOK)
        return CommDlgExtendedError() == FNERR_BUFFERTOOSMALL ? kChoiceTooLong : answer;
    for (POSITION position = dialog.GetStartPosition(); position;)
        paths.push_back(dialog.GetNextPathName(position));
    return IDOK;
}

// Anything but OK comes back as IDCANCEL with folder untouched. The browser starts at the folder
// added last, cut to MAX_PATH characters.
INT_PTR CQuixaKVDlg::ChooseFolder(const CString& title, CString& folder)
{
    CXTPBrowseDialog browser(this);
    browser.SetTitle(title);
    browser.SetOptions(513);
    browser.SetSelPath(m_lastAddedFolder.Left(MAX_PATH));
    if (browser.DoModal() != IDOK)
        return IDCANCEL;
    folder = browser.GetSelPath();
    return IDOK;
}

// Runs body on its own thread while the GUI thread stays in the progress dialog's modal loop,
// which keeps messages flowing, and returns when both have ended. The ready event and the cleared
// flag must be in place before the thread starts, because the job looks at them first.
void CQuixaKVDlg::RunAddJob(std::function<void()> body)
{
    m_addProgress.SetImages(m_childBackgroundDC, m_controlsDC);
    m_addProgress.SetReadyEvent(m_addFilesEvent);
    m_addAbandoned = 0;
    std::thread job(std::move(body));
    if (m_addProgress.DoModal() == -1) {
        // The dialog never opened: the job ends without adding and without closing anything.
        m_addAbandoned = 1;
        SetEvent(m_addFilesEvent);
    }
    // The job works on this dialog's members, and destroying a thread object that is still
    // joinable would end the program.
    job.join();
    // Cards whose message has not been handled yet are taken now, so the caller finds the list
    // complete.
    TakePendingCards();
}

void CQuixaKVDlg::OnRemoveSelected()
{
    if (QuixaApp()->m_settings.confirmRemoveItems &&
        ShowMessageBox(main_dialog::Text(L"ListCtrl", L"IDS_MOVE_WARNING",
                                 L"Are you sure to remove the selected videos from the list?"),
                       1) != 1)
        return;
    std::vector<int> rows;
    int first = -1;
    int last = -1;
    List().GetSelectedPositions(rows, first, last);
    // From the bottom up, so that the rows still to go keep their positions; busy tasks stay.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        // The record goes first and the list row follows only on success, which keeps table and
        // list at the same positions. With rows 1, 3 and 4 selected the order is 4, 3, 1.
        if (!RemoveIdleRow(*row))
            continue;
        List().RemoveItem(*row);
    }
    List().Relayout();
}

void CQuixaKVDlg::OnRemoveAll()
{
    if (QuixaApp()->m_settings.confirmRemoveItems &&
        ShowMessageBox(main_dialog::Text(L"ListCtrl", L"IDS_MOVEALL_WARNING", L"Are you sure to remove all files from the list?"),
                       1) != 1)
        return;
    // Counts down so that a removal shifts only rows already visited. Five tasks are tried as 4 to
    // 0, and a busy one is stepped over and stays.
    for (int row = Tasks().TaskCount() - 1; row >= 0; --row) {
        if (RemoveIdleRow(row))
            List().RemoveItem(row);
    }
    List().Relayout();
}

bool CQuixaKVDlg::RemoveIdleRow(int row)
{
    // A task with a worker or job stays: removing it would leave the worker without a record.
    // The same rule enables the Remove command.
    TaskTable::Guard guard(Tasks().TaskLock());
    if (!Service().SelectionAllInactive({row}))
        return false;
    return Tasks().RemoveAt(row);
}

void CQuixaKVDlg::ShowListHideGuide()
{
    m_guideShown = 0;
    if (HWND list = List().Window())
        ::ShowWindow(list, SW_SHOW);
}

void CQuixaKVDlg::ShowLimitMessage()
{
    CString limit;
    // The leading space joins the number to the translated text: a limit of 50 reads "Files count
    // is larger than 50!".
    limit.Format(L" %d!", TaskLimit());
    ShowMessageBox(main_dialog::Text(L"ListCtrl", L"IDS_ADDFILESMAXCOUNT", L"Files count is larger than") + limit, 7);
}

// Also runs after a cancelled add. Without a valid size index the choice stays empty, and
// TargetFrameSize works from the brand and model with that.
void CQuixaKVDlg::ApplyProfileToNewCards()
{
    CQuixaKVApp& app = *QuixaApp();
    const PARAM_ITEM& size = app.m_currentProfile.Size;
    CString choice;
    if (size.selectedIndex >= 0 && size.selectedIndex < size.choices.GetSize())
        choice = size.choices[size.selectedIndex];
    const main_queue::FrameSize target =
        main_queue::TargetFrameSize(choice, app.m_settings.brand, app.m_settings.model,
                                    main_dialog::Text(L"QuixaKVDialog", L"IDS_NA", L"N/A"), true);
    BuildProfileCaption();
    const CString image = app.m_profiles.GetButtonImage(app.m_settings.brand, app.m_settings.model);
    List().ApplyProfileToNewItems(target.width, target.height, m_profileCaption, m_videoCodecText, image);
    // Action 7 refreshes the menus, buttons and anchor row. Being posted, it runs after the
    // current handler has returned.
    Post(WM_LIST_ACTION, 7, 0);
}
