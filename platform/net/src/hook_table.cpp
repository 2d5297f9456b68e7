// The run-time look-up of a test-support library's hooks, and the answers without one.
#include "hook_table.h"

#include "net/socket_target.h"

#include <dlfcn.h>

namespace net {

const HookTable* TestHooks()
{
    static const HookTable* table = [] {
        auto entry = reinterpret_cast<HookTableEntry>(dlsym(RTLD_DEFAULT, kHookTableEntry));
        return entry ? entry() : nullptr;
    }();
    return table;
}

int LoopbackPortFor(const std::string& host, int port)
{
    const HookTable* hooks = TestHooks();
    return hooks ? hooks->loopbackPortFor(host, port) : 0;
}

} // namespace net
