// The video decoder's streaming side: one sample in, its pictures out. Samples go to
// libavcodec with send/receive; each packet carries a serial (reordered_opaque) through the
// decoder's reordering, by which its picture finds the sample's times and, for H.264, the
// picture order count recorded when it was sent.
#include "decoders/video_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstring>

namespace {

// For these codecs PassesStartRules holds pictures back after a reset until an intra picture
// arrives. H.264 is not listed because m_h264Gate decides for it.
bool WaitsForKeyPicture(int codecId)
{
    switch (codecId) {
    case AV_CODEC_ID_RV30:
    case AV_CODEC_ID_RV40:
    case AV_CODEC_ID_VC1:
    case AV_CODEC_ID_MPEG2VIDEO:
    case AV_CODEC_ID_MPEG4:
    case AV_CODEC_ID_H263:
        return true;
    default:
        return false;
    }
}

constexpr DWORD kVideoFlagField1First = 0x04;
constexpr DWORD kVideoFlagWeave = 0x08;
constexpr DWORD kVideoFlagPSample = 0x10;
constexpr DWORD kVideoFlagBSample = 0x20;

} // namespace

// Takes one input sample, settles its times, stores them for reordering and passes the data to the
// hardware or software path.
HRESULT CNuvoVideoDecFilter::Transform(IMediaSample* sample)
{
    if (!m_context)
        return E_UNEXPECTED;
    BYTE* data = nullptr;
    HRESULT hr = sample->GetPointer(&data);
    if (FAILED(hr))
        return hr;
    const long length = sample->GetActualDataLength();
    REFERENCE_TIME start = INT64_MIN, stop = INT64_MIN;
    // INT64_MIN stands for an unknown time in the code that follows; a failed GetTime must not
    // leave half-set values behind.
    if (FAILED(sample->GetTime(&start, &stop)))
        start = stop = INT64_MIN;
    const bool hardware = m_hardwareMode != kSoftwareMode;
    // Works on start and stop in place and comes before they are stored, so the pairs below hold
    // the estimated times.
    if (!hardware || (m_codecId == AV_CODEC_ID_VC1 && !m_vc1InProgramStream))
        EstimateFrameTime(m_estimate, m_codecId == AV_CODEC_ID_VC1, m_repeatPictureSeen, m_avgTimePerFrame, start, stop);
    if (m_context->has_b_frames) {
        // Two slots used in turn. After a reset the index is 1: the first sample fills slot 1 and
        // the index becomes 0; the second fills slot 0 and the index returns to 1, where the first
        // sample's times are read. The times thus run one sample late.
        m_pairs[m_pairIndex][0] = start;
        m_pairs[m_pairIndex][1] = stop;
        m_pairIndex ^= 1;
    }
    if (hardware)
        return DecodeInHardware(data, static_cast<int>(length), start, stop);
    return DecodeInSoftware(sample, data, static_cast<int>(length), start, stop);
}

// Null data means drain, which EndOfStream asks for; a sample that has a pointer but no bytes is
// skipped.
HRESULT CNuvoVideoDecFilter::DecodeInSoftware(IMediaSample* sample, const BYTE* data, int length,
                                              REFERENCE_TIME start, REFERENCE_TIME stop)
{
    const bool flushing = data == nullptr;
    if (!flushing && length <= 0)
        return S_OK;
    // Streams with a parser leave here, before the H.264 gate and the serial below, as
    // ParseAndDecode gives out its own serials.
    if (m_parser)
        return ParseAndDecode(sample, data, length, start, stop);
    const bool h264 = m_codecId == AV_CODEC_ID_H264;
    // The gate is asked before a serial is taken, so a refused sample uses up no slot in
    // m_carried.
    if (!flushing && h264 && !m_h264Gate.AcceptInput(m_extras.h264, data, length, m_context))
        return S_OK;

    int64_t serial = -1;
    if (!flushing) {
        if (h264) {
            H264PictureInfo picture;
            m_extras.h264.ParseSample(data, length, &picture);
            // When the sample yields no valid picture, the last known one is kept and its order
            // count is carried again.
            if (picture.valid)
                m_lastH264Picture = picture;
        }
        serial = m_serial++;
        // m_carried is a ring indexed by the serial. It needs more slots than the decoder can hold
        // samples back, otherwise a late picture would find a newer sample's times.
        m_carried[serial % kCarriedSlots] = {start, stop, h264 ? m_lastH264Picture.poc : INT_MIN};
    }
    return SendAndReceive(sample, data, length, serial);
}

