// The upload engine against a loopback HTTPS server that plays the service (token, session
// and data paths), with a CA made at run time and trusted by the test only.
#include "upload/youtube_uploader.h"

#include "net/test_hooks.h"
#include "service/convert_service.h"
#include "service/data_folder.h"
#include "upload/pkce.h"
#include "win/path.h"
#include "testing/fake_user_browser.h"
#include "testing/https_server.h"
#include "testing/scoped_env.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testing_https::Answer;
using testing_https::CertKind;
using testing_https::Intake;
using testing_https::Mode;
using testing_https::Request;
using testing_https::Server;

// One name serves the token, session and data requests. StartServer maps its port 443 to the
// loopback server's own port, so the engine can build plain https addresses without knowing that
// port.
constexpr char kHost[] = "media.upload.example";
// The handler compares this with the request path as a whole. A change in the order or number of
// the query parts makes a session request fall through to the data answer, which carries no
// Location header.
constexpr char kSessionPath[] = "/upload/youtube/v3/videos?uploadType=resumable&part=snippet,status,contentDetails";

// Posts can arrive from the upload or service thread while the test thread polls, so both sides go
// through m_lock.
class RecordingSink : public MainWindowSink {
public:
    void Post(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        std::lock_guard guard(m_lock);
        // The item number travels in wParam and is cut back to the 32 bits that item numbers have
        // in these tests.
        m_posts.push_back({message, static_cast<uint32_t>(wParam), lParam});
    }
    struct Post_ {
        UINT message;
        uint32_t item;
        LPARAM lParam;
    };
    // Returns a copy, so callers can walk the list without holding the lock while new posts are
    // added.
    std::vector<Post_> Posts() const
    {
        std::lock_guard guard(m_lock);
        return m_posts;
    }
    int Count(UINT message) const
    {
        int n = 0;
        // Posts() takes m_lock itself. The mutex is not recursive, so Count must not hold it here.
        for (const auto& post : Posts())
            n += post.message == message;
        return n;
    }

private:
    mutable std::mutex m_lock;
    std::vector<Post_> m_posts;
};

