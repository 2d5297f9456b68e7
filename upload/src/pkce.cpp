// The S256 verifier and challenge of a sign-in.
#include "upload/pkce.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

namespace upload {

namespace {

// Makes the two texts of a sign-in: a verifier from 32 random bytes, and a challenge from the
// SHA-256 of that verifier's characters. Both go through one encoder with a URL alphabet and no
// padding, so 32 bytes give 43 characters.
std::string Base64Url(const unsigned char* bytes, size_t count)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (size_t i = 0; i < count; ++i) {
        value = (value << 8) | bytes[i];
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += kAlphabet[(value >> bits) & 0x3F];
        }
    }
    // 32 bytes leave 4 bits over; shifting them left by 2 fills the last character.
    if (bits > 0)
        out += kAlphabet[(value << (6 - bits)) & 0x3F];
    return out;
}

} // namespace

std::string MakeCodeVerifier()
{
    unsigned char bytes[32];
    // A failed generator gives an empty verifier, not predictable characters.
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return {};
    return Base64Url(bytes, sizeof bytes);
}

std::string CodeChallengeOf(const std::string& verifier)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    return Base64Url(digest, sizeof digest);
}

} // namespace upload
