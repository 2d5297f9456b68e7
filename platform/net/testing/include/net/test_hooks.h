// Test-only hooks of the Internet layer, in a library that only test programs link (the
// shipped liborv_net.so has none of this and ignores the variables below). They never
// weaken a check: an added CA is trusted in addition to the system's, and a mapped host
// keeps its own name for the certificate check while its connection goes to a loopback port.
// Child programs that link this library get the same through the environment, read at
// each request:
//   ORV_NET_TEST_CA=<PEM file>[:<PEM file>...]
//   ORV_NET_TEST_MAP=<host>:<port>=<loopback port>[,...]
//   ORV_NET_TEST_OFFLINE=1
#pragma once

#include <string>

namespace net {

void AddTestCertificateAuthority(const std::string& pemFile);
void MapHostToLoopback(const std::string& host, int port, int loopbackPort);
void SetTestOffline(bool offline);
// Forgets every hook set by call (the environment's stay).
void ClearTestHooks();

// The loopback port a host:port is mapped to, by call or environment; 0 when none.
// Raw-socket clients reach it through net::LoopbackPortFor (net/socket_target.h).
int TestLoopbackPortFor(const std::string& host, int port);
bool IsTestOffline();

} // namespace net