// Polls every 10 ms for up to 60 seconds. The condition is tested before the clock, so one that
// already holds returns at once. A timeout gives false, which lets the caller's ASSERT end the
// test instead of hanging it.
template <class Condition>
bool Eventually(Condition done)
{
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

Answer Reply(int status, std::string reason, std::string body)
{
    Answer answer;
    answer.status = status;
    answer.reason = std::move(reason);
    answer.body = std::move(body);
    return answer;
}

// What the fake service answers; every field may be changed per test.
struct Script {
    // The extra "x" member puts a comma behind the lifetime. The case "lifetime without comma" in
    // the outcome table covers a body where the number is followed by the closing brace.
    Answer token = Reply(200, "", R"({"access_token" : "tok-1", "token_type" : "Bearer", "expires_in" : 3600, "x":1})");
    // A default Script has no Location header here. Code that replaces the whole m_script must put
    // the header back, or the run ends with "no upload address".
    Answer session;
    Answer data = Reply(200, "", R"({"kind":"video","id": "Vid_42-x"})");
    Intake dataIntake;
    // Both run inside the server's handler with m_scriptLock held, before the answer is copied
    // out. They must not take that lock again.
    std::function<void(const Request&)> onToken, onSession;
};

class Upload : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The hooks live outside the fixture and would outlast it, so they are cleared before this
        // test sets its own and once more in TearDown.
        net::ClearTestHooks();
        net::AddTestCertificateAuthority(testing_https::Authority::Get().CaFile());
        ThreadLib::Startup(1999);
        // The items' logs go below the test's own folder.
        m_config.emplace("XDG_CONFIG_HOME", (m_folder.Path() / "config").string());
        StartServer(CertKind::Good);
    }
    void TearDown() override
    {
        // The engine goes first, while the server, the task table and the sink it works with still
        // exist. Its destructor may have to end an upload that is still blocked.
        m_uploader.reset();
        net::ClearTestHooks();
    }

    // Can be called again in the middle of a test. The new server is built before the old one is
    // destroyed, then the host is mapped to the new port. Its request list starts empty and the
    // fixture's own intake is back, but m_script keeps its values apart from the session headers,
    // so an intake set earlier still applies.
    void StartServer(CertKind kind)
    {
        m_server = std::make_unique<Server>(Mode::Https, kind, kHost);
        net::MapHostToLoopback(kHost, 443, m_server->Port());
        m_script.session.headers = {{"Location", std::string("https://") + kHost + "/upload/youtube/v3/videos?upload_id=U1"}};
        m_server->SetHandler([this](const Request& request) {
            std::lock_guard guard(m_scriptLock);
            if (request.path == "/o/oauth2/token") {
                if (m_script.onToken)
                    m_script.onToken(request);
                return m_script.token;
            }
            if (request.path == kSessionPath) {
                if (m_script.onSession)
                    m_script.onSession(request);
                return m_script.session;
            }
            // Whatever is neither the token nor the session path gets the data answer, including
            // the upload address that the session's Location hands out.
            return m_script.data;
        });
        // The intake is chosen from the request's head, so it can hold, stall or reset the
        // connection while the body is still on its way. Only requests with an upload_id get the
        // scripted one. The token and session requests are taken in whole.
        m_server->SetIntake([this](const Request& head) {
            std::lock_guard guard(m_scriptLock);
            return head.path.find("upload_id=") != std::string::npos ? m_script.dataIntake : Intake{};
        });
    }

    upload::UploadSettings Settings() const
    {
        upload::UploadSettings settings;
        // The same host for sign-in and upload lets one server see the three requests in their
        // order. The share hosts need no mapping, because the shell opener in Uploader() only
        // records addresses.
        settings.oauthHost = settings.uploadHost = kHost;
        settings.videoHost = "watch.example";
        settings.facebookHost = "share-f.example";
        settings.twitterHost = "share-t.example";
        // This value and the secret use only characters that form encoding leaves alone, so the
        // test of the token body can join them in unescaped.
        settings.clientId = "1234567890123-abcdefghijklmnopqrstuvwxyz012345.apps.example.test";
        settings.clientSecret = "Abcdefghij-klmnopqrstuvw";
        return settings;
    }

    // The counter gives each file of a test its own name. A sparse file is only extended by
    // truncate: it reads as zeros and takes almost no disk space or time, which makes a 4 GiB
    // source practical.
    std::wstring MakeFile(uint64_t size, bool sparse = false)
    {
        const auto path = m_folder.Path() / ("clip-" + std::to_string(m_files++) + ".mp4");
        if (sparse) {
            std::ofstream(path).close();
            EXPECT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0);
        } else {
            std::string bytes(size, '\0');
            // The i / 251 part keeps the pattern from repeating every 256 bytes. Byte 0 is 0, and
            // byte 256 is (1792 + 1) & 0xFF = 1, where i * 7 alone would give 0 again. A piece
            // sent twice or out of place therefore shows up in a comparison.
            for (uint64_t i = 0; i < size; ++i)
                bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
            std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        return path.wstring();
    }

    // The engine is made on first use and then kept, so a test can set limits before Run and
    // several runs share one engine. The opener takes m_scriptLock, so a test must not hold that
    // lock while an upload runs.
    CYoutubeUploader& Uploader()
    {
        if (!m_uploader) {
            m_uploader = std::make_unique<CYoutubeUploader>(m_tasks, &m_sink, Settings());
            m_uploader->SetShellOpener([this](const std::wstring& address) {
                std::lock_guard guard(m_scriptLock);
                m_opened.push_back(address);
            });
        }
        return *m_uploader;
    }

    // Adds an upload item and runs it the way the conversion service starts one.
    ListFile_Process Run(uint32_t item, const std::wstring& path, const wchar_t* code = L"4/x=y",
                         std::function<void(UPLOAD_PARAM&)> edit = {}, std::function<void()> beforeRelease = {})
    {
        ListFile_Process task;
        task.kind = TASK_UPLOAD;
        task.input = path.c_str();
        task.upload.videoPath = path.c_str();
        task.upload.authCode = code;
        task.upload.title = L"My \"clip\"";
        task.upload.description = L"About it";
        task.upload.categoryId = L"22";
        task.upload.keywords = L"a,b";
        // The edit is applied before AddTask, so its changes are part of the record the engine
        // reads.
        if (edit)
            edit(task.upload);
        // The item stays in the table after the run, so each Run within a test needs a new item
        // number. A retry of the same item has to drive the engine by hand.
        EXPECT_TRUE(m_tasks.AddTask(item, task));
        CYoutubeUploader& uploader = Uploader();
        uploader.Reset();
        std::thread thread([&] { uploader.RunUploadThread(); });
        uploader.StartUpload(item);
        uploader.SetBusy(1);
        // The hand-over is released last, when the item and the busy flag are set. beforeRelease
        // runs after Reset and before that release, so a Cancel made there comes ahead of the
        // upload's start and is not undone by Reset.
        if (beforeRelease)
            beforeRelease();
        uploader.handOver.Release();
        thread.join();
        // Copied only after the join, so state, counts and failure text are the final ones.
        ListFile_Process out;
        m_tasks.CopyTask(item, out);
        return out;
    }

    std::vector<Request> DataRequests() const
    {
        std::vector<Request> out;
        for (const Request& request : m_server->Requests())
            if (request.path.find("upload_id=") != std::string::npos)
                out.push_back(request);
        return out;
    }

    // Keeps the order in which the headers arrived, so comparing with a list checks their order
    // and that there are no extra ones, not just their presence.
    static std::vector<std::string> Names(const Request& request)
    {
        std::vector<std::string> names;
        for (const auto& header : request.headers)
            names.push_back(header.first);
        return names;
    }

    // The text of an item's log (the one Show Log opens); empty when there is none.
    static std::string LogOf(const ListFile_Process& task)
    {
        // The log's name is derived from the item's paths, so this works for items whose input was
        // filled in, as Run does.
        const CString name = ServiceLogFolder() + L"/" + ConversionLogFileName(task.input, task.output);
        std::ifstream in(win::ResolvePath(name.View()), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Runs the upload while another thread watches its progress; the largest share seen.
    template <class Body>
    int64_t LargestDoneWhile(uint32_t item, Body body, int64_t& total)
    {
        // Samples once per millisecond, so a short peak can be missed: the result is at most the
        // true maximum. An upper bound checked against it cannot fail by mistake. If no running
        // state is seen, the result is 0 and total stays as the caller set it.
        std::atomic<bool> over{false};
        int64_t largest = 0;
        std::thread watch([&] {
            while (!over) {
                ListFile_Process seen;
                // CopyTask fails until the body has added the item, and values left after the run
                // has ended are not counted as progress.
                if (m_tasks.CopyTask(item, seen) && seen.state == TS_RUNNING) {
                    largest = std::max(largest, seen.done);
                    total = seen.total;
                }
                std::this_thread::sleep_for(1ms);
            }
        });
        body();
        over = true;
        // largest and total are plain variables written by the watcher, so they may be read only
        // after this join.
        watch.join();
        return largest;
    }

    testing_env::TempFolder m_folder;
    std::optional<testing_env::ScopedEnv> m_config;
    int m_files = 0;
    std::unique_ptr<Server> m_server;
    // Guards m_script and m_opened, which the server's handler and the shell opener use from other
    // threads.
    std::mutex m_scriptLock;
    Script m_script;
    std::vector<std::wstring> m_opened;
    TaskTable m_tasks;
    RecordingSink m_sink;
    // Declared last and so destroyed first, because the engine holds on to m_tasks and m_sink.
    std::unique_ptr<CYoutubeUploader> m_uploader;
};

TEST_F(Upload, SendsTheThreeRequestsAsTheServiceExpects)
{
    const std::wstring path = MakeFile(30000); // a multiple of the piece: empty last piece
    const ListFile_Process task = Run(9001, path);
    EXPECT_EQ(task.state, TS_COMPLETED);
    EXPECT_EQ(task.code, TC_COMPLETED);
    EXPECT_EQ(task.done, 30000);
    EXPECT_EQ(task.total, 30000);
    const auto requests = m_server->Requests();
    ASSERT_EQ(requests.size(), 3u);

    const Request& token = requests[0];
    EXPECT_EQ(token.method, "POST");
    EXPECT_EQ(Names(token), (std::vector<std::string>{"Host", "Content-Length", "Content-Type"}));
    EXPECT_EQ(token.Header("Content-Type"), "application/x-www-form-urlencoded");
    // Run's default code is 4/x=y because both / and = must be escaped, to %2F and %3D. Run leaves
    // the verifier empty, and then the body has no code_verifier part at all.
    EXPECT_EQ(token.body, "code=4%2Fx%3Dy&client_id=" + Settings().clientId + "&client_secret=" +
                              Settings().clientSecret +
                              "&redirect_uri=urn%3Aietf%3Awg%3Aoauth%3A2.0%3Aoob&grant_type=authorization_code");

    const Request& session = requests[1];
    EXPECT_EQ(session.path, kSessionPath);
    EXPECT_EQ(Names(session), (std::vector<std::string>{"Host", "Authorization", "Content-Length", "Content-Type",
                                                        "x-upload-content-length", "X-Upload-Content-Type"}));
    EXPECT_EQ(session.Header("Authorization"), "Bearer tok-1");
    EXPECT_EQ(session.Header("x-upload-content-length"), "30000");
    // Parsing the body shows that the quotes in the title were escaped properly. The keywords
    // "a,b" must arrive as two tags, not as one string.
    const auto json = nlohmann::json::parse(session.body);
    EXPECT_EQ(json["snippet"]["title"], "My \"clip\"");
    EXPECT_EQ(json["snippet"]["tags"], nlohmann::json::array({"a", "b"}));

    const Request& data = requests[2];
    EXPECT_EQ(data.path, "/upload/youtube/v3/videos?upload_id=U1");
    EXPECT_EQ(Names(data), (std::vector<std::string>{"Host", "User-Agent", "Authorization", "Connection",
                                                     "Content-Length", "Content-Type"}));
    EXPECT_EQ(data.Header("Content-Length"), "30000");
    std::ifstream file(std::filesystem::path(path), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // EXPECT_TRUE instead of EXPECT_EQ, so a mismatch does not print 30000 bytes twice.
    EXPECT_TRUE(data.body == bytes);
    EXPECT_EQ(m_sink.Count(WM_TASK_COMPLETED), 1);
    EXPECT_EQ(m_sink.Posts()[0].item, 9001u);
    EXPECT_EQ(m_sink.Posts()[0].lParam, 2);
}

// One row of the table: script alters a fresh Script, and the other fields say what the card, the
// server and the log must show afterwards.
struct OutcomeCase {
    const char* name;
    std::function<void(Script&)> script;
    int32_t state;
    int32_t kind;        // failure kind; 0 for a completed upload
    const wchar_t* text; // expected failure text on the card, or null for "any non-empty"
    bool dataSent;
    const char* logHas;  // a part of the precise cause the item's log names
};

// Each answer of the service gives the cause that happened: the card's kind, its detail, and
// the precise text in the item's log.
TEST_F(Upload, OutcomesOfTheServicesAnswers)
{
    const char* quota = R"({"error":{"code":403,"errors":[{"reason":"quotaExceeded"}]}})";
    const OutcomeCase cases[] = {
        {"data 201", [](Script& s) { s.data.status = 201; }, TS_COMPLETED, 0, nullptr, true, "Completed."},
        {"data 500", [](Script& s) { s.data.status = 500; }, TS_FAILED, UF_CONNECTION, nullptr, true, "answered 500"},
        {"data 403 (quota)", [&](Script& s) { s.data = Reply(403, "Forbidden", quota); }, TS_FAILED, UF_REFUSED,
         L"The upload was answered 403 Forbidden.", true, "The upload was answered 403 Forbidden."},
        {"data 401", [](Script& s) { s.data = Reply(401, "Token invalid", ""); }, TS_FAILED, UF_ACCOUNT,
         L"Token invalid", true, "answered 401"},
        {"data 308", [](Script& s) { s.data.status = 308; }, TS_FAILED, UF_CONNECTION, nullptr, true, "308"},
        {"no Location", [](Script& s) { s.session.headers.clear(); }, TS_FAILED, UF_CONNECTION, nullptr, false,
         "no upload address"},
        {"http Location", [](Script& s) { s.session.headers = {{"Location", "http://media.upload.example/u?upload_id=1"}}; },
         TS_FAILED, UF_CONNECTION, nullptr, false, "no upload address"},
        {"session refused", [](Script& s) { s.session = Reply(401, "Token invalid", ""); }, TS_FAILED, UF_ACCOUNT,
         L"Token invalid", false, "The upload session was answered 401"},
        {"session 503", [](Script& s) { s.session = Reply(503, "Service Unavailable", ""); }, TS_FAILED,
         UF_CONNECTION, L"The upload session was answered 503 Service Unavailable.", false,
         "The upload session was answered 503 Service Unavailable."},
        {"code refused", [](Script& s) { s.token = Reply(400, "Token invalid", "{}"); }, TS_FAILED, UF_ACCOUNT,
         L"Token invalid", false, "exchange was answered 400"},
        {"token 500", [](Script& s) { s.token = Reply(500, "Internal Server Error", ""); }, TS_FAILED,
         UF_CONNECTION, L"The sign-in code's exchange was answered 500 Internal Server Error.", false,
         "exchange was answered 500"},
        {"no token", [](Script& s) { s.token.body = R"({"error":"none"})"; }, TS_FAILED, UF_ACCOUNT, nullptr, false,
         "no usable access token"},
        {"token with header break", [](Script& s) { s.token.body = "{\"access_token\":\"a\r\nX: 1\"}"; }, TS_FAILED,
         UF_ACCOUNT, nullptr, false, "no usable access token"},
        {"lifetime without comma", [](Script& s) { s.token.body = R"({"access_token":"t2","expires_in": 5})"; },
         TS_COMPLETED, 0, nullptr, true, "Completed."},
    };
    uint32_t item = 9100;
    for (const OutcomeCase& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard guard(m_scriptLock);
            // A fresh Script drops what the previous case changed. The Location is put in before
            // the case's own function runs, so that "no Location" can take it out again.
            m_script = Script{};
            m_script.session.headers = {{"Location", std::string("https://") + kHost + "/upload/youtube/v3/videos?upload_id=U1"}};
            c.script(m_script);
        }
        // The server and the sink are shared by all the cases, so their totals keep growing and
        // only the difference over one run counts.
        const size_t before = DataRequests().size();
        const int completedBefore = m_sink.Count(WM_TASK_COMPLETED);
        const ListFile_Process task = Run(++item, MakeFile(12345));
        EXPECT_EQ(task.state, c.state);
        EXPECT_EQ(DataRequests().size() > before, c.dataSent);
        EXPECT_EQ(m_sink.Count(WM_TASK_COMPLETED) - completedBefore, c.state == TS_COMPLETED ? 1 : 0);
        EXPECT_EQ(task.upload.failureKind, c.kind);
        if (c.kind != 0) {
            EXPECT_EQ(task.code, TC_FAILED);
            if (c.text)
                EXPECT_STREQ(task.upload.failureText.GetString(), c.text);
            else
                EXPECT_FALSE(task.upload.failureText.IsEmpty());
        } else {
            EXPECT_TRUE(task.upload.failureText.IsEmpty());
        }
        const std::string log = LogOf(task);
        EXPECT_NE(log.find(c.logHas), std::string::npos) << log;
        EXPECT_EQ(log.find("4/x=y"), std::string::npos); // no code in the log
        EXPECT_EQ(log.find("tok-1"), std::string::npos); // nor a token
        EXPECT_TRUE(task.upload.authCode.IsEmpty()) << "the code is spent";
    }
}

// A source that is missing, cut while it is sent, or grown while it is sent is a file
// failure, not the connection's.
TEST_F(Upload, FileFailuresAreTheFilesOwn)
{
    const ListFile_Process missing = Run(9001, (m_folder.Path() / "gone.mp4").wstring());
    EXPECT_EQ(missing.state, TS_FAILED);
    EXPECT_EQ(missing.upload.failureKind, UF_FILE);
    // The missing file is noticed before the token request, so the sign-in code has not been sent
    // anywhere.
    EXPECT_TRUE(m_server->Requests().empty());

    for (const bool grow : {false, true}) {
        SCOPED_TRACE(grow ? "grown" : "cut");
        // A server that has released its holds does not hold again, so the second pass needs a new
        // one.
        StartServer(CertKind::Good);
        {
            std::lock_guard guard(m_scriptLock);
            // The server stops taking the body after 100000 bytes. With 30 MB to send, most of the
            // file is still unread when its size changes: cut to 50000, it ends before what was
            // already sent, and grown to 40 MB, it no longer matches the announced length.
            m_script.dataIntake.holdAfter = 100000;
        }
        const std::wstring path = MakeFile(30'000'000, true);
        std::thread change([&] {
            if (m_server->WaitForHold()) {
                EXPECT_EQ(truncate(std::filesystem::path(path).c_str(), grow ? 40'000'000 : 50000), 0);
            }
            // Released even if the hold was never reached, or Run could stay blocked and the join
            // below would wait with it.
            m_server->ReleaseHolds();
        });
        const ListFile_Process task = Run(grow ? 9003 : 9002, path);
        change.join();
        EXPECT_EQ(task.state, TS_FAILED);
        EXPECT_EQ(task.upload.failureKind, UF_FILE);
        EXPECT_NE(LogOf(task).find(grow ? "changed while it was sent" : "became shorter"), std::string::npos)
            << LogOf(task);
        EXPECT_EQ(m_sink.Count(WM_TASK_COMPLETED), 0);
    }
}

TEST_F(Upload, ASecondUploadWithARefusedCodeUsesNoEarlierToken)
{
    // The first run leaves tok-1 with the engine, and the second run uses the same engine.
    ASSERT_EQ(Run(9001, MakeFile(5000)).state, TS_COMPLETED);
    {
        std::lock_guard guard(m_scriptLock);
        m_script.token = Reply(400, "Token invalid", "{}");
    }
    const size_t before = m_server->Requests().size();
    const ListFile_Process second = Run(9002, MakeFile(5000), L"second-code");
    EXPECT_EQ(second.state, TS_FAILED);
    // The same kind that a refused code gives in the outcome table, UF_ACCOUNT.
    EXPECT_EQ(second.upload.failureKind, 2);
    EXPECT_STREQ(second.upload.failureText.GetString(), L"Token invalid");
    const auto requests = m_server->Requests();
    ASSERT_EQ(requests.size(), before + 1); // the refused exchange only
    for (size_t i = before; i < requests.size(); ++i)
        EXPECT_EQ(requests[i].Header("Authorization").find("tok-1"), std::string::npos);
}

// A reset at 40 % and a service that stops reading are connection failures; the progress
// never reaches the whole, and the stall ends at the engine's own limit.
TEST_F(Upload, AResetOrAStallWhileSendingFailsAsTheConnectionsAndIsNeverCompleted)
{
    const uint64_t size = 1'000'000;
    {
        std::lock_guard guard(m_scriptLock);
        // 1000000 * 40 / 100 = 400000 bytes are taken before the reset.
        m_script.dataIntake.resetAfter = static_cast<long long>(size * 40 / 100);
    }
    int64_t total = 0;
    ListFile_Process reset;
    const int64_t largest = LargestDoneWhile(9001, [&] { reset = Run(9001, MakeFile(size)); }, total);
    EXPECT_EQ(reset.state, TS_FAILED);
    EXPECT_EQ(reset.upload.failureKind, UF_CONNECTION);
    EXPECT_FALSE(reset.upload.failureText.IsEmpty());
    EXPECT_LT(largest, static_cast<int64_t>(size));
    EXPECT_LT(reset.done, static_cast<int64_t>(size));

    StartServer(CertKind::Good);
    {
        std::lock_guard guard(m_scriptLock);
        // StartServer keeps the script, so the reset of the first half has to be removed or it
        // would still apply here.
        m_script.dataIntake = Intake{};
        m_script.dataIntake.stallAfter = 100000;
    }
    // A short limit keeps the test quick. The 30 MB file is meant to be far more than the
    // connection's buffers can take in, so sending really blocks once the server stops reading at
    // 100000 bytes.
    Uploader().SetStallLimitMs(500);
    const ListFile_Process stalled = Run(9002, MakeFile(30'000'000, true));
    EXPECT_EQ(stalled.state, TS_FAILED);
    EXPECT_EQ(stalled.upload.failureKind, UF_CONNECTION);
    EXPECT_LT(stalled.done, stalled.total);
    EXPECT_NE(LogOf(stalled).find("stopped taking the file"), std::string::npos) << LogOf(stalled);
    EXPECT_EQ(m_sink.Count(WM_TASK_COMPLETED), 0);
}

// The code is exchanged with the sign-in's PKCE verifier, once: the record keeps neither,
// and a retry with a new sign-in completes with no trace of the earlier failure.
TEST_F(Upload, TheCodeGoesWithItsVerifierOnceAndARetryStartsClean)
{
    const std::string verifier = upload::MakeCodeVerifier();
    // 43 characters is what 32 bytes take in Base64 without padding: 256 bits / 6, rounded up.
    ASSERT_EQ(verifier.size(), 43u);
    {
        std::lock_guard guard(m_scriptLock);
        // The failure comes at the last of the three requests, so the code and its verifier have
        // already been exchanged when the run fails.
        m_script.data = Reply(503, "Service Unavailable", "");
    }
    const ListFile_Process failed = Run(9001, MakeFile(5000), L"first", [&](UPLOAD_PARAM& upload) {
        upload.codeVerifier = CString(verifier.c_str());
    });
    EXPECT_EQ(failed.upload.failureKind, UF_CONNECTION);
    EXPECT_TRUE(failed.upload.authCode.IsEmpty());
    EXPECT_TRUE(failed.upload.codeVerifier.IsEmpty());
    const Request token = m_server->Requests().at(0);
    EXPECT_NE(token.body.find("&code_verifier=" + verifier), std::string::npos) << token.body;
    // The leading "?" makes the form body look like a query. Reading the value back shows that it
    // also survives decoding.
    EXPECT_EQ(testing_https::QueryValue("?" + token.body, "code_verifier"), verifier);

    // The main window signs in again and puts the new code into the same item.
    {
        std::lock_guard guard(m_scriptLock);
        m_script.data = Script{}.data;
        // LookupTask gives access to the record in the table itself, not to a copy as CopyTask
        // does, so the table's lock is held while the record is changed.
        TaskTable::Guard lock(m_tasks.TaskLock());
        m_tasks.LookupTask(9001)->value.upload.authCode = L"second";
    }
    // Run would add item 9001 a second time, so its steps are repeated here without AddTask and in
    // the same order.
    CYoutubeUploader& uploader = Uploader();
    uploader.Reset();
    std::thread thread([&] { uploader.RunUploadThread(); });
    uploader.StartUpload(9001);
    uploader.handOver.Release();
    thread.join();
    ListFile_Process retried;
    m_tasks.CopyTask(9001, retried);
    EXPECT_EQ(retried.state, TS_COMPLETED);
    EXPECT_EQ(retried.upload.failureKind, 0);
    EXPECT_TRUE(retried.upload.failureText.IsEmpty());
    EXPECT_NE(m_server->Requests().back().path.find("upload_id="), std::string::npos);
    // Requests 0 to 2 belong to the failed run, so number 3 is the retry's token request.
    EXPECT_NE(m_server->Requests().at(3).body.find("code=second&"), std::string::npos);
}

TEST(Pkce, TheChallengeIsTheVerifiersSha256InBase64Url)
{
    // The example of the exchange's own definition.
    EXPECT_EQ(upload::CodeChallengeOf("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    const std::string a = upload::MakeCodeVerifier(), b = upload::MakeCodeVerifier();
    EXPECT_NE(a, b);
    // With these characters the verifier needs no escaping in the form body, which is why the test
    // above can search for it as it stands.
    EXPECT_EQ(a.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
}

TEST_F(Upload, AStartPastTheLimitFailsAsConnectionFailure)
{
    {
        std::lock_guard guard(m_scriptLock);
        // Once the session is answered, the next connection (the data request) hangs in its handshake.
        m_script.onSession = [this](const Request&) { m_server->SetHandshakeStall(true); };
    }
    // Must be set before Run. The handshake of the data connection never finishes, so this limit
    // is what ends the upload, and the server sees no data request.
    Uploader().SetStartLimitMs(300);
    const ListFile_Process task = Run(9001, MakeFile(20000));
    EXPECT_EQ(task.state, TS_FAILED);
    EXPECT_EQ(task.upload.failureKind, 1);
    EXPECT_TRUE(DataRequests().empty());
}

TEST_F(Upload, LengthsAbove4GiBTravelWhole)
{
    {
        std::lock_guard guard(m_scriptLock);
        // The connection is reset as soon as the head is in, so the headers are recorded but the 4
        // GiB are not sent.
        m_script.dataIntake.resetAfter = 0;
    }
    // 4294977296 is 2^32 + 10000. A length cut to 32 bits anywhere on the way would appear in a
    // header as 10000.
    const ListFile_Process task = Run(9001, MakeFile(4294977296ull, true));
    EXPECT_EQ(task.state, TS_FAILED);
    const auto requests = m_server->Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].Header("x-upload-content-length"), "4294977296");
    EXPECT_EQ(requests[2].Header("Content-Length"), "4294977296");
}

TEST_F(Upload, UntrustedOrWrongNameServersGetNoFileByte)
{
    for (CertKind kind : {CertKind::Untrusted, CertKind::WrongName}) {
        StartServer(kind);
        const ListFile_Process task = Run(kind == CertKind::Untrusted ? 9001 : 9002, MakeFile(20000));
        EXPECT_EQ(task.state, TS_FAILED);
        EXPECT_EQ(task.upload.failureKind, 1);
        // The handshake fails before any request is sent, so not only the file but also the code
        // and the client secret stay here.
        EXPECT_TRUE(m_server->Requests().empty());
    }
}

TEST_F(Upload, CancelAtEachCheckpointStops)
{
    const struct {
        const char* name;
        int where; // 0 before the start, 1 during the exchange, 2 during the session, 3 data start, 4 mid-body
    } cases[] = {{"before", 0}, {"exchange", 1}, {"session", 2}, {"data start", 3}, {"mid-body", 4}};
    uint32_t item = 9200;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard guard(m_scriptLock);
            m_script = Script{};
            m_script.session.headers = {{"Location", std::string("https://") + kHost + "/upload/youtube/v3/videos?upload_id=U1"}};
            // Called on the server's side with m_scriptLock held. Run has already made the engine
            // by then, so Uploader() only returns it.
            auto cancel = [this](const Request&) { Uploader().Cancel(); };
            if (c.where == 1)
                m_script.onToken = cancel;
            if (c.where == 2)
                m_script.onSession = cancel;
            // Replaces the fixture's intake for this server only. Cancel is called when the head
            // of the data request is in, before its body is read. In the mid-body case the server
            // also stops after 50000 of 8000000 bytes, so the body cannot be finished before the
            // cancel takes effect.
            if (c.where >= 3)
                m_server->SetIntake([this, where = c.where](const Request& head) {
                    if (head.path.find("upload_id=") != std::string::npos) {
                        Uploader().Cancel();
                        Intake intake;
                        if (where == 4)
                            intake.stallAfter = 50000;
                        return intake;
                    }
                    return Intake{};
                });
        }
        const int completedBefore = m_sink.Count(WM_TASK_COMPLETED);
        const ListFile_Process task =
            Run(++item, MakeFile(c.where == 4 ? 8'000'000 : 40000), L"c", {},
                [&] { if (c.where == 0) Uploader().Cancel(); });
        EXPECT_EQ(task.state, TS_STOPPED);
        EXPECT_EQ(task.code, TC_STOPPED);
        EXPECT_EQ(m_sink.Count(WM_TASK_COMPLETED), completedBefore);
        StartServer(CertKind::Good); // a fresh server: no stalled connection is left behind
    }
}

