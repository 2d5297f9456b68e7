// JSON-RPC envelope, host choice and answer reading. The one user of the JSON library.
#include "orvid/json_rpc.h"

#include "orvid/reg_storage.h"
#include "orvid/rpc_transport.h"

#include "win/text.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace orvID {

namespace {

// Builds JSON-RPC requests, chooses the host they go to and pulls named fields or a manifest out
// of the answers. Parameters arrive at BuildJsonRpcRequest as finished JSON, which JsonQuote and
// FormatJsonInt can produce, and CallJsonRpc passes the envelope to RpcConnection, trying hosts in
// a fixed order. Both extraction functions read the answer through Parse, which limits nesting.
// Two values under this key in HKEY_CURRENT_USER steer host and transport, and they are read again
// for each call.
constexpr wchar_t kSwitchKey[] = L"Software\\ORV Systems";
constexpr size_t kMaxObjectText = 1023;

// Leaves value untouched when the read fails, so a caller can preload its default. The DWORD is
// taken as signed: 0xFFFFFFFF arrives as -1.
bool ReadSwitch(const wchar_t* name, int32_t& value)
{
    uint32_t raw = 0;
    if (!RegStorage().ReadDword(HKEY_CURRENT_USER, kSwitchKey, name, raw, KEY_READ))
        return false;
    value = static_cast<int32_t>(raw);
    return true;
}

using Json = nlohmann::json;

std::wstring Wide(const std::string& utf8) { return win::FromUtf8(utf8); }

// Strings come back without quotes, anything else in its JSON spelling, so the number 5 gives "5".
// Only objects are cut to kMaxObjectText, and a cut object is no longer parseable JSON.
std::wstring ValueText(const Json& value)
{
    if (value.is_string())
        return Wide(value.get<std::string>());
    std::wstring text = Wide(value.dump());
    if (value.is_object() && text.size() > kMaxObjectText)
        text.resize(kMaxObjectText);
    return text;
}

// The answer parsed strictly; discarded when it is not JSON or nests deeper than the limit
// (the parser itself keeps no recursion, but walking or printing such a value would).
Json Parse(const std::wstring& answer)
{
    bool tooDeep = false;
    // The outermost container starts at depth 0, so kMaxAnswerNesting levels pass and the next one
    // sets the flag.
    Json::parser_callback_t limit = [&tooDeep](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            depth >= kMaxAnswerNesting)
            tooDeep = true;
        return !tooDeep;
    };
    // The last argument turns exceptions off: a syntax error gives a discarded value instead.
    Json root = Json::parse(win::ToUtf8(answer), limit, false);
    // A callback that returns false merely drops values and may leave a partial tree, so the flag
    // has to turn the whole result into a discarded one.
    return tooDeep ? Json(Json::value_t::discarded) : root;
}

// A string satisfies each kind, but not if it holds an embedded NUL, which would cut the text
// short in C-style use. Numbers pass for TextOrNumber, and other JSON types only for Any.
bool IsOfKind(const Json& value, JsonKind kind)
{
    if (value.is_string())
        return value.get_ref<const std::string&>().find('\0') == std::string::npos;
    switch (kind) {
    case JsonKind::Any: return true;
    case JsonKind::Text: return false;
    case JsonKind::TextOrNumber: return value.is_number();
    }
    return false;
}

// Drops what surrounds the manifest, from the XML declaration to the closing tag. Without a
// closing tag xml still receives the remaining text while the result is false, so the return value
// must be tested.
bool CutManifest(const std::wstring& text, std::wstring& xml)
{
    size_t start = text.find(L"<?xml");
    if (start == std::wstring::npos)
        return false;
    std::wstring out = text.substr(start);
    const std::wstring end = L"</manifest>";
    size_t close = out.find(end);
    if (close == std::wstring::npos) {
        xml = out;
        return false;
    }
    xml = out.substr(0, close + end.size());
    return true;
}

} // namespace

// Method and parameters are inserted verbatim, so each parameter must already be valid JSON:
// method "m" with parameters 1 and "a" gives {"method":"m","params":[1,"a"],"id":1}.
std::wstring BuildJsonRpcRequest(const std::wstring& method, const std::vector<std::wstring>& params)
{
    std::wstring joined;
    for (size_t i = 0; i < params.size(); ++i)
        joined += (i ? L"," : L"") + params[i];
    return L"{\"method\":\"" + method + L"\",\"params\":[" + joined + L"],\"id\":1}";
}

std::wstring JsonQuote(const std::wstring& text)
{
    std::wstring out = L"\"";
    for (wchar_t c : text) {
        switch (c) {
        case L'"': out += L"\\\""; break;
        case L'\\': out += L"\\\\"; break;
        case 8: out += L"\\b"; break;
        case 9: out += L"\\t"; break;
        case 10: out += L"\\n"; break;
        case 12: out += L"\\f"; break;
        case 13: out += L"\\r"; break;
        default:
            if (c < 32) {
                wchar_t escape[8];
                std::swprintf(escape, 8, L"\\u%04x", static_cast<unsigned>(c));
                out += escape;
            } else {
                out += c;
            }
        }
    }
    return out + L"\"";
}

