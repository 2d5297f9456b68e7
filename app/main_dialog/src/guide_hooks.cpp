// The getting-started guide's part in the layout and the texts. Until the guide exists the
// list keeps its place.
#include "main_dialog/main_dialog.h"

void CQuixaKVDlg::LayoutGuide() {}

void CQuixaKVDlg::OnGuideTextsChanged() {}

void CQuixaKVDlg::OnGuideSettingChanged() {}
