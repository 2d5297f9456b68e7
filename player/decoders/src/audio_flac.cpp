// Framed FLAC through libFLAC's stream decoder reading the accumulation buffer. libFLAC
// reads ahead as far as it is offered and takes an empty read for the end of the stream,
// so it is offered only whole frames: the bytes up to the last frame header whose CRC
// holds, or up to the buffer's end when the frame there ends with a right CRC, and the
// rest once the stream ends.
#include "decoders/audio_decoder.h"

#include "api/dshow_util.h"
#include "audio_formats.h"
#include "audio_paths.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstring>

using namespace mpadec;

namespace {

uint8_t Crc8(const uint8_t* data, size_t size)
{
    uint8_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b)
            crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

// The frame footer's CRC-16 (polynomial 0x8005, most significant bit first).
uint16_t Crc16(const uint8_t* data, size_t size)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= static_cast<uint16_t>(data[i] << 8);
        for (int b = 0; b < 8; ++b)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

} // namespace

namespace mpadec {

// Whether a FLAC frame header starts at `p` (its fields valid and its CRC-8 right).
bool IsFlacFrameHeader(const uint8_t* p, size_t available)
{
    if (available < 6 || p[0] != 0xFF || (p[1] & 0xFE) != 0xF8)
        return false;
    const int blockCode = p[2] >> 4, rateCode = p[2] & 0xF;
    const int channelCode = p[3] >> 4, bitsCode = (p[3] >> 1) & 7;
    if (blockCode == 0 || rateCode == 0xF || channelCode > 10 || bitsCode == 3 || (p[3] & 1))
        return false;
    // The frame or sample number, UTF-8 coded in 1 to 7 bytes.
    size_t pos = 4;
    const uint8_t lead = p[pos];
    int extra = 0;
    if (lead < 0x80)
        extra = 0;
    else if ((lead & 0xE0) == 0xC0)
        extra = 1;
    else if ((lead & 0xF0) == 0xE0)
        extra = 2;
    else if ((lead & 0xF8) == 0xF0)
        extra = 3;
    else if ((lead & 0xFC) == 0xF8)
        extra = 4;
    else if ((lead & 0xFE) == 0xFC)
        extra = 5;
    else if (lead == 0xFE)
        extra = 6;
    else
        return false;
    pos += 1 + static_cast<size_t>(extra);
    if (blockCode == 6)
        pos += 1;
    else if (blockCode == 7)
        pos += 2;
    if (rateCode == 12)
        pos += 1;
    else if (rateCode == 13 || rateCode == 14)
        pos += 2;
    if (pos >= available)
        return false;
    for (int i = 0; i < extra; ++i)
        if ((p[5 + i] & 0xC0) != 0x80)
            return false;
    return Crc8(p, pos) == p[pos];
}

} // namespace mpadec

