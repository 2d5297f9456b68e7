// The texts the upload engine sends and reads: form and JSON bodies, the token answer, the
// video id of the data answer, and the checks a value passes before it goes into a header
// or an address. Pure functions; UTF-8 in and out.
#pragma once

#include <string>

namespace upload {

struct OAuthTokens {
    std::string accessToken;
    std::string tokenType;
    std::string refreshToken;
    int expiresIn = 0;
};

// The fields of a token answer: each string value is the text between the two double quotes
// that follow its key; "expires_in" is the number between the next ":" and the next ","
// (0 when no comma follows). Missing keys stay empty.
OAuthTokens ParseTokenResponse(const std::string& answer);

// RFC 3986 percent-encoding: letters, digits and "-._~" stay, every other byte is %XX.
std::string PercentEncode(const std::string& text);

// JSON string content: quote, backslash and control characters escaped.
std::string JsonEscape(const std::string& text);

// The tag array of comma-separated keywords: `[""]` when empty, else `[ "a",  "b"]`
// (empty pieces skipped, no trimming).
std::string BuildTags(const std::string& keywords);

// The session body: snippet (title, description, tags, categoryId) and status, then CR LF.
std::string BuildSessionBody(const std::string& title, const std::string& description, const std::string& keywords,
                             const std::string& categoryId, bool isPrivate);

// The token exchange form: code, client_id, client_secret, redirect_uri, grant_type and,
// when the sign-in had one, code_verifier; each value percent-encoded.
std::string BuildTokenBody(const std::string& code, const std::string& clientId, const std::string& clientSecret,
                           const std::string& redirectUri, const std::string& codeVerifier = {});

// The redirect address of installed applications without a loopback listener.
inline constexpr char kOutOfBandRedirect[] = "urn:ietf:wg:oauth:2.0:oob";

// The text between the two double quotes after the first `"id":`; empty when there is none
// or it is not a plain id ([A-Za-z0-9_-], 1 to 64 characters).
std::string FindVideoId(const std::string& body);
bool IsPlainVideoId(const std::string& id);

// A value fit for a request header: non-empty, printable ASCII (no control characters).
bool IsHeaderSafe(const std::string& value);

// The object path of a session address on the upload host ("https://<host>/..." ->
// "/..."); empty when the address is anything else.
std::string SessionObjectPath(const std::string& location, const std::string& uploadHost);

// Share pages: the watch address and the two share addresses (https, values encoded).
std::string WatchAddress(const std::string& videoHost, const std::string& id);
std::string FacebookShareAddress(const std::string& facebookHost, const std::string& videoHost,
                                 const std::string& id, const std::string& title);
std::string TwitterShareAddress(const std::string& twitterHost, const std::string& videoHost, const std::string& id);

} // namespace upload
