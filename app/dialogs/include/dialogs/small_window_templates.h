// The templates of the main window's small windows (199 message box, 159 profile name,
// 160 log viewer, 147 getting-started guide), registered once per process before the first
// of them is made.
#pragma once

inline constexpr unsigned kMyMessageBoxDialogId = 199;
inline constexpr unsigned kDefineNameDialogId = 159;
inline constexpr unsigned kShowLogDialogId = 160;
inline constexpr unsigned kStartedGuideDialogId = 147;

void RegisterSmallWindowTemplates();