TEST_F(Upload, SharePagesOrTheNoticeOfNone)
{
    auto shareBoth = [](UPLOAD_PARAM& upload) {
        upload.shareFacebook = 1;
        upload.shareTwitter = 1;
        // The & in the title has to reach the share address as %26. Left as it is, it would end
        // the t parameter after "A ".
        upload.title = L"A & B";
    };
    ASSERT_EQ(Run(9001, MakeFile(100), L"c", shareBoth).state, TS_COMPLETED);
    {
        std::lock_guard guard(m_scriptLock);
        EXPECT_EQ(m_opened, (std::vector<std::wstring>{
                                L"https://share-f.example/sharer/sharer.php?u=https%3A%2F%2Fwatch.example%2Fwatch%3Fv%3DVid_42-x&t=A%20%26%20B",
                                L"https://share-t.example/?status=https%3A%2F%2Fwatch.example%2Fwatch%3Fv%3DVid_42-x"}));
        m_opened.clear();
        // An answer without an id leaves no video address to share. The upload still counts as
        // completed, no page is opened, and there is one notice although two pages were asked for.
        m_script.data.body = R"({"kind":"video"})";
    }
    ASSERT_EQ(Run(9002, MakeFile(100), L"c", shareBoth).state, TS_COMPLETED);
    std::lock_guard guard(m_scriptLock);
    EXPECT_TRUE(m_opened.empty());
    EXPECT_EQ(m_sink.Count(WM_UPLOAD_SHARE_FAILED), 1);
}

