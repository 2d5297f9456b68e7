// Test-only hooks of the Internet layer. They never weaken a check: an added CA is trusted
// in addition to the system's, and a mapped host keeps its own name for the certificate
// check while its connection goes to a loopback port.
// Child processes get the same through the environment, read at each request:
//   ORV_NET_TEST_CA=<PEM file>[:<PEM file>...]
//   ORV_NET_TEST_MAP=<host>:<port>=<loopback port>[,...]
//   ORV_NET_TEST_OFFLINE=1
#pragma once

#include <string>

#pragma GCC visibility push(default)

namespace net {

void AddTestCertificateAuthority(const std::string& pemFile);
void MapHostToLoopback(const std::string& host, int port, int loopbackPort);
void SetTestOffline(bool offline);
// Forgets every hook set by call (the environment's stay).
void ClearTestHooks();

// The loopback port a host:port is mapped to, by call or environment; 0 when none.
// Raw-socket clients of the program use it so that tests reach them the same way.
int TestLoopbackPortFor(const std::string& host, int port);
bool IsTestOffline();

} // namespace net

#pragma GCC visibility pop
