// Conversions that cannot succeed end with a failure result and a log line, never a
// crash, and never change their source: unreadable sources, refused encoders, outputs
// that cannot be written, a full disk, and sources or filters that fail part-way.
#include "transcode_runner.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

namespace {

// Each test prepares a source, runs a conversion that must fail, and then checks the result code
// and the text of the log. Where the source must stay unchanged, its bytes are read before and
// after and compared. Most runs go through `Convert`; the full-disk case forks, because its file
// size limit would otherwise bind the whole test process. Failures part-way need a source that
// starts out well, so one comes from a local server that breaks off and another meets a filter
// that goes wrong after a second.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The container is set explicitly and does not follow from the file name, so a caller must keep
// the two in step, as with "source.ts" and "mpegts". The caller checks the returned result before
// using its path.
test_media::WriteResult WriteSource(const test_media::TempFolder& folder, const std::string& name,
                                    double seconds, const char* container = "mp4") {
    test_media::MediaRecipe recipe;
    recipe.container = container;
    recipe.duration = seconds;
    return test_media::WriteMedia(folder.File(name), recipe);
}

// Neither 0 nor 1 counts as a failure; any other code does, such as -1, 2 or 12. It serves the
// tests where the exact code is not the point.
bool IsFailure(int32_t result) { return result != 0 && result != 1; }

TEST(TranscodeFailure, UnreadableSourceFailsAndIsLeftAlone) {
    test_media::TempFolder folder("unreadable");
    const std::string source = folder.File("notes.mp4");
    ASSERT_TRUE(test_media::WriteTextFile(source));
    const std::string before = ReadWhole(source);
    const std::string output = folder.File("out.mp4");
    // The total of 0 is given outright, so `Convert` does not try to measure the length of a
    // source that cannot be read.
    const ConversionRun run = Convert(MakeTask({}, source, output), {source}, folder.File("log.txt"), {}, 0);
    EXPECT_EQ(run.result, -1);
    EXPECT_NE(run.log.find("notes.mp4"), std::string::npos) << run.log;
    EXPECT_EQ(ReadWhole(source), before);
}

TEST(TranscodeFailure, RefusedEncoderSettingsFailWithTheirOwnResult) {
    test_media::TempFolder folder("refused");
    const test_media::WriteResult source = WriteSource(folder, "source.mp4", 1.0);
    ASSERT_TRUE(source) << source.error;
    const std::string before = ReadWhole(source.path);
    // The H.263 encoder only takes its standard picture sizes.
    TaskShape shape;
    // The picture size stays at the shape's default of 160x120, which is not a standard H.263
    // size; the nearest are 128x96 and 176x144.
    shape.format = L"avi";
    shape.videoCodec = L"h263";
    shape.audioCodec = L"mp3";
    const ConversionRun run = Convert(MakeTask(shape, source.path, folder.File("out.avi")), {source.path},
                                      folder.File("log.txt"));
    EXPECT_EQ(run.result, 12);
    EXPECT_NE(run.log.find("Error while opening encoder"), std::string::npos) << run.log;
    EXPECT_EQ(ReadWhole(source.path), before);
}

TEST(TranscodeFailure, UnknownEncoderFails) {
    test_media::TempFolder folder("unknown");
    const test_media::WriteResult source = WriteSource(folder, "source.mp4", 1.0);
    ASSERT_TRUE(source) << source.error;
    TaskShape shape;
    shape.videoCodec = L"no-such-encoder";
    const ConversionRun run = Convert(MakeTask(shape, source.path, folder.File("out.mp4")), {source.path},
                                      folder.File("log.txt"));
    // An output that cannot be opened also ends with 2, so the log line is what shows that the
    // encoder name was the cause.
    EXPECT_EQ(run.result, 2);
    EXPECT_NE(run.log.find("Unknown encoder 'no-such-encoder'"), std::string::npos) << run.log;
}

TEST(TranscodeFailure, OutputFolderThatCannotBeWrittenFails) {
    test_media::TempFolder folder("unwritable");
    const test_media::WriteResult source = WriteSource(folder, "source.mp4", 1.0);
    ASSERT_TRUE(source) << source.error;
    const std::string before = ReadWhole(source.path);
    // A folder below a plain file can never be created, not even by root.
    ASSERT_TRUE(test_media::WriteTextFile(folder.File("plain")));
    const std::string output = folder.File("plain/out.mp4");
    const ConversionRun run = Convert(MakeTask({}, source.path, output), {source.path}, folder.File("log.txt"));
    EXPECT_EQ(run.result, 2);
    EXPECT_NE(run.log.find("Could not open output file"), std::string::npos) << run.log;
    EXPECT_EQ(ReadWhole(source.path), before);
}

TEST(TranscodeFailure, FullDiskFailsInsteadOfFinishing) {
    test_media::TempFolder folder("full");
    const test_media::WriteResult source = WriteSource(folder, "source.mp4", 3.0);
    ASSERT_TRUE(source) << source.error;
    const std::string before = ReadWhole(source.path);
    const std::string output = folder.File("out.mp4");
    const std::string log = folder.File("log.txt");
    TaskShape shape;
    // At 800 kbit/s, 3 seconds come to about 300 kB, well past the child's limit of 40 kB, so the
    // limit is met during the conversion.
    shape.videoKbits = 800;
    const CONVERTING_TEM task = MakeTask(shape, source.path, output);
    // The child may write 40 kB per file: the log fits, the output does not.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal kills the process when a write passes the limit. Ignored, it lets
        // the write fail with an error that the conversion can report as "File too large".
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{40000, 40000};
        setrlimit(RLIMIT_FSIZE, &limit);
        CFFmpeg engine;
        engine.Reset();
        engine.SetLogFile(log.c_str());
        std::atomic<int64_t> done{0};
        media::TranscodeHooks hooks;
        hooks.progressDone = &done;
        hooks.progressTotal = 3;
        // `_exit` leaves without running the exit handlers and static destructors copied from the
        // parent. The offset of 100 sets the conversion's result apart from ordinary exit codes: 2
        // becomes 102, and -1 would be 99.
        _exit(100 + media::RunConversion(engine, task, {source.path}, hooks));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // False when a signal ended the child, which is how a crash would show.
    ASSERT_TRUE(WIFEXITED(status)) << "the conversion crashed";
    EXPECT_EQ(WEXITSTATUS(status), 102);
    const std::string text = ReadWhole(log);
    EXPECT_NE(text.find("File too large"), std::string::npos) << text;
    EXPECT_EQ(ReadWhole(source.path), before);
}

// Serves the first part of a file over TCP, then resets the connection: a read error in
// the middle of the source.
class BreakingServer {
public:
    BreakingServer(std::string data, size_t served) : m_data(std::move(data)), m_served(served) {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port was left at 0, so the system picks a free one and `getsockname` reads it back
        // for `Url`. Listening starts before the thread does, so a client can connect as soon as
        // the constructor returns.
        bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        listen(m_socket, 4);
        m_thread = std::thread([this] { Serve(); });
    }
    ~BreakingServer() {
        // The order matters: the thread still polls and accepts on the socket, so it must have
        // ended before the socket is closed.
        m_stop = true;
        m_thread.join();
        close(m_socket);
    }
    std::string Url() const { return "tcp://127.0.0.1:" + std::to_string(m_port); }

private:
    void Serve() {
        while (!m_stop) {
            pollfd waiting{m_socket, POLLIN, 0};
            // The wait is cut into 50 ms pieces so that a stop request is noticed even when nobody
            // connects.
            if (poll(&waiting, 1, 50) <= 0)
                continue;
            const int peer = accept(m_socket, nullptr, nullptr);
            if (peer < 0)
                continue;
            size_t sent = 0;
            while (sent < m_served) {
                // `send` may take only part of the data, so the loop goes on from `sent`. Without
                // MSG_NOSIGNAL, a reader that has already gone would raise SIGPIPE and end the
                // test process.
                const ssize_t n = send(peer, m_data.data() + sent, m_served - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<size_t>(n);
            }
            // Give the reader time to take what was sent, then reset instead of closing.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            // Lingering switched on with a time of zero makes `close` send a reset. The reader
            // then gets an error, where a normal close would look like the end of a shorter file.
            const linger reset{1, 0};
            setsockopt(peer, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            close(peer);
        }
    }

    std::string m_data;
    size_t m_served;
    int m_socket = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

TEST(TranscodeFailure, ReadErrorPartWayFailsInsteadOfFinishing) {
    test_media::TempFolder folder("read-error");
    // A transport stream can be read from its start without seeking, which a TCP source cannot
    // offer.
    const test_media::WriteResult source = WriteSource(folder, "source.ts", 3.0, "mpegts");
    ASSERT_TRUE(source) << source.error;
    const std::string data = ReadWhole(source.path);
    BreakingServer server(data, data.size() * 6 / 10);
    const std::string output = folder.File("out.mp4");
    // The task names the real file, but the input list holds the server's address. The total is
    // given as 3 so that `Convert` does not open that address just to measure it.
    const ConversionRun run = Convert(MakeTask({}, source.path, output), {server.Url()}, folder.File("log.txt"), {}, 3);
    EXPECT_TRUE(IsFailure(run.result)) << run.result << "\n" << run.log;
    EXPECT_NE(run.log.find("Error reading input file"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("Error while filtering."), std::string::npos) << run.log;
}

TEST(TranscodeFailure, FilterErrorPartWayFailsInsteadOfFinishing) {
    test_media::TempFolder folder("filter-error");
    const test_media::WriteResult source = WriteSource(folder, "source.mp4", 2.0);
    ASSERT_TRUE(source) << source.error;
    const std::string output = folder.File("out.mp4");
    // After one second the scaler is asked for a picture size the library refuses.
    const auto breakingFilter = [](CFFmpeg& engine) {
        // With eval=frame the size is worked out again for every picture: 160x120 while t is below
        // 1, then 100000x100000. The inner quotes keep the commas of the expressions from
        // splitting the filter chain.
        engine.Options().videoFilter = "scale=w='if(gte(t,1),100000,160)':h='if(gte(t,1),100000,120)':eval=frame";
    };
    const ConversionRun run = Convert(MakeTask({}, source.path, output), {source.path}, folder.File("log.txt"),
                                      breakingFilter);
    EXPECT_TRUE(IsFailure(run.result)) << run.result << "\n" << run.log;
    // Progress above zero shows that the conversion was under way before the filter failed, not
    // refused at the start.
    EXPECT_GT(run.finalDone, 0);
    EXPECT_NE(run.log.find("Failed to inject frame into filter network"), std::string::npos) << run.log;
}

} // namespace
