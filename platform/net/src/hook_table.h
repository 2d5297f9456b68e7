// What a test-support library offers the Internet layer. The layer looks the table up by
// name at run time; product programs link no such library, so for them there is none and
// nothing here can add trust or reroute a connection.
#pragma once

#include <string>
#include <vector>

namespace net {

struct HookTable {
    std::vector<std::string> (*certificateAuthorities)(); // PEM files trusted besides the system's
    int (*loopbackPortFor)(const std::string& host, int port); // 0: the host itself
    std::vector<std::string> (*mappedHosts)();                // lower-case, never proxied
    bool (*offline)();
};

// The C name the test-support library exports its table under.
inline constexpr char kHookTableEntry[] = "orv_net_test_hook_table";
using HookTableEntry = const HookTable* (*)();

// The test-support library's table, or null when none is part of the process.
const HookTable* TestHooks();

} // namespace net
