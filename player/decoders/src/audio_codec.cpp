// The libavcodec path: opening a decoder for the input subtype, RealAudio de-interleaving,
// parsing, decoding and laying the decoded channels out as the output mask says.
#include "decoders/audio_decoder.h"

#include "api/dshow_util.h"
#include "audio_formats.h"
#include "audio_paths.h"
#include "audio_realaudio.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

#include <cstring>
#include <mutex>

using namespace mpadec;

namespace {

// Swallows libavcodec's messages. The callback is global, so it silences other users of the same
// libavutil in the process too.
void SilentLog(void*, int, const char*, va_list) {}

// The MPEG layers are looked up by name to get the decoders that output float; a lookup by id
// could return another one. Null, when the library lacks the decoder, makes OpenCodec fail.
const AVCodec* FindDecoder(int id)
{
    switch (id) {
    case AV_CODEC_ID_MP1:
        return avcodec_find_decoder_by_name("mp1float");
    case AV_CODEC_ID_MP2:
        return avcodec_find_decoder_by_name("mp2float");
    case AV_CODEC_ID_MP3:
        return avcodec_find_decoder_by_name("mp3float");
    default:
        return avcodec_find_decoder(static_cast<AVCodecID>(id));
    }
}

// Reads one decoded sample as float, whatever the sample format.
float SampleAt(const AVFrame& frame, AVSampleFormat format, int channel, int index, int channels)
{
    const bool planar = av_sample_fmt_is_planar(format);
    const uint8_t* base = planar ? frame.extended_data[channel] : frame.extended_data[0];
    // In an interleaved frame the channels alternate: sample 10 of channel 1 in stereo is element
    // 10 x 2 + 1 = 21.
    const int at = planar ? index : index * channels + channel;
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
        // Unsigned bytes are centred on 128, so 0 becomes -1.0 and 128 becomes silence.
        return (static_cast<int>(base[at]) - 128) / 128.0f;
    case AV_SAMPLE_FMT_S16:
        return reinterpret_cast<const int16_t*>(base)[at] / 32768.0f;
    case AV_SAMPLE_FMT_S32:
        // The product is formed in double, which holds a 32-bit integer exactly, so rounding
        // happens once, in the cast.
        return static_cast<float>(reinterpret_cast<const int32_t*>(base)[at] * (1.0 / 2147483648.0));
    case AV_SAMPLE_FMT_FLT:
        return reinterpret_cast<const float*>(base)[at];
    case AV_SAMPLE_FMT_DBL:
        return static_cast<float>(reinterpret_cast<const double*>(base)[at]);
    default:
        return 0.0f;
    }
}

// Must list the same formats as SampleAt, which returns silence for one it does not know;
// DeliverDecodedFrame drops such frames instead.
bool Convertible(AVSampleFormat format)
{
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_DBL:
        return true;
    default:
        return false;
    }
}

} // namespace

// Also cleans up a half-built record when OpenCodec gives up early. The context frees its
// extradata, while the packet's bytes belong to `input` and are not freed through the packet.
mpadec::AvAudioDecoder::~AvAudioDecoder()
{
    if (parser)
        av_parser_close(parser);
    avcodec_free_context(&context);
    av_frame_free(&frame);
    av_packet_free(&packet);
}

void CMpaDecFilter::CloseCodec() { m_codec.reset(); }

// Drops what the decoder and parser hold from before a seek but keeps the codec open. With
// eac3Header back at -1, E-AC-3 frames are held back until a new syncframe header has been seen.
void CMpaDecFilter::FlushCodec()
{
    if (!m_codec || !m_codec->context)
        return;
    avcodec_flush_buffers(m_codec->context);
    // The parser may hold part of a frame from before the new segment.
    if (m_codec->parser) {
        av_parser_close(m_codec->parser);
        m_codec->parser = av_parser_init(m_codec->codecId);
    }
    m_codec->eac3Header = -1;
}

