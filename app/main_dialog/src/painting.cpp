// Painting, the caption items of the skinned frame, the system menu, the profile caption, the
// language texts and the enabling of the queue commands.
#include "main_dialog/main_dialog.h"
#include "main_dialog/queue_probe.h"

#include "dialog_support.h"
#include "dialogs/about_dlg.h"
#include "service/convert_service.h"
#include "engine/media/ffmpeg_engine.h"

#include "orvid/orvid_client.h"
#include "gui/menu.h"

#include <thread>

using namespace main_dialog;

namespace {

// Blends by the alpha of each source pixel. The constant alpha of 255 adds no fading of its own,
// and AC_SRC_ALPHA expects colour values already multiplied by their alpha.
BLENDFUNCTION PerPixelBlend()
{
    BLENDFUNCTION blend{};
    blend.BlendOp = AC_SRC_OVER;
    blend.SourceConstantAlpha = 255;
    blend.AlphaFormat = AC_SRC_ALPHA;
    return blend;
}

// Draws one piece of a skin image and stretches it when the two rectangles differ in size. A
// missing image or an empty rectangle draws nothing, so callers can pass skin members that have
// not been set.
void BlendElement(CDC& target, const RECT& destination, CDC* source, const RECT& from)
{
    if (!source)
        return;
    const int w = destination.right - destination.left;
    const int h = destination.bottom - destination.top;
    const int sw = from.right - from.left;
    const int sh = from.bottom - from.top;
    if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0)
        return;
    target.AlphaBlend(destination.left, destination.top, w, h, source, from.left, from.top, sw, sh, PerPixelBlend());
}

} // namespace

