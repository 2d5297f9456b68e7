// CSoundDlg: the volume and mute popup over the preview player. A volume bar (0 to 255) and
// a mute button laid out from the control file "SoundDlg"; the volume is the application's
// "Play volume", the mute switch its "Play mutex", and every change reaches the play
// service's SetVolume (0 while muted). Nothing in the program opens it yet. GUI thread only.
#pragma once

#include "controls/qkv_button.h"
#include "controls/small_controls.h"
#include "mfc/afxwin.h"

#include <functional>

class PlayService;

inline constexpr UINT kSoundDialogId = 474;
inline constexpr int kSoundVolumeBarId = 1247;
inline constexpr int kSoundMuteButtonId = 1249;

class CSoundDlg : public CDialog {
public:
    CSoundDlg(PlayService* service, CWnd* parent = nullptr);
    ~CSoundDlg() override;

    // The owner's window background (the popup shows the piece under its own place, whose
    // top-left corner in the picture is `origin`) and the skin picture; ignored when null.
    void SetBackgroundDC(CDC* background, CPoint origin);
    void SetControlsDC(CDC* pictures);
    // Where volume changes go; by default the play service's SetVolume.
    void SetVolumeTarget(std::function<void(int)> target) { m_target = std::move(target); }

    // State, for the owner and tests.
    int Volume() const;
    bool Muted() const;
    CVolumeProgress& VolumeBar() { return m_bar; }
    CQKVButton& MuteButton() { return m_mute; }

    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    afx_msg void OnVScroll(UINT code, UINT position, CScrollBar* bar);
    afx_msg BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
    afx_msg void OnMute();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    DECLARE_MESSAGE_MAP()

private:
    // Moves the bar by `steps` notches of 2 and applies the new volume.
    void Step(int steps);
    void ApplyVolume(int volume);
    void SendVolume();

    PlayService* m_service = nullptr;
    std::function<void(int)> m_target;
    CVolumeProgress m_bar;
    CQKVButton m_mute;
    CDC* m_background = nullptr;
    CPoint m_origin;
    CDC* m_pictures = nullptr;
    int m_wheelRest = 0;
};