// Builds the decoder in a local record and moves it to m_codec at the very end. As the old codec
// is closed first, a failure leaves m_codec null, and DecodeWithCodec will try to open again.
bool CMpaDecFilter::OpenCodec(int codecId)
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(SilentLog); });
    CloseCodec();
    const AVCodec* codec = FindDecoder(codecId);
    if (!codec)
        return false;
    const CMediaType& in = m_pInput->CurrentMediaType();
    DWORD rate = 0, bytesPerSecond = 0;
    WORD channels = 0, bits = 0, blockAlign = 0;
    GetAudioFormatFields(in.Format(), in.formattype, &rate, &channels, &bits, &blockAlign, &bytesPerSecond);
    if (codecId == AV_CODEC_ID_AMR_NB || codecId == AV_CODEC_ID_AMR_WB) {
        channels = 1;
        // Wide-band AMR is 16 kHz whatever the container says.
        rate = codecId == AV_CODEC_ID_AMR_WB ? 16000 : 8000;
    }
    auto state = std::make_unique<AvAudioDecoder>();
    state->codecId = codecId;
    state->context = avcodec_alloc_context3(codec);
    state->frame = av_frame_alloc();
    state->packet = av_packet_alloc();
    if (!state->context || !state->frame || !state->packet)
        return false;
    AVCodecContext* ctx = state->context;
    // These fields must be in place before avcodec_open2, since decoders for streams without
    // headers of their own take rate, channels and block size from here.
    ctx->sample_rate = static_cast<int>(rate);
    if (channels > 0)
        av_channel_layout_default(&ctx->ch_layout, channels);
    // Widened before the multiplication so that a large byte rate cannot overflow 32 bits; 16000
    // bytes per second become 128000 bits.
    ctx->bit_rate = static_cast<int64_t>(bytesPerSecond) * 8;
    ctx->bits_per_coded_sample = bits;
    ctx->block_align = blockAlign;
    ctx->err_recognition = AV_EF_CAREFUL;
    // AAC gets no parser, so DecodeWithCodec passes it the whole buffer as one packet. The same
    // happens for a codec for which av_parser_init returns null.
    if (codecId != AV_CODEC_ID_AAC && codecId != AV_CODEC_ID_AAC_LATM)
        state->parser = av_parser_init(codecId);

    int extraSize = 0;
    // Called twice: with a null target it reports the size, then it fills the buffer of that size.
    GetFormatExtraData(in.Format(), in.formattype, static_cast<int>(in.FormatLength()), nullptr, &extraSize);
    std::vector<uint8_t> extra(static_cast<size_t>(extraSize));
    if (extraSize > 0)
        GetFormatExtraData(in.Format(), in.formattype, static_cast<int>(in.FormatLength()), extra.data(), &extraSize);
    const bool realAudio = codecId == AV_CODEC_ID_COOK || codecId == AV_CODEC_ID_ATRAC3 || codecId == AV_CODEC_ID_SIPR;
    // With this signature the extra data is a whole RealAudio header. It fills the interleaving
    // record and is then replaced by the codec's own part, which is what the decoder gets.
    if (realAudio && extra.size() >= 4 && std::memcmp(extra.data(), "\x2E\x72\x61\xFD", 4) == 0) {
        std::vector<uint8_t> codecData;
        if (!ParseRealAudioHeader(extra, state->real, codecData))
            return false;
        ctx->block_align = state->real.subPacketSize;
        if (codecId == AV_CODEC_ID_SIPR) {
            // The flavor comes from the stream and indexes kSiprBlockAlign, so it is limited to 0
            // to 3 first.
            if (state->real.flavor < 0 || state->real.flavor > 3)
                return false;
            ctx->block_align = kSiprBlockAlign[state->real.flavor];
        }
        extra = std::move(codecData);
    }
    // Runs for other codecs too, so the untouched default record has to pass as well.
    if (!RealAudioUsable(state->real))
        return false;
    if (!extra.empty()) {
        // libavcodec may read past the end of the extradata, hence the zeroed padding. It has to
        // come from libavutil's allocator because the context frees it.
        ctx->extradata = static_cast<uint8_t*>(av_mallocz(extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!ctx->extradata)
            return false;
        std::memcpy(ctx->extradata, extra.data(), extra.size());
        ctx->extradata_size = static_cast<int>(extra.size());
    }
    if (avcodec_open2(ctx, codec, nullptr) < 0)
        return false;
    m_codec = std::move(state);
    return true;
}