TEST_F(Upload, DestroyingTheEngineEndsABlockedUpload)
{
    {
        std::lock_guard guard(m_scriptLock);
        m_script.dataIntake.stallAfter = 10000;
    }
    // Set up by hand because Run joins the thread before it returns, and here the engine must be
    // destroyed while the upload is still blocked.
    ListFile_Process task;
    task.kind = TASK_UPLOAD;
    task.upload.videoPath = MakeFile(20'000'000).c_str();
    task.upload.authCode = L"c";
    ASSERT_TRUE(m_tasks.AddTask(9001, task));
    CYoutubeUploader& uploader = Uploader();
    uploader.Reset();
    std::thread thread([&] { uploader.RunUploadThread(); });
    uploader.StartUpload(9001);
    uploader.SetBusy(1);
    uploader.handOver.Release();
    // The third request is the data request, so from here on the engine is sending a body that the
    // server stops reading after 10000 bytes.
    ASSERT_TRUE(m_server->WaitForRequests(3));
    m_uploader.reset(); // cancels, closes the blocked request, waits for the thread
    thread.join();
    // The table outlives the engine, so the final state can still be read. The reference uploader
    // must not be used any more.
    ListFile_Process out;
    m_tasks.CopyTask(9001, out);
    EXPECT_EQ(out.state, TS_STOPPED);
}

