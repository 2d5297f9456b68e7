// DTS: a scanner over the accumulation buffer that decodes frames with libdca, or wraps
// them as bursts for a digital receiver.
#include "decoders/audio_decoder.h"

#include "audio_convert.h"
#include "audio_formats.h"
#include "audio_paths.h"

#include <cstdint>
extern "C" {
#include <dca.h>
}

using namespace mpadec;

// dca_init can return null; ProcessDtsBuffer tests state before parsing and then consumes nothing.
mpadec::DcaDecoder::DcaDecoder() : state(dca_init(0)) {}

mpadec::DcaDecoder::~DcaDecoder()
{
    if (state)
        dca_free(state);
}

HRESULT CMpaDecFilter::ProcessDtsBuffer()
{
    size_t pos = 0;
    HRESULT result = S_OK;
    // pos passes a frame only when all of it is buffered, so the unsigned subtraction cannot wrap.
    while (m_dca && m_dca->state && m_buffer.size() - pos >= 14) {
        uint8_t* p = m_buffer.data() + pos;
        int flags = 0, rate = 0, bitRate = 0, frameLength = 0;
        const int size = dca_syncinfo(m_dca->state, p, &flags, &rate, &bitRate, &frameLength);
        if (size <= 0) {
            ++pos;
            continue;
        }
        // pos stays on the frame's first byte, so Consume keeps the partial frame and the next
        // call parses its header again.
        if (m_buffer.size() - pos < static_cast<size_t>(size))
            break;
        const int config = GetSpeakerConfig(1);
        if (config < 0) {
            const HRESULT hr = DeliverBurst(p, static_cast<size_t>(size), static_cast<DWORD>(rate), frameLength,
                                            DtsDataType(frameLength));
            // The frame is skipped even when its delivery fails, so the next call does not send it
            // again.
            if (hr != S_OK) {
                result = hr;
                pos += static_cast<size_t>(size);
                break;
            }
        } else {
            level_t level = 1.0f;
            // flags goes in as the requested layout and comes back as the one libdca will produce,
            // so DcaLayout must be called after dca_frame. If 0x89 (mode 9 with LFE) is granted,
            // the row has six channels.
            flags = (config & 0xBF) | DCA_ADJUST_LEVEL;
            if (dca_frame(m_dca->state, p, &flags, &level, 0) == 0) {
                if (GetDynamicRangeControl(1))
                    dca_dynrng(m_dca->state, nullptr, nullptr);
                const ChannelLayout& row = DcaLayout(flags);
                const size_t channels = static_cast<size_t>(row.channels);
                const int blocks = dca_blocks_num(m_dca->state);
                m_floats.resize(static_cast<size_t>(blocks > 0 ? blocks : 0) * 256 * channels);
                bool whole = blocks > 0;
                for (int block = 0; block < blocks && whole; ++block) {
                    if (dca_block(m_dca->state) != 0) {
                        whole = false;
                        break;
                    }
                    // libdca keeps a plane of 256 samples for each channel. order[i] names the
                    // plane for output channel i, and dividing by level undoes the gain that
                    // dca_frame reported.
                    const sample_t* samples = dca_samples(m_dca->state);
                    float* out = m_floats.data() + static_cast<size_t>(block) * 256 * channels;
                    for (size_t n = 0; n < 256; ++n)
                        for (size_t i = 0; i < channels; ++i)
                            *out++ = static_cast<float>(samples[row.order[i] * 256 + n] / level);
                }
                // One failed block drops the whole frame, and the scan goes on behind it with
                // result unchanged.
                if (whole) {
                    const HRESULT hr = DeliverSamples(m_floats.data(), m_floats.size(), static_cast<DWORD>(rate),
                                                      static_cast<WORD>(row.channels), row.mask);
                    if (hr != S_OK) {
                        result = hr;
                        pos += static_cast<size_t>(size);
                        break;
                    }
                }
            }
        }
        pos += static_cast<size_t>(size);
    }
    Consume(pos);
    return result;
}
