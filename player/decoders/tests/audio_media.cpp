/*
 * Builds test audio at run time and measures what comes back from a decoder. EncodeTones writes
 * one sine per channel and keeps both the packets and the samples that went in; DecodeReference
 * turns such packets, or those DecodeFile reads from a container, into interleaved floats. Both
 * use the same sample scales, so a lossless round trip can be compared exactly. SignalToError and
 * DominantTone then judge a result by its error level or by the tone found in a channel. Encoding
 * and decoding report failure through the ok flag, which callers check before they use the
 * samples.
 */
#include "audio_media.h"

#include "testing/media_fixture.h"
#include "testing/process.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <cmath>
#include <cstdio>
#include <cstring>

namespace audio_test {

// The nine named positions lie on a 250 Hz grid that starts at 62.5 Hz, far enough apart for
// DominantTone to separate them. Every other bit, and 0, shares 2312.5 Hz.
double ToneOf(uint64_t bit)
{
    switch (bit) {
    case AV_CH_FRONT_LEFT:
        return 312.5;
    case AV_CH_FRONT_RIGHT:
        return 562.5;
    case AV_CH_FRONT_CENTER:
        return 812.5;
    case AV_CH_LOW_FREQUENCY:
        return 62.5;
    case AV_CH_BACK_LEFT:
        return 1062.5;
    case AV_CH_BACK_RIGHT:
        return 1312.5;
    case AV_CH_BACK_CENTER:
        return 1562.5;
    case AV_CH_SIDE_LEFT:
        return 1812.5;
    case AV_CH_SIDE_RIGHT:
        return 2062.5;
    default:
        return 2312.5;
    }
}

// Entry k of the result is the speaker of channel k in a native layout, which is how EncodeTones
// picks its tones. A mask of 0 gives an empty list.
std::vector<uint64_t> MaskBits(uint64_t mask)
{
    std::vector<uint64_t> bits;
    for (int b = 0; b < 64; ++b)
        if (mask & (1ULL << b))
            bits.push_back(1ULL << b);
    return bits;
}

// Opens the encoder, feeds it whole frames of generated sine and collects packets after each one.
// The result stays not ok when the encoder is missing, fails to open or yields no packet.
Encoded EncodeTones(const std::string& encoder, int rate, int channels, double seconds, uint64_t mask,
                    int sampleFormat, int bitRate, int rawBits)
{
    Encoded out;
    out.codec = encoder;
    const AVCodec* codec = avcodec_find_encoder_by_name(encoder.c_str());
    if (!codec)
        return out;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->sample_rate = rate;
    // A mask wins over the channel count, so the count is read back from the context once the
    // encoder is open.
    if (mask)
        av_channel_layout_from_mask(&ctx->ch_layout, mask);
    else
        av_channel_layout_default(&ctx->ch_layout, channels);
    ctx->sample_fmt = sampleFormat >= 0 ? static_cast<AVSampleFormat>(sampleFormat)
                                        : (codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16);
    if (bitRate)
        ctx->bit_rate = bitRate;
    if (rawBits)
        ctx->bits_per_raw_sample = rawBits;
    // Encoders that libavcodec marks as experimental refuse to open without this.
    ctx->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return out;
    }
    out.codecId = codec->id;
    out.rate = rate;
    out.channels = ctx->ch_layout.nb_channels;
    // Only a native layout has a mask; for others it stays 0, the bit list is empty and the tones
    // are numbered by channel instead.
    out.mask = ctx->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? ctx->ch_layout.u.mask : 0;
    // Encoders that accept any frame length, such as plain PCM, report 0 here, so 1024 samples are
    // used.
    out.frameSize = ctx->frame_size > 0 ? ctx->frame_size : 1024;
    out.blockAlign = ctx->block_align;
    out.bitsPerCodedSample = ctx->bits_per_coded_sample;
    if (ctx->extradata_size > 0)
        out.extradata.assign(ctx->extradata, ctx->extradata + ctx->extradata_size);
    const std::vector<uint64_t> bits = MaskBits(out.mask);
    const int total = static_cast<int>(seconds * rate);
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    // Takes packets until the encoder wants more input or has ended. The bytes are copied out, so
    // the one packet can be reused.
    auto drain = [&] {
        while (avcodec_receive_packet(ctx, pkt) == 0) {
            out.packets.emplace_back(pkt->data, pkt->data + pkt->size);
            av_packet_unref(pkt);
        }
    };
    const AVSampleFormat fmt = ctx->sample_fmt;
    const bool planar = av_sample_fmt_is_planar(fmt);
    for (int done = 0; done < total; done += out.frameSize) {
        // The last frame may be short: 9600 samples in frames of 1024 make nine full ones and one
        // of 384.
        const int n = std::min(out.frameSize, total - done);
        frame->nb_samples = n;
        frame->format = fmt;
        av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
        frame->sample_rate = rate;
        frame->pts = done;
        // Each frame gets a fresh buffer because the encoder may still hold a reference to the
        // previous one.
        if (av_frame_get_buffer(frame, 0) < 0)
            break;
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < out.channels; ++c) {
                const double tone = bits.empty() ? ToneOf(0) + 250.0 * c : ToneOf(bits[static_cast<size_t>(c)]);
                // The phase runs on from the absolute sample position, so there is no click at
                // frame borders that would spread energy into other tones.
                const double v = 0.3 * std::sin(2 * M_PI * tone * (done + i) / rate);
                // Planar formats have one buffer per channel, packed ones a single buffer: in
                // packed stereo, frame 3 of channel 1 is at index 7.
                const size_t at = planar ? static_cast<size_t>(i) : static_cast<size_t>(i * out.channels + c);
                uint8_t* base = frame->extended_data[planar ? c : 0];
                float stored = 0;
                switch (av_get_packed_sample_fmt(fmt)) {
                case AV_SAMPLE_FMT_S16: {
                    const int16_t s = static_cast<int16_t>(std::lround(v * 32767));
                    reinterpret_cast<int16_t*>(base)[at] = s;
                    // The source keeps the quantised value on the decoder's scale, not v itself:
                    // 0.3 becomes 9830 and is stored as 9830 / 32768. A lossless codec can then
                    // match it exactly.
                    stored = s / 32768.0f;
                    break;
                }
                case AV_SAMPLE_FMT_S32: {
                    // 24 significant bits, as 24-bit encoders take them.
                    const int32_t s = static_cast<int32_t>(std::lround(v * 8388607)) * 256;
                    reinterpret_cast<int32_t*>(base)[at] = s;
                    // Only the top 24 bits are in use, which a float holds without rounding.
                    stored = static_cast<float>(s / 2147483648.0);
                    break;
                }
                case AV_SAMPLE_FMT_U8: {
                    // Unsigned 8-bit audio is centred on 128, so 0.3 gives 38 + 128 = 166 and is
                    // stored as 38 / 128.
                    const int s = static_cast<int>(std::lround(v * 127)) + 128;
                    base[at] = static_cast<uint8_t>(s);
                    stored = (s - 128) / 128.0f;
                    break;
                }
                case AV_SAMPLE_FMT_DBL:
                    reinterpret_cast<double*>(base)[at] = v;
                    stored = static_cast<float>(v);
                    break;
                default:
                    reinterpret_cast<float*>(base)[at] = static_cast<float>(v);
                    stored = static_cast<float>(v);
                    break;
                }
                out.source.push_back(stored);
            }
        if (avcodec_send_frame(ctx, frame) < 0)
            break;
        av_frame_unref(frame);
        drain();
    }
    // A null frame tells the encoder that the input has ended; the drain after it collects packets
    // it held back for lookahead or delay.
    avcodec_send_frame(ctx, nullptr);
    drain();
    // Some encoders have their extradata ready only after encoding, so it is looked for again if
    // it was empty at opening.
    if (out.extradata.empty() && ctx->extradata_size > 0)
        out.extradata.assign(ctx->extradata, ctx->extradata + ctx->extradata_size);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    out.ok = !out.packets.empty();
    return out;
}

