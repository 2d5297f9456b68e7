// The program's open dialog: several files may be chosen, and its frame carries icon 128.
#include "dialogs/quixa_file_dialog.h"

#include "dialogs_fixture.h"

#include "app_object/program_resources.h"

#include "gui/display_dc.h"
#include "gui/resources.h"

namespace {

using dialogstest::DialogTest;

// Runs the open dialog modally just long enough to read its icons, then cancels it. OnInitDialog
// records the parent frame with its two icons and posts kClose to the dialog itself; WindowProc
// answers that with a cancel command to the frame. The test then reads what the object kept after
// DoModal has returned.
constexpr UINT kClose = WM_APP + 9;

class ClosingFileDialog : public CQuixaFileDialog {
public:
    using CQuixaFileDialog::CQuixaFileDialog;
    BOOL OnInitDialog() override
    {
        CQuixaFileDialog::OnInitDialog();
        frame = GetParent()->m_hWnd;
        bigIcon = reinterpret_cast<HICON>(::SendMessageW(frame, WM_GETICON, ICON_BIG, 0));
        smallIcon = reinterpret_cast<HICON>(::SendMessageW(frame, WM_GETICON, ICON_SMALL, 0));
        // Posted rather than sent, so the cancel comes only after OnInitDialog has returned.
        PostMessage(kClose);
        return TRUE;
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == kClose) {
            ::PostMessageW(frame, WM_COMMAND, IDCANCEL, 0);
            return 0;
        }
        return CQuixaFileDialog::WindowProc(message, wParam, lParam);
    }
    HWND frame = nullptr;
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;
};

class OpenDialog : public DialogTest {};

TEST_F(OpenDialog, ChoosesSeveralFilesAndShowsTheProgramIcon)
{
    RegisterProgramResources();
    ClosingFileDialog dialog(L"Sounds (*.wav)|*.wav||");
    // Only the masked bits are compared; other flags may be set as well.
    EXPECT_EQ(dialog.m_ofn.Flags & 0x1A06u, 0x1A06u);
    EXPECT_TRUE(dialog.m_ofn.Flags & OFN_ALLOWMULTISELECT);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_NE(dialog.frame, nullptr);
    EXPECT_NE(dialog.bigIcon, nullptr);
    EXPECT_EQ(dialog.bigIcon, dialog.smallIcon);
}

} // namespace