std::wstring FormatJsonInt(int value) { return std::to_wstring(value); }

// Empty means no staging host, which is the result for a missing or negative switch. 0 selects the
// prefix "dev", 1 "staging", and 2 "staging2".
std::wstring GetStagingServiceHost()
{
    int32_t value = 0;
    if (!ReadSwitch(L"LCStaging", value) || value < 0)
        return {};
    std::wstring prefix = value == 0 ? L"dev" : value == 1 ? L"staging" : L"staging" + std::to_wstring(value);
    return prefix + L"." + kBuiltInServiceHost;
}

// Secure transport is the default: a missing switch counts as on, and only a stored 0 turns it
// off.
bool IsSecureTransportEnabled()
{
    int32_t value = 1;
    return !ReadSwitch(L"LCSecure", value) || value != 0;
}

bool IsLoopbackHost(const std::wstring& host)
{
    std::wstring h;
    for (wchar_t c : host)
        h += static_cast<wchar_t>(c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c);
    return h == L"localhost" || h == L"127.0.0.1" || h == L"::1";
}

// Accepts letters, digits, hyphens and single inner dots, up to the 253 characters of a DNS name.
// A colon is refused, so a host with a port or an IPv6 literal does not pass.
bool IsPlainHostName(const std::wstring& host)
{
    if (host.empty() || host.size() > 253 || host.front() == L'.' || host.back() == L'.' ||
        host.find(L"..") != std::wstring::npos)
        return false;
    for (wchar_t c : host)
        if (!((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'-' ||
              c == L'.'))
            return false;
    return true;
}

bool CallJsonRpc(const std::wstring& configuredHost, const std::wstring* request, std::wstring* response,
                 bool carriesPassword)
{
    if (!request || !response)
        return false;
    RpcConnection connection(configuredHost);
    const bool secureWanted = IsSecureTransportEnabled() || carriesPassword;
    auto post = [&](const std::wstring& host, bool plainAllowed) {
        // Plain HTTP needs all of these at once: the switch is off, no password is carried, the
        // caller allows it and the host is loopback. One missing condition selects HTTPS.
        bool secure = secureWanted || !plainAllowed || !IsLoopbackHost(host);
        return connection.Post(secure, host, kServicePath, *request, *response);
    };
    // A staging host replaces the others entirely; when it fails there is no fallback.
    std::wstring staging = GetStagingServiceHost();
    if (!staging.empty())
        return post(staging, false);
    // When the configured host fails at any stage, the same request goes to the built-in host, so
    // a method may be received twice.
    if (!configuredHost.empty() && IsPlainHostName(configuredHost) && post(configuredHost, true))
        return true;
    return post(kBuiltInServiceHost, false);
}

// Fills the fields found in the answer and succeeds if there is at least one. Absent fields keep
// their old value, while one field of the wrong kind fails the call.
bool ExtractResultFields(const std::wstring& answer, std::vector<JsonField>& fields)
{
    Json root = Parse(answer);
    if (root.is_discarded() || !root.is_object())
        return false;
    const Json* scope = &root;
    // Fields are looked up inside "result" when that is an object, otherwise at the top level,
    // never in both.
    auto result = root.find("result");
    if (result != root.end() && result->is_object())
        scope = &*result;
    // Kinds are checked for all fields before any value is written, so a mismatch leaves the
    // caller's fields unchanged.
    std::vector<const Json*> found;
    for (const JsonField& field : fields) {
        auto it = scope->find(win::ToUtf8(field.name));
        if (it != scope->end() && !IsOfKind(*it, field.kind))
            return false;
        found.push_back(it == scope->end() ? nullptr : &*it);
    }
    bool any = false;
    for (size_t i = 0; i < fields.size(); ++i)
        if (found[i]) {
            fields[i].value = ValueText(*found[i]);
            any = true;
        }
    return any;
}

bool ExtractManifestXml(const std::wstring& answer, std::wstring& xml)
{
    Json root = Parse(answer);
    if (root.is_discarded())
        return false;
    // These pointers refer into root and hold only while it lives unchanged. Strings in "result"
    // come before top-level ones, and nothing deeper is searched.
    std::vector<const Json*> candidates;
    auto addStrings = [&](const Json& node) {
        if (node.is_string())
            candidates.push_back(&node);
        else if (node.is_object())
            for (const auto& item : node.items())
                if (item.value().is_string())
                    candidates.push_back(&item.value());
    };
    if (root.is_object()) {
        auto result = root.find("result");
        if (result != root.end())
            addStrings(*result);
    }
    addStrings(root);
    for (const Json* candidate : candidates) {
        std::wstring text = Wide(candidate->get<std::string>());
        // The first candidate with an XML declaration decides the outcome; if its closing tag is
        // missing, later candidates are not tried.
        if (text.find(L"<?xml") != std::wstring::npos)
            return CutManifest(text, xml);
    }
    return false;
}

} // namespace orvID
