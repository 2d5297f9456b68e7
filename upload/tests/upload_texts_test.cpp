// The request and answer texts of the upload engine, checked as tables; JSON bodies are read
// back with an independent parser.
#include "upload/upload_texts.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace {

using namespace upload;

// The comparison is of exact text, blanks inside the brackets included. No keywords still give a
// list, holding one empty string. Empty pieces between or after commas are dropped, but blanks
// around a keyword are kept, so " x ,y" yields " x " and "y".
TEST(UploadTexts, TagsOfKeywords)
{
    const struct {
        const char* keywords;
        const char* tags;
    } cases[] = {
        {"", "[\"\"]"},
        {"a,b", "[ \"a\",  \"b\"]"},
        {"a,,b,", "[ \"a\",  \"b\"]"},
        {" x ,y", "[ \" x \",  \"y\"]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BuildTags(c.keywords), c.tags) << c.keywords;
}

// The rows carry quotes, a backslash, a tab, a line break, a control byte and UTF-8 letters.
// Unescaped quotes or control characters would make the parser throw, so equality after parsing
// shows that the escaping is both valid and lossless.
TEST(UploadTexts, SessionBodyParsesWithTextsIntact)
{
    const struct {
        const char* title;
        const char* description;
        const char* keywords;
        bool isPrivate;
    } cases[] = {
        {"say \"hi\"", "back\\slash", "", false},
        {"tab\there", "line\nbreak \x01", "a,b", true},
        {"\xc3\xa9t\xc3\xa9", "", "one", false},
    };
    for (const auto& c : cases) {
        const std::string body = BuildSessionBody(c.title, c.description, c.keywords, "22", c.isPrivate);
        // The parser skips trailing whitespace, so only this check would notice a lost line
        // ending.
        ASSERT_EQ(body.substr(body.size() - 2), "\r\n");
        const auto json = nlohmann::json::parse(body);
        EXPECT_EQ(json["snippet"]["title"], c.title);
        EXPECT_EQ(json["snippet"]["description"], c.description);
        EXPECT_EQ(json["snippet"]["categoryId"], "22");
        EXPECT_EQ(json["status"]["privacyStatus"], c.isPrivate ? "private" : "public");
        EXPECT_TRUE(json["snippet"]["tags"].is_array());
    }
}

// Fields that are not found come back as empty strings and 0, not as an error, so a lifetime of 0
// can mean that none was read.
TEST(UploadTexts, TokenAnswerFields)
{
    const struct {
        const char* answer;
        const char* access;
        const char* refresh;
        int expires;
    } cases[] = {
        {R"({"access_token" : "ya.1", "token_type" : "Bearer", "expires_in" : 3600, "refresh_token" : "r/2"})",
         "ya.1", "r/2", 3600},
        {R"({"access_token":"t","expires_in": 99})", "t", "", 0}, // no comma after the lifetime
        {R"({"token_type":"Bearer"})", "", "", 0},
    };
    for (const auto& c : cases) {
        const OAuthTokens tokens = ParseTokenResponse(c.answer);
        EXPECT_EQ(tokens.accessToken, c.access) << c.answer;
        EXPECT_EQ(tokens.refreshToken, c.refresh) << c.answer;
        EXPECT_EQ(tokens.expiresIn, c.expires) << c.answer;
    }
}

// Values are encoded so that they cannot split the form: the = and & in "4/x=y&z" become %3D and
// %26 and stay part of the code.
TEST(UploadTexts, FormValuesAreEncoded)
{
    EXPECT_EQ(BuildTokenBody("4/x=y&z", "id.apps", "s-cret", kOutOfBandRedirect),
              "code=4%2Fx%3Dy%26z&client_id=id.apps&client_secret=s-cret"
              "&redirect_uri=urn%3Aietf%3Awg%3Aoauth%3A2.0%3Aoob&grant_type=authorization_code");
    // With a verifier given, code_verifier is added as the last field; the call above leaves it
    // out.
    EXPECT_EQ(BuildTokenBody("c", "id", "s", "http://127.0.0.1:5/", "v-1_~"),
              "code=c&client_id=id&client_secret=s&redirect_uri=http%3A%2F%2F127.0.0.1%3A5%2F"
              "&grant_type=authorization_code&code_verifier=v-1_~");
    // Encoding goes byte by byte, so one accented letter in UTF-8 gives two escapes, and a space
    // gives %20 rather than +.
    EXPECT_EQ(PercentEncode("a b~\xc3\xa9"), "a%20b~%C3%A9");
}

// An id with a slash or a space is refused whole, not cut at the bad character; a body without an
// id gives the same empty string.
TEST(UploadTexts, VideoIdAndChecks)
{
    const struct {
        const char* body;
        const char* id;
    } cases[] = {
        {R"({"kind":"video", "id": "Ab_9-z", "x":1})", "Ab_9-z"},
        {R"({"id":"bad/id"})", ""},
        {R"({"id":"with space"})", ""},
        {R"({"name":"none"})", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindVideoId(c.body), c.id) << c.body;
    EXPECT_TRUE(IsHeaderSafe("ya29.token-_/+="));
    // A line break inside a value would begin a new header line.
    EXPECT_FALSE(IsHeaderSafe("tok\r\nX-Evil: 1"));
    EXPECT_FALSE(IsHeaderSafe(""));
}

// The host must match in full: up.example.evil starts with the expected name and still gives the
// empty string. The query stays in the path.
TEST(UploadTexts, SessionPathOnlyOnTheUploadHost)
{
    const struct {
        const char* location;
        const char* path;
    } cases[] = {
        {"https://up.example/upload/v?upload_id=1", "/upload/v?upload_id=1"},
        {"http://up.example/upload/v", ""},
        {"https://up.example.evil/upload", ""},
        {"https://other.example/upload", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SessionObjectPath(c.location, "up.example"), c.path) << c.location;
}

// The watch address is itself a query value, so its own ? and = are encoded too.
TEST(UploadTexts, ShareAddresses)
{
    EXPECT_EQ(FacebookShareAddress("fb.example", "watch.example", "id1", "a&b c"),
              "https://fb.example/sharer/sharer.php?u=https%3A%2F%2Fwatch.example%2Fwatch%3Fv%3Did1&t=a%26b%20c");
    EXPECT_EQ(TwitterShareAddress("tw.example", "watch.example", "id1"),
              "https://tw.example/?status=https%3A%2F%2Fwatch.example%2Fwatch%3Fv%3Did1");
}

} // namespace

#include "upload/upload_settings.h"

namespace {

TEST(UploadTexts, ShippedSettingsHaveTheShapesOfRealValues)
{
    const upload::UploadSettings settings = upload::UploadSettings::Load(upload::UploadSettings::DefaultFile());
    EXPECT_EQ(settings.clientId.size(), 73u);
    EXPECT_EQ(settings.clientId[13], '-');
    EXPECT_EQ(settings.clientSecret.size(), 24u);
    EXPECT_EQ(std::count(settings.clientSecret.begin(), settings.clientSecret.end(), '-'), 1);
    for (const std::string* host : {&settings.oauthHost, &settings.uploadHost, &settings.videoHost,
                                    &settings.facebookHost, &settings.twitterHost})
        EXPECT_FALSE(host->empty());
    // A search with rfind from position 0 can only match at the start, so this is a prefix check.
    EXPECT_EQ(settings.termsAddress.rfind(L"https://", 0), 0u);
}

} // namespace