// A minimised window gets only its icon. Otherwise the background and the logo are put together
// off screen and copied over in one step, which avoids flicker, and the split lines are blended on
// top.
void CQuixaKVDlg::OnPaint()
{
    if (::IsIconic(m_hWnd)) {
        // Constructing CPaintDC begins the paint and marks the area as valid. It is needed even
        // with no icon to draw, or Windows would keep sending WM_PAINT.
        CPaintDC dc(this);
        SendMessage(0x0027 /* WM_ICONERASEBKGND */, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
        CRect client;
        GetClientRect(&client);
        // Centres the icon, rounding half pixels up: a client width of 37 and an icon of 32 give
        // (37 - 32 + 1) / 2 = 3.
        const int x = (client.Width() - ::GetSystemMetrics(SM_CXICON) + 1) / 2;
        const int y = (client.Height() - ::GetSystemMetrics(SM_CYICON) + 1) / 2;
        if (m_icon)
            ::DrawIcon(dc.GetSafeHdc(), x, y, m_icon);
        return;
    }
    {
        // The enclosing braces end this paint before Default() is called, so the default handling
        // finds the area already valid and does not paint over the result.
        CPaintDC dc(this);
        CRect window;
        GetWindowRect(&window);
        const int w = window.Width();
        const int h = window.Height();
        // Puts the background on screen directly the first time. Setting the flag also lets
        // OnEraseBkgnd draw from then on; without a background image it stays unset and this is
        // tried again at the next paint.
        if (!m_firstPaintDone && m_backgroundDC) {
            dc.BitBlt(0, 0, w, h, m_backgroundDC, 0, 0, SRCCOPY);
            m_firstPaintDone = 1;
        }
        CDC memory;
        memory.CreateCompatibleDC(&dc);
        CBitmap bitmap;
        bitmap.CreateCompatibleBitmap(&dc, w, h);
        CBitmap* old = memory.SelectObject(&bitmap);
        if (m_backgroundDC)
            memory.BitBlt(0, 0, w, h, m_backgroundDC, 0, 0, SRCCOPY);
        BlendElement(memory, m_logoRect, m_controlsDC, m_logoSource);
        dc.BitBlt(0, 0, w, h, &memory, 0, 0, SRCCOPY);
        // A bitmap can't be deleted while it is selected into a device context, so the old one
        // goes back before both objects are destroyed.
        memory.SelectObject(old);
        // These go straight to the window and have to follow the copy above, which would otherwise
        // cover them.
        BlendElement(dc, m_splitLine1, m_controlsDC, m_splitSource);
        BlendElement(dc, m_splitLine2, m_controlsDC, m_splitSource);
    }
    Default();
}

// Returning TRUE tells Windows that the background is done, which keeps it from filling the window
// with the class brush. Until the first paint has happened nothing is drawn here.
BOOL CQuixaKVDlg::OnEraseBkgnd(CDC* dc)
{
    if (m_firstPaintDone && m_backgroundDC && dc) {
        CRect window;
        GetWindowRect(&window);
        dc->BitBlt(0, 0, window.Width(), window.Height(), m_backgroundDC, 0, 0, SRCCOPY);
    }
    return TRUE;
}

HCURSOR CQuixaKVDlg::OnQueryDragIcon()
{
    return reinterpret_cast<HCURSOR>(m_icon);
}

// Takes the focus away from the child controls, then queues a button release at the same point.
// The release handler thus acts on the press, after this handler has returned.
void CQuixaKVDlg::OnLButtonDown(UINT, CPoint point)
{
    SetFocus();
    PostMessage(WM_LBUTTONUP, 0, MAKELPARAM(point.x, point.y));
}

// Places the message icon in the caption band, 8 from its right edge and centred in its height.
// For a band from 0, 0 to 400, 30 and an icon of 16 by 16, the result is left 376, top 7, right
// 392, bottom 23. Painting and click testing both read this rectangle, so a layout has to come
// before them.
LRESULT CQuixaKVDlg::OnCaptionLayout(WPARAM, LPARAM lParam)
{
    const RECT* band = reinterpret_cast<const RECT*>(lParam);
    if (!band)
        return 0;
    const int iconWidth = m_messageNormalSource.right - m_messageNormalSource.left;
    const int iconHeight = m_messageNormalSource.bottom - m_messageNormalSource.top;
    m_messageIconRect.right = band->right - 8;
    m_messageIconRect.left = m_messageIconRect.right - iconWidth;
    m_messageIconRect.top = band->top + (band->bottom - band->top - iconHeight) / 2;
    m_messageIconRect.bottom = m_messageIconRect.top + iconHeight;
    return 0;
}

// The first parameter carries a pointer to the drawing context, so the message has to be sent and
// not posted: the context must still exist when this runs.
LRESULT CQuixaKVDlg::OnCaptionPaint(WPARAM wParam, LPARAM lParam)
{
    CDC* dc = reinterpret_cast<CDC*>(wParam);
    if (!dc || !lParam)
        return 0;
    BlendElement(*dc, m_messageIconRect, m_controlsDC, m_unread ? m_messageUnreadSource : m_messageNormalSource);
    return 0;
}

// Returns 1 when the click was on the message icon and has been dealt with, 0 otherwise. PtInRect
// counts the left and top edges as inside but not the right and bottom ones.
LRESULT CQuixaKVDlg::OnCaptionClick(WPARAM wParam, LPARAM lParam)
{
    const POINT* point = reinterpret_cast<const POINT*>(wParam);
    if (!point || !lParam || !::PtInRect(&m_messageIconRect, *point))
        return 0;
    if (orvID::IOrvIDHerald* herald = orvID::GetOrvIDHerald())
        herald->OpenMessageCenter();
    // Done even when there is no herald to open the message center, so the unread mark is looked
    // at again after each click on the icon.
    RearmUnreadTimers();
    return 1;
}

// Timers already running under these ids start over, so the waits count from the latest call.
void CQuixaKVDlg::RearmUnreadTimers()
{
    SetTimer(main_timers::kUnreadSoon, 1000);
    SetTimer(main_timers::kUnreadLater, 10000);
}

void CQuixaKVDlg::OnSysCommand(UINT id, LPARAM lParam)
{
    // Windows uses the low four bits of a system command for itself, so they are masked off before
    // the comparison.
    if ((id & 0xFFF0) == main_cmds::kSysAbout) {
        ShowAboutBox();
        return;
    }
    if (id == 0) {
        // Ends the program without questions, but not without the closing steps: no worker,
        // popup or named object stays behind, history is written and logs are deleted.
        CarryOutClose();
        // ExitProcess stops the other threads wherever they are. This half second is what they
        // have left to finish after the closing steps.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ExitProgram(1);
        return;
    }
    (void)lParam;
    // Passes the message on with its original values. Moving, sizing, minimising and closing from
    // the system menu all depend on this call.
    Default();
}

void CQuixaKVDlg::ExitProgram(int code)
{
    ::ExitProcess(static_cast<UINT>(code));
}

// The background image decides whether the box gets images at all; the controls image may be
// missing and is then passed as null.
void CQuixaKVDlg::ShowAboutBox()
{
    CAboutDlg about(this);
    if (m_childBackgroundDC) {
        if (m_controlsDC)
            about.SetImages(m_childBackgroundDC, m_controlsDC);
        else
            about.SetImages(m_childBackgroundDC, nullptr);
    }
    about.DoModal();
}

void CQuixaKVDlg::OnAbout()
{
    ShowAboutBox();
}

// Builds the line that describes the chosen device and profile, along with its parts and the
// tooltip. It reads the application's settings and current profile, so it has to be called again
// after either changes.
void CQuixaKVDlg::BuildProfileCaption()
{
    CQuixaKVApp& app = App();
    const UserBaseSettings& settings = app.m_settings;
    if (settings.deviceType.IsEmpty()) {
        m_profileCaption = L"No Device";
        return;
    }
    const PROFILE_PARAM& profile = app.m_currentProfile;
    // Gives the selected text of a profile item, or an empty text when the index is out of range,
    // as with -1 for no selection.
    auto choice = [](const PARAM_ITEM& item) {
        return item.selectedIndex >= 0 && item.selectedIndex < item.choices.GetSize() ? item.choices[item.selectedIndex]
                                                                                       : CString();
    };
    CString format = profile.FileExt;
    CString videoCodec = choice(profile.VideoCodec);
    // Taken before the translation of "N/A" below, so this member keeps the profile's own wording.
    m_videoCodecText = videoCodec;
    CString audioCodec = choice(profile.AudioCodec);
    CString frameSize = choice(profile.Size);
    CString bitRate = choice(profile.VideoBitrate);
    CString frameRate = choice(profile.VideoFramRate);
    // The units are left off for these two cases. The exact comparison with "N/A" below needs
    // that: "N/A kbps" would not match and would stay untranslated.
    if (!settings.original && !app.m_audioOnly) {
        bitRate += L" kbps";
        frameRate += L" fps";
    }
    const CString na = DialogText(L"IDS_NA", L"N/A");
    for (CString* part : {&format, &videoCodec, &audioCodec, &frameSize, &bitRate, &frameRate})
        if (*part == L"N/A")
            *part = na;
    // Gives, for example, "[mp4,H264,1500 kbps,1280x720,30 fps,AAC]".
    CString summary = L"[" + format + L"," + videoCodec + L"," + bitRate + L"," + frameSize + L"," + frameRate + L"," +
                      audioCodec + L"]";
    CString device;
    if (settings.deviceType == L"IDS_USER_DEFINE") {
        device = Text(L"Device", settings.deviceType, settings.deviceType);
    } else {
        device = Text(L"Model", settings.model, settings.model);
        // Drops the last dash and what follows it: "Player-A-2" becomes "Player-A". A name without
        // a dash stays whole.
        const int dash = device.ReverseFind(L'-');
        if (dash >= 0)
            device = device.Left(dash);
        // Settings that follow the input have no fixed values to list, so the whole summary is
        // replaced. A user-defined device never gets here and keeps its list.
        if (settings.original)
            summary = DialogText(L"IDS_BASED_ON_INPUT_VIDEO", L"[Based on Input Video]");
    }
    CString caption;
    if (settings.brand.Find(L"IDS_HD") >= 0) {
        m_hdProfile = 1;
        caption = L"HD-" + device + summary;
    } else {
        m_hdProfile = 0;
        caption = device + summary;
    }
    // Readers pick these by index. The order differs from the caption's: the audio codec is at 2,
    // ahead of the frame size and the rates, and 6 holds the complete caption.
    m_profileParts[0] = format;
    m_profileParts[1] = videoCodec;
    m_profileParts[2] = audioCodec;
    m_profileParts[3] = frameSize;
    m_profileParts[4] = bitRate;
    m_profileParts[5] = frameRate;
    m_profileParts[6] = caption;
    m_profileCaption = caption;
    m_profileTooltipText = caption;
    // UpdateData(FALSE) copies members into controls, which requires an existing window. Before
    // that the members alone are set.
    if (m_hWnd)
        UpdateData(FALSE);
}

// Works out afresh, from the queue and the service, which commands are available. The three queue
// buttons are touched only when their state differs from the remembered one, which keeps frequent
// calls from repainting them; the output controls and the performance control are set on every
// call.
void CQuixaKVDlg::UpdateCommandStates()
{
    TaskTable& tasks = Tasks();
    int completed = 0;
    int count = 0;
    {
        // Rows and states are read under one lock so that both counts describe the same queue. It
        // is released before the service is questioned.
        TaskTable::Guard guard(tasks.TaskLock());
        const QueueOrder& order = tasks.Order();
        count = order.count;
        for (int32_t row = 0; row < order.count; ++row)
            if (const TaskEntry* entry = tasks.LookupTask(static_cast<uint32_t>(order.ids[row])))
                if (entry->value.state == TS_COMPLETED)
                    ++completed;
    }
    m_completedCount = completed;
    CConvertService& service = Service();
    // Start is also enabled for an empty queue and for one that is entirely completed. With three
    // rows, three completed enable it; one completed and nothing startable disables it.
    const int startDisabled = (service.AnyItemStartable() || count == 0 || completed == count) ? 0 : 1;
    const int pauseDisabled = service.AnyItemRunning() ? 0 : 1;
    const int stopDisabled = service.AnyItemBusy() ? 0 : 1;
    if (startDisabled != m_startDisabled) {
        m_startDisabled = startDisabled;
        m_startButton.EnableButton(!startDisabled);
        if (m_hWnd)
            Invalidate(FALSE);
    }
    if (pauseDisabled != m_pauseDisabled) {
        m_pauseDisabled = pauseDisabled;
        m_pauseButton.EnableButton(!pauseDisabled);
    }
    if (stopDisabled != m_stopDisabled) {
        m_stopDisabled = stopDisabled;
        m_stopButton.EnableButton(!stopDisabled);
    }
    // The output folder can be changed only while nothing is running or paused. The browse button
    // needs two calls: EnableWindow for its input and EnableButton for the button's own state.
    const bool idle = service.NoItemRunningOrPaused();
    for (CWnd* control : {static_cast<CWnd*>(&m_outputLabel), static_cast<CWnd*>(&m_outputBox),
                          static_cast<CWnd*>(&m_browseButton)})
        if (control->m_hWnd)
            ::EnableWindow(control->m_hWnd, idle);
    m_browseButton.EnableButton(idle);
    if (m_performance.m_hWnd) {
        // With an encoder found, a busy queue locks the GPU switch but leaves it on or off as it
        // was. With no encoder it is locked and also turned off.
        if (idle && !m_gpuEncoderName.IsEmpty()) {
            m_performance.SetGpuDisabled(false);
        } else {
            if (!idle || m_gpuEncoderName.IsEmpty())
                m_performance.SetGpuDisabled(true);
            if (m_gpuEncoderName.IsEmpty())
                m_performance.SetGpuOn(false);
        }
        m_performance.Invalidate(FALSE);
    }
}

// The lock covers the log preparation and the whole probe, so a second caller waits until the
// first file is finished. Without an engine the result is false.
bool CQuixaKVDlg::ProbeMediaWithLog(const CString& path, MEDIA_INFO& info)
{
    // One engine for every thread: the add jobs probe through it too.
    std::lock_guard guard(main_queue::ProbeLock());
    Service().PrepareEngineLog();
    CFFmpeg* engine = Service().Engine();
    return engine && engine->ProbeMedia(path, info);
}

// Puts the texts of the current language on the buttons, the system menu, the menus and the guide.
// It can be run again after a change of language, since each text is replaced in place.
void CQuixaKVDlg::ApplyLanguageTexts()
{
    struct Tip {
        CQKVButton* button;
        LPCWSTR key;
        LPCWSTR text;
    };
    const Tip tips[] = {
        {&m_addButton, L"IDS_TOOLTIP_ADD", L"Add Video Files"},
        {&m_removeButton, L"IDS_TOOLTIP_REMOVE", L"Remove Video File"},
        {&m_upButton, L"IDS_TOOLTIP_UP", L"Move Up Queue"},
        {&m_downButton, L"IDS_TOOLTIP_DOWN", L"Move Down Queue"},
        {&m_uploadButton, L"IDS_TOOLTIP_UPLOAD_YTB", L"Upload to Video Sharing"},
        {&m_startButton, L"IDS_TOOLTIP_START", L"Start Conversions"},
        {&m_pauseButton, L"IDS_TOOLTIP_PAUSE", L"Pause All Conversions"},
        {&m_stopButton, L"IDS_TOOLTIP_STOP", L"Stop All Conversions"},
    };
    for (const Tip& tip : tips)
        tip.button->SetTooltipText(DialogText(tip.key, tip.text));
    // FALSE asks for the window's own copy of the system menu, where TRUE would reset it. The item
    // keeps its id while its text changes, so OnSysCommand still recognises it and a later call
    // finds it again.
    if (HMENU system = ::GetSystemMenu(m_hWnd, FALSE))
        ::ModifyMenuW(system, main_cmds::kSysAbout, MF_BYCOMMAND | MF_STRING, main_cmds::kSysAbout,
                      DialogText(L"IDS_ABOUT_QXKV", L"About Lumora Video Converter ..."));
    ApplyMenuTexts();
    SelectCurrentOutputFolder();
    OnGuideTextsChanged();
    if (m_hWnd)
        Invalidate(TRUE);
}