TEST_F(Upload, TheConversionServiceRunsAnUploadItemToCompletion)
{
    // The process id keeps the names apart when several test processes run at the same time.
    const std::string name = "upload-" + std::to_string(getpid());
    testing_env::ScopedEnv objects("ORV_OBJECT_NAMESPACE", name.c_str());
    ListFile_Process upload;
    upload.kind = TASK_UPLOAD;
    upload.upload.videoPath = MakeFile(25000).c_str();
    upload.upload.authCode = L"c";
    ASSERT_TRUE(m_tasks.AddTask(9001, upload));
    CConvertService service(m_tasks, &m_sink);
    // The engine is made known to the service before its threads start, so the start request finds
    // it.
    service.RegisterUploadJob(&Uploader());
    service.Initialize({10, 200});
    ASSERT_EQ(service.StartThreads(), 1);
    service.SetMaxActive(2);
    auto list = std::make_unique<RequestList>();
    list->ids = {9001};
    list->code = REQ_START;
    ASSERT_EQ(service.Requests().Push(list), 1);
    ASSERT_TRUE(Eventually([&] { return m_sink.Count(WM_TASK_COMPLETED) == 1; }));
    ListFile_Process out;
    m_tasks.CopyTask(9001, out);
    EXPECT_EQ(out.state, TS_COMPLETED);
    EXPECT_EQ(out.done, 25000);
    // The completion post can come before the engine is marked idle, so this is waited for instead
    // of being read once.
    EXPECT_TRUE(Eventually([&] { return Uploader().IsBusy() == 0; }));
    service.Shutdown();
}

