// One run of the options dialog as the main window sees it: what it hands the dialog and
// the page values it reads back after OK. The main window's Options command works on this
// record only, so that the command's rules can be tested with a scripted run.
#pragma once

#include "settings/user_base_settings.h"

#include "mfc/cstring.h"

#include "gui/types.h"

#include <cstdint>

class CDC;

struct OptionsDialogRun {
    // Given to the dialog.
    int firstPage = 0;              // 3 opens the Performance page
    CDC* childBackground = nullptr; // both or neither
    CDC* controls = nullptr;
    bool pagesEditable = true;      // false while an item runs or is paused
    CString gpuName;                // the Performance page's adapter label

    // Read back after OK: the values the options baselines compare ("Sound Path" as the
    // Completion page gives it, possibly without a folder), then the others.
    OptionBaselines values;
    int32_t shutDownAfterConversions = 0;
    int32_t qualityMode = 1;
    int32_t checkGpu = 0;
    CString outputFolder; // the Completion page's output folder (read also after Cancel)
};
