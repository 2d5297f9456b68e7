// Account requests on thread-library workers and the authentication flow.
#include "orvid/account_requests.h"

#include "orvid/json_rpc.h"

#include "engine/thread_lib.h"
#include "win/handle.h"
#include "win/thread.h"
#include "win/wait.h"

#include <chrono>

namespace orvID {

namespace {

// Longest wait for one authentication: three POSTs with their 30 s time-outs, and margin.
constexpr DWORD kAuthenticationWaitMs = 120000;

// The worker's own copy of everything it needs, since the function that starts it returns at once
// and its arguments may be gone before the worker reads them. The shared slot keeps the report
// target's holder alive for as long as the worker runs.
struct AuthRecord {
    std::wstring host, email, password;
    std::shared_ptr<AuthSlot> slot;
};

struct ManifestRecord {
    std::wstring host;
    MessageManifestInputs inputs;
    std::shared_ptr<ManifestSlot> slot;
};

// Takes ownership of the record first, so it is freed on each way out. The return value is the
// thread's exit code and says nothing about the request itself, whose outcome goes through the
// slot.
uint32_t AuthWorker(void* argument)
{
    std::unique_ptr<AuthRecord> record(static_cast<AuthRecord*>(argument));
    if (!record)
        return 0;
    SendAuthenticateUser(record->host, record->email, record->password, record->slot);
    return 1;
}

uint32_t ManifestWorker(void* argument)
{
    std::unique_ptr<ManifestRecord> record(static_cast<ManifestRecord*>(argument));
    if (!record)
        return 0;
    SendMessageManifestRequest(record->host, record->inputs, record->slot);
    return 1;
}

// Hands `record` over to a new worker and returns the worker's id, or 0 when none could be
// created. Ownership passes with the resume: before it a failure must delete the record here,
// after it the record belongs to the worker and must not be touched.
template <class Record>
uint32_t StartWorker(ThreadLib::Routine routine, Record* record, std::atomic<uint32_t>* workerId)
{
    uint32_t id = ThreadLib::CreateThread(routine, record);
    if (id == 0) {
        delete record;
        return 0;
    }
    // Store the id before resuming. WaitAll takes an id of 0 to mean that no worker was started,
    // so a later store could let it return while the request is under way.
    if (workerId)
        workerId->store(id);
    ThreadLib::ResumeThread(id);
    return id;
}

// True while the thread with that id runs (an id of an ended thread cannot be opened).
bool WorkerAlive(uint32_t id, DWORD waitMs)
{
    if (id == 0)
        return false;
    HANDLE handle = OpenThread(SYNCHRONIZE, FALSE, id);
    if (!handle)
        return false;
    // Only a time-out proves that the thread still runs; an ended thread and a failed wait both
    // count as not alive. With `waitMs` 0 this is a plain poll.
    bool alive = WaitForSingleObject(handle, waitMs) == WAIT_TIMEOUT;
    CloseHandle(handle);
    return alive;
}

} // namespace

// Compares whole days: SendAuthenticateUser stores the expiry as 00:00 of its date, so a token
// dated 2030-1-15 holds all through 15 January and is expired from midnight of the 16th. When
// today's midnight cannot be found the token counts as expired, which leads to a new login.
bool UserToken::IsExpired() const
{
    LocalTime midnight = 0;
    if (!GetLocalMidnightToday(midnight))
        return true;
    return midnight > expiry;
}

std::wstring AuthenticateUserRequest(const std::wstring& email, const std::wstring& password)
{
    return BuildJsonRpcRequest(L"AuthenticateUser",
                               {JsonQuote(email), JsonQuote(password), FormatJsonInt(10080), FormatJsonInt(0)});
}

// The parameters are positional, so their order is part of the protocol. All eleven go out as
// quoted texts, the build number included.
std::wstring MessageManifestRequest(const MessageManifestInputs& in)
{
    std::wstring os;
    GetOsVersionString(os);
    std::vector<std::wstring> params{JsonQuote(L"1"),
                                     JsonQuote(in.callerText),
                                     JsonQuote(in.productId),
                                     JsonQuote(std::to_wstring(in.installedBuild)),
                                     JsonQuote(in.stateCode),
                                     JsonQuote(in.stateText1),
                                     JsonQuote(in.stateText2),
                                     JsonQuote(in.stateDigit),
                                     JsonQuote(in.engineText),
                                     JsonQuote(in.empty),
                                     JsonQuote(os)};
    return BuildJsonRpcRequest(L"RequestMessageManifestExt", params);
}

// Runs the whole login on the calling thread and reports once, on failure too. `success` says that
// an answer came and could be read, `valid` that the server accepted the user; a refused login is
// thus success without valid, and carries an empty token.
void SendAuthenticateUser(const std::wstring& host, const std::wstring& email, const std::wstring& password,
                          const std::shared_ptr<AuthSlot>& slot)
{
    std::wstring request = AuthenticateUserRequest(email, password);
    std::wstring answer;
    bool success = false, valid = false;
    std::wstring token;
    LocalTime expiry = 0;
    if (CallJsonRpc(host, &request, &answer, true)) {
        std::vector<JsonField> fields{{L"token_valid", L"", JsonKind::TextOrNumber},
                                      {L"token", L"", JsonKind::Text},
                                      {L"email", L""},
                                      {L"perms", L""},
                                      {L"language", L""},
                                      {L"exp_time", L"", JsonKind::Text}};
        if (ExtractResultFields(answer, fields)) {
            success = true;
            // The indexes follow the order of the list above: 0 is token_valid, 1 is token, 5 is
            // exp_time. Keep them in step when a field is added.
            valid = fields[0].value == L"1";
            token = valid ? fields[1].value : std::wstring();
            // A token without a readable expiry date could not be checked by IsExpired, so the
            // whole answer counts as failed.
            if (!ParseDashedDate(fields[5].value, expiry)) {
                success = false;
                expiry = 0;
            }
        }
    }
    if (slot)
        slot->Report([&](ICallback_AuthenticateUser& target) { target.OnAuthenticateUser(success, valid, token, expiry); });
}

void SendMessageManifestRequest(const std::wstring& host, const MessageManifestInputs& inputs,
                                const std::shared_ptr<ManifestSlot>& slot)
{
    std::wstring request = MessageManifestRequest(inputs);
    std::wstring answer, manifest;
    bool ok = CallJsonRpc(host, &request, &answer, false);
    if (ok)
        ExtractManifestXml(answer, manifest);
    // A manifest without its closing tag was cut short and is dropped. The report then still says
    // 1, as the call itself worked, but with an empty text, so receivers must test both.
    if (ok && manifest.find(L"</manifest>") == std::wstring::npos)
        manifest.clear();
    if (slot)
        slot->Report([&](ICallback_RequestManifest& target) { target.OnManifest(ok ? 1 : 0, manifest); });
}

uint32_t StartAuthenticateUser(const std::wstring& host, const std::wstring& email, const std::wstring& password,
                               std::shared_ptr<AuthSlot> slot, std::atomic<uint32_t>* workerId)
{
    return StartWorker(AuthWorker, new AuthRecord{host, email, password, std::move(slot)}, workerId);
}

uint32_t StartMessageManifestRequest(const std::wstring& host, const MessageManifestInputs& inputs,
                                     std::shared_ptr<ManifestSlot> slot, std::atomic<uint32_t>* workerId)
{
    return StartWorker(ManifestWorker, new ManifestRecord{host, inputs, std::move(slot)}, workerId);
}

// Two threads can be at work: the object's own, which ends soon after starting the request, and
// the worker it leaves behind. Either one counts as running, so EnsureStarted does not start a
// second request over the first. A failed wait on the own thread is taken as not running.
bool ServerCallbackThread::IsRunning()
{
    bool own = false;
    try {
        own = ThreadId() != 0 && !Wait(0);
    } catch (const ThreadError&) {
    }
    return own || WorkerAlive(m_workerId.load(), 0);
}

bool ServerCallbackThread::EnsureStarted()
{
    if (IsRunning())
        return true;
    try {
        Start();
        return true;
    } catch (const ThreadError&) {
        return false;
    }
}

bool ServerCallbackThread::WaitAll(DWORD milliseconds)
{
    // One deadline covers both waits. With 120000 ms, an own thread that takes 5000 ms leaves
    // 115000 ms for the worker.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    auto left = [&] {
        auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // A passed deadline gives a negative rest, which as a DWORD would turn into a very long
        // wait; it becomes 0 instead.
        return static_cast<DWORD>(std::max<long long>(0, rest.count()));
    };
    // The own thread comes first, because it is the one that starts the worker and stores its id.
    try {
        if (ThreadId() != 0 && !Wait(left()))
            return false;
    } catch (const ThreadError&) {
        return false;
    }
    // The worker id is stored before the worker runs, so a started worker is always seen.
    return !WorkerAlive(m_workerId.load(), left());
}

