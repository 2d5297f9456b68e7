// CDialog and CDialogEx over in-code dialog templates (gui::RegisterDialogResource ids).
// DoModal runs its own loop, so PreTranslateMessage of the dialog and its controls sees every
// message first (as the framework's modal loop does); loops nest, and EndDialog ends only its
// own dialog's loop. OnOK exchanges data (UpdateData(TRUE)) and ends with IDOK; OnCancel ends
// with IDCANCEL; IDOK/IDCANCEL commands reach them unless the message map handles them first.
#pragma once

#include "gui/dialog.h"
#include "mfc/wnd.h"

#pragma GCC visibility push(default)

class CDialog : public CWnd {
public:
    CDialog() = default;
    explicit CDialog(UINT templateId, CWnd* parent = nullptr) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}
    CDialog(const gui::DialogTemplate* dialogTemplate, CWnd* parent)
        : m_lpDialogTemplate(dialogTemplate), m_pParentWnd(parent) {}

    virtual INT_PTR DoModal();
    // Modeless.
    BOOL Create(UINT templateId, CWnd* parent = nullptr);
    BOOL CreateIndirect(const gui::DialogTemplate* dialogTemplate, CWnd* parent = nullptr);
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    void EndDialog(int result);
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void NextDlgCtrl() const { ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, 0, 0); }
    void GotoDlgCtrl(CWnd* control) { ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control->m_hWnd), TRUE); }
    void SetDefID(UINT id) { ::SendMessageW(m_hWnd, DM_SETDEFID, id, 0); }

    UINT m_nIDTemplate = 0;
    const gui::DialogTemplate* m_lpDialogTemplate = nullptr;
    CWnd* m_pParentWnd = nullptr;
    int m_nModalResult = -1;

protected:
    const gui::DialogTemplate* Template() const;
    HWND CreateFromTemplate(const gui::DialogTemplate* t, HWND owner);
    bool m_continueModal = false;
    bool m_modal = false;

private:
    void GiveBackOwner();
    HWND m_disabledOwner = nullptr;
};

class CDialogEx : public CDialog {
public:
    using CDialog::CDialog;
    ~CDialogEx() override;
    // Paints the dialog background in this colour instead of the system one.
    void SetBackgroundColor(COLORREF color, BOOL repaint = TRUE);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    HBRUSH m_background = nullptr;
};

#pragma GCC visibility pop
