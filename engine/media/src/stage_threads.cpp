#include "engine/media/stage_threads.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <sched.h>

#include <algorithm>

namespace media {

int ProcessorsForThisProcess() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return 1;
    return std::max(1, CPU_COUNT(&allowed));
}

std::string EncoderThreads(const AVCodec& encoder, int processors) {
    const int caps = encoder.capabilities;
    const bool slicesAlone = (caps & AV_CODEC_CAP_SLICE_THREADS) &&
                             !(caps & (AV_CODEC_CAP_FRAME_THREADS | AV_CODEC_CAP_OTHER_THREADS));
    if (!slicesAlone || encoder.type != AVMEDIA_TYPE_VIDEO)
        return "auto";
    // Alone, a slice per processor keeps hardly more than two of eight busy; beside the
    // decoder's threads, a third of the processors finish the pictures sooner.
    return std::to_string(std::max(1, (processors + 2) / 3));
}

} // namespace media
