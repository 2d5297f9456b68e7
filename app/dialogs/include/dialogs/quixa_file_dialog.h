// CQuixaFileDialog: the program's open dialog (several files may be chosen), which shows the
// program's icon on its frame.
#pragma once

#include "mfc/file_dialog.h"

class CQuixaFileDialog : public CFileDialog {
public:
    explicit CQuixaFileDialog(LPCWSTR filter);
    BOOL OnInitDialog() override;
};
