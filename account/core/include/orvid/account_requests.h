// Requests to the account service, each run on a thread-library worker; the authentication
// flow that waits for one; the message-manifest request.
#pragma once

#include "orvid/thread_unmanaged.h"
#include "orvid/utilities.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvID {

class ICallback_AuthenticateUser {
public:
    virtual void OnAuthenticateUser(bool success, bool tokenValid, const std::wstring& token, int64_t expiry) = 0;

protected:
    ~ICallback_AuthenticateUser() = default;
};

class ICallback_RequestManifest {
public:
    virtual void OnManifest(int result, const std::wstring& manifest) = 0;

protected:
    ~ICallback_RequestManifest() = default;
};

// Where a worker reports. Detach makes later reports go nowhere, so a request that outlives
// its caller never calls into a destroyed object.
template <class Callback>
class CallbackSlot {
public:
    explicit CallbackSlot(Callback* target) : m_target(target) {}
    template <class Call>
    void Report(Call call)
    {
        std::lock_guard guard(m_lock);
        if (m_target)
            call(*m_target);
    }
    void Detach()
    {
        std::lock_guard guard(m_lock);
        m_target = nullptr;
    }

private:
    std::mutex m_lock;
    Callback* m_target;
};

using AuthSlot = CallbackSlot<ICallback_AuthenticateUser>;
using ManifestSlot = CallbackSlot<ICallback_RequestManifest>;

struct UserToken {
    std::wstring token;
    int64_t expiry = 0;
    // True when today's local midnight lies after the expiry, or cannot be determined.
    bool IsExpired() const;
};

// The inputs of "RequestMessageManifestExt" at positions 2 to 10.
struct MessageManifestInputs {
    std::wstring callerText;
    std::wstring productId;
    int installedBuild = 0;
    std::wstring stateCode = L"0";
    std::wstring stateText1;
    std::wstring stateText2;
    std::wstring stateDigit = L"0";
    std::wstring engineText;
    std::wstring empty;
};

// The request bodies (the exact parameters in order).
std::wstring AuthenticateUserRequest(const std::wstring& email, const std::wstring& password);
std::wstring MessageManifestRequest(const MessageManifestInputs& inputs);

// Run on the calling thread; they report through the slot when one is given.
void SendAuthenticateUser(const std::wstring& host, const std::wstring& email, const std::wstring& password,
                          const std::shared_ptr<AuthSlot>& slot);
void SendMessageManifestRequest(const std::wstring& host, const MessageManifestInputs& inputs,
                                const std::shared_ptr<ManifestSlot>& slot);

// Start the request on a new thread-library worker: its id (0 when none could be made, then
// nothing runs and nothing reports). `workerId`, when given, holds the id before the worker
// runs.
uint32_t StartAuthenticateUser(const std::wstring& host, const std::wstring& email, const std::wstring& password,
                               std::shared_ptr<AuthSlot> slot, std::atomic<uint32_t>* workerId = nullptr);
uint32_t StartMessageManifestRequest(const std::wstring& host, const MessageManifestInputs& inputs,
                                     std::shared_ptr<ManifestSlot> slot, std::atomic<uint32_t>* workerId = nullptr);

// A thread of its own plus the worker that carries its request.
class ServerCallbackThread : public ThreadUnmanaged {
public:
    bool IsRunning();
    bool EnsureStarted();
    bool WaitAll(DWORD milliseconds);
    // Waits at most `milliseconds`; a request still running then is left to finish on its
    // own, with its reports cut off (DetachReports). Never terminates a thread.
    void Stop(DWORD milliseconds);
    uint32_t WorkerId() const { return m_workerId.load(); }

protected:
    virtual void DetachReports() {}
    std::atomic<uint32_t> m_workerId{0};
};

class AolAuthenticationThread final : public ServerCallbackThread, public ICallback_AuthenticateUser {
public:
    AolAuthenticationThread(std::wstring host, std::wstring email, std::wstring password);
    ~AolAuthenticationThread() override;
    void OnAuthenticateUser(bool success, bool tokenValid, const std::wstring& token, int64_t expiry) override;
    bool GetResult(int* success, bool* tokenValid, std::wstring* token, int64_t* expiry);

protected:
    void Run() override;
    void DetachReports() override { m_slot->Detach(); }

private:
    std::wstring m_host, m_email, m_password;
    std::shared_ptr<AuthSlot> m_slot;
    std::mutex m_lock;
    bool m_done = false;
    int m_success = 0;
    bool m_tokenValid = false;
    std::wstring m_token;
    int64_t m_expiry = 0;
};

// 0 token, 1 no usable answer, 2 token not valid, 6 the request could not be run.
int RunUserAuthentication(UserToken& out, const std::wstring& host, const std::wstring& email,
                          const std::wstring& password);
// 0 a valid token (kept or fresh), 2 none after the request, 5 no credentials, 7 no record.
int RefreshUserToken(const std::wstring& host, const std::wstring& email, const std::wstring& password,
                     UserToken* token);

} // namespace orvID
