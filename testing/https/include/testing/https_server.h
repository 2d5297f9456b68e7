// A loopback HTTP, HTTPS or raw-TCP server for tests, with a certificate authority and server
// certificates made at run time with OpenSSL (nothing is checked in).
//  - Authority(): one CA per process; CaFile() is its PEM for net::AddTestCertificateAuthority.
//  - Server(Mode::Https, kind, host): the certificate's kind: Good (the host in the SAN),
//    WrongName, ContainsName (a longer name that merely contains the host), Untrusted
//    (issued by a CA nobody trusts, right name), Expired (right name, ended yesterday).
//  - Answers are scripted per request by a handler (default: 404); every request that got
//    past the TLS handshake is recorded with its header lines in order and its body.
//  - Raw TCP: the answer's `raw` bytes go out verbatim after the request was read.
//  - Intake (SetIntake): decided from a request's head, before its body is read: reset the
//    connection after some body bytes, stop reading (stall) after some, hold after some until
//    ReleaseHolds() and then go on as usual, or answer without reading the body.
//    SetHandshakeStall: TLS connections are accepted and left waiting.
// Each connection carries one request and is closed after the answer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testing_https {

enum class Mode { Http, Https, RawTcp };
enum class CertKind { Good, WrongName, ContainsName, Untrusted, Expired };

inline constexpr char kServiceHost[] = "orvid.orv-systems.example";

struct Answer {
    int status = 200;
    std::string reason;     // status text; empty: the usual one
    std::vector<std::pair<std::string, std::string>> headers; // Content-Length is added
    std::string body;
    bool halfBody = false;  // announce the whole length, send half, close
    int delayMs = 0;        // before answering
    int trickleMs = 0;      // after the head (raw: after its first empty line), one byte per pause
    std::string raw;        // Mode::RawTcp: sent as it stands
};

struct Intake {
    long long resetAfter = -1; // body bytes read before the connection is reset
    long long stallAfter = -1; // body bytes read before reading stops (until the server ends)
    bool skipBody = false;     // answer right after the head
    long long holdAfter = -1;  // body bytes read before reading waits for ReleaseHolds()
};

struct Request {
    std::string method, path, version;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool secure = false;
    // The first header of that name (case ignored); empty when none.
    std::string Header(const std::string& name) const;
    bool HasHeader(const std::string& name) const;
};

// The process's test CA (made on first use in a temporary folder removed at exit).
class Authority {
public:
    static Authority& Get();
    const std::string& CaFile() const { return m_caFile; }

private:
    Authority();
    std::string m_folder, m_caFile;
};

class Server {
public:
    explicit Server(Mode mode, CertKind kind = CertKind::Good, std::string host = kServiceHost);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    int Port() const { return m_port; }
    void SetHandler(std::function<Answer(const Request&)> handler);
    // Called with each request's head (method, path, headers; empty body).
    void SetIntake(std::function<Intake(const Request&)> intake);
    void SetHandshakeStall(bool stall);
    // Lets every request held by Intake::holdAfter (now or later) read on.
    void ReleaseHolds();
    // Waits (up to `limit`) until a request is held.
    bool WaitForHold(std::chrono::milliseconds limit = std::chrono::seconds(60)) const;
    // Requests so far, in arrival order.
    std::vector<Request> Requests() const;
    // Waits (up to `limit`) until at least `count` requests arrived.
    bool WaitForRequests(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(60)) const;

private:
    struct Tls;
    void AcceptLoop();
    void Serve(int fd);

    Mode m_mode;
    int m_listen = -1;
    int m_port = 0;
    int m_stopPipe[2] = {-1, -1};
    std::unique_ptr<Tls> m_tls;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_arrived;
    std::function<Answer(const Request&)> m_handler;
    std::function<Intake(const Request&)> m_intake;
    bool m_handshakeStall = false;
    bool m_holdsReleased = false;
    bool m_stopping = false;
    int m_held = 0;
    void WaitForStop() const;
    void Hold();
    std::vector<Request> m_requests;
    std::vector<std::thread> m_workers;
    std::thread m_acceptor;
};

// Writes an HTTP/1.1 answer as bytes: status line, the headers, Content-Length, the body.
std::string FormatAnswer(const Answer& answer);

} // namespace testing_https