// Pieces of pictures are joined by the parser; each whole picture goes out with the serial
// of the sample in which it began, so it keeps that sample's times. A null `data` drains
// the parser, then the decoder.
HRESULT CNuvoVideoDecFilter::ParseAndDecode(IMediaSample* sample, const BYTE* data, int length,
                                            REFERENCE_TIME start, REFERENCE_TIME stop)
{
    const bool flushing = data == nullptr;
    int64_t serial = AV_NOPTS_VALUE;
    if (!flushing) {
        serial = m_serial++;
        m_carried[serial % kCarriedSlots] = {start, stop, INT_MIN};
    }
    HRESULT delivered = S_OK;
    for (;;) {
        uint8_t* picture = nullptr;
        int size = 0;
        // The serial travels in the parser's pts and dts fields in place of a time, so that it
        // comes back with the picture it belongs to.
        const int used = av_parser_parse2(m_parser, m_context, &picture, &size, data, flushing ? 0 : length, serial,
                                          serial, 0);
        if (used < 0)
            break;
        // While draining, data has to stay null, since the null pointer with length 0 is what
        // tells the parser to give out its rest.
        if (!flushing) {
            data += used;
            length -= used;
        }
        if (size > 0) {
            // If a picture begins in serial 7 and ends in serial 8, the parser reports 7. Without
            // a reported value the current serial is used.
            const int64_t begun = m_parser->pts != AV_NOPTS_VALUE ? m_parser->pts : serial;
            const HRESULT hr = SendAndReceive(sample, picture, size, begun);
            if (FAILED(hr))
                return hr;
            delivered = hr;
        }
        // When draining, stop once no picture comes out. Otherwise stop when the sample is used
        // up, or when the parser neither consumed nor produced anything, which would loop forever.
        if (flushing ? size == 0 : length <= 0 || (used == 0 && size == 0))
            break;
    }
    if (flushing) {
        av_parser_close(m_parser);
        m_parser = av_parser_init(m_codecId); // a clean parser for the next segment
        // The decoder is drained last, because the parser's final picture must reach it before the
        // drain begins.
        return SendAndReceive(sample, nullptr, 0, -1);
    }
    return delivered;
}

