// Second process for the registry tests: writes <count> DWORD values named <prefix><i>
// under HKEY_CURRENT_USER\<key>, one RegSetValueExW each, with a fresh key handle per write.
#include "win/registry.h"

#include <cstdio>
#include <cstdlib>
#include <string>

// Creates the key if it does not exist and sets one DWORD per loop turn, stopping at the first
// failure. The exit code tells the parent test the outcome: 0 when each write succeeded, 1 for a
// failed registry call, 2 for a wrong argument count.
int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: registry_writer <key> <prefix> <count>\n");
        return 2;
    }
    // Each byte becomes one wide character, which keeps ASCII arguments unchanged.
    std::wstring key(argv[1], argv[1] + std::char_traits<char>::length(argv[1]));
    std::wstring prefix(argv[2], argv[2] + std::char_traits<char>::length(argv[2]));
    int count = std::atoi(argv[3]);
    for (int i = 0; i < count; ++i) {
        HKEY handle = nullptr;
        LONG status = RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                      KEY_ALL_ACCESS, nullptr, &handle, nullptr);
        if (status != ERROR_SUCCESS) {
            std::fprintf(stderr, "create failed: %d\n", static_cast<int>(status));
            return 1;
        }
        DWORD value = static_cast<DWORD>(i);
        std::wstring name = prefix + std::to_wstring(i);
        status = RegSetValueExW(handle, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
        // Closed before the status check, so the failure return leaks no handle.
        RegCloseKey(handle);
        if (status != ERROR_SUCCESS) {
            std::fprintf(stderr, "set failed: %d\n", static_cast<int>(status));
            return 1;
        }
    }
    return 0;
}
