// Certificates of the test CA (internal).
#pragma once

#include "testing/https_server.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace testing_https {

struct Credentials {
    X509* cert = nullptr;   // owned by the authority's cache
    EVP_PKEY* key = nullptr;
};

// A server certificate of `kind` for `host`, made once and kept for the process.
Credentials ServerCredentials(CertKind kind, const std::string& host);

} // namespace testing_https
