// The update check and the mandatory-update prompt. Their dialogs and the update
// repository come with the account services; until then the check finds nothing to offer
// and the prompt lets the host go on.
#pragma once

#include "orvid/orvid_client.h"

#include <string>

namespace orvID {

class Herald2Stub;

// The process-wide folder of the update dialog's layout files.
void SetUIConfigFolder(const std::wstring& folder);
std::wstring GetUIConfigFolder();

// True only when the user chose to download an update; shows nothing for now.
bool RunUpdateCheck(const std::wstring& updateFolder, AppContext* context, const std::wstring& productId,
                    const std::wstring& productName, const std::wstring& agentPath, bool reportNoUpdate,
                    bool includeAll);

// 1 go on, 3 the host must quit.
int PromptMandatoryUpdate(HWND owner, Herald2Stub* stub, bool mandatoryEnabled);

} // namespace orvID
