// The request envelope, the answer reading and the registry switches.
#include "account_test_support.h"

#include "orvid/json_rpc.h"

#include "win/text.h"

#include <nlohmann/json.hpp>

using namespace orvID;

TEST(AccountJsonRpc, EnvelopeIsExactAndEveryParameterSurvivesAJsonParser)
{
    // Compares the raw text, so the order of the keys and the lack of spaces count too. JsonQuote
    // adds the quotes and FormatJsonInt leaves numbers bare.
    EXPECT_EQ(BuildJsonRpcRequest(L"AuthenticateUser", {JsonQuote(L"A"), JsonQuote(L"B"), FormatJsonInt(10080),
                                                        FormatJsonInt(0)}),
              L"{\"method\":\"AuthenticateUser\",\"params\":[\"A\",\"B\",10080,0],\"id\":1}");
    EXPECT_EQ(BuildJsonRpcRequest(L"M", {}), L"{\"method\":\"M\",\"params\":[],\"id\":1}");
    // Covers quotes, backslashes, the control characters with short escapes, one without (value 1)
    // and letters beyond ASCII.
    const std::wstring texts[] = {L"say \"hi\"", L"C:\\path\\x", L"tab\there\nnew\rline\b\f", std::wstring(1, 1) + L"x",
                                  L"Grüße €"};
    for (const std::wstring& text : texts) {
        std::wstring body = BuildJsonRpcRequest(L"M", {JsonQuote(text), FormatJsonInt(-7)});
        // The last argument makes the parser return a discarded value instead of throwing, so the
        // failure message can show the body.
        auto parsed = nlohmann::json::parse(win::ToUtf8(body), nullptr, false);
        ASSERT_FALSE(parsed.is_discarded()) << win::ToUtf8(body);
        EXPECT_EQ(win::FromUtf8(parsed["params"][0].get<std::string>()), text);
        EXPECT_EQ(parsed["params"][1], -7);
        EXPECT_EQ(parsed["id"], 1);
    }
}

TEST(AccountJsonRpc, AnswerFieldsComeFromTheParsedResult)
{
    struct Case {
        std::wstring answer;
        std::wstring field;
        bool found;
        std::wstring value;
    };
    // Pins the cut of a long value at 1023 characters. The object's text is 2008 characters long:
    // 6 for {"k":", 2000 times x and 2 to close. The expected value therefore keeps the 6 and 1023
    // - 6 = 1017 times x.
    const std::wstring longObject = L"{\"result\":{\"o\":{\"k\":\"" + std::wstring(2000, L'x') + L"\"}}}";
    const Case cases[] = {
        {L"{\"result\":{\"token_valid\":\"1\",\"exp_time\":\"2030-1-1\"}}", L"token_valid", true, L"1"},
        {L"{\"result\":{\"token_valid\":\"1\",\"exp_time\":\"2030-1-1\"}}", L"exp_time", true, L"2030-1-1"},
        // A string value that looks like a field does not win over the field itself.
        {L"{\"result\":{\"note\":\"\\\"token\\\":\\\"evil\\\"\",\"token\":\"good\"}}", L"token", true, L"good"},
        {L"{\"result\":{\"note\":\"\\\"token\\\":\\\"evil\\\"\"}}", L"token", false, L""},
        {L"{\"result\":{\"token\": \"spaced\"}}", L"token", true, L"spaced"},
        {L"{\"result\":{\"s\":\"a\\\"b\"}}", L"s", true, L"a\"b"},
        {L"{\"result\":{\"s\":\"back\\\\slash\"}}", L"s", true, L"back\\slash"},
        {L"{\"result\":{\"s\":\"\\u00e9\"}}", L"s", true, L"\u00e9"},
        {L"{\"result\":{\"s\":\"\\ud83d\\ude00\"}}", L"s", true, L"\U0001F600"},
        {L"{\"result\":{\"s\":\"\\u00\"}}", L"s", false, L""},
        {L"{\"result\":{\"s\":\"a\\qb\"}}", L"s", false, L""},
        {L"{\"result\":{\"n\":5,\"b\":true}}", L"n", true, L"5"},
        {L"{\"result\":{\"n\":5,\"b\":true}}", L"b", true, L"true"},
        {L"{\"result\":{\"e\":\"\"}}", L"e", true, L""},
        {L"{\"result\":{\"o\":{\"a\":1}}}", L"o", true, L"{\"a\":1}"},
        {longObject, L"o", true, L"{\"k\":\"" + std::wstring(1023 - 6, L'x')},
        {L"{\"token\":\"top\"}", L"token", true, L"top"},
        {L"not json \"token\":\"x\"", L"token", false, L""},
    };
    for (const Case& c : cases) {
        // The value starts as "kept", so a failed lookup that wrote to it would be noticed. It
        // also separates a field that was found empty (row "e") from one that was not found.
        std::vector<JsonField> fields{{c.field, L"kept"}};
        EXPECT_EQ(ExtractResultFields(c.answer, fields), c.found) << win::ToUtf8(c.answer);
        EXPECT_EQ(fields[0].value, c.found ? c.value : L"kept") << win::ToUtf8(c.answer);
    }
}

