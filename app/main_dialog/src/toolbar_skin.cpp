// The skin of the main window's command buttons, its output-folder row and two panels.
#include "main_dialog/main_dialog.h"

#include "app_object/quixa_app.h"
#include "skin/ini_values.h"

namespace {

// Gives an empty path when no application object exists, so the colour reads below need no null
// check of their own.
CString SkinFile()
{
    CQuixaKVApp* app = QuixaApp();
    return app ? app->m_paths.skinFile : CString();
}

// Looks the named place up in the "Button" section of the skin. Without an application object it
// gives a default SkinRect instead.
SkinRect SkinPosition(const char* position)
{
    CQuixaKVApp* app = QuixaApp();
    return app ? app->GetSkinRect("Button", position) : SkinRect{};
}

// Pixels between two state rows of a toolbar strip.
constexpr int kToolbarRowGap = 7;

} // namespace

// The two image calls take their rectangles differently: the skin strip goes in as left, top,
// right, bottom, the background as left, top, width, height. A place of 10, 20, 110, 42 is
// therefore passed as 10, 20, 100, 22.
void CQuixaKVDlg::SkinToolbarButton(CQKVButton& button, const char* position, const RECT& place, int rowGap)
{
    // The disabled row stays: without it Pause, Stop, Remove and the move buttons would look
    // ready while they refuse every click.
    button.SetStateRows(true, true, true);
    // Zero means "keep the button's own gap": the setter is not called at all.
    if (rowGap)
        button.SetRowGap(rowGap);
    const SkinRect strip = SkinPosition(position);
    button.SetSkinImage(m_controlsDC, strip.left, strip.top, strip.right, strip.bottom, 1);
    if (m_childBackgroundDC)
        button.SetBackgroundImage(m_childBackgroundDC, place.left, place.top, place.right - place.left,
                                  place.bottom - place.top);
}

// Needs the rectangles the layout step stores, so it has to run after LayoutControls.
void CQuixaKVDlg::ApplyToolbarSkin()
{
    const CString skin = SkinFile();
    const COLORREF disabledText = ReadIniColor(L"GLOABLE", L"DisTextColor", L"0,0,0", skin);
    const COLORREF text = ReadIniColor(L"GLOABLE", L"TextColor", L"255,255,255", skin);

    // m_buttonRects follows the layout: add, add arrow, upload, remove, up, down, start, pause, stop.
    struct Button {
        // A reference, so the loop skins the dialog's own buttons and not copies.
        CQKVButton& button;
        const char* position;
        // An index into m_buttonRects, independent of the table's order: remove stands third here
        // but uses place 3, upload stands fourth and uses place 2.
        int rect;
        int rowGap;
    } const buttons[] = {
        {m_addButton, "BTN_ADD", 0, kToolbarRowGap},       {m_addMenuButton, "BTN_ADDMenu", 1, kToolbarRowGap},
        {m_removeButton, "BTN_REMOVE", 3, kToolbarRowGap}, {m_uploadButton, "BTN_UpLoadYTB", 2, kToolbarRowGap},
        {m_upButton, "BTN_UP", 4, kToolbarRowGap},         {m_downButton, "BTN_DOWN", 5, kToolbarRowGap},
        {m_startButton, "BTN_Start", 6, 0},                {m_pauseButton, "BTN_Pause", 7, 0},
        {m_stopButton, "BTN_Stop", 8, 0},
    };
    for (const Button& b : buttons)
        SkinToolbarButton(b.button, b.position, m_buttonRects[b.rect], b.rowGap);
    // The add button and its arrow are linked in both directions, as each call tells only one of
    // them about the other.
    m_addButton.SetPartner(&m_addMenuButton);
    m_addMenuButton.SetPartner(&m_addButton);

    m_performance.LoadSkinColors();
    List().LoadSkinColors();

    if (m_outputLabel.m_hWnd)
        m_outputLabel.Refresh();
    CQuixaKVApp* app = QuixaApp();
    m_outputLabel.SetText(ReadIniString(L"QuixaKVDialog", L"IDS_STATIC_OUTPUT_DIRECTORY", L"Output Directory: ",
                                        app ? app->GetLanguageFile() : CString()));
    // Black leaves the label's own colour: the label's setter takes 0 as "keep".
    m_outputLabel.SetTextColors(text, disabledText);
    if (m_childBackgroundDC)
        m_outputLabel.SetBackgroundImage(m_childBackgroundDC, m_outputLabelRect.left, m_outputLabelRect.top,
                                         m_outputLabelRect.right - m_outputLabelRect.left,
                                         m_outputLabelRect.bottom - m_outputLabelRect.top);

    auto edit = [&](LPCWSTR key) { return ReadIniColor(L"OutputEdit", key, L"0,0,0", skin); };
    // Three pairs, each plain key followed by its "Dis" counterpart; swapping two of them would
    // give the enabled box its disabled look.
    m_outputBox.SetColors(edit(L"ClipEditCtrlText"), edit(L"ClipEditDisCtrlText"), edit(L"ClipEditCtrl"),
                          edit(L"ClipEditCtrlDis"), edit(L"ClipEditBorder"), edit(L"ClipEditBorderDis"));
    // The colours can be set before the control exists, but the text needs a real window.
    if (m_outputBox.m_hWnd)
        m_outputBox.SetWindowText(m_outputFolder);

    SkinToolbarButton(m_browseButton, "BTN_98X22", m_browseRect, 0);
    m_browseButton.SetTextColor(text);
    m_browseButton.SetDisabledTextColor(disabledText);
    const CString browse = ReadIniString(L"QuixaKVDialog", L"IDS_BTN_BROWSE", L"Browse",
                                         app ? app->GetLanguageFile() : CString());
    if (m_browseButton.m_hWnd)
        m_browseButton.SetWindowText(browse);
}
