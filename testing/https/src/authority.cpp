// The test CA and its server certificates, made with OpenSSL at run time (EC P-256 keys).
#include "authority.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <unistd.h>

namespace testing_https {

namespace {

// Issues X.509 certificates in memory: two self-signed roots, one whose PEM is written to disk for
// clients to trust and one that is not, and leaf certificates signed by either. A request for
// server credentials first makes sure the authority exists, then takes the file-wide mutex and
// looks in a cache keyed by kind and host. On a miss it picks name, issuer and validity for the
// kind and signs a new certificate. The mutex also guards the serial counter and the roots, so
// certificates are made only while it is held.
struct Issuer {
    X509* cert = nullptr;
    EVP_PKEY* key = nullptr;
};

std::mutex& Lock()
{
    static std::mutex lock;
    return lock;
}

long NextSerial()
{
    // The first certificate gets 1001; an issuer must not repeat a serial.
    static long serial = 1000;
    return ++serial;
}

void AddExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    // A self-signed certificate is its own issuer here; "hash" and "keyid" values are computed
    // from the certificates in this context.
    X509V3_set_ctx(&ctx, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        throw std::runtime_error("certificate extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A certificate for `key` named `cn`, signed by `issuer` (self-signed when null).
X509* MakeCertificate(EVP_PKEY* key, const std::string& cn, const Issuer* issuer, bool ca, const std::string& san,
                      long notBefore, long notAfter)
{
    X509* cert = X509_new();
    // Versions count from zero, so 2 means X.509 v3, which extensions require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), NextSerial());
    X509_gmtime_adj(X509_getm_notBefore(cert), notBefore);
    X509_gmtime_adj(X509_getm_notAfter(cert), notAfter);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("ORV test"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1,
                               0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer->cert) : name);
    X509* issuerCert = issuer ? issuer->cert : nullptr;
    if (ca) {
        AddExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
        AddExtension(cert, issuerCert, NID_subject_key_identifier, "hash");
    } else {
        AddExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(cert, issuerCert, NID_ext_key_usage, "serverAuth");
        AddExtension(cert, issuerCert, NID_subject_alt_name, ("DNS:" + san).c_str());
        AddExtension(cert, issuerCert, NID_authority_key_identifier, "keyid");
    }
    // Signing comes last because the signature covers every field and extension set above.
    X509_sign(cert, issuer ? issuer->key : key, EVP_sha256());
    return cert;
}

Issuer MakeAuthority(const std::string& cn)
{
    Issuer issuer;
    issuer.key = EVP_EC_gen("P-256");
    issuer.cert = MakeCertificate(issuer.key, cn, nullptr, true, "", -86400, 86400L * 365);
    return issuer;
}

Issuer& TrustedCa()
{
    static Issuer ca = MakeAuthority("ORV Test Root");
    return ca;
}

Issuer& UntrustedCa()
{
    static Issuer ca = MakeAuthority("ORV Stranger Root");
    return ca;
}

} // namespace

Authority& Authority::Get()
{
    static Authority* authority = new Authority();
    return *authority;
}

Authority::Authority()
{
    char pattern[] = "/tmp/orv-test-ca-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("test CA folder");
    m_folder = pattern;
    m_caFile = m_folder + "/ca.pem";
    std::lock_guard guard(Lock());
    FILE* file = std::fopen(m_caFile.c_str(), "w");
    if (!file)
        throw std::runtime_error("test CA file");
    PEM_write_X509(file, TrustedCa().cert);
    std::fclose(file);
    // atexit takes a plain function, so the lambda cannot capture the path. The static is built
    // before the handler is registered and is therefore destroyed after it has run.
    static std::string folder = m_folder;
    std::atexit([] {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    });
}

Credentials ServerCredentials(CertKind kind, const std::string& host)
{
    // Must come before the lock: the constructor takes the same non-recursive mutex, so the first
    // call would otherwise deadlock.
    Authority::Get();
    std::lock_guard guard(Lock());
    // Kept for the whole process and never destroyed: the credentials stay reachable, so a
    // leak check at exit does not take the cache for leaks.
    static auto& cache = *new std::map<std::pair<int, std::string>, Credentials>;
    auto key = std::make_pair(static_cast<int>(kind), host);
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    Credentials made;
    made.key = EVP_EC_gen("P-256");
    std::string san = host;
    const Issuer* issuer = &TrustedCa();
    long notBefore = -3600, notAfter = 86400L * 30;
    switch (kind) {
    case CertKind::Good: break;
    case CertKind::WrongName: san = "other-host.example"; break;
    case CertKind::ContainsName: san = "www." + host + ".attacker.example"; break;
    case CertKind::Untrusted: issuer = &UntrustedCa(); break;
    case CertKind::Expired:
        notBefore = -86400L * 10;
        notAfter = -86400L;
        break;
    }
    // The chosen name goes into both CN and SAN, so a wrong-name certificate does not carry the
    // right host in its CN.
    made.cert = MakeCertificate(made.key, san, issuer, false, san, notBefore, notAfter);
    // The cache and every returned copy share the same pointers, so callers must not free them.
    cache[key] = made;
    return made;
}

} // namespace testing_https