TEST(AccountJsonRpc, DeepOrWrongKindAnswersFailWithFieldsUntouched)
{
    // Puts depth arrays inside two objects, so the whole answer is depth + 2 levels deep. With
    // kMaxAnswerNesting - 2 arrays it sits exactly on the limit and passes; one more array is
    // refused.
    auto nested = [](int depth) {
        return L"{\"result\":{\"t\":" + std::wstring(depth, L'[') + std::wstring(depth, L']') + L"}}";
    };
    struct Case {
        std::wstring answer;
        JsonKind kind;
        bool found;
        std::wstring value;
    };
    // JsonKind narrows what a field accepts: Text takes strings only, TextOrNumber also takes 5
    // but neither false nor an object, and Any takes even nested arrays. An escaped zero character
    // fails even with Any.
    const Case cases[] = {
        {nested(kMaxAnswerNesting - 2), JsonKind::Any, true,
         std::wstring(kMaxAnswerNesting - 2, L'[') + std::wstring(kMaxAnswerNesting - 2, L']')},
        {nested(kMaxAnswerNesting - 1), JsonKind::Any, false, L""},
        {nested(100000), JsonKind::Any, false, L""},
        {L"{\"result\":{\"t\":\"A\\u0000B\"}}", JsonKind::Any, false, L""},
        {L"{\"result\":{\"t\":\"T\"}}", JsonKind::Text, true, L"T"},
        {L"{\"result\":{\"t\":null}}", JsonKind::Text, false, L""},
        {L"{\"result\":{\"t\":5}}", JsonKind::Text, false, L""},
        {L"{\"result\":{\"t\":[\"T\"]}}", JsonKind::Text, false, L""},
        {L"{\"result\":{\"t\":5}}", JsonKind::TextOrNumber, true, L"5"},
        {L"{\"result\":{\"t\":\"5\"}}", JsonKind::TextOrNumber, true, L"5"},
        {L"{\"result\":{\"t\":false}}", JsonKind::TextOrNumber, false, L""},
        {L"{\"result\":{\"t\":{}}}", JsonKind::TextOrNumber, false, L""},
    };
    for (const Case& c : cases) {
        // A good field beside a bad one is not taken either: the answer as a whole failed.
        std::vector<JsonField> fields{{L"good", L"kept"}, {L"t", L"kept", c.kind}};
        std::wstring answer = c.answer;
        // Puts the good field in front of "t", giving {"result":{"good":"G","t":...}}. The reader
        // thus meets a usable value first and must still not hand it out when "t" fails.
        answer.insert(answer.find(L"\"t\""), L"\"good\":\"G\",");
        // The message is cut to 80 characters because one answer holds 200000 brackets.
        EXPECT_EQ(ExtractResultFields(answer, fields), c.found) << win::ToUtf8(answer.substr(0, 80));
        EXPECT_EQ(fields[0].value, c.found ? L"G" : L"kept");
        EXPECT_EQ(fields[1].value, c.found ? c.value : L"kept") << win::ToUtf8(answer.substr(0, 80));
    }
}

