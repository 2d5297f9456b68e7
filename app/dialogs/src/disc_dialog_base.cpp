// The disc dialogs' shared frame: pictures, background, labels, Cancel, messages, file choice.
#include "dialogs/disc_dialog_base.h"

#include "dialogs/disc_dialog_templates.h"
#include "dialogs/my_message_box.h"

#include "app_object/program_objects.h"
#include "engine/media/ffmpeg_engine.h"
#include "service/convert_service.h"

#include "profile_dialog_common.h"
#include "small_window_support.h"

#include "mfc/file_dialog.h"

#include <memory>

using namespace dialogs_detail;

// Gives the disc dialogs a common frame that draws itself from two borrowed device contexts, one
// holding the background picture and one the control pictures. SetBackgroundDC has to supply both
// before the window is painted or its controls are skinned. Positions and colours come from the
// skin file, texts from the language file. Messages, drive queries and media probing each go to a
// replacement held in a member when one is set, and otherwise to the real message box, system
// drives or engine.
BEGIN_MESSAGE_MAP(CDiscDialog, CDialogEx)
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CDiscDialog::CDiscDialog(UINT templateId, CWnd* parent)
    : CDialogEx(templateId, parent), m_files(disc_rules::SystemFileFacts())
{
    // Each construction may call this, since the registration behind it runs only once.
    RegisterDiscDialogTemplates();
}

int CDiscDialog::SetBackgroundDC(CDC* background, CDC* controls)
{
    // The pair is taken together or not at all: one null argument returns 0 and leaves the earlier
    // pair in place.
    if (!background || !controls)
        return 0;
    m_pBkDC = background;
    m_pCtrlDC = controls;
    return 1;
}

void CDiscDialog::OnBtnCancel() { EndDialog(IDCANCEL); }

BOOL CDiscDialog::OnEraseBkgnd(CDC* dc)
{
    FillFromBackground(this, dc, m_pBkDC, 0, 0);
    return TRUE;
}

void CDiscDialog::ShowMessage(const CString& text, int type)
{
    if (m_messages) {
        m_messages(text, type);
        return;
    }
    MyMessageBox box(this);
    box.SetBackgroundDC(m_pBkDC, m_pCtrlDC);
    box.SetMessage(text, type);
    box.DoModal();
}

void CDiscDialog::Refuse(const disc_rules::Refusal& refusal, int type)
{
    ShowMessage(refusal.Text(LanguageFile()), type);
}

CFont* CDiscDialog::TextFont() { return MainTextFont(m_ownFont); }

HBRUSH CDiscDialog::PaintLabel(CDC* dc, COLORREF colour)
{
    dc->SelectObject(TextFont());
    dc->SetTextColor(colour);
    dc->SetBkMode(TRANSPARENT);
    // The hollow stock brush leaves the picture behind the label visible, and as a stock object it
    // needs no deletion.
    return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
}

SkinRect CDiscDialog::Place(int id, const CString& file, LPCWSTR section, LPCWSTR key)
{
    const SkinRect r = ReadIniRect(section, key, file);
    // A control absent from the template is skipped, yet the caller still gets the rectangle.
    if (CWnd* control = GetDlgItem(id))
        control->MoveWindow(r.left, r.top, r.Width(), r.Height());
    return r;
}

COLORREF CDiscDialog::SkinColour(LPCWSTR section, LPCWSTR key, LPCWSTR fallback)
{
    return ReadIniColor(section, key, fallback, SkinFile());
}

void CDiscDialog::SkinButton(CQKVButton& button, const char* position, COLORREF text)
{
    profile_common::SkinPushButton(*this, button, m_pCtrlDC, m_pBkDC, SkinPosition("Button", position), true, text);
}

void CDiscDialog::SkinRadio(CQXRadioButton& radio, COLORREF text)
{
    const SkinRect strip = SkinPosition("Button", "Radio_Button");
    if (m_pCtrlDC)
        radio.SetGlyphImage(m_pCtrlDC, strip.left, strip.top, strip.right, strip.bottom);
    if (m_pBkDC) {
        // The radio copies the part of the background that lies under it, so its own rectangle is
        // the source position.
        const CRect r = profile_common::ClientRectOf(*this, radio);
        radio.SetBackgroundImage(m_pBkDC, r.left, r.top, r.Width(), r.Height());
    }
    radio.SetTextColor(text);
    radio.SetTextFont(TextFont());
}

void CDiscDialog::EnableEdit(CQXEditCtrl& edit, bool enable)
{
    edit.EnableWindow(enable);
    edit.SetEnabledLook(enable);
}

void CDiscDialog::EnableCombo(CTTComboBox& box, bool enable)
{
    box.EnableWindow(enable);
    // This setter takes the opposite sense to the edit's, hence the negation.
    box.SetDisabledLook(!enable);
}

std::vector<CString> CDiscDialog::ChooseVideoFiles(DWORD flags)
{
    // Counted in characters, not bytes, as nMaxFile expects. A multiple selection returns all its
    // names in this one buffer, which is too large for the stack and must live until the loop
    // below has read the last path.
    constexpr DWORD kNameBuffer = 204800;
    const CString language = LanguageFile();
    const CString filter = disc_rules::VideoOpenFilter(language);
    const CString title = ReadIniString(L"ADDDIALOG", L"ADDTITLE", L"Add Video Files", language);
    CFileDialog dialog(TRUE, nullptr, nullptr, flags, filter, this);
    auto names = std::make_unique<wchar_t[]>(kNameBuffer);
    dialog.m_ofn.lpstrFile = names.get();
    dialog.m_ofn.nMaxFile = kNameBuffer;
    dialog.m_ofn.lpstrTitle = title;
    std::vector<CString> chosen;
    if (dialog.DoModal() != IDOK)
        return chosen;
    for (POSITION pos = dialog.GetStartPosition(); pos;)
        chosen.push_back(dialog.GetNextPathName(pos));
    return chosen;
}

const disc_rules::DriveQueries& CDiscDialog::Drives() const
{
    return m_drives ? *m_drives : disc_rules::SystemDrives();
}

void CDiscDialog::Probe(const CString& path, MEDIA_INFO& info) const
{
    if (m_probe) {
        m_probe(path, info);
        return;
    }
    CConvertService& service = AppConvertService();
    // Without an engine, info stays as the caller passed it.
    if (!service.Engine())
        return;
    service.PrepareEngineLog();
    service.Engine()->ProbeMedia(path, info);
}
