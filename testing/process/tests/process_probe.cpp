// Helper for the ChildProcess tests: "exit N", "env NAME" (exit 0 when NAME is "yes"), "sleep".
#include <cstdlib>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "exit") == 0)
        return std::atoi(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "env") == 0) {
        const char* value = std::getenv(argv[2]);
        return value && std::strcmp(value, "yes") == 0 ? 0 : 1;
    }
    if (argc == 2 && std::strcmp(argv[1], "sleep") == 0) {
        for (;;)
            pause();
    }
    return 99;
}
