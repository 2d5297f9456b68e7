// The GPU encoder bridge: asking for a usable GPU encoder, binding the library for one
// conversion, handing pictures to it, and muxing the packets it gives back.
//
// Locks: GPUShutDown is called only under the GPU lock; every GPU packet is written under
// the mux lock. The library's callback may run on its own thread; a write failure there
// is recorded (GpuWriteFailed) and stops the conversion through the abort flag.
#include "engine/media/ffmpeg_engine.h"

#include "engine/media/conversion_error.h"

#include "win/text.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Drives a GPU encoder library: BindGpuEncoder loads and starts it, HandPictureToGpu feeds it
// pictures, and its callback brings packets to WriteGpuPacket, which passes them to the writer set
// by SetGpuPacketTarget. FinishGpuPass marks the end of the pictures and shuts the encoder down;
// RestartGpuEncoder starts it again with the saved parameters for the next file. The library holds
// a pointer to the engine, which must therefore outlive the callbacks.
constexpr int kMaxFrameRateTerm = 1001000;

// Empty text, or text that does not start with a number, gives 0 and so the fraction 0/1. "29.97"
// becomes 2997/100.
AVRational FrameRateOf(const CONVERTING_TEM& task) {
    const std::string text = win::ToUtf8(task.video.strFrameRate.View());
    const double rate = text.empty() ? 0.0 : std::strtod(text.c_str(), nullptr);
    return av_d2q(rate, kMaxFrameRateTerm);
}

// Goes row by row because the two pitches can differ: with a source pitch of 1984 and a width of
// 1920, 64 padding bytes are skipped after each row.
void CopyPlane(uint8_t* to, int toPitch, const uint8_t* from, int fromPitch, int width, int rows) {
    for (int row = 0; row < rows; ++row)
        std::memcpy(to + row * toPitch, from + row * fromPitch, width);
}

} // namespace

media::GpuStartParams media::MakeGpuStartParams(float aspect, int32_t width, int32_t height,
                                                const CONVERTING_TEM& task, const char* configPath,
                                                void* context) {
    GpuStartParams params{};
    params.cell8 = 1;
    const AVRational rate = FrameRateOf(task);
    params.aspect = aspect;
    params.width = width;
    params.height = height;
    // A setting of 5000 becomes 5000000.
    params.bitRate = task.video.nBitRate * 1000;
    params.frameRateNum = rate.num;
    params.frameRateDen = rate.den;
    params.configPath = configPath;
    params.context = context;
    params.callback = &CFFmpeg::OnGpuEncodedPacket;
    return params;
}

// Needs only the checkEncoders entry point and starts nothing. The name is set only when the
// result is 1.
int32_t CFFmpeg::QueryGpuEncoders(CString& name) {
    auto library = media::GpuLibrary::Load();
    if (!library || !library->checkEncoders)
        return 0;
    char buffer[media::kGpuNameBytes] = {};
    const int32_t found = library->checkEncoders(buffer);
    buffer[media::kGpuNameBytes - 1] = '\0';
    if (found == 0)
        return 0;
    name = CString(win::FromUtf8(buffer).c_str());
    return 1;
}

void CFFmpeg::BindGpuEncoder(float aspect, int32_t width, int32_t height, const CONVERTING_TEM& task) {
    m_gpu = media::GpuLibrary::Load();
    if (!m_gpu || !m_gpu->HasAllEntryPoints()) {
        m_gpu.reset();
        media::RaiseConversionError(media::kErrorStage);
    }
    char name[media::kGpuNameBytes] = {};
    // Asks a second time before giving up; one non-zero answer is enough.
    if (m_gpu->checkEncoders(name) == 0 && m_gpu->checkEncoders(name) == 0)
        media::RaiseConversionError(media::kErrorStage);
    // Kept in a member because the saved parameters, whose path was passed as a pointer into this
    // text, are used again by RestartGpuEncoder.
    m_gpuConfigPath = win::ToUtf8(task.gpuConfig.View());
    const media::GpuStartParams params =
        media::MakeGpuStartParams(aspect, width, height, task, m_gpuConfigPath.c_str(), this);
    // Cleared before startUp, since callbacks may begin once the library runs. Until
    // SetGpuPacketTarget supplies a writer, packets are not written.
    m_gpuWriter = nullptr;
    m_gpuWriteFailed = false;
    m_gpuParams = params;
    if (m_gpu->startUp(params) != 0)
        media::RaiseConversionError(media::kErrorStage);
}

void CFFmpeg::RestartGpuEncoder() {
    if (!GpuBound() || m_abort.load() != 0)
        return;
    std::lock_guard lock(m_gpuLock);
    // Progress in the next file counts on from here: if 60 seconds were done, a packet at 5
    // seconds reports 65.
    m_base = m_done.load();
    if (m_gpu->startUp(m_gpuParams) != 0) {
        av_log(nullptr, AV_LOG_ERROR, "The GPU encoder did not start again for the next output file.\n");
        media::RaiseConversionError(media::kErrorStage);
    }
}

