// The Internet API subset the program uses, over libcurl with OpenSSL.
// Keeps:
//  - Handles form a tree: session (InternetOpenW) -> connection (InternetConnectW) ->
//    request (HttpOpenRequestW). InternetCloseHandle closes any of them, also from another
//    thread: a call blocked on that request then returns FALSE (12017).
//  - Certificate and host-name checks are always on: the system's trust store, and the
//    server's name must match the host asked for. No flag turns them off.
//  - INTERNET_OPEN_TYPE_PRECONFIG takes the proxy from the environment (http_proxy,
//    https_proxy, no_proxy); loopback addresses and test-mapped hosts are never proxied;
//    INTERNET_OPEN_TYPE_DIRECT uses no proxy.
//  - Headers go out as given to HttpSendRequestW, in their order; of the library's own only
//    Host and (with a body) Content-Length are sent, and User-Agent when the session has an
//    agent. Redirects are never followed: a 3xx is the answer.
//  - HttpSendRequestW returns once the status and headers have arrived; the body is then read
//    with InternetQueryDataAvailable / InternetReadFile (0 bytes read: the end).
//  - A streamed body: HttpSendRequestExW (returns once the request headers went out),
//    InternetWriteFile (returns when its bytes are taken by the transfer), HttpEndRequestW
//    (returns once the status and headers have arrived). The body's length is the
//    Content-Length header's (64-bit) when the caller gives one, else dwBufferTotal.
//  - HttpAddRequestHeadersW keeps lines for the next send, in order, before the send's own;
//    HTTP_ADDREQ_FLAG_REPLACE drops an earlier line of the same name.
//  - INTERNET_OPTION_TRANSFER_TIMEOUT bounds a whole request (a trickled answer ends with
//    12002 like a stalled one); set on a session or connection, it passes to what it opens.
//  - Errors via GetLastError: 12002 time-out, 12005 bad address, 12006 unknown scheme,
//    12007 name not resolved, 12017 cancelled by a close, 12029 cannot connect, 12030
//    connection aborted, 12031 reset, 12045 untrusted certificate, 12037 expired
//    certificate, 12038 wrong name, 12175 other TLS failure, 12163 offline (test switch),
//    12152 invalid server response, 6 invalid handle.
// Leaves out: FTP transfers (a connection with INTERNET_SERVICE_FTP fails), caching,
// cookies, authentication dialogs, asynchronous mode, InternetOpenUrlW.
#pragma once

#include "win/types.h"

#pragma GCC visibility push(default)

using HINTERNET = void*;
using INTERNET_PORT = WORD;

#define INTERNET_OPEN_TYPE_PRECONFIG 0
#define INTERNET_OPEN_TYPE_DIRECT 1
#define INTERNET_OPEN_TYPE_PROXY 3

#define INTERNET_SERVICE_FTP 1
#define INTERNET_SERVICE_HTTP 3

#define INTERNET_DEFAULT_HTTP_PORT 80
#define INTERNET_DEFAULT_HTTPS_PORT 443
#define INTERNET_INVALID_PORT_NUMBER 0

#define INTERNET_FLAG_RELOAD 0x80000000u
#define INTERNET_FLAG_SECURE 0x00800000u
#define INTERNET_FLAG_NO_CACHE_WRITE 0x04000000u
#define INTERNET_FLAG_NO_UI 0x00000200u
#define INTERNET_FLAG_PRAGMA_NOCACHE 0x00000100u
#define INTERNET_FLAG_KEEP_CONNECTION 0x00400000u

#define HTTP_QUERY_STATUS_CODE 19
#define HTTP_QUERY_FLAG_NUMBER 0x20000000u

#define HTTP_QUERY_STATUS_TEXT 20
#define HTTP_QUERY_LOCATION 33

#define HTTP_ADDREQ_FLAG_ADD 0x20000000u
#define HTTP_ADDREQ_FLAG_REPLACE 0x80000000u
#define HSR_INITIATE 0x00000008u

#define INTERNET_CONNECTION_MODEM 0x01u
#define INTERNET_CONNECTION_LAN 0x02u
#define INTERNET_CONNECTION_PROXY 0x04u
#define INTERNET_CONNECTION_OFFLINE 0x20u
#define INTERNET_CONNECTION_CONFIGURED 0x40u

#define INTERNET_OPTION_CONNECT_TIMEOUT 2
#define INTERNET_OPTION_SEND_TIMEOUT 5
#define INTERNET_OPTION_RECEIVE_TIMEOUT 6
// This layer's own: the longest a whole request may take, from its send to its last body
// byte, in milliseconds (0, the default: no limit). The other time-outs only catch stalls.
#define INTERNET_OPTION_TRANSFER_TIMEOUT 0x4F520001

