// The GPU encoder library stand-in, loaded from the program folder by file name as the
// programs load it; its H.264 output is read back with libavcodec's decoder.
#include "gpubridge/gpu_bridge.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The types come from the header through decltype, which needs no link to the library. A failed
// load or look-up leaves pointers null, which Complete reports.
struct Library {
    void* handle = nullptr;
    decltype(&GPUCheckEncoders) check = nullptr;
    decltype(&GPUStartUp) startUp = nullptr;
    decltype(&GPUShutDown) shutDown = nullptr;
    decltype(&GPUEncodeFrame) encode = nullptr;
    decltype(&GPUClearYUVBuffer) clear = nullptr;
    decltype(&GPUGetYUVBuffer) buffer = nullptr;

    Library() {
        const char* folder = std::getenv("ORV_PROGRAM_DIR");
        const std::string path = std::string(folder ? folder : ".") + "/libgpubridge.so";
        // The path contains a slash, so the loader opens exactly this file and does not search its
        // library folders. RTLD_NOW makes unresolved symbols fail here, not at a later call.
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return;
        check = reinterpret_cast<decltype(check)>(dlsym(handle, "GPUCheckEncoders"));
        startUp = reinterpret_cast<decltype(startUp)>(dlsym(handle, "GPUStartUp"));
        shutDown = reinterpret_cast<decltype(shutDown)>(dlsym(handle, "GPUShutDown"));
        encode = reinterpret_cast<decltype(encode)>(dlsym(handle, "GPUEncodeFrame"));
        clear = reinterpret_cast<decltype(clear)>(dlsym(handle, "GPUClearYUVBuffer"));
        buffer = reinterpret_cast<decltype(buffer)>(dlsym(handle, "GPUGetYUVBuffer"));
    }
    // Runs after TearDown, so the session is shut down before the code is unloaded.
    ~Library() {
        if (handle)
            dlclose(handle);
    }
    bool Complete() const { return check && startUp && shutDown && encode && clear && buffer; }
};

// The three lists grow together: entry i of each belongs to the same packet.
struct Received {
    std::vector<int32_t> frameNumbers;
    std::vector<uint64_t> pts;
    std::vector<std::vector<uint8_t>> payloads;
};

void OnPacket(const GpuEncodedPacket* packet, void* context) {
    auto* received = static_cast<Received*>(context);
    received->frameNumbers.push_back(packet->frameNumber);
    received->pts.push_back(packet->pts);
    // Copies the bytes, because the packet's memory is only valid during the callback.
    received->payloads.emplace_back(packet->data, packet->data + packet->size);
}

// The session keeps the pointer to `received`, which must live until the last encode call.
// Shutting down delivers no packets, so a test's local object may be gone by TearDown.
GpuStartParams StartParams(int width, int height, Received* received) {
    GpuStartParams params{};
    params.version = 1;
    params.aspect = static_cast<float>(width) / static_cast<float>(height);
    params.width = width;
    params.height = height;
    params.bitRate = 400000;
    params.frameRateNum = 25;
    params.frameRateDen = 1;
    params.configPath = "Config/CUDAH264.cfg";
    params.context = received;
    params.callback = &OnPacket;
    return params;
}

// Hands `count` pictures of flat luma (value = 40 + 4 * index) through the library's buffer.
void EncodeFlatPictures(const Library& lib, int width, int height, int count) {
    for (int i = 0; i < count; ++i) {
        // Resets chroma to neutral; the luma is overwritten just below, running from 40 for
        // picture 0 to 156 for picture 29.
        lib.clear();
        uint8_t** planes = lib.buffer();
        // A failed assertion leaves this helper only, and the calling test goes on.
        ASSERT_NE(planes, nullptr);
        std::memset(planes[0], 40 + 4 * i, static_cast<size_t>(width) * height);
        // The library's planes are packed, so the pitches equal the plane widths.
        GpuYuvFrame frame{planes[0], planes[1], planes[2], width, width / 2, width / 2, width, height};
        lib.encode(&frame, 0);
    }
}

struct DecodedPicture {
    int width = 0;
    int height = 0;
    int lumaCentre = 0;
};

struct CodecContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};

