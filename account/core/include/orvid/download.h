// Downloads over HTTPS into memory, the cancel objects they poll, folder paths, and the check
// of addresses handed to the shell.
#pragma once

#include "net/wininet.h"

#include <atomic>
#include <mutex>
#include <string>

namespace orvID {

// Bodies larger than this fail, and so do downloads that take longer than the limit (a
// body trickled in never stalls), or end short of their announced length.
inline constexpr size_t kMaxDownloadBytes = 1u << 20;
inline constexpr DWORD kDownloadLimitMs = 30000;

class ICancelRequest {
public:
    virtual ~ICancelRequest() = default;
    virtual bool IsCancelled() = 0;
    // The download's request while it is open, so that a cancel can end a blocked read.
    virtual void Track(HINTERNET) {}
    virtual void Untrack() {}
};

// Never cancels.
class NoCancel final : public ICancelRequest {
public:
    bool IsCancelled() override { return false; }
};

// Cancelled once Cancel ran (any thread); closes a tracked request so the download ends now.
class CancelRequest final : public ICancelRequest {
public:
    bool IsCancelled() override { return m_cancelled.load(); }
    void Cancel();
    void Track(HINTERNET request) override;
    void Untrack() override;

private:
    std::atomic<bool> m_cancelled{false};
    std::mutex m_lock;
    HINTERNET m_request = nullptr;
};

// The process-wide session for downloads: opened on demand with `agent`, closed by its user.
bool OpenInternetHandle(const wchar_t* agent);
void CloseInternetHandle();

// GET of an https address (no credentials) into `out`. True when it was not cancelled, the
// status was 2xx and the body was at most 1 MiB. A body cut short counts as arrived.
bool HttpGetToStream(ICancelRequest* cancel, const std::wstring& url, std::string& out);

// Creates every missing folder of the path ('/' or '\' separate). Refuses 260 characters
// or more.
bool CreateDirectoryPath(const std::wstring& path);

// An absolute https address with a host and without credentials: the only kind of address
// the client hands to the desktop opener.
bool IsOpenableWebAddress(const std::wstring& url);
// Opens an address that passes IsOpenableWebAddress; false (nothing started) otherwise.
bool OpenWebAddress(const std::wstring& url, int show);

std::wstring Utf8ToCString(const char* utf8);
std::string WideToUtf8String(const std::wstring& text);

} // namespace orvID
