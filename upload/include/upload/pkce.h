// Proof key for the sign-in's code exchange (S256): the sign-in address carries the challenge
// of a fresh random verifier, and only the holder of that verifier can exchange the code.
#pragma once

#include <string>

namespace upload {

// 43 characters of base64url (no padding) over 32 bytes of the system's random source;
// empty when that source fails.
std::string MakeCodeVerifier();

// base64url (no padding) of the SHA-256 of the verifier.
std::string CodeChallengeOf(const std::string& verifier);

} // namespace upload