TEST(AccountJsonRpc, ManifestIsTheDecodedXmlString)
{
    std::wstring xml;
    EXPECT_TRUE(ExtractManifestXml(
        L"{\"result\":\"<?xml version=\\\"1.0\\\"?>\\r\\n<manifest a=\\\"C:\\\\x\\\"></manifest>tail\"}", xml));
    EXPECT_EQ(xml, L"<?xml version=\"1.0\"?>\r\n<manifest a=\"C:\\x\"></manifest>");
    xml = L"untouched";
    // Without a start marker the output keeps its old content.
    EXPECT_FALSE(ExtractManifestXml(L"{\"result\":\"no xml here\"}", xml));
    EXPECT_EQ(xml, L"untouched");
    // With a start but no closing tag the call fails and yet overwrites xml with the partial text.
    // Callers have to go by the return value and not by the string.
    EXPECT_FALSE(ExtractManifestXml(L"{\"result\":{\"m\":\"<?xml?><manifest>\"}}", xml));
    EXPECT_EQ(xml, L"<?xml?><manifest>");
    // The manifest may also sit in a field inside result, not just be the result itself.
    EXPECT_TRUE(ExtractManifestXml(L"{\"result\":{\"m\":\"<?xml?><manifest/></manifest>\"}}", xml));
}

class AccountJsonRpcSwitches : public testing_env::TempFolderTest {};

TEST_F(AccountJsonRpcSwitches, StagingPrefixesAndTheSecureSwitch)
{
    EXPECT_EQ(GetStagingServiceHost(), L"");
    // 0 and 1 have names of their own, larger numbers are appended to "staging" (7 gives
    // "staging7."), and a negative value gives no staging host, as does a missing one.
    const std::pair<int32_t, std::wstring> cases[] = {{0, L"dev."},       {1, L"staging."}, {2, L"staging2."},
                                                      {7, L"staging7."}, {-1, L""}};
    for (const auto& [value, prefix] : cases) {
        // The registry holds an unsigned DWORD, so -1 is stored as 0xFFFFFFFF.
        account_test::SetSwitch(L"LCStaging", static_cast<uint32_t>(value));
        EXPECT_EQ(GetStagingServiceHost(), prefix.empty() ? L"" : prefix + kBuiltInServiceHost) << value;
    }
    // Transport is secure unless a DWORD of 0 says otherwise: a missing value, one of the wrong
    // size and the value 2 all leave it on.
    EXPECT_TRUE(IsSecureTransportEnabled());
    ASSERT_TRUE(RegStorage().WriteQword(HKEY_CURRENT_USER, L"Software\\ORV Systems", L"LCSecure", 0, KEY_ALL_ACCESS));
    EXPECT_TRUE(IsSecureTransportEnabled()); // 8 bytes count as missing
    account_test::SetSwitch(L"LCSecure", 0);
    EXPECT_FALSE(IsSecureTransportEnabled());
    account_test::SetSwitch(L"LCSecure", 2);
    EXPECT_TRUE(IsSecureTransportEnabled());
}

TEST(AccountJsonRpc, HostRules)
{
    EXPECT_TRUE(IsLoopbackHost(L"LOCALHOST"));
    EXPECT_TRUE(IsLoopbackHost(L"127.0.0.1"));
    // The whole name has to match; a longer name that merely begins with the loopback address is
    // an ordinary host.
    EXPECT_FALSE(IsLoopbackHost(L"127.0.0.1.example"));
    EXPECT_TRUE(IsPlainHostName(L"orvid.orv-systems.example"));
    // Each entry breaks one rule: empty, a path, a port, a user part, an empty label in the middle
    // or at the front, a space.
    for (const wchar_t* bad : {L"", L"a/b", L"a:80", L"user@h", L"a..b", L".a", L"h b"})
        EXPECT_FALSE(IsPlainHostName(bad)) << win::ToUtf8(bad);
}
