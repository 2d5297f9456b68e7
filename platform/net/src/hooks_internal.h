// What the request code reads of the test hooks (internal).
#pragma once

#include <string>
#include <vector>

namespace net {

std::vector<std::string> TestCertificateAuthorities();
// Host names (lower-case) with a loopback mapping, so that no proxy is used for them.
std::vector<std::string> TestMappedHosts();

} // namespace net
