// Reading and decoding one input file on a thread of its own, a few frames ahead of the
// conversion, so that decoding overlaps filtering and encoding. The conversion takes what
// it gives in the file's packet order, exactly as it would have read and decoded it.
#pragma once

#include "engine/media/transcode_records.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace media {

struct DecodedItem {
    enum class Kind {
        kNothingYet, // nothing came within the wait
        kFrame,      // a decoded frame of `stream`
        kPacket,     // a packet of a stream that is copied, not decoded
        kSourceEnd,  // the file has ended: the decoders' last frames and stream ends follow
        kStreamEnd,  // `stream` gives nothing more
        kDone,       // after the last stream end
        kReadError,  // reading failed with `error`
    };
    Kind kind = Kind::kNothingYet;
    InputStream* stream = nullptr;
    FramePtr frame;
    PacketPtr packet;
    int error = 0;
    // The decoder's, once it has given this frame.
    AVRational decoderTimeBase{0, 1};
    AVRational decoderAspect{0, 1};
    int ticksPerFrame = 1;
};

class DecodeAhead {
public:
    // Called on the reading thread for every packet of a used stream before it is decoded
    // or handed on; it may touch only that stream's and the file's timestamp records.
    using PacketFix = std::function<void(InputStream&, AVPacket&)>;

    // `streams` are the file's used streams; those with an open decoder are decoded, the
    // others handed on as packets. The thread starts at once.
    DecodeAhead(InputFile& file, std::vector<InputStream*> streams, PacketFix fix);
    ~DecodeAhead();
    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;

    DecodedItem Next(int waitMs);

private:
    struct Source {
        InputStream* stream;
        bool decoded;
    };

    void ReadAll();
    void Decode(const Source& source, const AVPacket* packet);
    // False once the conversion no longer wants items.
    bool Put(DecodedItem item);

    InputFile& m_file;
    std::vector<Source> m_sources;
    PacketFix m_fix;

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<DecodedItem> m_items;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace media
