// One start-up's worth of encoding: turns the caller's pictures into packets and hands
// each packet to the callback as an encoded-packet record.
#include "bridge_session.h"

#include "encoder_check.h"

#include <algorithm>
#include <cstring>

namespace gpubridge {

namespace {

// Video-range black: luma 16 with both chroma planes at 128. Zero chroma bytes would show as a
// strong colour cast, so the two parts are filled with different values.
constexpr uint8_t kBlackLuma = 16;
constexpr uint8_t kNeutralChroma = 128;
constexpr int kMaxFrameRateTerm = 1001000;

// Both terms must lie in 1 to 1001000, otherwise the pair is replaced as a whole by 25/1. For
// example 30000/1001 passes unchanged, while 0/1 becomes 25/1. The result is therefore fit to be
// inverted into a time base.
AVRational FrameRateOf(const GpuStartParams& params) {
    if (params.frameRateNum <= 0 || params.frameRateDen <= 0 ||
        params.frameRateNum > kMaxFrameRateTerm || params.frameRateDen > kMaxFrameRateTerm)
        return AVRational{25, 1};
    return AVRational{params.frameRateNum, params.frameRateDen};
}

} // namespace

// One full luma plane plus two quarter-size chroma planes: 320 x 240 gives 76800 + 38400 = 115200
// bytes. The factors are widened before multiplying. Zero means no usable size, and Start then
// receives a null buffer.
size_t BridgeSession::InputBytes(const GpuStartParams& params) {
    if (params.width <= 0 || params.height <= 0)
        return 0;
    const size_t luma = static_cast<size_t>(params.width) * static_cast<size_t>(params.height);
    return luma + luma / 2;
}

std::unique_ptr<BridgeSession> BridgeSession::Start(const GpuStartParams& params,
                                                    uint8_t* buffer) {
    // Tested first because the search for an encoder runs trial encodes. The null buffer also
    // covers a width or height of zero or less.
    if (!params.callback || !buffer)
        return nullptr;
    const auto choice = FindWorkingEncoder();
    if (!choice)
        return nullptr;
    EncoderSettings settings;
    settings.width = params.width;
    settings.height = params.height;
    // Negative rates become 0, which OpenCodec takes as "do not set a bit rate".
    settings.bitRate = std::max<int64_t>(params.bitRate, 0);
    settings.frameRate = FrameRateOf(params);
    auto encoder = H264Encoder::Open(*choice, settings);
    if (!encoder)
        return nullptr;
    return std::unique_ptr<BridgeSession>(new BridgeSession(std::move(encoder), params, buffer));
}

BridgeSession::BridgeSession(std::unique_ptr<H264Encoder> encoder, const GpuStartParams& params,
                             uint8_t* buffer)
    : m_encoder(std::move(encoder)), m_callback(params.callback), m_context(params.context) {
    // The size comes from m_encoder, since the parameter has already been moved from. Open accepts
    // only even sizes, so luma / 4 is exact: at 64 x 48 the planes start at 0, 3072 and 3840 and
    // end at 4608.
    const size_t luma = static_cast<size_t>(m_encoder->Width()) * m_encoder->Height();
    m_planes[0] = buffer;
    m_planes[1] = m_planes[0] + luma;
    m_planes[2] = m_planes[1] + luma / 4;
    ClearBuffer();
}

void BridgeSession::ClearBuffer() {
    const size_t luma = static_cast<size_t>(m_encoder->Width()) * m_encoder->Height();
    std::memset(m_planes[0], kBlackLuma, luma);
    // U and V lie back to back, so one fill of half the luma size covers both.
    std::memset(m_planes[1], kNeutralChroma, luma / 2);
}

void BridgeSession::Encode(const GpuYuvFrame& frame) {
    // The planes need not be the session's own buffer, and wider pitches are fine. A pitch below
    // the row width is refused because the encoder copies whole rows.
    if (frame.width != m_encoder->Width() || frame.height != m_encoder->Height() || !frame.y ||
        !frame.u || !frame.v || frame.pitchY < frame.width || frame.pitchU < frame.width / 2 ||
        frame.pitchV < frame.width / 2)
        return;
    const uint8_t* planes[3] = {frame.y, frame.u, frame.v};
    const int pitches[3] = {frame.pitchY, frame.pitchU, frame.pitchV};
    m_encoder->Encode(planes, pitches, [this](const AVPacket& packet) { Deliver(packet); });
}

// The encoder refuses pictures after this, so encoding again needs a new start-up.
void BridgeSession::Drain() {
    m_encoder->Flush([this](const AVPacket& packet) { Deliver(packet); });
}

// Runs on the thread that called Encode or Drain, inside the entry point's lock, so the callback
// must not call back into the locked entry points. The record and its data are gone once it
// returns.
void BridgeSession::Deliver(const AVPacket& packet) {
    GpuEncodedPacket record{};
    // One time-base tick is one picture, so the pts doubles as the picture's index, counted from
    // 0.
    record.frameNumber = static_cast<int32_t>(packet.pts);
    record.keyFrame = (packet.flags & AV_PKT_FLAG_KEY) ? 1 : 0;
    record.size = packet.size;
    record.pts = static_cast<uint64_t>(packet.pts);
    record.dts = static_cast<uint64_t>(packet.dts);
    record.data = packet.data;
    m_callback(&record, m_context);
}

} // namespace gpubridge
