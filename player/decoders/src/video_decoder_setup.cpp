// The video decoder's input set-up: codec lookup, opening libavcodec for the connected type,
// the codec's extra data and frame duration, the output-format list, connection completion
// and the release of everything at disconnection.
#include "decoders/video_decoder.h"

#include "api/dshow_util.h"
#include "api/system_checks.h"
#include "splitters/splitter_filters.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <cstdlib>
#include <cstring>
#include <cwctype>

namespace {

// SetUpCodec compares the upstream filter with these two and, on a match, limits Theora decoding
// to one thread.
constexpr CLSID CLSID_TheoraSource1 = {0x6D3688CE, 0x3E9D, 0x42F4, {0x92, 0xCA, 0x8A, 0x11, 0x11, 0x9D, 0x25, 0xCD}};
constexpr CLSID CLSID_TheoraSource2 = {0x9FF48807, 0xE133, 0x40AA, {0x82, 0x6F, 0x9B, 0x29, 0x59, 0xE5, 0x23, 0x2D}};

// The array size of five makes the compiler insist on four characters plus the terminator. The
// first character lands in the lowest byte, so "avc1" gives 0x31637661.
constexpr uint32_t Tag(const char (&code)[5])
{
    return MAKEFOURCC(code[0], code[1], code[2], code[3]);
}

bool IsMpegSplitter(const CLSID& clsid)
{
    return clsid == CLSID_MpegSourceFilter || clsid == CLSID_MpegSplitterFilter;
}

// The avcC record libavcodec reads, from the parameter sets an MPEG-2 video format block
// stores as 16-bit lengths and units; only units wholly inside the block are taken.
std::vector<uint8_t> BuildAvcC(const MPEG2VIDEOINFO& info, const uint8_t* sets, int size, bool* hasSps)
{
    // Six header bytes plus one closing byte. Units are inserted before that last byte, so it
    // remains at the end as a zero count for the record's second list.
    std::vector<uint8_t> out(7, 0);
    out[0] = 1;
    out[1] = static_cast<uint8_t>(info.dwProfile);
    out[3] = static_cast<uint8_t>(info.dwLevel);
    // The record stores the length size minus one: dwFlags of 4 gives 3. A zero gives 1, meaning
    // two-byte lengths, which is how the units are copied here.
    out[4] = static_cast<uint8_t>(info.dwFlags ? info.dwFlags - 1 : 1);
    int pos = 0, count = 0;
    // The record's count field has five bits, hence the limit of 31. At least two bytes must
    // remain for a length to be read.
    while (pos + 2 <= size && count < 31) {
        // Lengths are big-endian, so bytes 00 19 mean 25. A zero length, or one beyond the
        // remaining bytes, ends the scan and keeps the units already taken.
        int length = (sets[pos] << 8) | sets[pos + 1];
        if (length == 0 || length > size - pos - 2)
            break;
        // The low five bits hold the unit type, and 7 is a sequence parameter set: 0x67 & 0x1F is
        // 7. The flag is only ever raised here, so the caller has to start it at false.
        if ((sets[pos + 2] & 0x1F) == 7)
            *hasSps = true;
        // The two length bytes are copied together with the unit, as the record uses the same
        // layout.
        out.insert(out.end() - 1, sets + pos, sets + pos + 2 + length);
        pos += 2 + length;
        ++count;
    }
    // Units of all types are counted in this first list, picture parameter sets included, to match
    // the empty second one.
    out[5] = static_cast<uint8_t>(count);
    return out;
}

} // namespace

