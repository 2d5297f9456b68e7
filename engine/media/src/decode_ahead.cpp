/*
 * A thread reads packets, passes those of used streams through the fix, decodes them or keeps them
 * whole, and queues the results for Next. The bounded queue is guarded by m_lock, and m_changed
 * signals both a new item and a freed place. At the end of the file come kSourceEnd, then for each
 * stream its held frames and kStreamEnd, then kDone; a read error ends the sequence with
 * kReadError instead. The destructor sets m_stopping, which releases a waiting Put, and joins the
 * thread.
 */
#include "decode_ahead.h"

#include "av_error_text.h"

extern "C" {
#include <libavutil/time.h>
}

#include <chrono>

#include <pthread.h>

namespace media {
namespace {

// How far the reading thread may run ahead: enough to ride over a slow picture, little
// enough that a paused conversion stops it within a second of video.
constexpr size_t kMostItems = 32;
constexpr int kMostPictures = 8;
constexpr int kTryAgainMicroseconds = 10000;

bool IsPicture(const DecodedItem& item) {
    return item.kind == DecodedItem::Kind::kFrame && item.stream->stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
}

DecodedItem Event(DecodedItem::Kind kind, InputStream* stream = nullptr, int error = 0) {
    DecodedItem item;
    item.kind = kind;
    item.stream = stream;
    item.error = error;
    return item;
}

} // namespace

DecodeAhead::DecodeAhead(InputFile& file, std::vector<InputStream*> streams, PacketFix fix)
    : m_file(file), m_fix(std::move(fix)) {
    // Whether a stream is decoded is settled here, so its decoder must be open before
    // construction.
    for (InputStream* ist : streams)
        m_sources.push_back(Source{ist, ist->decoderOpen});
    // Started last, because ReadAll uses m_sources without the lock.
    m_thread = std::thread([this] {
        pthread_setname_np(pthread_self(), "orv-decode");
        ReadAll();
    });
}

DecodeAhead::~DecodeAhead() {
    {
        // Setting the flag under the lock keeps Put from missing it between testing its condition
        // and going to sleep.
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

DecodedItem DecodeAhead::Next(int waitMs) {
    std::unique_lock<std::mutex> lock(m_lock);
    // A timeout returns a default item, whose kind is kNothingYet; it does not mean the end.
    if (!m_changed.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return !m_items.empty(); }))
        return {};
    DecodedItem item = std::move(m_items.front());
    m_items.pop_front();
    lock.unlock();
    m_changed.notify_all();
    return item;
}

bool DecodeAhead::Put(DecodedItem item) {
    std::unique_lock<std::mutex> lock(m_lock);
    const bool picture = IsPicture(item);
    // With 8 pictures and 5 other items queued, an audio frame may enter but a ninth picture
    // waits. As one thread puts everything, the waiting picture also holds back what follows it,
    // which keeps the order.
    m_changed.wait(lock, [&] {
        if (m_stopping)
            return true;
        if (m_items.size() >= kMostItems)
            return false;
        if (!picture)
            return true;
        int pictures = 0;
        for (const DecodedItem& queued : m_items)
            pictures += IsPicture(queued);
        return pictures < kMostPictures;
    });
    if (m_stopping)
        return false;
    m_items.push_back(std::move(item));
    lock.unlock();
    m_changed.notify_all();
    return true;
}

void DecodeAhead::ReadAll() {
    for (;;) {
        {
            // Packets of unused streams never reach Put, so without this test a long run of them
            // would delay a stop.
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_stopping)
                return;
        }
        PacketPtr packet(av_packet_alloc());
        if (!packet) {
            Put(Event(DecodedItem::Kind::kReadError, nullptr, AVERROR(ENOMEM)));
            return;
        }
        const int ret = av_read_frame(m_file.context.get(), packet.get());
        // The source has nothing for the moment. The pause avoids a busy loop, and going round
        // tests for a stop again.
        if (ret == AVERROR(EAGAIN)) {
            av_usleep(kTryAgainMicroseconds);
            continue;
        }
        if (ret == AVERROR_EOF)
            break;
        if (ret < 0) {
            Put(Event(DecodedItem::Kind::kReadError, nullptr, ret));
            return;
        }
        const Source* source = nullptr;
        for (const Source& s : m_sources)
            if (s.stream->streamIndex == packet->stream_index)
                source = &s;
        if (!source)
            continue;
        // The fix comes before decoding so that the decoder already sees the corrected packet.
        m_fix(*source->stream, *packet);
        if (source->decoded) {
            Decode(*source, packet.get());
        } else {
            DecodedItem item = Event(DecodedItem::Kind::kPacket, source->stream);
            item.packet = std::move(packet);
            if (!Put(std::move(item)))
                return;
        }
    }
    // A false result from Put means the conversion is stopping, so nothing further is worth
    // queueing.
    if (!Put(Event(DecodedItem::Kind::kSourceEnd)))
        return;
    // The decoders give out what they still hold (many frames with frame threads).
    for (const Source& source : m_sources) {
        // A null packet tells the decoder that no more input comes and starts its draining.
        if (source.decoded)
            Decode(source, nullptr);
        if (!Put(Event(DecodedItem::Kind::kStreamEnd, source.stream)))
            return;
    }
    Put(Event(DecodedItem::Kind::kDone));
}

void DecodeAhead::Decode(const Source& source, const AVPacket* packet) {
    InputStream& ist = *source.stream;
    AVCodecContext* dec = ist.decoderContext.get();
    int ret = avcodec_send_packet(dec, packet);
    // A packet the decoder refuses is logged and does not end the stream; frames already available
    // are still fetched below.
    if (ret < 0 && ret != AVERROR_EOF && packet)
        av_log(nullptr, AV_LOG_ERROR, "Error while decoding stream #%d:%d: %s\n", ist.fileIndex, ist.streamIndex,
               ErrorText(ret).c_str());
    for (int frames = 0;;) {
        FramePtr frame(av_frame_alloc());
        if (!frame)
            return;
        ret = avcodec_receive_frame(dec, frame.get());
        // EAGAIN means the decoder wants another packet, EOF that it is drained. Fetching until
        // then makes room for the next packet.
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return;
        if (ret < 0) {
            av_log(nullptr, AV_LOG_ERROR, "Error while decoding stream #%d:%d: %s\n", ist.fileIndex,
                   ist.streamIndex, ErrorText(ret).c_str());
            return;
        }
        // Several frames are normal while draining, so only a real packet counts. The first case
        // is a warning, later ones are verbose.
        if (++frames == 2 && packet) {
            av_log(nullptr, ist.multipleFramesLogged ? AV_LOG_VERBOSE : AV_LOG_WARNING,
                   "Multiple frames in a packet from stream %d\n", ist.streamIndex);
            ist.multipleFramesLogged = true;
        }
        DecodedItem item = Event(DecodedItem::Kind::kFrame, &ist);
        item.frame = std::move(frame);
        // These are copied with the frame because the thread may decode further, and change the
        // context, before the item is taken.
        item.decoderTimeBase = dec->time_base;
        item.decoderAspect = dec->sample_aspect_ratio;
        item.ticksPerFrame = dec->ticks_per_frame;
        if (!Put(std::move(item)))
            return;
    }
}

} // namespace media
