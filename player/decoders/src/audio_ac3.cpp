// The Dolby family: a scanner over the accumulation buffer that decodes AC-3 frames with
// liba52 (or wraps them as bursts), and hands E-AC-3, TrueHD and MLP to libavcodec.
#include "decoders/audio_decoder.h"

#include "audio_formats.h"
#include "audio_paths.h"

#include <cinttypes>
#include <cstdint>
extern "C" {
#include <a52dec/a52.h>
}
extern "C" {
#include <libavcodec/codec_id.h>
}

using namespace mpadec;

// a52_init can return null when memory runs out, which is why the destructor and DecodeAc3Frame
// test `state` before using it.
mpadec::A52Decoder::A52Decoder() : state(a52_init(0)) {}

mpadec::A52Decoder::~A52Decoder()
{
    if (state)
        a52_free(static_cast<a52_state_t*>(state));
}

// The two outputs steer the caller's scan: size 0 means no frame begins here, a size without
// `enough` means wait for more bytes, and a size with `enough` means step over the frame, even if
// it could not be decoded.
HRESULT CMpaDecFilter::DecodeAc3Frame(const uint8_t* data, size_t length, int* size, bool* enough)
{
    *size = 0;
    *enough = false;
    int flags = 0, rate = 0, bitRate = 0;
    const int frameSize = a52_syncinfo(const_cast<uint8_t*>(data), &flags, &rate, &bitRate);
    if (frameSize <= 0)
        return S_OK;
    *size = frameSize;
    *enough = length >= static_cast<size_t>(frameSize);
    if (!*enough)
        return S_OK;
    const int config = GetSpeakerConfig(0);
    // A negative setting selects burst output: the frame goes on still compressed, so liba52's
    // decoder state is not touched.
    if (config < 0) {
        HRESULT hr = DeliverBurst(data, static_cast<size_t>(frameSize), static_cast<DWORD>(rate), 1536, 1);
        return hr == S_OK ? S_OK : hr;
    }
    if (!m_a52 || !m_a52->state)
        return S_OK;
    auto* state = static_cast<a52_state_t*>(m_a52->state);
    sample_t level = 1.0f;
    // The low five bits of the setting are a liba52 speaker layout. a52_frame overwrites `flags`
    // with the layout it will really produce and `level` with the gain in use, so both are read
    // after it.
    flags = (config & 0x1F) | A52_ADJUST_LEVEL;
    if (a52_frame(state, const_cast<uint8_t*>(data), &flags, &level, 0) != 0)
        return S_OK;
    if (GetDynamicRangeControl(0))
        a52_dynrng(state, nullptr, nullptr);
    const ChannelLayout& row = A52Layout(flags);
    const size_t channels = static_cast<size_t>(row.channels);
    // A frame is six blocks of 256 samples per channel: 9216 floats for six channels. In stereo,
    // block 2 starts at float 2 x 256 x 2 = 1024.
    m_floats.resize(6 * 256 * channels);
    for (int block = 0; block < 6; ++block) {
        if (a52_block(state) != 0)
            return S_OK; // a damaged block drops the frame
        // liba52 keeps a channel's 256 samples together, so `order` picks the run to read while
        // the output is interleaved.
        const sample_t* samples = a52_samples(state);
        float* out = m_floats.data() + static_cast<size_t>(block) * 256 * channels;
        for (size_t n = 0; n < 256; ++n)
            for (size_t i = 0; i < channels; ++i)
                *out++ = static_cast<float>(samples[row.order[i] * 256 + n] / level);
    }
    HRESULT hr = DeliverSamples(m_floats.data(), m_floats.size(), static_cast<DWORD>(rate),
                                static_cast<WORD>(row.channels), row.mask);
    return hr == S_OK ? S_OK : hr;
}

HRESULT CMpaDecFilter::ProcessDolbyBuffer(bool endOfStream)
{
    size_t pos = 0;
    HRESULT result = S_OK;
    // Seven bytes cover the reads up to p[6] below; p[7] has its own test.
    while (m_buffer.size() - pos >= 7) {
        const uint8_t* p = m_buffer.data() + pos;
        const size_t remaining = m_buffer.size() - pos;
        const int kind = GetAc3StreamMode();
        const bool lossless = kind == KindTrueHd || kind == KindMlp;
        // A TrueHD or MLP unit may begin with 0B 77 as its length field, so the AC-3 sync word is
        // not looked for once such a stream is known.
        if (!lossless && p[0] == 0x0B && p[1] == 0x77) {
            // The top five bits of byte 5 choose the decoder: 0x40 gives 8 and goes to liba52,
            // 0x80 gives 16 and goes to libavcodec, and above 16 the sync word is taken as chance.
            const int bsid = p[5] >> 3;
            if (bsid <= 10) {
                int size = 0;
                bool enough = false;
                HRESULT hr = DecodeAc3Frame(p, remaining, &size, &enough);
                if (FAILED(hr))
                    return hr;
                if (size <= 0) {
                    // A sync word liba52 does not take is data, not a frame.
                    ++pos;
                    continue;
                }
                SetStreamKind(KindAc3);
                if (!enough)
                    break;
                pos += static_cast<size_t>(size);
            } else if (bsid <= 16) {
                int consumed = 0;
                result = DecodeWithCodec(AV_CODEC_ID_EAC3, p, remaining, &consumed, endOfStream);
                if (consumed <= 0)
                    break;
                SetStreamKind(KindEac3);
                if (static_cast<size_t>(consumed) > remaining)
                    break;
                pos += static_cast<size_t>(consumed);
            } else {
                ++pos;
            }
            continue;
        }
        // Not every unit carries the major sync at byte 4, so the kind remembered from an earlier
        // unit also decides.
        const bool trueHd = (p[4] == 0xF8 && p[5] == 0x72 && p[6] == 0x6F && remaining > 7 && p[7] == 0xBA) ||
                            kind == KindTrueHd;
        const bool mlp = !trueHd && ((p[4] == 0xF8 && p[5] == 0x72 && p[6] == 0x6F && remaining > 7 && p[7] == 0xBB) ||
                                     kind == KindMlp);
        if (!trueHd && !mlp) {
            ++pos;
            continue;
        }
        SetStreamKind(trueHd ? KindTrueHd : KindMlp);
        // The low twelve bits count 16-bit words: A1 F4 gives 500 words, or 1000 bytes. This is
        // just a plausibility test; the step forward comes from `consumed`.
        const size_t unit = static_cast<size_t>(((p[0] << 8) | p[1]) & 0xFFF) * 2;
        if (unit < 4)
            break;
        int consumed = 0;
        result = DecodeWithCodec(trueHd ? AV_CODEC_ID_TRUEHD : AV_CODEC_ID_MLP, p, remaining, &consumed, endOfStream);
        // -1 reports a packet refused without a parser; the rest of the buffer is given up with
        // it.
        if (consumed < 0)
            consumed = static_cast<int>(remaining);
        if (consumed == 0 || static_cast<size_t>(consumed) > remaining)
            break;
        pos += static_cast<size_t>(consumed);
    }
    // Bytes leave the buffer once, after the scan, because `p` points into it. An incomplete frame
    // stays for the next sample.
    Consume(pos);
    // At the end, what the parser of E-AC-3, TrueHD or MLP still holds is decoded too.
    if (endOfStream && m_codec && SUCCEEDED(result)) {
        int consumed = 0;
        result = DecodeWithCodec(m_codec->codecId, nullptr, 0, &consumed, true);
    }
    return FAILED(result) ? result : S_OK;
}
