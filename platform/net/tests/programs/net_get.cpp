// A program built as the product is: it links the shipped Internet layer and nothing of the
// test hooks. Usage: net_get <host> <port>; GETs https://<host>:<port>/ and exits with 0 on
// an answer, else with the request's error code less 12000 (an exit status has 8 bits).
#include "net/wininet.h"
#include "win/error.h"
#include "win/text.h"

#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 254;
    std::wstring host = win::FromUtf8(argv[1]);
    INTERNET_PORT port = static_cast<INTERNET_PORT>(std::atoi(argv[2]));
    HINTERNET session = InternetOpenW(L"net_get", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    HINTERNET connection =
        InternetConnectW(session, host.c_str(), port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    HINTERNET request = HttpOpenRequestW(connection, L"GET", L"/", nullptr, nullptr, nullptr,
                                         INTERNET_FLAG_SECURE | INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_UI, 0);
    if (!request)
        return 253;
    BOOL sent = HttpSendRequestW(request, nullptr, 0, nullptr, 0);
    DWORD error = sent ? 0 : GetLastError();
    InternetCloseHandle(request);
    InternetCloseHandle(connection);
    InternetCloseHandle(session);
    return error == 0 ? 0 : error > 12000 && error < 12255 ? static_cast<int>(error - 12000) : 255;
}