// One packet (null: drain) into the decoder and every picture it gives out.
HRESULT CNuvoVideoDecFilter::SendAndReceive(IMediaSample* sample, const BYTE* data, int length, int64_t serial)
{
    const bool flushing = data == nullptr;
    const bool h264 = m_codecId == AV_CODEC_ID_H264;
    REFERENCE_TIME start = 0, stop = 0;
    if (!flushing) {
        // Reached when the parser is drained without a pts of its own: AV_NOPTS_VALUE is negative,
        // so the picture takes the latest sample's serial.
        if (serial < 0)
            serial = m_serial - 1;
        const CarriedTimes& carried = m_carried[serial % kCarriedSlots];
        start = carried.start;
        stop = carried.stop;
        // libavcodec may read past the end of the data and requires zeroed padding there, which
        // the sample's own buffer does not promise. The copy must stay unchanged until the
        // function ends, since the packet may be sent a second time.
        m_staging.assign(data, data + length);
        m_staging.resize(static_cast<size_t>(length) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        av_packet_unref(m_packet);
        m_packet->data = m_staging.data();
        m_packet->size = length;
        // The sample's start and stop ride in pts and dts; OutputTimes reads them back from the
        // frame for Theora and some VP8 streams.
        m_packet->pts = start;
        m_packet->dts = stop;
        m_packet->flags = AV_PKT_FLAG_KEY;
        // Must be set before the packet is sent: the decoder copies it to the frame that results,
        // however late that frame comes out.
        m_context->reordered_opaque = serial;
    }
    int sent = avcodec_send_packet(m_context, flushing ? nullptr : m_packet);
    // EAGAIN only means that frames must be taken out first, and EOF that a drain has already
    // begun, so both go on to the receive loop.
    if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_EOF)
        return S_OK; // a decode error drops the sample

    HRESULT delivered = S_OK;
    bool anyPicture = false;
    for (;;) {
        int received = avcodec_receive_frame(m_context, m_frame);
        if (received < 0)
            break;
        anyPicture = true;
        bool show = true;
        if (h264) {
            // Finds the order count recorded for the sample this frame came from, which may be
            // older than the one just sent.
            const CarriedTimes& carried = m_carried[m_frame->reordered_opaque % kCarriedSlots];
            H264DecodedFrameReport report{m_lastH264Picture.poc, carried.poc, m_lastH264Picture.frameNum,
                                          m_lastH264Picture.maxFrameNum};
            m_h264Gate.FilterOutput(report, show);
        }
        // The start rules are checked before preroll, so a key picture inside the preroll still
        // ends the wait. The test on start drops negative times, including an unknown one left at
        // INT64_MIN; on a drain start is 0 and passes.
        if (show && PassesStartRules(m_frame) && !(sample && sample->IsPreroll() == S_OK) && start >= 0) {
            HRESULT hr = DeliverPicture(m_frame, start, stop);
            av_frame_unref(m_frame);
            if (FAILED(hr))
                return hr;
            delivered = hr;
        } else {
            av_frame_unref(m_frame);
        }
    }
    // The gate also hears of a packet that gave no picture, with INT_MIN as the order count; its
    // verdict is not used.
    if (h264 && !anyPicture && !flushing) {
        bool none = false;
        H264DecodedFrameReport report{m_lastH264Picture.poc, INT_MIN, m_lastH264Picture.frameNum,
                                      m_lastH264Picture.maxFrameNum};
        m_h264Gate.FilterOutput(report, none);
    }
    // The packet was refused earlier and would otherwise be lost. Pictures it yields wait for the
    // next call.
    if (sent == AVERROR(EAGAIN) && !flushing)
        avcodec_send_packet(m_context, m_packet); // room was made by the frames taken out
    if (flushing)
        avcodec_flush_buffers(m_context); // drained: ready for the next segment
    return delivered;
}

// Has a side effect: the first intra picture ends the wait that ResetStreamState began, and later
// pictures pass unchecked.
bool CNuvoVideoDecFilter::PassesStartRules(AVFrame* frame)
{
    if (!frame->data[0])
        return false;
    if (!m_waitingForKeyFrame || !WaitsForKeyPicture(m_codecId))
        return true;
    // Judged by the decoded picture: a splitter may flag every sample as a sync point.
    if (frame->key_frame || frame->pict_type == AV_PICTURE_TYPE_I) {
        m_waitingForKeyFrame = false;
        return true;
    }
    return false;
}

void CNuvoVideoDecFilter::RefreshSampleAspect()
{
    int arMode;
    {
        // The lock covers just the copy of the setting and is not held while SetDisplayAspect
        // runs.
        CAutoLock lock(&m_settingsLock);
        arMode = m_arMode;
    }
    if (!arMode || !m_frame)
        return;
    const AVRational sar = m_frame->sample_aspect_ratio;
    // A zero term means that the ratio is unknown. An unchanged ratio is skipped, so the display
    // aspect is set on changes alone.
    if (sar.num <= 0 || sar.den <= 0 || (sar.num == m_lastSarNum && sar.den == m_lastSarDen))
        return;
    m_lastSarNum = sar.num;
    m_lastSarDen = sar.den;
    // A 720x576 picture with 16:15 pixels gives 11520 and 8640; dividing by 2880 leaves 4:3.
    int x = sar.num * m_frame->width, y = sar.den * m_frame->height;
    int gcd = GreatestCommonDivisor(x, y);
    if (gcd > 1)
        x /= gcd, y /= gcd;
    SetDisplayAspect(x, y);
}

