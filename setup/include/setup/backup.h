// Backup of the client's machine-wide data and the product's Herald registration into the
// user's part of the registry ("/bk"), and the way back ("/rs").
#pragma once

#include "setup/install_options.h"

#include <string>

namespace orvID {

// 0, 1 (an input is empty), 2 (a copy failed) or 7 (nothing to copy from).
int BackupClientData(const std::wstring& registryPath);
int BackupProductRegistration(const std::wstring& registryPath, const std::wstring& productId);

// A restore writes only what a backup of these keys can hold and checks every kept value
// first: a malformed one refuses the restore with 2 before anything is written.
int RestoreClientData(const std::wstring& registryPath);
int RestoreProductRegistration(const std::wstring& registryPath, const std::wstring& productId);

// The commands: the client data first, then the registration; the first non-zero result ends.
int BackupData(const InstallOptions& options);
int RestoreData(const InstallOptions& options);

} // namespace orvID
