// The templates of the disc dialogs (1323 burning, 1413 image, 1353 ripping), registered once
// per process before the first of them is made.
#pragma once

inline constexpr unsigned kDvdBurningDialogId = 1323;
inline constexpr unsigned kIsoSettingDialogId = 1413;
inline constexpr unsigned kDvdRippingDialogId = 1353;

void RegisterDiscDialogTemplates();
