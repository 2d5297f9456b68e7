// The late-bound media libraries: nothing is loaded before the first call, and the first
// call of each function arrives with all its arguments (registers, vector registers, the
// variadic count and the stack) as a direct call would.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/rational.h>
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <cstdarg>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string LoadedObjects()
{
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str();
}

std::string g_logged;

void KeepLine(void* object, int level, const char* format, va_list arguments)
{
    char line[256];
    int prefix = 0;
    av_log_format_line(object, level, format, arguments, line, sizeof line, &prefix);
    g_logged += line;
}

// One test: the first calls happen once per process.
TEST(MediaLateBinding, LibrariesOpenAtTheFirstCallAndEveryArgumentArrives)
{
    for (const char* library : {"libavcodec.so", "libavutil.so", "libswscale.so", "libavformat.so"})
        EXPECT_EQ(LoadedObjects().find(library), std::string::npos) << library << " was loaded at start";

    EXPECT_STREQ(avcodec_get_name(AV_CODEC_ID_H264), "h264");
    EXPECT_NE(LoadedObjects().find("libavcodec.so"), std::string::npos);

    // A double in a vector register.
    const AVRational half = av_d2q(0.5, 100);
    EXPECT_EQ(half.num, 1);
    EXPECT_EQ(half.den, 2);

    // A variadic first call: its integer, vector and count registers.
    av_log_set_callback(KeepLine);
    av_log(nullptr, AV_LOG_ERROR, "%d %.2f %s %lld", 7, 2.5, "x", 1234567890123LL);
    EXPECT_EQ(g_logged, "7 2.50 x 1234567890123");

    // Ten arguments, four of them on the stack.
    SwsContext* scale = sws_getContext(64, 48, AV_PIX_FMT_YUV420P, 32, 24, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr,
                                       nullptr, nullptr);
    ASSERT_NE(scale, nullptr);
    sws_freeContext(scale);
    EXPECT_EQ(LoadedObjects().find("libavformat.so"), std::string::npos) << "a library nobody called was loaded";
}

} // namespace
