// Dialog templates 129 (output profile chooser) and 130 (detailed settings) and the string
// resources 307 and 308 (the split lists' choices), registered once per process.
#pragma once

inline constexpr int kOutputProfileDialogId = 129;
inline constexpr int kDetailedSettingDialogId = 130;
inline constexpr int kSplitSizeChoicesId = 307;
inline constexpr int kSplitTimeChoicesId = 308;

void RegisterProfileDialogTemplates();