// Start and stop come in as the times of the packet last sent and are replaced according to the
// codec, because after reordering the picture may belong to another sample.
void CNuvoVideoDecFilter::OutputTimes(AVFrame* frame, const AVPacket* packet, REFERENCE_TIME& start,
                                      REFERENCE_TIME& stop)
{
    const int id = m_codecId;
    if (id == AV_CODEC_ID_THEORA || (id == AV_CODEC_ID_VP8 && m_avgTimePerFrame == 10000)) {
        start = frame->pts;
        stop = frame->pkt_dts;
    } else if ((id == AV_CODEC_ID_RV10 || id == AV_CODEC_ID_RV20) && frame->pict_type == AV_PICTURE_TYPE_B) {
        // B pictures of these codecs simply follow on from the picture delivered before.
        start = m_estimate.previousStop;
        stop = start + m_avgTimePerFrame;
    } else if ((id == AV_CODEC_ID_RV30 || id == AV_CODEC_ID_RV40) && packet && packet->data) {
        // The reconstruction works in milliseconds from the start of the stream, not the segment.
        // With a start of 400000 and a segment start of 10000000 it gets 1040; if it returns 1040,
        // the result is 400000 again. An unknown time must not enter this sum.
        if (start != INT64_MIN)
            start = ReconstructRealVideoTime(m_realVideo, id == AV_CODEC_ID_RV30, (start + m_segmentStart) / 10000,
                                             packet->data, packet->size) *
                        10000 -
                    m_segmentStart;
        else
            start = m_estimate.previousStop;
        stop = start + m_avgTimePerFrame;
    } else if (id == AV_CODEC_ID_VC1 && m_repeatPictureSeen && m_avgTimePerFrame == 333666) {
        // as estimated
    } else {
        // The general case: the serial in the frame leads back to the times of the sample it was
        // decoded from.
        const CarriedTimes& carried = m_carried[frame->reordered_opaque % kCarriedSlots];
        start = carried.start;
        stop = carried.stop;
    }
}

void CNuvoVideoDecFilter::SetFrameFlags(IMediaSample* sample, const AVFrame* frame)
{
    IMediaSample2* sample2 = nullptr;
    // A sample without IMediaSample2 has nowhere to put the flags and goes out without them.
    if (FAILED(sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&sample2))))
        return;
    AM_SAMPLE2_PROPERTIES props{};
    if (SUCCEEDED(sample2->GetProperties(sizeof(props), reinterpret_cast<BYTE*>(&props)))) {
        // Clears the field and picture-type bits first, so that flags from an earlier use of the
        // sample do not mix with the new ones. The other properties are written back as they were
        // read.
        props.dwTypeSpecificFlags &= ~0x7Fu;
        // 2 stands for interlaced with the bottom field first, 1 for the top field first and 3 for
        // a progressive picture.
        int structure = 2;
        if (!frame->interlaced_frame) {
            props.dwTypeSpecificFlags |= kVideoFlagWeave;
            structure = 3;
        } else if (frame->top_field_first) {
            props.dwTypeSpecificFlags |= kVideoFlagField1First;
            structure = 1;
        }
        switch (frame->pict_type) {
        case AV_PICTURE_TYPE_I:
        case AV_PICTURE_TYPE_SI:
            break;
        case AV_PICTURE_TYPE_P:
        case AV_PICTURE_TYPE_SP:
            props.dwTypeSpecificFlags |= kVideoFlagPSample;
            break;
        // Every type other than I, SI, P and SP is marked as a B picture, an unknown type
        // included.
        default:
            props.dwTypeSpecificFlags |= kVideoFlagBSample;
            break;
        }
        sample2->SetProperties(sizeof(props), reinterpret_cast<const BYTE*>(&props));
        CAutoLock lock(&m_settingsLock);
        m_frameStructure = structure;
    }
    sample2->Release();
}

HRESULT CNuvoVideoDecFilter::DeliverPicture(AVFrame* frame, REFERENCE_TIME start, REFERENCE_TIME stop)
{
    // Once set it stays set, even across ResetStreamState. It changes both the time estimate in
    // Transform and the choice made in OutputTimes for VC-1.
    if (frame->repeat_pict)
        m_repeatPictureSeen = true;
    RefreshSampleAspect();
    IMediaSample* out = nullptr;
    HRESULT hr = AcquireOutputSample(frame->width, frame->height, &out);
    if (FAILED(hr))
        return hr;
    BYTE* destination = nullptr;
    hr = out->GetPointer(&destination);
    if (FAILED(hr)) {
        out->Release();
        return hr;
    }
    OutputTimes(frame, m_packet, start, stop);
    // Must come after OutputTimes, which may still need the previous picture's stop to place this
    // one.
    m_estimate.previousStop = stop;
    if (m_context->has_b_frames && m_reorderTimes) {
        // The pair replaces the times on the sample only; previousStop keeps what OutputTimes
        // chose.
        start = m_pairs[m_pairIndex][0];
        stop = m_pairs[m_pairIndex][1];
    }
    out->SetTime(&start, &stop);
    out->SetMediaTime(nullptr, nullptr);
    long written = 0;
    if (FAILED(ConvertPicture(frame, destination, out->GetSize(), written))) {
        out->Release();
        return S_OK; // a picture that does not fit the output is not delivered
    }
    out->SetActualDataLength(written);
    SetFrameFlags(out, frame);
    hr = m_pOutput->Deliver(out);
    out->Release();
    return hr;
}