namespace {

FLAC__StreamDecoderReadStatus ReadCallback(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* client)
{
    auto* flac = static_cast<FlacDecoder*>(client);
    const size_t count = std::min({*bytes, flac->offered, flac->buffer->size()});
    if (count == 0) {
        *bytes = 0;
        // Only the end of the stream runs out; anywhere else libFLAC must not wait.
        return flac->endOfStream ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
    std::memcpy(buffer, flac->buffer->data(), count);
    flac->buffer->erase(flac->buffer->begin(), flac->buffer->begin() + static_cast<std::ptrdiff_t>(count));
    flac->offered -= count;
    flac->scanned -= count;
    *bytes = count;
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderWriteStatus WriteCallback(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                             const FLAC__int32* const channels[], void* client)
{
    auto* flac = static_cast<FlacDecoder*>(client);
    const unsigned blockSize = frame->header.blocksize;
    const int count = flac->channels;
    if (count < 1 || static_cast<unsigned>(count) > frame->header.channels) {
        flac->lastResult = S_OK;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    // Every size is scaled by its own full scale, 2^-(bits-1).
    const int bits = flac->bits ? flac->bits : static_cast<int>(frame->header.bits_per_sample);
    const double scale = 1.0 / static_cast<double>(1LL << (std::clamp(bits, 4, 32) - 1));
    std::vector<float>& out = flac->samples;
    out.resize(static_cast<size_t>(blockSize) * static_cast<size_t>(count));
    size_t k = 0;
    for (unsigned n = 0; n < blockSize; ++n)
        for (int c = 0; c < count; ++c) {
            FLAC__int32 v = channels[c][n];
            if (bits == 16)
                v = static_cast<int16_t>(v);
            out[k++] = static_cast<float>(v * scale);
        }
    const ChannelLayout* row = DefaultLayout(count);
    flac->lastResult = flac->owner->DeliverSamples(out.data(), out.size(), flac->rate, static_cast<WORD>(count),
                                                   row ? row->mask : 0);
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

FLAC__StreamDecoder* Decoder(FlacDecoder& flac) { return static_cast<FLAC__StreamDecoder*>(flac.decoder); }

void MetadataCallback(const FLAC__StreamDecoder*, const FLAC__StreamMetadata*, void*) {}
void ErrorCallback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

} // namespace

mpadec::FlacDecoder::FlacDecoder(CMpaDecFilter* filter, std::vector<uint8_t>* accumulation)
    : owner(filter), buffer(accumulation)
{
    auto* made = FLAC__stream_decoder_new();
    decoder = made;
    if (made && FLAC__stream_decoder_init_stream(made, ReadCallback, nullptr, nullptr, nullptr, nullptr,
                                                    WriteCallback, MetadataCallback, ErrorCallback,
                                                    this) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        FLAC__stream_decoder_delete(static_cast<FLAC__StreamDecoder*>(decoder));
        decoder = nullptr;
    }
}

mpadec::FlacDecoder::~FlacDecoder()
{
    if (decoder)
        FLAC__stream_decoder_delete(static_cast<FLAC__StreamDecoder*>(decoder));
}

void CMpaDecFilter::StartFlac()
{
    if (!m_flac)
        m_flac = std::make_unique<FlacDecoder>(this, &m_buffer);
    else if (m_flac->decoder)
        FLAC__stream_decoder_reset(Decoder(*m_flac));
    const CMediaType& in = m_pInput->CurrentMediaType();
    WORD blockAlign = 0;
    DWORD bytesPerSecond = 0;
    GetAudioFormatFields(in.Format(), in.formattype, &m_flac->rate, &m_flac->channels, &m_flac->bits, &blockAlign,
                         &bytesPerSecond);
    m_flac->Restart();
}

void CMpaDecFilter::FlushFlac()
{
    if (!m_flac || !m_flac->decoder)
        return;
    FLAC__stream_decoder_flush(Decoder(*m_flac));
    m_flac->Restart();
}

HRESULT CMpaDecFilter::ProcessFlac(bool endOfStream)
{
    if (!m_flac || !m_flac->decoder)
        return S_OK;
    FlacDecoder& flac = *m_flac;
    // Each header after the withheld region's start completes what lies before it: a
    // frame, or the stream's metadata when the region did not begin with a frame.
    constexpr size_t kLongestHeader = 16;
    if (!flac.withheldStartsFrame && m_buffer.size() >= flac.offered + kLongestHeader &&
        IsFlacFrameHeader(m_buffer.data() + flac.offered, m_buffer.size() - flac.offered))
        flac.withheldStartsFrame = true;
    size_t pos = std::max(flac.scanned, flac.offered + 1);
    for (; pos + kLongestHeader <= m_buffer.size(); ++pos)
        if (IsFlacFrameHeader(m_buffer.data() + pos, m_buffer.size() - pos)) {
            if (flac.withheldStartsFrame)
                ++flac.frames;
            flac.offered = pos;
            flac.withheldStartsFrame = true;
        }
    flac.scanned = std::max(pos, flac.offered);
    // A frame that ends with the buffer (framed input gives one a sample) is whole when
    // its footer's CRC holds; it need not wait for the next header.
    const size_t tail = m_buffer.size() - flac.offered;
    if (!endOfStream && flac.withheldStartsFrame && tail > kLongestHeader) {
        const uint8_t* frame = m_buffer.data() + flac.offered;
        if (Crc16(frame, tail - 2) == ((frame[tail - 2] << 8) | frame[tail - 1])) {
            ++flac.frames;
            flac.offered = m_buffer.size();
            flac.scanned = flac.offered;
            flac.withheldStartsFrame = false;
        }
    }
    if (endOfStream) {
        if (m_buffer.size() > flac.offered && (flac.withheldStartsFrame ||
                                               IsFlacFrameHeader(m_buffer.data() + flac.offered,
                                                                 m_buffer.size() - flac.offered)))
            ++flac.frames;
        flac.offered = m_buffer.size();
        flac.scanned = flac.offered;
        flac.withheldStartsFrame = false;
        flac.endOfStream = true;
    }
    HRESULT result = S_OK;
    for (; flac.frames > 0; --flac.frames) {
        FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(Decoder(flac));
        if (state == FLAC__STREAM_DECODER_SEARCH_FOR_METADATA || state == FLAC__STREAM_DECODER_READ_METADATA)
            FLAC__stream_decoder_process_until_end_of_metadata(Decoder(flac));
        flac.lastResult = S_OK;
        FLAC__stream_decoder_process_single(Decoder(flac));
        if (FAILED(flac.lastResult))
            result = flac.lastResult;
        state = FLAC__stream_decoder_get_state(Decoder(flac));
        if (state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED) {
            // Damaged data made libFLAC read past what it was offered: start again at the
            // next header.
            FLAC__stream_decoder_flush(Decoder(flac));
            flac.frames = 0;
            break;
        }
    }
    if (endOfStream)
        flac.endOfStream = false;
    return result;
}