namespace {

// Brings one sample to a scale where full range is 1.0, with the same divisors EncodeTones uses
// for its source. Formats without a case are read as 32-bit float.
float ReadSample(const AVFrame& frame, int c, int i, int channels)
{
    const AVSampleFormat fmt = static_cast<AVSampleFormat>(frame.format);
    const bool planar = av_sample_fmt_is_planar(fmt);
    const uint8_t* base = frame.extended_data[planar ? c : 0];
    const size_t at = planar ? static_cast<size_t>(i) : static_cast<size_t>(i * channels + c);
    switch (av_get_packed_sample_fmt(fmt)) {
    case AV_SAMPLE_FMT_S16:
        return reinterpret_cast<const int16_t*>(base)[at] / 32768.0f;
    case AV_SAMPLE_FMT_S32:
        return static_cast<float>(reinterpret_cast<const int32_t*>(base)[at] / 2147483648.0);
    case AV_SAMPLE_FMT_U8:
        return (base[at] - 128) / 128.0f;
    case AV_SAMPLE_FMT_DBL:
        return static_cast<float>(reinterpret_cast<const double*>(base)[at]);
    default:
        return reinterpret_cast<const float*>(base)[at];
    }
}

} // namespace

// Sets up the decoder from the stream's fields, sends the packets one by one and gathers the
// frames as interleaved floats. A missing decoder, a failed open or an empty output leaves ok
// false.
Decoded DecodeReference(const std::string& decoder, const Encoded& stream, bool parse)
{
    Decoded out;
    const AVCodec* codec = avcodec_find_decoder_by_name(decoder.c_str());
    if (!codec)
        return out;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->sample_rate = stream.rate;
    // Raw formats carry no channel count in their data, so the decoder must be told before it
    // opens.
    av_channel_layout_default(&ctx->ch_layout, stream.channels);
    ctx->block_align = stream.blockAlign;
    ctx->bits_per_coded_sample = stream.bitsPerCodedSample;
    if (!stream.extradata.empty()) {
        // The buffer comes from libavutil because avcodec_free_context frees it, and its zeroed
        // padding is there for bit readers that run past the end.
        ctx->extradata = static_cast<uint8_t*>(av_mallocz(stream.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        std::memcpy(ctx->extradata, stream.extradata.data(), stream.extradata.size());
        ctx->extradata_size = static_cast<int>(stream.extradata.size());
    }
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return out;
    }
    // If libavcodec has no parser for this codec the pointer is null, and the packets are sent as
    // they are.
    AVCodecParserContext* parser = parse ? av_parser_init(codec->id) : nullptr;
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    auto receive = [&] {
        while (avcodec_receive_frame(ctx, frame) == 0) {
            // Rate, channels and mask are overwritten by each frame, so the last one decides what
            // the caller sees.
            out.rate = frame->sample_rate;
            out.channels = frame->ch_layout.nb_channels;
            out.mask = frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? frame->ch_layout.u.mask : 0;
            for (int i = 0; i < frame->nb_samples; ++i)
                for (int c = 0; c < out.channels; ++c)
                    out.samples.push_back(ReadSample(*frame, c, i, out.channels));
            av_frame_unref(frame);
        }
    };
    auto send = [&](const uint8_t* data, size_t size) {
        // libavcodec may read past the packet's end, so it needs this zeroed padding. The packet
        // holds no buffer reference, and libavcodec copies the data before the vector goes away.
        std::vector<uint8_t> padded(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        std::memcpy(padded.data(), data, size);
        pkt->data = padded.data();
        pkt->size = static_cast<int>(size);
        avcodec_send_packet(ctx, pkt);
        // Emptying the decoder after each packet keeps it ready to accept the next one.
        receive();
    };
    if (parser) {
        std::vector<uint8_t> all;
        // Joining the packets drops their borders, so the parser has to find the frames by itself.
        for (const auto& p : stream.packets)
            all.insert(all.end(), p.begin(), p.end());
        all.resize(all.size() + AV_INPUT_BUFFER_PADDING_SIZE);
        const size_t size = all.size() - AV_INPUT_BUFFER_PADDING_SIZE;
        size_t pos = 0;
        for (;;) {
            uint8_t* outData = nullptr;
            int outSize = 0;
            const int used = av_parser_parse2(parser, ctx, &outData, &outSize, all.data() + pos,
                                              static_cast<int>(size - pos), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            // The parser may return a frame built from bytes taken earlier, so the position moves
            // by what was consumed and not by the frame's size.
            pos += static_cast<size_t>(used > 0 ? used : 0);
            if (outSize > 0)
                send(outData, static_cast<size_t>(outSize));
            else if (pos >= size)
                break;
        }
        av_parser_close(parser);
    } else {
        for (const auto& p : stream.packets)
            send(p.data(), p.size());
    }
    // The null packet starts the flush, which releases frames the decoder still holds.
    avcodec_send_packet(ctx, nullptr);
    receive();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    out.ok = !out.samples.empty();
    return out;
}

std::string WriteStereoClip(const std::string& path, const std::string& container, const std::string& encoder)
{
    test_media::MediaRecipe recipe;
    recipe.container = container;
    recipe.duration = 1.0;
    recipe.video.present = false;
    recipe.audio.encoder = encoder;
    recipe.audio.sample_rate = 48000;
    recipe.audio.channels = 2;
    recipe.audio.tone_hz = 500;
    return test_media::WriteMedia(path, recipe).error;
}

Decoded DecodeFile(const std::string& path, const std::string& decoder, int codecId)
{
    Decoded out;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0)
        return out;
    avformat_find_stream_info(fmt, nullptr);
    // Without a codec id libavformat's best audio stream is taken; with one, the loop below stops
    // at the first match. If neither finds a stream, no packets are collected and the result is
    // not ok.
    int index = codecId ? -1 : av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    for (unsigned i = 0; codecId && i < fmt->nb_streams && index < 0; ++i)
        if (fmt->streams[i]->codecpar->codec_id == codecId)
            index = static_cast<int>(i);
    Encoded stream;
    if (index >= 0) {
        const AVCodecParameters& p = *fmt->streams[index]->codecpar;
        stream.rate = p.sample_rate;
        stream.channels = p.ch_layout.nb_channels;
        stream.bitsPerCodedSample = p.bits_per_coded_sample;
        stream.extradata.assign(p.extradata, p.extradata + p.extradata_size);
        AVPacket* pkt = av_packet_alloc();
        while (av_read_frame(fmt, pkt) >= 0) {
            // Reading returns packets of all streams mixed, so each one is released below whether
            // or not it was kept.
            if (pkt->stream_index == index)
                stream.packets.emplace_back(pkt->data, pkt->data + pkt->size);
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
    }
    avformat_close_input(&fmt);
    return DecodeReference(decoder, stream);
}

// Tries each start frame in turn, to cancel the delay a lossy codec adds. Offsets are scaled by
// the channel count to keep channels aligned: frame 3 of stereo skips 6 values. With no offsets
// the result is -100.
double AlignedSignalToError(const std::vector<float>& reference, const std::vector<float>& test, int channels,
                            size_t offsets)
{
    double best = -100;
    for (size_t offset = 0; offset < offsets; ++offset)
        best = std::max(best, SignalToError(reference, test, offset * static_cast<size_t>(channels)));
    return best;
}

// Runs a Goertzel filter over one channel for each candidate tone and keeps the strongest. Silence
// or empty input gives -1.
int DominantTone(const std::vector<float>& samples, int channels, int c, int rate, const std::vector<uint64_t>& bits)
{
    int best = -1;
    double bestPower = 1e-6;
    const size_t frames = samples.size() / static_cast<size_t>(channels);
    for (size_t k = 0; k < bits.size(); ++k) {
        // Goertzel at the bit's tone.
        const double w = 2 * M_PI * ToneOf(bits[k]) / rate;
        const double coeff = 2 * std::cos(w);
        double s1 = 0, s2 = 0;
        for (size_t n = 0; n < frames; ++n) {
            const double s = samples[n * static_cast<size_t>(channels) + static_cast<size_t>(c)] + coeff * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        // Dividing by the squared frame count makes the power independent of length: a sine of
        // amplitude 0.3 gives about 0.0225. The starting threshold of 1e-6 assumes samples around
        // full range 1.0; integer-scaled samples make it far less strict.
        const double power = (s1 * s1 + s2 * s2 - coeff * s1 * s2) / static_cast<double>(frames * frames);
        if (power > bestPower) {
            bestPower = power;
            best = static_cast<int>(k);
        }
    }
    return best;
}

// Clamps first, then rounds halves away from zero by adding 0.5 and truncating. 1.0 is limited to
// 32767 / 32768 and becomes 32767, while -1.0 reaches -32768.
int16_t To16(float v)
{
    double d = v < -1.0f ? -1.0 : v;
    if (d > 32767.0 / 32768.0)
        d = 32767.0 / 32768.0;
    d *= 32768.0;
    d += d > 0 ? 0.5 : -0.5;
    return static_cast<int16_t>(d);
}

double SignalToError(const std::vector<float>& reference, const std::vector<float>& test, size_t offset)
{
    double signal = 0, error = 0;
    for (size_t i = 0; i + offset < reference.size() && i < test.size(); ++i) {
        const double r = reference[i + offset];
        signal += r * r;
        error += (r - test[i]) * (r - test[i]);
    }
    // Equal samples would divide by zero, so they count as 200 dB. Input without any overlap gives
    // 200 as well, so lengths need a check of their own.
    return error == 0 ? 200.0 : 10 * std::log10(signal / error);
}

std::string RunCommand(const std::string& command, int* exitCode)
{
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return text;
    char buffer[4096];
    size_t n = 0;
    // Output is read to its end before pclose, so the child never blocks on a full pipe.
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        text.append(buffer, n);
    const int status = pclose(pipe);
    // This is the wait status from pclose, where an exit code of 1 shows as 256 on Linux. If the
    // pipe cannot be opened, the caller's value is left as it was.
    if (exitCode)
        *exitCode = status;
    return text;
}

std::string TestProgramCommand(const std::string& program, const std::vector<std::string>& arguments)
{
    std::string command = "'" + testing_process::FindTestProgram(program).string() + "'";
    for (const std::string& a : arguments)
        command += " '" + a + "'";
    return command;
}

} // namespace audio_test
