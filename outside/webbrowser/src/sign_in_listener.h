// The loopback end of a sign-in in the user's browser: a listener on 127.0.0.1 with an
// ephemeral port that takes the one redirect carrying its own random state, and gives up
// after its time limit.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace webbrowser {

struct SignInResult {
    bool taken = false;
    bool granted = false;
    bool timedOut = false; // no answer came within the listener's limit
    std::wstring value;    // the code when granted, else the error
};

// An address that asks for an authorisation code with a redirect (response_type=code and a
// redirect_uri parameter), over https.
bool IsAuthorizationAddress(const std::wstring& address);

// The host of an https address ("https://<host>[:port]/..."); empty for anything else.
std::wstring HostOf(const std::wstring& address);
// A host under a name reserved for examples and tests (".example", ".invalid", ".test",
// ".localhost", "example.com" and its kin): the shipped placeholder settings use them.
bool IsReservedHost(const std::wstring& host);

class SignInListener {
public:
    // `onResult` runs on the listener's thread once a result was taken or the limit passed.
    SignInListener(std::function<void()> onResult, std::chrono::milliseconds limit);
    ~SignInListener();
    SignInListener(const SignInListener&) = delete;
    SignInListener& operator=(const SignInListener&) = delete;

    bool Start();
    // The address with its redirect_uri replaced by the listener's origin and a state added.
    std::wstring RewriteAddress(const std::wstring& address) const;
    // "http://127.0.0.1:<port>/".
    std::wstring Origin() const;
    SignInResult Result() const;

private:
    void Serve();
    bool Answer(int connection);

    std::function<void()> m_onResult;
    int m_listen = -1;
    int m_stop[2] = {-1, -1};
    int m_port = 0;
    std::chrono::milliseconds m_limit;
    std::string m_state;
    mutable std::mutex m_lock;
    SignInResult m_result;
    std::thread m_thread;
};

} // namespace webbrowser