// The receive lock is released before the base class passes the end of stream on, and by then the
// pictures still held have been drained.
HRESULT CNuvoVideoDecFilter::EndOfStream()
{
    {
        CAutoLock lock(&m_csReceive);
        // The last MPEG-2 picture has no next start code to complete it.
        if (m_hardwareDecoder && m_codecId == AV_CODEC_ID_MPEG2VIDEO && m_stager.FinishPicture()) {
            REFERENCE_TIME start = INT64_MIN, stop = INT64_MIN;
            m_stager.PictureTimes(start, stop);
            // This must precede the drain below, so that the last picture is among those given
            // out.
            m_hardwareDecoder->DecodeFrame(m_stager.Data(), static_cast<UINT>(m_stager.PictureEnd()), start, stop);
            m_stager.ConsumePicture();
        }
        if (m_hardwareMode == kDxva2Mode && m_hardwareDecoder)
            m_hardwareDecoder->DrainPictures();
        else if (m_hardwareMode == kSoftwareMode && m_context)
            DecodeInSoftware(nullptr, nullptr, 0, 0, 0);
    }
    return CBaseVideoFilter::EndOfStream();
}

HRESULT CNuvoVideoDecFilter::BeginFlush()
{
    HRESULT hr = m_pOutput ? m_pOutput->DeliverBeginFlush() : 0;
    // Not under the receive lock, and after the renderer has given back what it held (the
    // streaming thread may wait for a surface): a BeginFrame polling a busy accelerator
    // gives up, and the pictures held go.
    if (m_hardwareDecoder)
        m_hardwareDecoder->FlushStore();
    return hr;
}

HRESULT CNuvoVideoDecFilter::EndFlush()
{
    // Waits until a sample still being processed under the receive lock is finished, before the
    // flush ends.
    CAutoLock lock(&m_csReceive);
    return CBaseVideoFilter::EndFlush();
}

// Clears what must not carry over from one segment to the next. The caller holds the receive lock,
// as NewSegment does. m_serial is not reset, so new samples go on taking fresh serials.
void CNuvoVideoDecFilter::ResetStreamState(REFERENCE_TIME segmentStart, double rate)
{
    if (m_context)
        avcodec_flush_buffers(m_context);
    if (m_hardwareDecoder)
        m_hardwareDecoder->FlushStore();
    m_stager.Reset();
    if (m_parser) {
        av_parser_close(m_parser);
        m_parser = av_parser_init(m_codecId);
    }
    // The starting value matters to the two-slot scheme in Transform; the zeroed pairs are what a
    // picture reads if it comes out after the first sample.
    m_pairIndex = 1;
    std::memset(m_pairs, 0, sizeof(m_pairs));
    m_estimate.rate = rate;
    m_estimate.lastEstimatedStart = 0;
    m_estimate.estimateCount = 0;
    m_h264Gate.Arm(m_context ? m_context->thread_count : 0);
    m_extras.h264.ResetPictureOrder();
    m_lastH264Picture = {};
    m_segmentStart = segmentStart;
    m_waitingForKeyFrame = true;
    m_estimate.previousStop = 0;
    m_realVideo.reset = true;
}

HRESULT CNuvoVideoDecFilter::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    CAutoLock lock(&m_csReceive);
    // The state is reset before the base class handles the new segment, and the lock keeps a
    // sample from being decoded halfway through.
    ResetStreamState(start, rate);
    return CBaseVideoFilter::NewSegment(start, stop, rate);
}
