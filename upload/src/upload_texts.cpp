// The texts of the upload requests and answers.
#include "upload/upload_texts.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace upload {

namespace {

// Builds the bodies and addresses an upload sends and picks values out of the answers, using plain
// string searches in place of a JSON parser. Form fields and share parameters are percent-encoded,
// while text in the session body is JSON-escaped. A value that is not found or not accepted comes
// back as an empty string. The functions share no state and can be called in any order.
std::string QuotedAfter(const std::string& text, const std::string& key)
{
    size_t at = text.find(key);
    if (at == std::string::npos)
        return {};
    // The search starts behind the key, so the next quote opens the value: "token_type": "Bearer"
    // gives Bearer.
    size_t open = text.find('"', at + key.size());
    if (open == std::string::npos)
        return {};
    size_t close = text.find('"', open + 1);
    if (close == std::string::npos)
        return {};
    return text.substr(open + 1, close - open - 1);
}

std::string Trim(const std::string& text)
{
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

} // namespace

OAuthTokens ParseTokenResponse(const std::string& answer)
{
    OAuthTokens tokens;
    tokens.accessToken = QuotedAfter(answer, "\"access_token\"");
    tokens.tokenType = QuotedAfter(answer, "\"token_type\"");
    tokens.refreshToken = QuotedAfter(answer, "\"refresh_token\"");
    const std::string key = "\"expires_in\"";
    size_t at = answer.find(key);
    if (at != std::string::npos) {
        size_t colon = answer.find(':', at + key.size());
        // A missing colon is passed on as npos, so the one test below covers both. From
        // "expires_in": 3599, the text between colon and comma is trimmed and read as 3599.
        size_t comma = colon == std::string::npos ? colon : answer.find(',', colon + 1);
        if (comma != std::string::npos)
            tokens.expiresIn = std::atoi(Trim(answer.substr(colon + 1, comma - colon - 1)).c_str());
    }
    return tokens;
}

std::string PercentEncode(const std::string& text)
{
    std::string out;
    // As unsigned char, bytes above 0x7F stay non-negative, which isalnum requires and which keeps
    // the hex form at two digits: the UTF-8 bytes C3 A9 become %C3%A9.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            // The percent sign, two digits and the terminator fill the four bytes exactly.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

std::string JsonEscape(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\u%04x", c);
                out += hex;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

// Splits at commas and drops empty pieces, but keeps spaces around a piece: a,,b becomes [ "a",
// "b"].
std::string BuildTags(const std::string& keywords)
{
    if (keywords.empty())
        return "[\"\"]";
    std::string joined;
    size_t start = 0;
    // The bound includes the size itself. After the last piece start is size + 1, which ends the
    // loop; a trailing comma only adds one empty piece, which is skipped.
    while (start <= keywords.size()) {
        size_t comma = keywords.find(',', start);
        if (comma == std::string::npos)
            comma = keywords.size();
        if (comma > start) {
            if (!joined.empty())
                joined += ",  ";
            joined += "\"" + JsonEscape(keywords.substr(start, comma - start)) + "\"";
        }
        start = comma + 1;
    }
    return "[ " + joined + "]";
}

std::string BuildSessionBody(const std::string& title, const std::string& description, const std::string& keywords,
                             const std::string& categoryId, bool isPrivate)
{
    return "{\"snippet\":{\"title\":\"" + JsonEscape(title) + "\",\"description\":\"" + JsonEscape(description) +
           "\",\"tags\":" + BuildTags(keywords) + ",\"categoryId\":\"" + JsonEscape(categoryId) +
           "\"},\"status\":{\"privacyStatus\":\"" + (isPrivate ? "private" : "public") + "\"}}\r\n";
}

std::string BuildTokenBody(const std::string& code, const std::string& clientId, const std::string& clientSecret,
                           const std::string& redirectUri, const std::string& codeVerifier)
{
    std::string body = "code=" + PercentEncode(code) + "&client_id=" + PercentEncode(clientId) +
                       "&client_secret=" + PercentEncode(clientSecret) + "&redirect_uri=" + PercentEncode(redirectUri) +
                       "&grant_type=authorization_code";
    // Without a verifier the parameter is left out altogether, not sent empty.
    if (!codeVerifier.empty())
        body += "&code_verifier=" + PercentEncode(codeVerifier);
    return body;
}

// Accepts 1 to 64 letters, digits, underscores and hyphens. None of these needs encoding, so
// WatchAddress can append the id as it stands.
bool IsPlainVideoId(const std::string& id)
{
    if (id.empty() || id.size() > 64)
        return false;
    for (unsigned char c : id)
        if (!std::isalnum(c) && c != '_' && c != '-')
            return false;
    return true;
}

std::string FindVideoId(const std::string& body)
{
    size_t at = body.find("\"id\":");
    if (at == std::string::npos)
        return {};
    // 5 is the length of the pattern searched for above, so the next quote is the one that opens
    // the value.
    size_t open = body.find('"', at + 5);
    size_t close = open == std::string::npos ? open : body.find('"', open + 1);
    if (close == std::string::npos)
        return {};
    std::string id = body.substr(open + 1, close - open - 1);
    // An id with unexpected characters counts as not found, which leaves callers a single case to
    // handle.
    return IsPlainVideoId(id) ? id : std::string();
}

// Space through tilde pass. CR and LF do not, so an accepted value cannot end its header line
// early or start another one.
bool IsHeaderSafe(const std::string& value)
{
    if (value.empty())
        return false;
    for (unsigned char c : value)
        if (c < 0x20 || c >= 0x7F)
            return false;
    return true;
}

std::string SessionObjectPath(const std::string& location, const std::string& uploadHost)
{
    // The closing slash belongs to the prefix, so a longer host name that merely begins with
    // uploadHost does not match.
    const std::string prefix = "https://" + uploadHost + "/";
    if (uploadHost.empty() || location.compare(0, prefix.size(), prefix) != 0 || !IsHeaderSafe(location))
        return {};
    // IsHeaderSafe lets spaces through, but a space would end the path in a request line.
    for (char c : location)
        if (c == ' ')
            return {};
    // Starting one character early keeps the slash: with a prefix of 10 characters the path is
    // taken from index 9.
    return location.substr(prefix.size() - 1);
}

std::string WatchAddress(const std::string& videoHost, const std::string& id)
{
    return "https://" + videoHost + "/watch?v=" + id;
}

std::string FacebookShareAddress(const std::string& facebookHost, const std::string& videoHost,
                                 const std::string& id, const std::string& title)
{
    // The watch address is encoded as a whole, so its own question mark and equals sign stay
    // inside the u parameter.
    return "https://" + facebookHost + "/sharer/sharer.php?u=" + PercentEncode(WatchAddress(videoHost, id)) +
           "&t=" + PercentEncode(title);
}

std::string TwitterShareAddress(const std::string& twitterHost, const std::string& videoHost, const std::string& id)
{
    return "https://" + twitterHost + "/?status=" + PercentEncode(WatchAddress(videoHost, id));
}

} // namespace upload