// The time bases and the writer change together under the mux lock, so a packet being written
// never sees a mix of old and new.
void CFFmpeg::SetGpuPacketTarget(AVRational encoderTimeBase, AVRational streamTimeBase, PacketWriter writer) {
    std::lock_guard lock(m_muxLock);
    m_gpuEncoderTimeBase = encoderTimeBase;
    m_gpuStreamTimeBase = streamTimeBase;
    m_gpuWriter = std::move(writer);
}

// The context is the pointer given at start and must be a CFFmpeg. Packets that arrive after an
// abort are dropped.
void CFFmpeg::OnGpuEncodedPacket(const media::GpuEncodedPacket* record, void* context) {
    auto* engine = static_cast<CFFmpeg*>(context);
    if (!engine || !record || engine->m_abort.load() != 0)
        return;
    engine->WriteGpuPacket(*record);
}

void CFFmpeg::WriteGpuPacket(const media::GpuEncodedPacket& record) {
    if (record.size <= 0 || !record.data)
        return;
    media::PacketPtr packet(av_packet_alloc());
    // The library's bytes are only valid during the callback: the muxer gets its own copy.
    if (!packet || av_new_packet(packet.get(), record.size) < 0) {
        m_gpuWriteFailed = true;
        m_abort = 1;
        return;
    }
    std::memcpy(packet->data, record.data, record.size);
    av_log(nullptr, AV_LOG_DEBUG, "%d\r\n", record.frameNumber);
    std::lock_guard lock(m_muxLock);
    // Computed under the lock because SetGpuPacketTarget can change both time bases. With bases of
    // 1/25 and 1/90000, frame 50 becomes 180000.
    packet->pts = packet->dts = av_rescale_q(record.frameNumber, m_gpuEncoderTimeBase, m_gpuStreamTimeBase);
    // A ConversionError is stopped here so that it does not unwind into the library that made the
    // callback.
    try {
        if (m_gpuWriter)
            m_gpuWriter(packet.get());
    } catch (const media::ConversionError&) {
        m_gpuWriteFailed = true;
        m_abort = 1;
        return;
    }
    const int64_t seconds = static_cast<int64_t>(
        std::floor(static_cast<double>(record.pts) * av_q2d(m_gpuEncoderTimeBase)));
    // Keeps progress from moving backwards: with a base of 60 and 67 already reported, a packet at
    // 5 seconds changes nothing.
    if (seconds >= m_done.load() - m_base)
        m_done = m_base + seconds;
}

void CFFmpeg::HandPictureToGpu(const AVFrame& picture) {
    if (!GpuBound() || m_abort.load() != 0)
        return;
    m_gpu->clearYuvBuffer();
    uint8_t** planes = m_gpu->getYuvBuffer();
    if (!planes)
        return;
    const int width = picture.width;
    const int height = picture.height;
    // The library's planes are packed without padding: a 1920x1080 picture has luma rows of 1920
    // bytes and chroma rows of 960.
    if (picture.format == AV_PIX_FMT_YUV420P) {
        CopyPlane(planes[0], width, picture.data[0], picture.linesize[0], width, height);
        CopyPlane(planes[1], width / 2, picture.data[1], picture.linesize[1], width / 2, height / 2);
        CopyPlane(planes[2], width / 2, picture.data[2], picture.linesize[2], width / 2, height / 2);
    } else {
        // The library reads planar 8-bit 4:2:0: anything else is converted on the way.
        m_gpuScaler.reset(sws_getCachedContext(m_gpuScaler.release(), width, height,
                                               static_cast<AVPixelFormat>(picture.format), width, height,
                                               AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!m_gpuScaler)
            return;
        int pitches[4] = {width, width / 2, width / 2, 0};
        uint8_t* to[4] = {planes[0], planes[1], planes[2], nullptr};
        sws_scale(m_gpuScaler.get(), picture.data, picture.linesize, 0, height, to, pitches);
    }
    media::GpuYuvFrame frame{planes[0], planes[1], planes[2], width, width / 2, width / 2, width, height};
    // Tested again because an abort can come from another thread while the picture is being
    // copied.
    if (m_abort.load() == 0)
        m_gpu->encodeFrame(&frame, 0);
}

// The null frame with a 1 ends the input. It is sent outside the GPU lock, so an Abort on another
// thread does not wait for it to return. The library stays bound, ready for RestartGpuEncoder.
void CFFmpeg::FinishGpuPass() {
    if (!GpuBound())
        return;
    m_gpu->encodeFrame(nullptr, 1);
    std::lock_guard lock(m_gpuLock);
    ShutDownGpuLocked();
}

void CFFmpeg::ShutDownGpuLocked() {
    if (m_gpu && m_gpu->shutDown)
        m_gpu->shutDown();
}

// The flag is set before waiting for the lock, so no new picture or packet is taken on in the
// meantime.
int CFFmpeg::Abort() {
    if (GpuBound()) {
        m_abort = 1;
        std::lock_guard lock(m_gpuLock);
        ShutDownGpuLocked();
    }
    return 1;
}