// Returns the pictures in output order, or an empty list when the decoder cannot be opened, which
// the callers' count check then catches.
std::vector<DecodedPicture> DecodeH264(const Received& received) {
    std::vector<DecodedPicture> pictures;
    std::unique_ptr<AVCodecContext, CodecContextFree> decoder(
        avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264)));
    if (!decoder || avcodec_open2(decoder.get(), decoder->codec, nullptr) < 0)
        return pictures;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // One packet may give no picture or several, so this reads until the decoder has none ready.
    auto drain = [&] {
        while (avcodec_receive_frame(decoder.get(), frame) == 0) {
            // Steps by line size, as decoded rows can be padded. At 320 x 240 this is row 120,
            // column 160.
            const uint8_t* centre = frame->data[0] + (frame->height / 2) * frame->linesize[0] +
                                    frame->width / 2;
            pictures.push_back({frame->width, frame->height, *centre});
            av_frame_unref(frame);
        }
    };
    for (const auto& payload : received.payloads) {
        // Allocates the padding behind the data that libavcodec's parsers may read into; the
        // payload vector has none.
        av_new_packet(packet, static_cast<int>(payload.size()));
        std::memcpy(packet->data, payload.data(), payload.size());
        if (avcodec_send_packet(decoder.get(), packet) == 0)
            drain();
        av_packet_unref(packet);
    }
    // A null packet ends the stream and releases pictures the decoder was holding back for
    // reordering.
    avcodec_send_packet(decoder.get(), nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    return pictures;
}

// Gives each test a freshly constructed Library and ends its session afterwards.
class GpuBridge : public ::testing::Test {
protected:
    void SetUp() override {
        // Tests that set the variable leave it in the process, so each one starts from hardware
        // only. The library reads it at every check, so setting it after the load still works.
        unsetenv("ORV_GPUBRIDGE_SOFTWARE");
        ASSERT_NE(m_lib.handle, nullptr) << dlerror();
        ASSERT_TRUE(m_lib.Complete());
    }
    void TearDown() override {
        // TearDown also runs after a failed SetUp, when this pointer may be null.
        if (m_lib.shutDown)
            m_lib.shutDown();
    }
    Library m_lib;
};

TEST_F(GpuBridge, LoadsByFileNameWithAllSixEntryPoints) {
    SUCCEED(); // SetUp checked the load and the six look-ups
}

TEST_F(GpuBridge, CheckWithoutSoftwareModeOffersOnlyAnEncoderThatWorks) {
    char name[kGpuAdapterNameBytes];
    // Filled with non-zero bytes so that the end of the string must come from the library.
    std::memset(name, 'x', sizeof name);
    const int32_t found = m_lib.check(name);
    Received received;
    // Start-up runs the same encoder search as the check, so both must agree on whether this
    // machine has one.
    const int32_t start = m_lib.startUp(StartParams(256, 144, &received));
    if (found == 0) {
        // No hardware encoder here: starting must fail just as honestly.
        EXPECT_NE(start, 0);
        EXPECT_EQ(m_lib.buffer(), nullptr);
        return;
    }
    // The software encoder's reported name contains "libx264", so finding it would mean it was
    // offered without being asked for.
    EXPECT_EQ(std::string(name).find("libx264"), std::string::npos) << name;
    ASSERT_EQ(start, 0);
    EncodeFlatPictures(m_lib, 256, 144, 5);
    m_lib.encode(nullptr, 1);
    EXPECT_FALSE(received.payloads.empty());
}

// The check's trials of encoders this machine may lack print nothing, and leave the
// libraries' log level as it was.
TEST_F(GpuBridge, CheckPrintsNothingAndKeepsTheLogLevel) {
    // A level that lets messages through and differs from the quiet one used during trials, so
    // both a leaked message and a level left changed would show.
    av_log_set_level(AV_LOG_INFO);
    char errors[] = "/tmp/gpubridge-stderr-XXXXXX";
    const int capture = mkstemp(errors);
    ASSERT_GE(capture, 0);
    std::fflush(stderr);
    const int saved = dup(2);
    // Redirects the descriptor itself, which also catches output from the libraries' C code. The
    // flushes on both sides keep buffered text on the right side of the switch.
    dup2(capture, 2);
    char name[kGpuAdapterNameBytes] = {};
    m_lib.check(name);
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    // The end offset is the number of bytes written while stderr was redirected.
    const off_t written = lseek(capture, 0, SEEK_END);
    close(capture);
    unlink(errors);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(av_log_get_level(), AV_LOG_INFO);
}

