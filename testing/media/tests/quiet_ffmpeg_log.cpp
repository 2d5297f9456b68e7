// Keeps FFmpeg's informational chatter out of test output; errors still show.
#include <gtest/gtest.h>

extern "C"
{
#include <libavutil/log.h>
}

namespace
{

class QuietFfmpegLog : public ::testing::Environment
{
public:
    void SetUp() override { av_log_set_level(AV_LOG_ERROR); }
};

const auto* const g_quiet_log = ::testing::AddGlobalTestEnvironment(new QuietFfmpegLog);

} // namespace
