// orvidinstaller: one setup command per run; the exit code is its result.
#include "setup/commands.h"

#include "win/text.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    // The process's own arguments, made wide one by one: never joined and split again.
    std::vector<std::wstring> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.push_back(win::FromUtf8(argv[i]));
    return orvID::RunInstaller(arguments);
}
