/*
 * Reads a media file through libavformat into memory: first a DirectShow media type built from the
 * stream's codec parameters, then the packets of that one stream, in file order. The codec picks
 * one of three format block builders, and H.264 tries the avcC form before falling back to a plain
 * FourCC type. Results and failures come back in the same structure, where a non-empty error text
 * marks failure.
 */
#include "testing/stream_packets.h"

#include "dshow/formats.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstring>
#include <numeric>

namespace test_dshow {

namespace {

// The time base of REFERENCE_TIME as a fraction of a second, the target of the av_rescale_q calls
// below.
constexpr AVRational kHundredNs{1, 10000000};

// Zero means that the codec has no entry. The H.264 entry is used when FillAvc1 turns the extra
// data down, as it does for Annex B streams.
DWORD FourCCOf(AVCodecID id)
{
    switch (id) {
    case AV_CODEC_ID_MPEG4:
        return MAKEFOURCC('X', 'V', 'I', 'D');
    case AV_CODEC_ID_WMV1:
        return MAKEFOURCC('W', 'M', 'V', '1');
    case AV_CODEC_ID_WMV2:
        return MAKEFOURCC('W', 'M', 'V', '2');
    case AV_CODEC_ID_MJPEG:
        return MAKEFOURCC('M', 'J', 'P', 'G');
    case AV_CODEC_ID_VP8:
        return MAKEFOURCC('V', 'P', '8', '0');
    case AV_CODEC_ID_THEORA:
        return MAKEFOURCC('T', 'H', 'E', 'O');
    case AV_CODEC_ID_FLV1:
        return MAKEFOURCC('F', 'L', 'V', '1');
    case AV_CODEC_ID_H263:
        return MAKEFOURCC('H', '2', '6', '3');
    case AV_CODEC_ID_MSMPEG4V3:
        return MAKEFOURCC('D', 'I', 'V', '3');
    case AV_CODEC_ID_H264:
        return MAKEFOURCC('H', '2', '6', '4');
    default:
        return 0;
    }
}

BITMAPINFOHEADER Header(int width, int height, DWORD compression)
{
    BITMAPINFOHEADER h{};
    h.biSize = sizeof(h);
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = 24;
    h.biCompression = compression;
    // Size of the picture at 24 bits per pixel without row padding: 640 x 480 gives 921600.
    h.biSizeImage = static_cast<DWORD>(width * height * 3);
    return h;
}

// avcC to the MPEG-2 video block's form: profile, level, length size and the parameter
// sets as 16-bit lengths and units.
bool FillAvc1(CMediaType& type, const AVCodecParameters& par, REFERENCE_TIME perFrame)
{
    const uint8_t* x = par.extradata;
    const int size = par.extradata_size;
    // An avcC record starts with version 1 and needs at least 7 bytes: five fixed ones and the two
    // set counts. Annex B data starts with a zero byte and is refused here, before the type is
    // touched.
    if (size < 7 || x[0] != 1)
        return false;
    std::vector<uint8_t> sets;
    int pos = 5;
    for (int group = 0; group < 2 && pos < size; ++group) {
        // Group 0 holds the sequence parameter sets, whose count is in the low five bits (0xE1
        // means one); group 1 holds the picture parameter sets, counted by the whole byte.
        int count = group == 0 ? x[pos] & 0x1F : x[pos];
        ++pos;
        for (int i = 0; i < count && pos + 2 <= size; ++i) {
            int length = (x[pos] << 8) | x[pos + 1];
            // A set that runs past the record fails the conversion while the type is still
            // unchanged, so the caller can fall back to the FourCC form.
            if (pos + 2 + length > size)
                return false;
            // The two length bytes are copied along with the unit: a 25-byte set adds 27 bytes.
            sets.insert(sets.end(), x + pos, x + pos + 2 + length);
            pos += 2 + length;
        }
    }
    // dwSequenceHeader is an array at the end of the structure that the sets overrun on purpose,
    // so the size counts from its offset and not from sizeof.
    const size_t block = offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + sets.size();
    const GUID avc1 = FourCCGuid(MAKEFOURCC('a', 'v', 'c', '1'));
    type.SetSubtype(&avc1);
    type.SetFormatType(&FORMAT_MPEG2Video);
    auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(type.AllocFormatBuffer(static_cast<ULONG>(block)));
    info->hdr.bmiHeader = Header(par.width, par.height, MAKEFOURCC('a', 'v', 'c', '1'));
    info->hdr.AvgTimePerFrame = perFrame;
    info->hdr.dwPictAspectRatioX = static_cast<DWORD>(par.width);
    info->hdr.dwPictAspectRatioY = static_cast<DWORD>(par.height);
    info->dwProfile = x[1];
    info->dwLevel = x[3];
    // The record stores the size of the NAL length field minus one in two bits: 0xFF gives 3,
    // hence 4-byte lengths.
    info->dwFlags = (x[4] & 3) + 1;
    info->cbSequenceHeader = static_cast<DWORD>(sets.size());
    std::memcpy(info->dwSequenceHeader, sets.data(), sets.size());
    return true;
}

void FillMpeg2(CMediaType& type, const AVCodecParameters& par, REFERENCE_TIME perFrame)
{
    const size_t block = offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + par.extradata_size;
    type.SetSubtype(&MEDIASUBTYPE_MPEG2_VIDEO);
    type.SetFormatType(&FORMAT_MPEG2Video);
    auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(type.AllocFormatBuffer(static_cast<ULONG>(block)));
    info->hdr.bmiHeader = Header(par.width, par.height, 0);
    info->hdr.AvgTimePerFrame = perFrame;
    info->hdr.dwPictAspectRatioX = static_cast<DWORD>(par.width);
    info->hdr.dwPictAspectRatioY = static_cast<DWORD>(par.height);
    // Here the extra data goes in as it is, without the length prefixes that the avc1 form
    // carries.
    info->cbSequenceHeader = static_cast<DWORD>(par.extradata_size);
    // Without extra data the source pointer may be null, which memcpy does not allow even for zero
    // bytes.
    if (par.extradata_size)
        std::memcpy(info->dwSequenceHeader, par.extradata, par.extradata_size);
}

void FillVideoInfo(CMediaType& type, const AVCodecParameters& par, REFERENCE_TIME perFrame, DWORD fourcc)
{
    const GUID subtype = FourCCGuid(fourcc);
    type.SetSubtype(&subtype);
    type.SetFormatType(&FORMAT_VideoInfo);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(
        type.AllocFormatBuffer(static_cast<ULONG>(sizeof(VIDEOINFOHEADER) + par.extradata_size)));
    vih->bmiHeader = Header(par.width, par.height, fourcc);
    vih->AvgTimePerFrame = perFrame;
    // The extra data starts right behind the header, so a reader finds it at
    // sizeof(VIDEOINFOHEADER) and takes its length from the block size.
    if (par.extradata_size)
        std::memcpy(vih + 1, par.extradata, par.extradata_size);
}

} // namespace

StreamPackets ReadVideoPackets(const std::string& path)
{
    StreamPackets out;
    AVFormatContext* format = nullptr;
    // On failure avformat_open_input frees the context itself, so there is nothing to close here.
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
        out.error = "cannot open " + path;
        return out;
    }
    if (avformat_find_stream_info(format, nullptr) < 0) {
        avformat_close_input(&format);
        out.error = "no stream info in " + path;
        return out;
    }
    int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) {
        avformat_close_input(&format);
        out.error = "no video stream in " + path;
        return out;
    }
    AVStream* stream = format->streams[index];
    const AVCodecParameters& par = *stream->codecpar;
    AVRational rate = stream->avg_frame_rate.num ? stream->avg_frame_rate : stream->r_frame_rate;
    // Time of one frame, the inverse of the rate: 25/1 becomes 1/25 s, or 400000 units. The same
    // value serves when the file names no rate at all.
    const REFERENCE_TIME perFrame = rate.num ? av_rescale_q(1, av_inv_q(rate), kHundredNs) : 400000;
    out.codecId = par.codec_id;
    out.width = par.width;
    out.height = par.height;
    out.type.InitMediaType();
    out.type.SetType(&MEDIATYPE_Video);
    // FillAvc1 runs for H.264 alone, and its result decides whether the branches below still have
    // to fill the type.
    const bool avc1 = par.codec_id == AV_CODEC_ID_H264 && FillAvc1(out.type, par, perFrame);
    const DWORD fourcc = FourCCOf(par.codec_id);
    if (avc1) {
        // filled
    } else if (par.codec_id == AV_CODEC_ID_MPEG2VIDEO || par.codec_id == AV_CODEC_ID_MPEG1VIDEO) {
        FillMpeg2(out.type, par, perFrame);
    } else if (fourcc) {
        FillVideoInfo(out.type, par, perFrame, fourcc);
    } else {
        avformat_close_input(&format);
        out.error = std::string("no subtype for ") + avcodec_get_name(par.codec_id);
        return out;
    }

    AVPacket* packet = av_packet_alloc();
    // Any negative result ends the loop, and the packets gathered until then are kept.
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index) {
            StreamPacket p;
            // The bytes are copied because av_packet_unref below gives up the packet's buffer.
            p.data.assign(packet->data, packet->data + packet->size);
            p.key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
            if (packet->pts != AV_NOPTS_VALUE) {
                p.timed = true;
                // With a 1/90000 time base a pts of 3003 becomes 333667. Packets come in decoding
                // order, so starts can step back where frames are reordered.
                p.start = av_rescale_q(packet->pts, stream->time_base, kHundredNs);
                // A packet without a duration lasts one frame time, so that its stop still lies
                // after its start.
                p.stop = p.start + (packet->duration > 0 ? av_rescale_q(packet->duration, stream->time_base, kHundredNs)
                                                         : perFrame);
            }
            out.packets.push_back(std::move(p));
        }
        // Needed for packets of other streams too, since av_read_frame hands over a new reference
        // each time.
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return out;
}

} // namespace test_dshow
