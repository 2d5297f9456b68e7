// The user's browser in sign-in tests: takes the address the program opened, reads its
// redirect_uri (a loopback listener) and state, and comes back to the listener as the service
// would after the user's choice. Header-only, plain sockets.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <string>

namespace testing_https {

inline std::string QueryValue(const std::string& address, const std::string& name)
{
    size_t at = address.find("?");
    while (at != std::string::npos) {
        size_t start = at + 1;
        if (address.compare(start, name.size() + 1, name + "=") == 0) {
            size_t end = address.find('&', start);
            std::string raw = address.substr(start + name.size() + 1, end == std::string::npos ? std::string::npos
                                                                                              : end - start - name.size() - 1);
            std::string out;
            for (size_t i = 0; i < raw.size(); ++i) {
                if (raw[i] == '%' && i + 2 < raw.size()) {
                    out += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                } else {
                    out += raw[i];
                }
            }
            return out;
        }
        at = address.find('&', start);
    }
    return {};
}

inline std::string PercentEncoded(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

struct BrowserVisit {
    int status = 0;  // the listener's answer, 0 when none came
    std::string page;
};

// GET <redirect>?<query> on the loopback listener named by the opened address; `query` is
// sent as given (e.g. "code=...&state=..."). With `state` empty the address's own is used.
inline BrowserVisit VisitRedirect(const std::string& opened, const std::string& query)
{
    BrowserVisit visit;
    const std::string redirect = QueryValue(opened, "redirect_uri");
    const std::string prefix = "http://127.0.0.1:";
    if (redirect.compare(0, prefix.size(), prefix) != 0)
        return visit;
    const int port = std::stoi(redirect.substr(prefix.size()));
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return visit;
    }
    const std::string request = "GET /?" + query + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nConnection: close\r\n\r\n";
    (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    if (answer.compare(0, 9, "HTTP/1.1 ") == 0)
        visit.status = std::atoi(answer.c_str() + 9);
    size_t body = answer.find("\r\n\r\n");
    if (body != std::string::npos)
        visit.page = answer.substr(body + 4);
    return visit;
}

// The user grants access: the service redirects with the code and the address's state.
inline BrowserVisit Grant(const std::string& opened, const std::string& code)
{
    return VisitRedirect(opened, "code=" + PercentEncoded(code) + "&state=" + QueryValue(opened, "state"));
}

inline BrowserVisit Deny(const std::string& opened, const std::string& error = "access_denied")
{
    return VisitRedirect(opened, "error=" + error + "&state=" + QueryValue(opened, "state"));
}

} // namespace testing_https