// This asks only whether the codec table knows the subtype. LookupCodec settles the decoding paths
// later, when the type is set.
HRESULT CNuvoVideoDecFilter::CheckInputType(const CMediaType* type)
{
    return *type->Type() == MEDIATYPE_Video && FindVideoCodecRow(*type->Subtype()) >= 0 ? S_OK
                                                                                        : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CNuvoVideoDecFilter::CheckTransform(const CMediaType* in, const CMediaType* out)
{
    // Only the colour spaces the converter writes: any other picture would go out unwritten.
    const GUID& to = *out->Subtype();
    // A DXVA-1 type names the decoder mode the renderer's accelerator decodes with.
    if (IsHardwareDecodingPossible() && SUCCEEDED(CheckDxva1Mode(to)))
        return *out->Type() == MEDIATYPE_Video ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    if (to != MEDIASUBTYPE_NV12 && to != MEDIASUBTYPE_YV12 && to != MEDIASUBTYPE_I420 && to != MEDIASUBTYPE_IYUV &&
        to != MEDIASUBTYPE_YUY2 && to != MEDIASUBTYPE_RGB32)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return CBaseVideoFilter::CheckTransform(in, out);
}

int CNuvoVideoDecFilter::LookupCodec(const CMediaType& type)
{
    int row = FindVideoCodecRow(*type.Subtype());
    if (row < 0)
        return -1;
    switch (VideoCodecTable[row].codecId) {
    case AV_CODEC_ID_MPEG2VIDEO:
        // Decoded in software too: no hardware decoder can be negotiated here.
        m_hardwareFlag = true;
        break;
    // The flags are raised again for each type because DecideHardwareDecoding may have cleared the
    // hardware one for an earlier stream.
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_VC1:
    case AV_CODEC_ID_WMV3:
        m_hardwareFlag = m_softwareFlag = true;
        break;
    default:
        m_hardwareFlag = false;
        break;
    }
    return m_hardwareFlag || m_softwareFlag ? row : -1;
}

// Both flags are needed: LookupCodec can raise m_hardwareFlag again for a type that keeps the open
// codec, while m_hardwareCompatible still holds the verdict on that stream.
bool CNuvoVideoDecFilter::IsHardwareDecodingPossible() const
{
    return m_codecRow >= 0 && DxvaProfileOf(VideoCodecTable[m_codecRow]) && m_hardwareFlag && m_hardwareCompatible;
}

HRESULT CNuvoVideoDecFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType* type)
{
    if (direction == PINDIR_INPUT) {
        int row = LookupCodec(*type);
        if (row < 0)
            return VFW_E_TYPE_NOT_ACCEPTED;
        // A type that maps to the row already open keeps the codec running. Otherwise the old one
        // is torn down before the new one is set up.
        if (row != m_codecRow || !m_context) {
            ReleaseCodec();
            HRESULT hr = SetUpCodec(*type, row);
            if (FAILED(hr)) {
                // SetUpCodec returns from the middle on failure, leaving whatever it had
                // allocated, and this call frees it.
                ReleaseCodec();
                return hr;
            }
            // The list depends on the picture size and the hardware decision, so it can be built
            // only after a successful set-up.
            BuildOutputFormatList();
        }
    }
    return CBaseVideoFilter::SetMediaType(direction, type);
}

