// The message manifest the account service answers with, the rule that finds an update in
// it, and its two users: a background check and a small waiting dialog.
#pragma once

#include "orvid/account_requests.h"
#include "orvid/orvid_client.h"

#include "gui/dialog.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvID {

struct ManifestMessage {
    std::wstring date, title, url;
    int priority = 0;
};

struct MessageManifest {
    std::vector<ManifestMessage> messages; // by date text, ascending, case ignored
    std::wstring updateVersion, updateDate, updateTitle, updateUrl, updateDownloadUrl;
    bool parsed = false;
    bool hasUpdate = false;
};

MessageManifest ParseMessageManifest(const std::wstring& text);
// Update version V and installed build B (decimal texts): V > 0, B > 0, B < V. The
// download-url is handed out whenever there is an update element.
bool FindUpdateInManifest(const std::wstring& text, const std::wstring& installedBuild, std::wstring& downloadUrl);

// Starts the service's manifest request reporting to the slot: the worker id, 0 when none.
using ManifestRequester = std::function<uint32_t(std::shared_ptr<ManifestSlot>)>;

// Asks for the manifest on its own thread; when it shows an update, the question (19426,
// when ask-first) and the opening of the download address run on the thread that made the
// object (it must pump messages), never on the worker.
class CheckSilentlyForUpdateThread final : public ServerCallbackThread, public ICallback_RequestManifest {
public:
    CheckSilentlyForUpdateThread(ManifestRequester requester, int installedBuild, bool askFirst, HWND owner,
                                 std::wstring caption);
    ~CheckSilentlyForUpdateThread() override;
    void OnManifest(int result, const std::wstring& manifest) override;
    // Set once the owner's thread handled an answer with an update (tests).
    bool Handled() const { return m_handled; }

protected:
    void Run() override;
    void DetachReports() override { m_slot->Detach(); }

private:
    static LRESULT CALLBACK RelayProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void OnOwnerThread(const std::wstring& url);

    ManifestRequester m_requester;
    int m_installedBuild;
    bool m_askFirst;
    HWND m_owner;
    std::wstring m_caption;
    HWND m_relay = nullptr;
    std::shared_ptr<ManifestSlot> m_slot;
    bool m_handled = false;
};

// Modal: a wait animation until the manifest answer arrives. Template and animation are
// our own (a caption with the product name and a row of dots that fill in turn).
class CheckForUpdateDlg final : public ICallback_RequestManifest {
public:
    CheckForUpdateDlg(ManifestRequester requester, AppContext* context, int installedBuild);
    ~CheckForUpdateDlg();
    INT_PTR DoModal(HWND owner);
    void OnManifest(int result, const std::wstring& manifest) override;

    bool AnswerReceived() const { return m_answerReceived; }
    bool UpdateAvailable() const { return m_updateAvailable; }
    const std::wstring& DownloadUrl() const { return m_downloadUrl; }

private:
    static INT_PTR CALLBACK Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

    ManifestRequester m_requester;
    AppContext* m_context;
    int m_installedBuild;
    std::shared_ptr<ManifestSlot> m_slot;
    std::mutex m_lock;
    HWND m_dialog = nullptr;
    bool m_answerReceived = false;
    bool m_updateAvailable = false;
    std::wstring m_downloadUrl;
};

const gui::DialogTemplate& CheckForUpdateDialogTemplate();
inline constexpr int kIdcWaitAnimation = 1001;

} // namespace orvID
