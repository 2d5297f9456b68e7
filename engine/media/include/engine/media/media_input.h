// Opening a media file for reading with every read bounded: an interrupt callback ends
// any open, analysis or read that runs past its deadline, so a hostile or broken file
// can make the engine give up but never hang it.
#pragma once

#include "engine/media/ffmpeg_ptr.h"

#include <chrono>
#include <string>

namespace media {

// Probing and thumbnails give up after this long on one file.
inline constexpr std::chrono::seconds kProbeDeadline{60};

class ReadDeadline {
public:
    explicit ReadDeadline(std::chrono::steady_clock::duration limit);
    // Installs the callback on a context allocated by the caller.
    void Attach(AVFormatContext* context);
    bool Expired() const;

private:
    static int OnInterrupt(void* self);
    std::chrono::steady_clock::time_point m_deadline;
};

struct OpenInputOptions {
    bool nonBlocking = false;      // AVFMT_FLAG_NONBLOCK and AVIO_FLAG_NONBLOCK
    AVDictionary** formatOptions = nullptr;
};

// Opens `utf8Path` and analyses its streams. Null when either step fails (or runs past
// the deadline). `deadline` must outlive the returned context.
InputFormatPtr OpenMediaInput(const std::string& utf8Path, ReadDeadline& deadline,
                              const OpenInputOptions& options = {});

// Reads the next packet, repeating reads that report "try again" (bounded by the deadline).
int ReadPacketRetrying(AVFormatContext* context, AVPacket* packet, const ReadDeadline& deadline);

} // namespace media