// Takes the codec from table row to opened context: upstream quirks, threads, picture format,
// extra data, hardware decision, then avcodec_open2. Options must be in the context before that
// last call. A failure cleans up nothing here; SetMediaType does that.
HRESULT CNuvoVideoDecFilter::SetUpCodec(const CMediaType& type, int row)
{
    m_codecRow = row;
    m_codecId = VideoCodecTable[row].codecId;
    if (IBaseFilter* upstream = GetFilterOfPin(m_pInput->GetConnected())) {
        const CLSID clsid = GetFilterClsid(upstream);
        if (clsid == CLSID_TheoraSource1 || clsid == CLSID_TheoraSource2)
            m_theoraThreadsAllowed = false;
        IMpegSplitterFilter* splitter = nullptr;
        if (IsMpegSplitter(clsid) &&
            SUCCEEDED(upstream->QueryInterface(IID_IMpegSplitterFilter, reinterpret_cast<void**>(&splitter)))) {
            m_vc1InProgramStream = m_codecId == AV_CODEC_ID_VC1 && splitter->GetFileType() == MpegProgramStream;
            splitter->Release();
        }
    }
    // Reordering is assumed until something below says otherwise. The mp4v tag, avc1 outside an
    // AVI file and the RealVideo codecs clear it, and CompleteConnect clears it for the MPEG
    // splitter.
    m_reorderTimes = true;

    m_codec = avcodec_find_decoder(static_cast<AVCodecID>(m_codecId));
    if (!m_codec)
        return 0x8004025D;
    m_context = avcodec_alloc_context3(m_codec);
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!m_context || !m_frame || !m_packet)
        return E_POINTER;
    {
        CAutoLock lock(&m_settingsLock);
        // A setting of zero means one and a half threads per processor: 4 processors give 6
        // threads.
        m_threads = m_threadNumber ? m_threadNumber : GetProcessorCount() * 3 / 2;
    }
    if (m_threads > 1 && SupportsDecoderThreads(m_codecId))
        SetDecoderThreading(m_context, m_codecId,
                            m_codecId == AV_CODEC_ID_THEORA && !m_theoraThreadsAllowed ? 1 : m_threads);
    else
        m_context->thread_count = 1;

    // The bitmap header sits at a different offset in the two format families. If neither branch
    // finds one, the pointer stays null and the type is refused.
    const BITMAPINFOHEADER* header = nullptr;
    const GUID& format = *type.FormatType();
    uint32_t tag = 0;
    if (format == FORMAT_VideoInfo || format == FORMAT_MPEGVideo) {
        if (auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(FormatBlockIf(type, format, sizeof(VIDEOINFOHEADER))))
            header = &vih->bmiHeader;
    } else if (format == FORMAT_VideoInfo2 || format == FORMAT_MPEG2Video) {
        if (auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(FormatBlockIf(type, format, sizeof(VIDEOINFOHEADER2))))
            header = &vih->bmiHeader;
    }
    if (!header)
        return VFW_E_INVALIDMEDIATYPE;
    m_context->width = header->biWidth;
    // A negative height marks a top-down bitmap and is no part of the size, so -480 becomes 480.
    m_context->height = std::abs(header->biHeight);
    tag = header->biCompression;
    m_context->bits_per_coded_sample = header->biBitCount;
    if (format == FORMAT_MPEG2Video) {
        // Only the fixed part up to the sequence header is required, so a block without any
        // parameter sets still qualifies.
        const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(FormatBlockIf(type, format, offsetof(MPEG2VIDEOINFO, dwSequenceHeader)));
        // A subtype built from a FOURCC carries that code in its first field, which stands in for
        // the empty compression field.
        if (tag == 0) {
            tag = type.Subtype()->Data1;
        } else if (tag == Tag("avc1") || tag == Tag("AVC1")) {
            if (info)
                m_extras.nalLengthSize = static_cast<int>(info->dwFlags);
            m_reorderTimes = GetSourceFileExtension() == L".avi";
        } else if (tag == Tag("mp4v") || tag == Tag("MP4V")) {
            m_reorderTimes = false;
        }
    }
    m_pictureWidth = m_context->width;
    m_pictureHeight = m_context->height;
    if (tag == Tag("mpg2"))
        tag = Tag("MPEG");
    if (m_codecId == AV_CODEC_ID_RV10 || m_codecId == AV_CODEC_ID_RV20 || m_codecId == AV_CODEC_ID_RV30 ||
        m_codecId == AV_CODEC_ID_RV40)
        m_reorderTimes = false;
    m_context->codec_tag = tag;
    m_context->workaround_bugs = 1;
    m_context->error_concealment = 3;
    {
        // The setters may run on another thread, so the three options are read together under the
        // lock.
        CAutoLock lock(&m_settingsLock);
        m_context->err_recognition = m_errorRecognition;
        m_context->idct_algo = m_idctAlgo;
        m_context->skip_loop_filter = static_cast<AVDiscard>(m_discardMode);
    }
    m_extras.cpuMask = m_cpu.mask | 0x80000000u;
    if (m_codecId == AV_CODEC_ID_H264)
        m_context->flags2 |= AV_CODEC_FLAG2_SHOW_ALL;

    bool singleThread = false;
    // The extra data depends on the tag, so this comes after the tag is final. An H.264 record
    // found to hold no sequence parameter set asks for a single thread.
    m_extraData = PrepareCodecExtraData(type, m_codecId, tag, &singleThread);
    if (singleThread)
        SetDecoderThreading(m_context, m_codecId, 1);
    if (!m_extraData.empty()) {
        // libavcodec may read past the end of the extra data, so it needs zeroed padding there.
        // The block must come from libavutil's allocator because avcodec_free_context frees it.
        m_context->extradata = static_cast<uint8_t*>(av_mallocz(m_extraData.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!m_context->extradata)
            return E_OUTOFMEMORY;
        std::memcpy(m_context->extradata, m_extraData.data(), m_extraData.size());
        m_context->extradata_size = static_cast<int>(m_extraData.size());
    }
    if (m_codecId == AV_CODEC_ID_H264) {
        // Length-prefixed units are assumed when the data opens with the record version 1 or the
        // tag says avc1; start-code data opens with zero bytes. The parser must know this before
        // it reads the extra data.
        const bool avc = !m_extraData.empty() && (m_extraData[0] == 1 || tag == Tag("avc1") || tag == Tag("AVC1"));
        m_extras.h264 = H264StreamParser();
        m_extras.h264.SetFormat(avc, m_extras.nalLengthSize);
        m_extras.h264.ParseExtraData(m_extraData.data(), static_cast<int>(m_extraData.size()));
    }
    REFERENCE_TIME perFrame = 0;
    // A missing or zero duration becomes 1, so later code never meets a zero here. At 25 frames a
    // second the value would be 400000.
    m_avgTimePerFrame = GetAvgTimePerFrame(&type, &perFrame) && perFrame >= 1 ? perFrame : 1;

    // Decided before the codec opens: a stream for the hardware keeps the software decoder
    // on one thread, any other is not opened twice.
    DecideHardwareDecoding();
    if (m_hardwareCompatible && m_context->thread_count > 1)
        SetDecoderThreading(m_context, m_codecId, 1);
    if (avcodec_open2(m_context, m_codec, nullptr) < 0)
        return VFW_E_INVALIDMEDIATYPE;
    if (m_codecId == AV_CODEC_ID_MPEG2VIDEO || m_codecId == AV_CODEC_ID_MPEG1VIDEO)
        m_parser = av_parser_init(m_codecId);
    // Armed last because the thread count may have dropped to one in the hardware decision or been
    // adjusted while the codec opened.
    m_h264Gate.Arm(m_context->thread_count);
    return S_OK;
}

