// A whole conversion with its errors turned into the engine's results.
#include "engine/media/transcode_session.h"

#include "engine/media/conversion_error.h"

extern "C" {
#include <libavutil/log.h>
}

#include <new>

namespace media {

// Runs one transcode session for a task and turns its outcome, returned or thrown, into one
// integer. An empty input list counts as success and no session is made.
int32_t RunConversion(CFFmpeg& engine, const CONVERTING_TEM& task, const std::vector<std::string>& inputs,
                      const TranscodeHooks& hooks) {
    if (inputs.empty())
        return 0;
    try {
        TranscodeSession session(engine, task, inputs, hooks);
        return session.TranscodeInputs() < 0 ? -12 : 0;
    } catch (const ConversionError& error) {
        av_log(nullptr, AV_LOG_ERROR, "Conversion failed (code %d).\n", error.code);
        // Raised codes move up by one, so 1 becomes 2; code 0 gives -1 instead.
        return error.code == 0 ? -1 : error.code + 1;
    } catch (const std::bad_alloc&) {
        av_log(nullptr, AV_LOG_ERROR, "Conversion failed: out of memory.\n");
        return 2;
    }
}

} // namespace media