void ServerCallbackThread::Stop(DWORD milliseconds)
{
    if (!IsRunning() || WaitAll(milliseconds))
        return;
    // The worker is not ended, only cut off: it finishes its request on its own, and with the id
    // cleared IsRunning no longer counts it.
    DetachReports();
    m_workerId.store(0);
}

AolAuthenticationThread::AolAuthenticationThread(std::wstring host, std::wstring email, std::wstring password)
    : m_host(std::move(host)), m_email(std::move(email)), m_password(std::move(password)),
      m_slot(std::make_shared<AuthSlot>(this))
{
}

AolAuthenticationThread::~AolAuthenticationThread()
{
    // Detach before joining, so that a worker still busy has no pointer to this object to report
    // to. The join must happen here and not in the base class, since Run uses members of this
    // class, `m_workerId` among what it writes.
    m_slot->Detach();
    Join();
}

void AolAuthenticationThread::Run()
{
    // Without credentials no worker starts and nothing is reported, so GetResult stays false and
    // RunUserAuthentication returns 1.
    if (m_email.empty() || m_password.empty())
        return;
    StartAuthenticateUser(m_host, m_email, m_password, m_slot, &m_workerId);
}

// Arrives on the worker's thread. The values and `m_done` change under one lock, so GetResult sees
// either nothing or the complete set.
void AolAuthenticationThread::OnAuthenticateUser(bool success, bool tokenValid, const std::wstring& token,
                                                 int64_t expiry)
{
    std::lock_guard guard(m_lock);
    m_success = success ? 1 : 0;
    m_tokenValid = tokenValid;
    m_token = token;
    m_expiry = expiry;
    m_done = true;
}

