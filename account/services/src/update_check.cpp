// Interim update check and mandatory-update prompt.
#include "orvid/update_check.h"

#include <mutex>

namespace orvID {

namespace {

std::mutex& FolderLock()
{
    static std::mutex lock;
    return lock;
}

std::wstring& Folder()
{
    static std::wstring folder;
    return folder;
}

} // namespace

void SetUIConfigFolder(const std::wstring& folder)
{
    std::lock_guard guard(FolderLock());
    Folder() = folder;
}

std::wstring GetUIConfigFolder()
{
    std::lock_guard guard(FolderLock());
    return Folder();
}

bool RunUpdateCheck(const std::wstring&, AppContext*, const std::wstring&, const std::wstring&, const std::wstring&,
                    bool, bool)
{
    return false;
}

int PromptMandatoryUpdate(HWND, Herald2Stub*, bool) { return 1; }

} // namespace orvID
