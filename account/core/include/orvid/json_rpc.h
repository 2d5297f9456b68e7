// JSON-RPC to the account service: the request envelope, the choice of host and transport,
// and reading result fields out of the answer (parsed as JSON, never scanned as text).
#pragma once

#include <string>
#include <vector>

namespace orvID {

inline constexpr wchar_t kServicePath[] = L"/ORVID/client/";
// A reserved name: real calls fail cleanly, and tests map it to a loopback server.
inline constexpr wchar_t kBuiltInServiceHost[] = L"orvid.orv-systems.example";
// Answers larger than this fail.
inline constexpr size_t kMaxAnswerBytes = 1u << 20;
// Answers with arrays or objects nested deeper than this fail before they are walked.
inline constexpr int kMaxAnswerNesting = 32;

// What a field must hold for the answer to count; a value of another kind fails the answer.
enum class JsonKind {
    Any,          // any value: a string decoded, anything else as its JSON text
    Text,         // a string
    TextOrNumber, // a string, or a number as its JSON text
};

struct JsonField {
    std::wstring name;
    std::wstring value;
    JsonKind kind = JsonKind::Any;
};

// {"method":"<method>","params":[<p1>,<p2>,...],"id":1}, the parameters already encoded.
std::wstring BuildJsonRpcRequest(const std::wstring& method, const std::vector<std::wstring>& params);
// A JSON string literal of the text.
std::wstring JsonQuote(const std::wstring& text);
std::wstring FormatJsonInt(int value);

// HKCU "Software\ORV Systems" "LCStaging" (4 bytes): 0 "dev.", 1 "staging.", N >= 2
// "stagingN." before the built-in host; missing or negative: empty.
std::wstring GetStagingServiceHost();
// False only when "LCSecure" (4 bytes) is 0.
bool IsSecureTransportEnabled();
// localhost, 127.0.0.1 or ::1: the only hosts plain HTTP may go to.
bool IsLoopbackHost(const std::wstring& host);
// Letters, digits, '-' and '.', 1-253 characters, no empty label.
bool IsPlainHostName(const std::wstring& host);

// One POST per attempted host: the staging host alone when one is set; else the configured
// host, then the built-in one. HTTPS unless "LCSecure" is 0 and the host is loopback; a
// request carrying the password always goes over HTTPS.
bool CallJsonRpc(const std::wstring& configuredHost, const std::wstring* request, std::wstring* response,
                 bool carriesPassword = false);

// Fills each field found in the answer's "result" object (else its top level): a string is
// decoded, any other value keeps its JSON text (objects cut to 1,023 characters). True when
// at least one field was found; an answer that is not JSON has none. False as well (fields
// then untouched) when the answer nests too deep, a found field is not of its kind, or a
// string holds a zero character, which no text of the host could carry.
bool ExtractResultFields(const std::wstring& answer, std::vector<JsonField>& fields);
// The first decoded string value (the result itself, a result field, a top-level field)
// holding "<?xml", from there to the end of "</manifest>". False, `xml` untouched, when
// there is none; false with the text from "<?xml" on when "</manifest>" is missing.
bool ExtractManifestXml(const std::wstring& answer, std::wstring& xml);

} // namespace orvID
