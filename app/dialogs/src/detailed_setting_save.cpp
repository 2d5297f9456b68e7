// Saving the detailed settings as a new user profile through the name dialog.
#include "dialogs/detailed_setting_dlg.h"

bool CDetailedSettingDlg::SaveThroughNameDialog(bool)
{
    return false;
}
