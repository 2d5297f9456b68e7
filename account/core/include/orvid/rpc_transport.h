// One HTTP POST of a JSON body: over HTTPS through the Internet layer, or over plain HTTP on
// a socket of its own (for test set-ups on loopback).
#pragma once

#include <string>

namespace orvID {

// The plain path's request buffers: a body must fit with its terminator.
inline constexpr size_t kPlainBufferBytes = 102400;

class RpcConnection {
public:
    explicit RpcConnection(std::wstring configuredHost) : m_host(std::move(configuredHost)) {}
    // HTTPS to host:443 or plain HTTP to host:80; true with the decoded answer body.
    bool Post(bool secure, const std::wstring& host, const std::wstring& path, const std::wstring& body,
              std::wstring& response);

private:
    std::wstring m_host;
};

// Accept "application/json, */*", Content-Type "application/json", 30 s time-outs, no
// redirects; a status other than 2xx or an answer over 1 MiB fails. 0 success, 1 failure.
int PostJsonSecure(const std::wstring& host, int port, const std::wstring& path, const std::wstring& body,
                   std::wstring& response);

// 0 success; 1 body empty or too long; 2 no connection (an unresolvable host fails at once,
// a connect waits at most 30 s); 3 sending failed; 4 no usable answer (status not 2xx,
// 1xx skipped; chunked; no or zero length; over 1 MiB; an empty body). A body cut short
// by the peer gives what arrived.
int PostOverSocket(const std::wstring& host, int port, const std::wstring& path, const std::wstring& body,
                   std::wstring& response);
std::string BuildPostHeader(const std::wstring& host, int port, const std::wstring& path, size_t bodyLength);

} // namespace orvID