TEST_F(GpuBridge, SoftwareModeEncodesPicturesIntoValidH264) {
    setenv("ORV_GPUBRIDGE_SOFTWARE", "1", 1);
    char name[kGpuAdapterNameBytes] = {};
    ASSERT_NE(m_lib.check(name), 0);
    EXPECT_GT(std::strlen(name), 0u);
    Received received;
    ASSERT_EQ(m_lib.startUp(StartParams(320, 240, &received)), 0);
    constexpr int kPictures = 30;
    EncodeFlatPictures(m_lib, 320, 240, kPictures);
    m_lib.encode(nullptr, 1);

    // Every picture must have given one packet by the end of the drain. This stops the test before
    // the loop would index past a shorter list.
    ASSERT_EQ(received.frameNumbers.size(), static_cast<size_t>(kPictures));
    for (int i = 0; i < kPictures; ++i) {
        EXPECT_EQ(received.frameNumbers[i], i);
        EXPECT_EQ(received.pts[i], static_cast<uint64_t>(i));
    }
    const auto pictures = DecodeH264(received);
    ASSERT_EQ(pictures.size(), static_cast<size_t>(kPictures));
    for (int i = 0; i < kPictures; ++i) {
        EXPECT_EQ(pictures[i].width, 320);
        EXPECT_EQ(pictures[i].height, 240);
        // Encoding is lossy, so a small difference is allowed: picture 29 was filled with 156 and
        // may come back as 150 to 162.
        EXPECT_NEAR(pictures[i].lumaCentre, 40 + 4 * i, 6) << "picture " << i;
    }
}

TEST_F(GpuBridge, ShutDownIsRepeatableAndLaterCallsAreIgnored) {
    setenv("ORV_GPUBRIDGE_SOFTWARE", "1", 1);
    Received received;
    ASSERT_EQ(m_lib.startUp(StartParams(64, 48, &received)), 0);
    uint8_t** planes = m_lib.buffer();
    ASSERT_NE(planes, nullptr);
    // Taken while the session lives. The plane array and the memory behind it belong to the
    // library, so both are still usable after the shut-down.
    uint8_t* luma = planes[0];
    m_lib.shutDown();
    m_lib.shutDown();
    EXPECT_EQ(m_lib.buffer(), nullptr);
    // A caller that still holds the buffer may write into it without harm.
    std::memset(luma, 0, 64 * 48);
    GpuYuvFrame frame{planes[0], planes[1], planes[2], 64, 32, 32, 64, 48};
    m_lib.encode(&frame, 0);
    m_lib.encode(nullptr, 1);
    m_lib.clear();
    // Nothing was encoded before the shut-down, and the later picture and drain find no session,
    // so the callback never ran.
    EXPECT_TRUE(received.payloads.empty());
}

TEST_F(GpuBridge, StartUpRefusesUnusableParameters) {
    setenv("ORV_GPUBRIDGE_SOFTWARE", "1", 1);
    Received received;
    // The odd width passes the buffer step and is refused when the encoder is opened. The zero
    // width below gives no buffer at all, and the missing callback is refused before any encoder
    // is tried.
    EXPECT_NE(m_lib.startUp(StartParams(321, 240, &received)), 0);
    EXPECT_NE(m_lib.startUp(StartParams(0, 240, &received)), 0);
    GpuStartParams noCallback = StartParams(320, 240, &received);
    noCallback.callback = nullptr;
    EXPECT_NE(m_lib.startUp(noCallback), 0);
}

TEST_F(GpuBridge, PictureOfAnotherSizeIsDropped) {
    setenv("ORV_GPUBRIDGE_SOFTWARE", "1", 1);
    Received received;
    ASSERT_EQ(m_lib.startUp(StartParams(64, 48, &received)), 0);
    uint8_t** planes = m_lib.buffer();
    // Consistent in itself, with pitches that fit 32 x 24, so only the mismatch with the 64 x 48
    // session can cause the drop.
    GpuYuvFrame frame{planes[0], planes[1], planes[2], 32, 16, 16, 32, 24};
    m_lib.encode(&frame, 0);
    // Drains so that a picture wrongly accepted but held in the encoder would still come out.
    m_lib.encode(nullptr, 1);
    EXPECT_TRUE(received.payloads.empty());
}

} // namespace
