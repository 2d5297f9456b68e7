// Second process for the INI tests: writes <count> keys <prefix><i>=<i> into [<section>]
// of <file>, one WritePrivateProfileStringW each.
#include "win/ini_profile.h"
#include "win/text.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: ini_writer <file> <section> <prefix> <count>\n");
        return 2;
    }
    std::wstring file = win::FromUtf8(argv[1]);
    std::wstring section = win::FromUtf8(argv[2]);
    std::wstring prefix = win::FromUtf8(argv[3]);
    int count = std::atoi(argv[4]);
    for (int i = 0; i < count; ++i) {
        std::wstring key = prefix + std::to_wstring(i);
        if (!WritePrivateProfileStringW(section.c_str(), key.c_str(), std::to_wstring(i).c_str(), file.c_str())) {
            std::fprintf(stderr, "write failed\n");
            return 1;
        }
    }
    return 0;
}
