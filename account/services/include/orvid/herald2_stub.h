// The client's side of the Herald agent: the per-product Herald state in the registry
// (HKEY_CURRENT_USER, "<product path>\Herald2") and the agent's command line. Every call
// reads or writes the registry afresh; nothing is cached.
#pragma once

#include "orvid/orvid_client.h"

#include <memory>
#include <string>

namespace orvID {

class ThreadUnmanaged;

class Herald2Stub final : public IOrvIDHerald {
public:
    Herald2Stub(AppContext* context, std::wstring productPath, std::wstring productId, std::wstring productName,
                std::wstring agentPath, int installedBuild);
    ~Herald2Stub();
    Herald2Stub(const Herald2Stub&) = delete;
    Herald2Stub& operator=(const Herald2Stub&) = delete;

    // 1970-1-1 0:0:0 unless the pair below is present and the time text is valid.
    HeraldTime GetLastMessageTime() override;
    // 0 unless "UnreadMessageCount" (4 bytes) and "LastMessageModificationTime" both read.
    int GetUnreadMessageCount() override;
    // "/showui"; false for an empty product id or agent path, or a failed start.
    bool OpenMessageCenter() override;
    void SetMessageNotificationAllowed(bool allowed) override;

    bool StoreLastRunTime();
    bool IsMandatoryUpdatePending();
    bool CheckForUpdates(int mode, bool includeAll, HWND owner);
    // "/start"; the host does not wait.
    bool StartAgent();
    bool RunMandatoryUpdate();

    const std::wstring& ProductId() const { return m_productId; }
    const std::wstring& AgentPath() const { return m_agentPath; }

private:
    bool ReadPair(uint32_t& count, std::wstring& time);
    bool ReadUpdateVersion(long long& version);
    bool LaunchAgent(const wchar_t* switches);

    AppContext* m_context;
    std::wstring m_productPath;
    std::wstring m_productId;
    std::wstring m_productName;
    std::wstring m_agentPath;
    int m_installedBuild;
    // Never attached in this product; stopped within 500 ms on destruction if it were.
    std::unique_ptr<ThreadUnmanaged> m_requestThread;
};

// Agent switches.
inline constexpr wchar_t kAgentStart[] = L"/start";
inline constexpr wchar_t kAgentShowUi[] = L"/showui";
inline constexpr wchar_t kAgentCheckSilent[] = L"/checksilent";
inline constexpr wchar_t kAgentCheckNow[] = L"/checknow";

} // namespace orvID