// Lays out one decoded frame and delivers it.
HRESULT CMpaDecFilter::DeliverDecodedFrame()
{
    AVCodecContext* ctx = m_codec->context;
    const AVFrame& frame = *m_codec->frame;
    const int channels = frame.ch_layout.nb_channels;
    const AVSampleFormat format = static_cast<AVSampleFormat>(frame.format);
    // A frame that cannot be laid out is dropped with S_OK, so one odd frame does not stop the
    // stream.
    if (channels <= 0 || channels > 8 || frame.nb_samples <= 0 || !Convertible(format))
        return S_OK;
    ChannelLayout row{};
    const ChannelLayout* fallback = DefaultLayout(channels);
    switch (m_codec->codecId) {
    case AV_CODEC_ID_EAC3: {
        // The coding mode and LFE flag come from the syncframe's own header.
        if (m_codec->eac3Header < 0)
            return S_OK;
        bool valid = false;
        // Byte 4 of the syncframe holds the coding mode in bits 1 to 3 and the LFE flag in bit 0:
        // 0x3F gives mode 7 with LFE, which is 5.1.
        row = Eac3Layout((m_codec->eac3Header >> 1) & 7, m_codec->eac3Header & 1, &valid);
        if (!valid)
            return S_OK;
        // The decoder's channel count wins over the header, because the copy below reads
        // row.channels channels from the frame and must not go past those it has.
        if (row.channels != channels)
            row = *fallback;
        break;
    }
    case AV_CODEC_ID_TRUEHD:
        row = *TrueHdLayout(channels);
        break;
    default:
        row = *fallback;
        break;
    }
    // libavcodec gives the channels in the order of their mask bits, which is the order
    // the output mask asks for; only the tables of liba52 and libdca reorder.
    for (int i = 0; i < row.channels; ++i)
        row.order[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    const int samples = frame.nb_samples;
    // The output is interleaved: 1536 samples in six channels make 9216 floats.
    m_floats.resize(static_cast<size_t>(samples) * static_cast<size_t>(row.channels));
    float* out = m_floats.data();
    for (int n = 0; n < samples; ++n)
        for (int i = 0; i < row.channels; ++i)
            *out++ = SampleAt(frame, format, row.order[static_cast<size_t>(i)], n, channels);
    return DeliverSamples(m_floats.data(), m_floats.size(), static_cast<DWORD>(ctx->sample_rate),
                          static_cast<WORD>(row.channels), row.mask);
}

// Sends one packet (or the drain request when `data` is null) and delivers every frame.
// `rejected`: the decoder did not take the packet; `damaged`: it took it but failed on it.
HRESULT CMpaDecFilter::DecodePacket(const uint8_t* data, size_t size, bool* rejected, bool* damaged)
{
    AVCodecContext* ctx = m_codec->context;
    AVPacket* pkt = m_codec->packet;
    int ret = 0;
    if (data) {
        std::vector<uint8_t>& copy = m_codec->input;
        // The packet needs zeroed padding behind its data, which the caller's buffer does not
        // promise, so it is copied. The copy lives in the codec record and keeps its capacity
        // between packets.
        copy.assign(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        std::memcpy(copy.data(), data, size);
        av_packet_unref(pkt);
        pkt->data = copy.data();
        pkt->size = static_cast<int>(size);
        // Remembered for DeliverDecodedFrame, as the decoded frame does not bring the header byte
        // along.
        if (m_codec->codecId == AV_CODEC_ID_EAC3 && size >= 5 && data[0] == 0x0B && data[1] == 0x77)
            m_codec->eac3Header = data[4];
        ret = avcodec_send_packet(ctx, pkt);
    } else {
        ret = avcodec_send_packet(ctx, nullptr);
    }
    // AVERROR_EOF means the decoder is already draining; it may still hold frames, so the loop
    // below runs. Other errors count as a refusal.
    if (ret < 0 && ret != AVERROR_EOF) {
        *rejected = true;
        return S_OK;
    }
    HRESULT result = S_OK;
    // One packet may give no frame, one or several, so frames are fetched until the decoder asks
    // for input or reports its end.
    for (;;) {
        ret = avcodec_receive_frame(ctx, m_codec->frame);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            break;
        if (ret < 0) {
            *damaged = true;
            break;
        }
        result = DeliverDecodedFrame();
        av_frame_unref(m_codec->frame);
        if (FAILED(result))
            return E_FAIL;
    }
    return result;
}

// `consumed` tells the caller how much to remove: 0 means more data is needed, -1 that a packet
// was refused when no parser is in use. The codec is opened on demand, also after StopStreaming or
// a type change has closed it.
HRESULT CMpaDecFilter::DecodeWithCodec(int codecId, const uint8_t* data, size_t length, int* consumed,
                                       bool endOfStream)
{
    *consumed = 0;
    if ((!m_codec || m_codec->codecId != codecId) && !OpenCodec(codecId))
        return E_FAIL;
    AVCodecParserContext* parser = m_codec->parser;
    if (codecId == AV_CODEC_ID_TRUEHD && length <= 2000)
        parser = nullptr;
    size_t superBlock = 0;
    // An interleaved RealAudio stream can be put in order only by whole super blocks. A shorter
    // buffer leaves `consumed` at 0 and waits; a longer one has one block taken per call.
    if (IsInterleaved(m_codec->real)) {
        superBlock = SuperBlockSize(m_codec->real);
        if (length < superBlock)
            return S_OK;
        Deinterleave(m_codec->real, data, m_codec->deinterleaved);
        data = m_codec->deinterleaved.data();
        length = superBlock;
    }
    HRESULT result = S_OK;
    size_t pos = 0;
    if (parser) {
        // The parser may read beyond its input as well, so it works on a padded copy.
        std::vector<uint8_t> padded(length + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        if (length)
            std::memcpy(padded.data(), data, length);
        for (;;) {
            // Once the input is used up the loop ends, except at the end of the stream: then calls
            // with length 0 make the parser give up what it holds, until nothing more comes out.
            const bool draining = pos >= length;
            if (draining && !endOfStream)
                break;
            uint8_t* out = nullptr;
            int outSize = 0;
            const int used = av_parser_parse2(parser, m_codec->context, &out, &outSize, padded.data() + pos,
                                              static_cast<int>(length - pos), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            if (used < 0)
                return E_FAIL;
            // The parser keeps an unfinished frame inside itself, so its bytes count as used and
            // must not be offered again.
            pos += static_cast<size_t>(used);
            if (outSize > 0) {
                bool rejected = false, damaged = false;
                result = DecodePacket(out, static_cast<size_t>(outSize), &rejected, &damaged);
                if (FAILED(result))
                    return result;
                // Behind a parser a bad packet does not end the call; the next timed sample
                // empties the buffer and sets the time anew.
                if (rejected || damaged)
                    m_resync = true;
            } else if (used == 0) {
                break;
            }
        }
        *consumed = static_cast<int>(pos);
    } else if (length > 0) {
        bool rejected = false, damaged = false;
        result = DecodePacket(data, length, &rejected, &damaged);
        if (FAILED(result))
            return result;
        if (rejected) {
            *consumed = -1;
            return E_FAIL;
        }
        // A packet the decoder took and failed on is gone; the next timed sample resyncs.
        if (damaged)
            m_resync = true;
        *consumed = static_cast<int>(length);
    }
    // The null packet puts the decoder into draining, where it takes no more input; the flush
    // makes it usable again for later data.
    if (endOfStream) {
        bool rejected = false, damaged = false;
        result = DecodePacket(nullptr, 0, &rejected, &damaged);
        avcodec_flush_buffers(m_codec->context);
    }
    // What leaves the buffer is the interleaved block as it arrived, whatever the parser counted.
    if (superBlock)
        *consumed = static_cast<int>(superBlock);
    return FAILED(result) ? E_FAIL : result;
}

HRESULT CMpaDecFilter::ProcessCodecBuffer(int codecId, bool endOfStream)
{
    int consumed = 0;
    HRESULT hr = DecodeWithCodec(codecId, m_buffer.data(), m_buffer.size(), &consumed, endOfStream);
    if (FAILED(hr)) {
        // A failed AAC buffer is kept, so the next sample is appended and the whole is tried
        // again; with no parser, nothing else joins a frame split over samples. For other codecs
        // the buffer is dropped. Either way S_OK lets the stream go on.
        if (codecId == AV_CODEC_ID_AAC || codecId == AV_CODEC_ID_AAC_LATM)
            return S_OK;
        EmptyBuffer();
        m_resync = true;
        return S_OK;
    }
    if (consumed > 0) {
        SetStreamKind(codecId == AV_CODEC_ID_TRUEHD ? KindTrueHd : codecId == AV_CODEC_ID_EAC3 ? KindEac3 : KindNone);
        Consume(static_cast<size_t>(consumed));
    }
    return hr;
}
