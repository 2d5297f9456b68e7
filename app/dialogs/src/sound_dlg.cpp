// The volume and mute popup.
#include "dialogs/sound_dlg.h"

#include "app_access.h"

#include "preview/play_service.h"
#include "skin/ini_values.h"

#include "gui/commctrl.h"
#include "gui/dialog.h"
#include "gui/styles.h"

#include <algorithm>
#include <mutex>

namespace {

constexpr int kVolumeMax = 255;
constexpr int kStep = 2;

void RegisterSoundTemplate()
{
    static std::once_flag once;
    std::call_once(once, [] {
        gui::DialogTemplate sound;
        sound.style = WS_POPUP;
        sound.cx = 20;
        sound.cy = 80;
        sound.items = {
            {PROGRESS_CLASSW, kSoundVolumeBarId, L"", PBS_VERTICAL, 0, 4, 4, 12, 56},
            {L"Button", kSoundMuteButtonId, L"", BS_OWNERDRAW, 0, 2, 64, 16, 14},
        };
        gui::RegisterDialogResource(kSoundDialogId, sound);
    });
}

UserBaseSettings* Settings()
{
    CQuixaKVApp* app = QuixaApp();
    return app ? &app->m_settings : nullptr;
}

} // namespace

using namespace dialogs_detail;

BEGIN_MESSAGE_MAP(CSoundDlg, CDialog)
    ON_WM_VSCROLL()
    ON_WM_MOUSEWHEEL()
    ON_WM_ERASEBKGND()
    ON_BN_CLICKED(kSoundMuteButtonId, OnMute)
END_MESSAGE_MAP()

CSoundDlg::CSoundDlg(PlayService* service, CWnd* parent) : CDialog(kSoundDialogId, parent), m_service(service)
{
    RegisterSoundTemplate();
    m_target = [this](int volume) {
        if (m_service)
            m_service->SetVolume(volume);
    };
}

CSoundDlg::~CSoundDlg() = default;

void CSoundDlg::SetBackgroundDC(CDC* background, CPoint origin)
{
    if (!background)
        return;
    m_background = background;
    m_origin = origin;
}

void CSoundDlg::SetControlsDC(CDC* pictures)
{
    if (pictures)
        m_pictures = pictures;
}

int CSoundDlg::Volume() const
{
    const UserBaseSettings* s = Settings();
    return s ? s->playVolume : 128;
}

bool CSoundDlg::Muted() const
{
    const UserBaseSettings* s = Settings();
    return s && s->playMute != 0;
}

void CSoundDlg::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, kSoundVolumeBarId, m_bar);
    DDX_Control(dx, kSoundMuteButtonId, m_mute);
}

BOOL CSoundDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    const CString layout = ControlFile(L"SoundDlg");
    const SkinRect window = ReadIniRect(L"MAINFRAME", L"DLG", layout);
    if (window.Width() > 0 && window.Height() > 0)
        SetWindowPos(nullptr, 0, 0, window.Width(), window.Height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    const SkinRect bar = ReadIniRect(L"MAINFRAME", L"IDC_VOLUME_CONTROL", layout);
    const SkinRect mute = ReadIniRect(L"MAINFRAME", L"IDC_BUTTON_MUTE", layout);
    if (bar.Width() > 0)
        m_bar.MoveWindow(bar.left, bar.top, bar.Width(), bar.Height());
    if (mute.Width() > 0)
        m_mute.MoveWindow(mute.left, mute.top, mute.Width(), mute.Height());

    m_bar.SetRange(0, kVolumeMax);
    m_bar.SetPos(std::clamp(Volume(), 0, kVolumeMax));
    m_bar.m_pBackground = m_background;
    m_bar.m_pImage = m_pictures;
    CRect place;
    m_bar.GetWindowRect(&place);
    ScreenToClient(&place);
    m_bar.m_backgroundX = m_origin.x + place.left;
    m_bar.m_backgroundY = m_origin.y + place.top;

    if (m_pictures) {
        for (auto [name, set] : {std::pair{"BTN_STD_Sound", 1}, std::pair{"BTN_ALT_Sound", 2}}) {
            const SkinRect r = SkinPosition("Button", name);
            m_mute.SetSkinImage(m_pictures, r.left, r.top, r.right, r.bottom, set);
        }
    }
    if (m_background) {
        CRect r;
        m_mute.GetWindowRect(&r);
        ScreenToClient(&r);
        m_mute.SetBackgroundImage(m_background, m_origin.x + r.left, m_origin.y + r.top, r.Width(), r.Height());
    }
    // Set 1 shows while muted, set 2 while sound is on.
    m_mute.SelectImageSet(Muted() ? 1 : 2);
    return TRUE;
}

void CSoundDlg::SendVolume()
{
    if (m_target)
        m_target(Muted() ? 0 : Volume());
}

void CSoundDlg::ApplyVolume(int volume)
{
    volume = std::clamp(volume, 0, kVolumeMax);
    if (UserBaseSettings* s = Settings())
        s->playVolume = volume;
    if (m_bar.m_hWnd && m_bar.GetPos() != volume) {
        m_bar.SetPos(volume);
        m_bar.Invalidate(TRUE);
    }
    if (!Muted() && m_target)
        m_target(volume);
}

void CSoundDlg::Step(int steps)
{
    if (steps != 0)
        ApplyVolume(m_bar.GetPos() + steps * kStep);
}

void CSoundDlg::OnVScroll(UINT, UINT, CScrollBar* bar)
{
    if (bar && bar->m_hWnd == m_bar.m_hWnd)
        ApplyVolume(m_bar.GetPos());
}

BOOL CSoundDlg::OnMouseWheel(UINT, short delta, CPoint)
{
    // Whole notches only; a fine wheel's parts add up.
    m_wheelRest += delta;
    const int notches = m_wheelRest / WHEEL_DELTA;
    m_wheelRest -= notches * WHEEL_DELTA;
    Step(notches);
    return TRUE;
}

BOOL CSoundDlg::PreTranslateMessage(MSG* msg)
{
    if (msg->message == WM_KEYDOWN && (msg->wParam == VK_UP || msg->wParam == VK_DOWN)) {
        Step(msg->wParam == VK_UP ? 1 : -1);
        return TRUE;
    }
    return CDialog::PreTranslateMessage(msg);
}

void CSoundDlg::OnMute()
{
    UserBaseSettings* s = Settings();
    if (!s)
        return;
    s->playMute = s->playMute ? 0 : 1;
    m_mute.SelectImageSet(s->playMute ? 1 : 2);
    m_mute.Invalidate(FALSE);
    SendVolume();
}

BOOL CSoundDlg::OnEraseBkgnd(CDC* dc)
{
    if (!m_background)
        return CDialog::OnEraseBkgnd(dc);
    CRect client;
    GetClientRect(&client);
    dc->BitBlt(0, 0, client.Width(), client.Height(), m_background, m_origin.x, m_origin.y, SRCCOPY);
    return TRUE;
}