#define ERROR_INTERNET_TIMEOUT 12002L
#define ERROR_INTERNET_INVALID_URL 12005L
#define ERROR_INTERNET_UNRECOGNIZED_SCHEME 12006L
#define ERROR_INTERNET_NAME_NOT_RESOLVED 12007L
#define ERROR_INTERNET_INCORRECT_HANDLE_TYPE 12018L
#define ERROR_INTERNET_OPERATION_CANCELLED 12017L
#define ERROR_INTERNET_CANNOT_CONNECT 12029L
#define ERROR_INTERNET_CONNECTION_ABORTED 12030L
#define ERROR_INTERNET_CONNECTION_RESET 12031L
#define ERROR_INTERNET_SEC_CERT_DATE_INVALID 12037L
#define ERROR_INTERNET_SEC_CERT_CN_INVALID 12038L
#define ERROR_INTERNET_INVALID_CA 12045L
#define ERROR_HTTP_INVALID_SERVER_RESPONSE 12152L
#define ERROR_INTERNET_DISCONNECTED 12163L
#define ERROR_INTERNET_SECURITY_CHANNEL_ERROR 12157L
#define ERROR_INTERNET_DECODING_FAILED 12175L

enum INTERNET_SCHEME {
    INTERNET_SCHEME_UNKNOWN = -1,
    INTERNET_SCHEME_DEFAULT = 0,
    INTERNET_SCHEME_FTP = 1,
    INTERNET_SCHEME_GOPHER = 2,
    INTERNET_SCHEME_HTTP = 3,
    INTERNET_SCHEME_HTTPS = 4,
    INTERNET_SCHEME_FILE = 5,
};

// As on Windows: a part whose pointer is null and whose length is non-zero is returned as a
// pointer into the address with its length; a part with a buffer is copied (with its zero)
// and fails with ERROR_INSUFFICIENT_BUFFER when it does not fit; length 0 skips the part.
struct URL_COMPONENTSW {
    DWORD dwStructSize;
    LPWSTR lpszScheme;
    DWORD dwSchemeLength;
    INTERNET_SCHEME nScheme;
    LPWSTR lpszHostName;
    DWORD dwHostNameLength;
    INTERNET_PORT nPort;
    LPWSTR lpszUserName;
    DWORD dwUserNameLength;
    LPWSTR lpszPassword;
    DWORD dwPasswordLength;
    LPWSTR lpszUrlPath;
    DWORD dwUrlPathLength;
    LPWSTR lpszExtraInfo;
    DWORD dwExtraInfoLength;
};
using LPURL_COMPONENTSW = URL_COMPONENTSW*;

struct INTERNET_BUFFERSW {
    DWORD dwStructSize;
    INTERNET_BUFFERSW* Next;
    LPCWSTR lpcszHeader;
    DWORD dwHeadersLength;
    DWORD dwHeadersTotal;
    LPVOID lpvBuffer;
    DWORD dwBufferLength;
    DWORD dwBufferTotal;
    DWORD dwOffsetLow;
    DWORD dwOffsetHigh;
};
using LPINTERNET_BUFFERSW = INTERNET_BUFFERSW*;

HINTERNET InternetOpenW(LPCWSTR agent, DWORD accessType, LPCWSTR proxy, LPCWSTR proxyBypass, DWORD flags);
BOOL InternetCrackUrlW(LPCWSTR url, DWORD length, DWORD flags, LPURL_COMPONENTSW components);
HINTERNET InternetConnectW(HINTERNET session, LPCWSTR serverName, INTERNET_PORT port, LPCWSTR userName,
                           LPCWSTR password, DWORD service, DWORD flags, DWORD_PTR context);
// Verbs GET and POST (others are sent as given). A null version is HTTP/1.1; accept types and
// the referrer are sent only when the caller's headers do not carry them.
HINTERNET HttpOpenRequestW(HINTERNET connection, LPCWSTR verb, LPCWSTR objectName, LPCWSTR version,
                           LPCWSTR referrer, LPCWSTR* acceptTypes, DWORD flags, DWORD_PTR context);
// `headers` are CR LF separated lines (length (DWORD)-1: up to the zero).
BOOL HttpSendRequestW(HINTERNET request, LPCWSTR headers, DWORD headersLength, LPVOID optional,
                      DWORD optionalLength);
BOOL HttpAddRequestHeadersW(HINTERNET request, LPCWSTR headers, DWORD headersLength, DWORD modifiers);
// Starts a request whose body follows with InternetWriteFile; `buffersIn` may carry headers.
BOOL HttpSendRequestExW(HINTERNET request, LPINTERNET_BUFFERSW buffersIn, LPINTERNET_BUFFERSW buffersOut,
                        DWORD flags, DWORD_PTR context);
BOOL InternetWriteFile(HINTERNET request, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten);
// Fails with 12030 when fewer bytes were written than the body's length.
BOOL HttpEndRequestW(HINTERNET request, LPINTERNET_BUFFERSW buffersOut, DWORD flags, DWORD_PTR context);
// Status code (also as a number), status text, Location.
BOOL HttpQueryInfoW(HINTERNET request, DWORD infoLevel, LPVOID buffer, LPDWORD bufferLength, LPDWORD index);
BOOL InternetQueryDataAvailable(HINTERNET request, LPDWORD bytesAvailable, DWORD flags, DWORD_PTR context);
BOOL InternetReadFile(HINTERNET request, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead);
// Time-outs in milliseconds (a DWORD) on a session, connection or request; children inherit.
BOOL InternetSetOptionW(HINTERNET handle, DWORD option, LPVOID buffer, DWORD length);
BOOL InternetCloseHandle(HINTERNET handle);
// Connected (LAN) unless the test switch says offline.
BOOL InternetGetConnectedState(LPDWORD flags, DWORD reserved);

#pragma GCC visibility pop