// A stop of a finished, a failed or a ready upload card leaves the running upload running;
// the stop of the running one stops it.
TEST_F(Upload, StoppingAnIdleCardLeavesTheRunningUploadAlone)
{
    const std::string name = "upload-stop-" + std::to_string(getpid());
    testing_env::ScopedEnv objects("ORV_OBJECT_NAMESPACE", name.c_str());
    {
        std::lock_guard guard(m_scriptLock);
        // Holds the first upload at 10000 of 300000 bytes, so it is certain to be running while
        // the stops for the other cards are handled.
        m_script.dataIntake.holdAfter = 10000;
    }
    // Returns nothing, as ASSERT_TRUE needs a void function. A failed ASSERT leaves only this
    // lambda, not the test.
    auto add = [&](uint32_t id, int32_t state, int32_t code) {
        ListFile_Process upload;
        upload.kind = TASK_UPLOAD;
        upload.state = state;
        upload.code = code;
        upload.upload.videoPath = MakeFile(300000).c_str();
        upload.upload.authCode = L"c";
        ASSERT_TRUE(m_tasks.AddTask(id, upload));
    };
    add(9001, TS_READY, TC_NONE);
    add(9002, TS_FAILED, TC_FAILED);
    add(9003, TS_COMPLETED, TC_COMPLETED);
    add(9004, TS_WAITING, TC_NO_FREE_SLOT); // its withdrawal shows that the stops before it were taken
    CConvertService service(m_tasks, &m_sink);
    service.RegisterUploadJob(&Uploader());
    service.Initialize({10, 200});
    ASSERT_EQ(service.StartThreads(), 1);
    service.SetMaxActive(2);
    auto send = [&](std::vector<uint32_t> ids, int32_t code) {
        auto list = std::make_unique<RequestList>();
        list->ids = std::move(ids);
        list->code = code;
        ASSERT_EQ(service.Requests().Push(list), 1);
    };
    send({9001}, REQ_START);
    ASSERT_TRUE(m_server->WaitForHold());
    send({9002, 9003}, REQ_STOP);
    send({9004}, REQ_STOP);
    ASSERT_TRUE(Eventually([&] {
        ListFile_Process waiting;
        return m_tasks.CopyTask(9004, waiting) && waiting.state == TS_READY;
    }));
    m_server->ReleaseHolds();
    // Reaching completion after the release shows that none of the three stops touched the running
    // upload.
    ASSERT_TRUE(Eventually([&] { return m_sink.Count(WM_TASK_COMPLETED) == 1; }));
    ListFile_Process out;
    m_tasks.CopyTask(9001, out);
    EXPECT_EQ(out.state, TS_COMPLETED);
    m_tasks.CopyTask(9002, out);
    EXPECT_EQ(out.state, TS_FAILED);

    // Now the running one's own stop (a fresh server: the first one lets every hold go).
    StartServer(CertKind::Good);
    {
        std::lock_guard guard(m_scriptLock);
        m_script.dataIntake.holdAfter = 10000;
    }
    {
        TaskTable::Guard lock(m_tasks.TaskLock());
        m_tasks.LookupTask(9002)->value.upload.authCode = L"again";
    }
    // The engine takes one upload at a time, and the completion post may come before it is idle.
    // Starting 9002 earlier could find it still busy.
    ASSERT_TRUE(Eventually([&] { return Uploader().IsBusy() == 0; }));
    send({9002}, REQ_START);
    ASSERT_TRUE(m_server->WaitForHold());
    send({9002}, REQ_STOP);
    // The hold is released only once the cancel flag is seen. Otherwise the rest of the body could
    // go through and the upload complete before the stop was handled.
    ASSERT_TRUE(Eventually([&] { return Uploader().cancel.load() == 1; }));
    m_server->ReleaseHolds();
    ASSERT_TRUE(Eventually([&] {
        ListFile_Process stopped;
        return m_tasks.CopyTask(9002, stopped) && stopped.state == TS_STOPPED;
    }));
    // Ends the service's threads while the engine and the table they use still exist.
    service.Shutdown();
}

} // namespace
