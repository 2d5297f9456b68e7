// What the three disc dialogs (burning, image, ripping) share: the owner's two pictures, the
// window background, the labels' transparent text, the one Cancel handler, and where their
// refusals go. A refusal is a skinned message box (MyMessageBox) over the dialog, unless an
// owner or a test set a message sink; file and drive facts come from the platform unless set.
// GUI thread only.
#pragma once

#include "dialogs/disc_dialog_rules.h"

#include "controls/controls.h"

#include "media_params/media_params.h"

#include "mfc/afxwin.h"

#include <functional>

class CDiscDialog : public CDialogEx {
public:
    using MessageSink = std::function<void(const CString& text, int type)>;
    using MediaProbe = std::function<void(const CString& path, MEDIA_INFO& info)>;

    // Stores both and answers 1; with either null changes nothing and answers 0.
    int SetBackgroundDC(CDC* background, CDC* controls);
    void SetMessageSink(MessageSink sink) { m_messages = std::move(sink); }
    void SetFileFacts(disc_rules::FileFacts facts) { m_files = std::move(facts); }
    // Not owned; must outlive the dialog. Null: the platform's drive table.
    void SetDriveQueries(const disc_rules::DriveQueries* drives) { m_drives = drives; }
    // The probe of a source's duration; by default the conversion service's engine.
    void SetMediaProbe(MediaProbe probe) { m_probe = std::move(probe); }

    CDC* m_pBkDC = nullptr;   // the owner's window background
    CDC* m_pCtrlDC = nullptr; // the owner's control-picture sheet

protected:
    CDiscDialog(UINT templateId, CWnd* parent);

    // Every disc dialog's Cancel: ends it with IDCANCEL.
    afx_msg void OnBtnCancel();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    DECLARE_MESSAGE_MAP()

    // One message of `type` (7 for refusals).
    void ShowMessage(const CString& text, int type);
    void Refuse(const disc_rules::Refusal& refusal, int type = 7);
    // Colours a transparent label (hollow brush, the main window's text font).
    HBRUSH PaintLabel(CDC* dc, COLORREF colour);
    // Places control `id` at `key` of `section` in the control file `file`; answers the rectangle.
    SkinRect Place(int id, const CString& file, LPCWSTR section, LPCWSTR key);
    // The skin colour `section`/`key` of skin.cfg, `fallback` when absent.
    static COLORREF SkinColour(LPCWSTR section, LPCWSTR key, LPCWSTR fallback);
    // A push button with a four-row face (normal, disabled, hover, pressed) of "Button"/`position`.
    void SkinButton(CQKVButton& button, const char* position, COLORREF text);
    // A radio button with the "Radio_Button" strip over the owner's background.
    void SkinRadio(CQXRadioButton& radio, COLORREF text);
    // An edit drawn enabled or disabled, and enabled or not.
    static void EnableEdit(CQXEditCtrl& edit, bool enable);
    static void EnableCombo(CTTComboBox& box, bool enable);
    // The file-open dialog of the disc dialogs (video filter, "Add Video Files", a name buffer
    // of 204,800 characters); the chosen full paths, none on Cancel.
    std::vector<CString> ChooseVideoFiles(DWORD flags);

    const disc_rules::DriveQueries& Drives() const;
    const disc_rules::FileFacts& Files() const { return m_files; }
    void Probe(const CString& path, MEDIA_INFO& info) const;

    CFont* TextFont();

private:
    MessageSink m_messages;
    MediaProbe m_probe;
    disc_rules::FileFacts m_files;
    const disc_rules::DriveQueries* m_drives = nullptr;
    CFont m_ownFont;
};
