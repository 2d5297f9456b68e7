// Where a raw socket of the program to host:port connects: the host itself, unless a test
// build's support library maps it to a loopback port (product programs have none).
#pragma once

#include <string>

#pragma GCC visibility push(default)

namespace net {

// The loopback port that stands for host:port; 0 when the host itself is meant.
int LoopbackPortFor(const std::string& host, int port);

} // namespace net

#pragma GCC visibility pop
