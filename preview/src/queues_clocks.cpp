// Packet queues, clocks and the process-wide values of the built-in player.
#include "preview/preview_state.h"

extern "C" {
#include <libavutil/time.h>
}

namespace {

// Carries packets from the reading side to the decoders and keeps the playback clocks. Each queued
// node is stamped with the queue's serial, and a flush packet raises that serial, so data from
// before a seek can be told from data after it. A clock remembers the serial its value was set
// with and reads as NAN once its queue has moved on. A queue goes through Init, then Start, before
// it accepts packets; Abort releases a waiting Take, and Destroy comes last.
uint8_t kFlushText[] = "FLUSH";

} // namespace

PreviewGlobals& Preview()
{
    static PreviewGlobals globals;
    return globals;
}

// One shared marker for the whole process, made on first use and not freed.
AVPacket* PreviewFlushPacket()
{
    static AVPacket* flush = [] {
        AVPacket* p = av_packet_alloc();
        p->data = kFlushText;
        return p;
    }();
    return flush;
}

// Compares the address, not the text, so a packet with the same letters in its data is not taken
// for a flush.
bool IsFlushPacket(const AVPacket* packet) { return packet && packet->data == kFlushText; }

double PreviewNow() { return av_gettime_relative() / 1000000.0; }

void PreviewPacketQueue::Init()
{
    first = last = nullptr;
    count = size = 0;
    serial = 0;
    mutex = SDL_CreateMutex();
    cond = SDL_CreateCond();
    // A queue begins aborted, so Put is refused until Start.
    abortRequest = 1;
}

namespace {

// Under the queue's lock.
int Append(PreviewPacketQueue& q, AVPacket* packet)
{
    if (q.abortRequest)
        return -1;
    auto* node = new (std::nothrow) PreviewPacketNode;
    if (!node)
        return -1;
    // A flush node has no packet and already carries the raised serial. After Init the serial is
    // 0; Start's flush makes it 1, and packets that follow carry 1 until the next flush.
    if (IsFlushPacket(packet)) {
        ++q.serial;
    } else {
        node->packet = packet;
    }
    node->serial = q.serial;
    if (q.last)
        q.last->next = node;
    else
        q.first = node;
    q.last = node;
    ++q.count;
    // The node's own size counts too, so empty packets still add to the total. Take must subtract
    // exactly the same sum.
    q.size += (node->packet ? node->packet->size : 0) + kPacketNodeSize;
    SDL_CondSignal(q.cond);
    return 0;
}

} // namespace

void PreviewPacketQueue::Start()
{
    SDL_LockMutex(mutex);
    abortRequest = 0;
    Append(*this, PreviewFlushPacket());
    SDL_UnlockMutex(mutex);
}

// Empties the caller's packet whether or not it succeeds, except for the shared flush packet,
// which is left alone. The caller still owns the packet structure.
int PreviewPacketQueue::Put(AVPacket* packet)
{
    AVPacket* owned = nullptr;
    if (!IsFlushPacket(packet)) {
        // The queue keeps its own reference, with data of its own.
        owned = av_packet_alloc();
        if (!owned || av_packet_ref(owned, packet) < 0) {
            av_packet_free(&owned);
            av_packet_unref(packet);
            return -1;
        }
        av_packet_unref(packet);
    }
    SDL_LockMutex(mutex);
    const int result = Append(*this, owned ? owned : packet);
    SDL_UnlockMutex(mutex);
    // Append refused the node, so the reference made above still belongs to this call.
    if (result < 0 && owned)
        av_packet_free(&owned);
    return result;
}

int PreviewPacketQueue::PutEmpty(int streamIndex)
{
    AVPacket* packet = av_packet_alloc();
    if (!packet)
        return -1;
    packet->stream_index = streamIndex;
    const int result = Put(packet);
    av_packet_free(&packet);
    return result;
}

// Blocks until there is a node or an abort, giving 1 or -1. The serial pointer may be null.
int PreviewPacketQueue::Take(AVPacket* out, int* nodeSerial)
{
    SDL_LockMutex(mutex);
    int result = -1;
    for (;;) {
        // Tested before the list, so packets still queued are not handed out after an abort.
        if (abortRequest)
            break;
        if (PreviewPacketNode* node = first) {
            first = node->next;
            if (!first)
                last = nullptr;
            --count;
            size -= (node->packet ? node->packet->size : 0) + kPacketNodeSize;
            av_packet_unref(out);
            if (node->packet) {
                av_packet_move_ref(out, node->packet);
                av_packet_free(&node->packet);
            } else {
                // Only the marker address is set, with no buffer behind it, so a later unref has
                // nothing to release.
                out->data = PreviewFlushPacket()->data;
            }
            if (nodeSerial)
                *nodeSerial = node->serial;
            delete node;
            result = 1;
            break;
        }
        // The wait releases the mutex, and the loop checks again because a wake-up doesn't
        // guarantee a node.
        SDL_CondWait(cond, mutex);
    }
    SDL_UnlockMutex(mutex);
    return result;
}