std::vector<uint8_t> CNuvoVideoDecFilter::PrepareCodecExtraData(const CMediaType& type, int codecId, uint32_t codecTag,
                                                                bool* singleThread)
{
    // Called twice: without a buffer to learn the size, then with one to copy the bytes. The
    // second call may report a new size, so the vector is trimmed to it.
    int size = 0;
    GetFormatExtraData(type.Format(), *type.FormatType(), static_cast<int>(type.FormatLength()), nullptr, &size);
    if (size <= 0)
        return {};
    std::vector<uint8_t> stored(static_cast<size_t>(size));
    GetFormatExtraData(type.Format(), *type.FormatType(), static_cast<int>(type.FormatLength()), stored.data(), &size);
    stored.resize(static_cast<size_t>(size));

    const MPEG2VIDEOINFO* info = nullptr;
    if (*type.FormatType() == FORMAT_MPEG2Video)
        info = reinterpret_cast<const MPEG2VIDEOINFO*>(FormatBlockIf(type, FORMAT_MPEG2Video, offsetof(MPEG2VIDEOINFO, dwSequenceHeader)));
    // These tags mark parameter sets stored as bare lengths and units, which libavcodec cannot
    // take until they are wrapped in a record.
    if (info && (codecTag == Tag("AVC1") || codecTag == Tag("avc1") || codecTag == Tag("CCV1"))) {
        bool hasSps = false;
        std::vector<uint8_t> avcc = BuildAvcC(*info, stored.data(), static_cast<int>(stored.size()), &hasSps);
        if (!hasSps && singleThread)
            *singleThread = true;
        return avcc;
    }
    // A finished record that arrives outside the branch above is not passed on, so SetUpCodec
    // treats the stream as having no extra data.
    if (codecId == AV_CODEC_ID_H264 && !stored.empty() && stored[0] == 1)
        return {};
    return stored;
}

// Hardware entries go in ahead of the software ones: first the DXVA-1 modes, then NV12 under the
// DXVA compression codes. When hardware is ruled out, only the software formats remain.
void CNuvoVideoDecFilter::BuildOutputFormatList()
{
    m_outputFormats.clear();
    if (IsHardwareDecodingPossible()) {
        const DxvaProfile* profile = DxvaProfileOf(VideoCodecTable[m_codecRow]);
        // The mode table may contain empty slots, which are skipped.
        for (const GUID* mode : profile->decoderModes)
            if (mode)
                m_outputFormats.push_back({mode, 1, 12, MAKEFOURCC('d', 'x', 'v', 'a')});
        // The same code is offered in four letter-case spellings, since a comparison of FOURCC
        // values is case-sensitive.
        for (uint32_t compression : {MAKEFOURCC('d', 'x', 'v', 'a'), MAKEFOURCC('D', 'X', 'V', 'A'),
                                     MAKEFOURCC('D', 'x', 'V', 'A'), MAKEFOURCC('D', 'X', 'v', 'A')})
            m_outputFormats.push_back({&MEDIASUBTYPE_NV12, 1, 12, compression});
    }
    if (!m_softwareFlag || !m_context)
        return;
    // These formats share chroma samples between neighbouring pixels, so they need even sizes. A
    // 353x288 picture is left with RGB32 as its sole software format.
    if (m_context->width % 2 == 0 && m_context->height % 2 == 0) {
        m_outputFormats.push_back({&MEDIASUBTYPE_NV12, 2, 12, MAKEFOURCC('N', 'V', '1', '2')});
        m_outputFormats.push_back({&MEDIASUBTYPE_YV12, 3, 12, MAKEFOURCC('Y', 'V', '1', '2')});
        m_outputFormats.push_back({&MEDIASUBTYPE_YUY2, 1, 16, MAKEFOURCC('Y', 'U', 'Y', '2')});
    }
    m_outputFormats.push_back({&MEDIASUBTYPE_RGB32, 1, 32, BI_RGB});
}

