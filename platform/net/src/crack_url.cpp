// InternetCrackUrlW: scheme://user:password@host:port/path?extra
#include "net/wininet.h"

#include "win/error.h"

#include <cwchar>
#include <cwctype>
#include <string>

namespace {

struct Span {
    size_t start = 0;
    size_t length = 0;
};

// Hands out one part: a pointer into the address, or a copy into the caller's buffer.
bool Give(LPCWSTR url, Span part, LPWSTR& pointer, DWORD& length)
{
    if (length == 0)
        return true;
    if (!pointer) {
        pointer = const_cast<LPWSTR>(url + part.start);
        length = static_cast<DWORD>(part.length);
        return true;
    }
    if (length < part.length + 1) {
        length = static_cast<DWORD>(part.length + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    std::wmemcpy(pointer, url + part.start, part.length);
    pointer[part.length] = 0;
    length = static_cast<DWORD>(part.length);
    return true;
}

INTERNET_SCHEME SchemeOf(const std::wstring& scheme)
{
    std::wstring s;
    for (wchar_t c : scheme)
        s += static_cast<wchar_t>(std::towlower(c));
    if (s == L"http")
        return INTERNET_SCHEME_HTTP;
    if (s == L"https")
        return INTERNET_SCHEME_HTTPS;
    if (s == L"ftp")
        return INTERNET_SCHEME_FTP;
    if (s == L"file")
        return INTERNET_SCHEME_FILE;
    if (s == L"gopher")
        return INTERNET_SCHEME_GOPHER;
    return INTERNET_SCHEME_UNKNOWN;
}

INTERNET_PORT DefaultPort(INTERNET_SCHEME scheme)
{
    switch (scheme) {
    case INTERNET_SCHEME_HTTP: return 80;
    case INTERNET_SCHEME_HTTPS: return 443;
    case INTERNET_SCHEME_FTP: return 21;
    case INTERNET_SCHEME_GOPHER: return 70;
    default: return 0;
    }
}

} // namespace

BOOL InternetCrackUrlW(LPCWSTR url, DWORD length, DWORD, LPURL_COMPONENTSW c)
{
    if (!url || !c || c->dwStructSize < sizeof(URL_COMPONENTSW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::wstring text = length ? std::wstring(url, length) : std::wstring(url);
    size_t colon = text.find(L':');
    if (colon == std::wstring::npos || colon == 0 || text.compare(colon, 3, L"://") != 0) {
        SetLastError(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
        return FALSE;
    }
    for (size_t i = 0; i < colon; ++i)
        if (!std::iswalnum(text[i]) && text[i] != L'+' && text[i] != L'-' && text[i] != L'.') {
            SetLastError(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
            return FALSE;
        }
    Span scheme{0, colon};
    INTERNET_SCHEME kind = SchemeOf(text.substr(0, colon));
    size_t authority = colon + 3;
    size_t pathStart = text.find_first_of(L"/?#", authority);
    if (pathStart == std::wstring::npos)
        pathStart = text.size();
    std::wstring auth = text.substr(authority, pathStart - authority);
    Span user, password, host;
    size_t at = auth.rfind(L'@');
    size_t hostStart = authority;
    if (at != std::wstring::npos) {
        size_t split = auth.find(L':');
        if (split != std::wstring::npos && split < at) {
            user = {authority, split};
            password = {authority + split + 1, at - split - 1};
        } else {
            user = {authority, at};
        }
        hostStart = authority + at + 1;
    }
    std::wstring hostPort = text.substr(hostStart, pathStart - hostStart);
    INTERNET_PORT port = DefaultPort(kind);
    size_t portColon = std::wstring::npos;
    if (!hostPort.empty() && hostPort[0] == L'[') {
        size_t close = hostPort.find(L']');
        if (close == std::wstring::npos) {
            SetLastError(ERROR_INTERNET_INVALID_URL);
            return FALSE;
        }
        host = {hostStart + 1, close - 1};
        if (close + 1 < hostPort.size() && hostPort[close + 1] == L':')
            portColon = close + 1;
    } else {
        portColon = hostPort.rfind(L':');
        host = {hostStart, portColon == std::wstring::npos ? hostPort.size() : portColon};
    }
    if (portColon != std::wstring::npos) {
        std::wstring digits = hostPort.substr(portColon + 1);
        if (digits.empty() || digits.size() > 5 || digits.find_first_not_of(L"0123456789") != std::wstring::npos ||
            std::wcstol(digits.c_str(), nullptr, 10) > 65535) {
            SetLastError(ERROR_INTERNET_INVALID_URL);
            return FALSE;
        }
        port = static_cast<INTERNET_PORT>(std::wcstol(digits.c_str(), nullptr, 10));
    }
    if (host.length == 0 && kind != INTERNET_SCHEME_FILE) {
        SetLastError(ERROR_INTERNET_INVALID_URL);
        return FALSE;
    }
    size_t extraStart = text.find_first_of(L"?#", pathStart);
    if (extraStart == std::wstring::npos)
        extraStart = text.size();
    Span path{pathStart, extraStart - pathStart};
    Span extra{extraStart, text.size() - extraStart};

    c->nScheme = kind;
    c->nPort = port;
    if (!Give(url, scheme, c->lpszScheme, c->dwSchemeLength) ||
        !Give(url, host, c->lpszHostName, c->dwHostNameLength) ||
        !Give(url, user, c->lpszUserName, c->dwUserNameLength) ||
        !Give(url, password, c->lpszPassword, c->dwPasswordLength) ||
        !Give(url, path, c->lpszUrlPath, c->dwUrlPathLength) ||
        !Give(url, extra, c->lpszExtraInfo, c->dwExtraInfoLength))
        return FALSE;
    return TRUE;
}