// False, with the outputs untouched, until a report has come in. Null pointers are allowed for
// values the caller does not want.
bool AolAuthenticationThread::GetResult(int* success, bool* tokenValid, std::wstring* token, int64_t* expiry)
{
    std::lock_guard guard(m_lock);
    if (!m_done)
        return false;
    if (success)
        *success = m_success;
    if (tokenValid)
        *tokenValid = m_tokenValid;
    if (token)
        *token = m_token;
    if (expiry)
        *expiry = m_expiry;
    return true;
}

// Blocks until the login is over: 0 for a token, 1 when no usable answer came in time, 2 when the
// server refused the user. `out` is written only for 0.
int RunUserAuthentication(UserToken& out, const std::wstring& host, const std::wstring& email,
                          const std::wstring& password)
{
    auto thread = std::make_shared<AolAuthenticationThread>(host, email, password);
    if (!thread->EnsureStarted())
        return 1;
    if (!thread->WaitAll(kAuthenticationWaitMs)) {
        thread->Stop(0);
        return 1;
    }
    int success = 0;
    bool valid = false;
    std::wstring token;
    int64_t expiry = 0;
    if (!thread->GetResult(&success, &valid, &token, &expiry) || success != 1)
        return 1;
    if (!valid)
        return 2;
    out.token = token;
    out.expiry = expiry;
    return 0;
}

// Returns 7 without a token object, 0 when `token` is good on return, 5 when a login is needed but
// credentials are lacking, 2 when the login gave no usable token. A token still in date is kept
// without contacting the server, even if the credentials are empty.
int RefreshUserToken(const std::wstring& host, const std::wstring& email, const std::wstring& password,
                     UserToken* token)
{
    if (!token)
        return 7;
    if (!token->token.empty() && !token->IsExpired())
        return 0;
    if (email.empty() || password.empty())
        return 5;
    UserToken fresh;
    // The return code is not needed: `fresh` keeps its empty token unless the login succeeded, and
    // the test below catches that. The caller's old token is replaced only after it.
    RunUserAuthentication(fresh, host, email, password);
    if (fresh.token.empty() || fresh.IsExpired())
        return 2;
    *token = fresh;
    return 0;
}

} // namespace orvID