// The pointer leads into the vector itself and holds only until the list is rebuilt or
// ReleaseCodec clears it.
void CNuvoVideoDecFilter::ListOutputFormats(int& count, const VideoOutputFormat*& formats)
{
    count = static_cast<int>(m_outputFormats.size());
    formats = m_outputFormats.data();
}

HRESULT CNuvoVideoDecFilter::CompleteConnect(PIN_DIRECTION direction, IPin* receivePin)
{
    if (direction == PINDIR_INPUT) {
        // The input can be reconnected while the output stays connected, so the downstream side
        // has to learn the new picture size.
        if (m_pOutput->IsConnected())
            RenegotiateOutput(m_pictureWidth, m_pictureHeight, true, -1, -1);
    } else {
        // The result is ignored on purpose: a failed negotiation leaves software mode, and the
        // test below decides whether that will do. This runs before the base class because
        // InitAllocator and DecideBufferSize depend on the mode.
        ConnectHardware(receivePin);
        // Interlaced VC-1 stays decodable in software here (see the architecture notes).
        if (m_hardwareMode == kSoftwareMode && !m_softwareFlag)
            return VFW_E_INVALIDMEDIATYPE;
        if (IsMpegSplitter(GetFilterClsid(GetFilterOfPin(m_pInput->GetConnected()))))
            m_reorderTimes = false;
    }
    return CBaseVideoFilter::CompleteConnect(direction, receivePin);
}

HRESULT CNuvoVideoDecFilter::BreakConnect(PIN_DIRECTION direction)
{
    // Only losing the input ends the codec. The output can be disconnected and reconnected without
    // another set-up.
    if (direction == PINDIR_INPUT)
        ReleaseCodec();
    return CBaseVideoFilter::BreakConnect(direction);
}

// Copes with a set-up that stopped halfway or never started, since the library's free functions
// accept null. The hardware side goes first, and the final values make SetMediaType set up afresh.
void CNuvoVideoDecFilter::ReleaseCodec()
{
    ReleaseHardware();
    if (m_context) {
        avcodec_free_context(&m_context); // closes the codec, frees the extra data and threads
    }
    // This call and sws_freeContext take the pointer by value, so the members are cleared by hand.
    // The frame, packet and context functions take an address and clear it themselves.
    av_parser_close(m_parser);
    m_parser = nullptr;
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    sws_freeContext(m_scaler);
    m_scaler = nullptr;
    m_scalerFormat = -1;
    m_codec = nullptr;
    m_staging.clear();
    // Clearing alone would keep the capacity, so the picture-sized memory is given back
    // explicitly.
    m_staging.shrink_to_fit();
    m_conversion.clear();
    m_conversion.shrink_to_fit();
    m_extraData.clear();
    m_extras = VideoCodecExtras();
    m_codecRow = -1;
    m_codecId = 0;
    m_outputFormats.clear();
}

// Looks for the first filter in the graph that is a file source and returns its extension in lower
// case. The result is empty without a graph, a source or a file name.
std::wstring CNuvoVideoDecFilter::GetSourceFileExtension()
{
    std::wstring extension;
    IFilterGraph* graph = GetFilterGraph();
    IEnumFilters* filters = nullptr;
    if (!graph || FAILED(graph->EnumFilters(&filters)))
        return extension;
    IBaseFilter* filter = nullptr;
    while (filters->Next(1, &filter, nullptr) == S_OK) {
        IFileSourceFilter* source = nullptr;
        bool found = SUCCEEDED(filter->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&source)));
        // The filter can be released at once, because a successful query gave the source interface
        // its own reference.
        filter->Release();
        if (!found)
            continue;
        LPOLESTR name = nullptr;
        if (SUCCEEDED(source->GetCurFile(&name, nullptr)) && name) {
            extension = GetFileExtension(name);
            // GetCurFile allocates the name with the COM task allocator and leaves freeing it to
            // the caller.
            CoTaskMemFree(name);
        }
        source->Release();
        break;
    }
    filters->Release();
    // Lower case lets the comparison with ".avi" in SetUpCodec also match a file ending in ".AVI".
    for (auto& c : extension)
        c = static_cast<wchar_t>(std::towlower(c));
    return extension;
}
