// The update check over the repository, the update dialog (20013) with its controller and
// change-log download, the mandatory-update prompt (19897), and the holder of the
// user-interface folder the banner picture comes from.
#pragma once

#include "orvid/orvid_client.h"
#include "orvid/update_record.h"

#include "gui/dialog.h"
#include "gui/messages.h"

#include <memory>
#include <string>
#include <thread>

namespace orvID {

class Herald2Stub;
class UpdateRepository;

// The process-wide folder of the dialogs' pictures (<host folder>/UIConfig).
void SetUIConfigFolder(const std::wstring& folder);
std::wstring GetUIConfigFolder();
// <folder>/images/<percent>: 100, 125, 150, 200 or 250 from the screen's vertical DPI.
std::wstring GetUIImagesFolder();
int ScalePercentForDpi(int dpi);

inline constexpr UINT kMsgLoadChangeLog = WM_USER + 1;
inline constexpr UINT kMsgChangeLogText = WM_USER + 2;
inline constexpr int kIdcBanner = 20014, kIdcChangeLog = 20015, kIdcNotice = 20016, kIdcDownload = 20017,
                     kIdcRemindLater = 20018, kIdcIgnore = 20019;

class UpdateDisplayController {
public:
    virtual ~UpdateDisplayController() = default;
    virtual std::wstring GetProductName() = 0;
    virtual void LoadChangeLog(HWND dialog) = 0;
    virtual void OnDownload() = 0;
    virtual void OnRemindLater() = 0;
    virtual void OnIgnore() = 0;
};

class UpdateDisplayControllerImpl final : public UpdateDisplayController {
public:
    UpdateDisplayControllerImpl(UpdateRecord record, std::wstring productName);
    ~UpdateDisplayControllerImpl() override;
    std::wstring GetProductName() override { return m_productName; }
    // Fetches the change log on a worker; its text reaches the dialog as kMsgChangeLogText
    // (a heap string the dialog frees) only while the dialog exists.
    void LoadChangeLog(HWND dialog) override;
    void OnDownload() override { m_choice = 0; }
    void OnRemindLater() override { m_choice = 1; }
    void OnIgnore() override { m_choice = 2; }
    // Modal over `owner`: 0 download, 1 remind later, 2 ignore.
    int ShowDialog(HWND owner);
    // The dialog is going away: no more posts, the fetch is cancelled.
    void DialogClosing();

private:
    struct Fetch;
    UpdateRecord m_record;
    std::wstring m_productName;
    int m_choice = 1;
    std::shared_ptr<Fetch> m_fetch;
    std::thread m_worker;
};

const gui::DialogTemplate& UpdateDialogTemplate();
const gui::DialogTemplate& MandatoryUpdateDialogTemplate();

// The change-log text for a fetched body: 20024 for a failure or a body holding
// "<Error><Code>", else the body.
std::wstring ChangeLogText(bool fetched, const std::string& body);

// True only when the user chose Download.
bool RunUpdateCheck(UpdateRepository& repository, AppContext* context, const std::wstring& productId,
                    const std::wstring& productName, const std::wstring& agentPath, bool reportNoUpdate,
                    bool includeAll, HWND owner);

// 1 go on, 3 the host must quit.
int PromptMandatoryUpdate(HWND owner, Herald2Stub* stub, bool mandatoryEnabled, AppContext* context);

} // namespace orvID