// Leaves the serial as it is; a caller that wants old data recognised as stale must also put a
// flush packet.
void PreviewPacketQueue::Clear()
{
    SDL_LockMutex(mutex);
    for (PreviewPacketNode* node = first; node;) {
        PreviewPacketNode* next = node->next;
        av_packet_free(&node->packet);
        delete node;
        node = next;
    }
    first = last = nullptr;
    count = size = 0;
    SDL_UnlockMutex(mutex);
}

void PreviewPacketQueue::Abort()
{
    SDL_LockMutex(mutex);
    abortRequest = 1;
    SDL_CondSignal(cond);
    SDL_UnlockMutex(mutex);
}

// No thread may still be using the queue, since its mutex goes away here.
void PreviewPacketQueue::Destroy()
{
    if (!mutex)
        return;
    Clear();
    SDL_DestroyMutex(mutex);
    SDL_DestroyCond(cond);
    mutex = nullptr;
    cond = nullptr;
}

#define QUEUE_READ(field)            \
    SDL_LockMutex(mutex);            \
    auto value = field;              \
    SDL_UnlockMutex(mutex);          \
    return value

int PreviewPacketQueue::Count() { QUEUE_READ(count); }
int PreviewPacketQueue::Size() { QUEUE_READ(size); }
int PreviewPacketQueue::Serial() { return serial.load(); }
bool PreviewPacketQueue::Aborted() { QUEUE_READ(abortRequest != 0); }
#undef QUEUE_READ

void PreviewClock::Init(const PreviewPacketQueue* feeding)
{
    std::lock_guard<std::mutex> guard(lock);
    speed = 1.0;
    paused = 0;
    queue = feeding;
    const double time = PreviewNow();
    pts = NAN;
    lastUpdated = time;
    // NAN minus a time stays NAN, so the clock has no value until it is first set.
    ptsDrift = pts - time;
    serial = -1;
}

double PreviewClock::Get() const
{
    const int queueSerial = queue ? queue->serial.load() : -2;
    std::lock_guard<std::mutex> guard(lock);
    if (queue && queueSerial != serial)
        return NAN;
    if (paused)
        return pts;
    const double time = PreviewNow();
    // Set to 10 at time 100, the drift is -90. At time 104 this gives 14 at speed 1, and 14 - 4 *
    // 0.5 = 12 at speed 0.5.
    return ptsDrift + time - (time - lastUpdated) * (1.0 - speed);
}

void PreviewClock::SetAt(double value, int newSerial, double time)
{
    std::lock_guard<std::mutex> guard(lock);
    pts = value;
    lastUpdated = time;
    ptsDrift = value - time;
    serial = newSerial;
}

void PreviewClock::Set(double value, int newSerial) { SetAt(value, newSerial, PreviewNow()); }

void PreviewClock::SetSpeed(double newSpeed)
{
    // Rebases the clock first, so the new speed applies from now on and not to time already
    // passed. The calls lock for themselves, so the guard must come after them.
    Set(Get(), Serial());
    std::lock_guard<std::mutex> guard(lock);
    speed = newSpeed;
}

void PreviewClock::SetPaused(int value)
{
    std::lock_guard<std::mutex> guard(lock);
    // Time spent paused is not taken out here; to go on from the frozen value, the clock must be
    // set again.
    paused = value;
}

int PreviewClock::Serial() const
{
    std::lock_guard<std::mutex> guard(lock);
    return serial;
}
int PreviewClock::Paused() const
{
    std::lock_guard<std::mutex> guard(lock);
    return paused;
}
double PreviewClock::Speed() const
{
    std::lock_guard<std::mutex> guard(lock);
    return speed;
}
double PreviewClock::Pts() const
{
    std::lock_guard<std::mutex> guard(lock);
    return pts;
}
double PreviewClock::Drift() const
{
    std::lock_guard<std::mutex> guard(lock);
    return ptsDrift;
}

void PreviewClock::FollowClock(const PreviewClock& slave)
{
    const double mine = Get();
    const double theirs = slave.Get();
    // Small differences are left alone to avoid needless jumps; a clock without a value takes the
    // other's at once.
    if (!std::isnan(theirs) && (std::isnan(mine) || std::fabs(mine - theirs) > kNoSyncThreshold))
        Set(theirs, slave.Serial());
}

// Falls back when the wanted stream is missing: video to audio, audio to the external clock.
int ReferenceClockKind(const PreviewState& is)
{
    if (is.avSyncType == SYNC_VIDEO)
        return is.videoSt ? SYNC_VIDEO : SYNC_AUDIO;
    if (is.avSyncType == SYNC_AUDIO)
        return is.audioSt ? SYNC_AUDIO : SYNC_EXTERNAL;
    return SYNC_EXTERNAL;
}

double ReferenceClockValue(const PreviewState& is)
{
    switch (ReferenceClockKind(is)) {
    case SYNC_VIDEO:
        return is.vidclk.Get();
    case SYNC_AUDIO:
        return is.audclk.Get();
    default:
        return is.extclk.Get();
    }
}
