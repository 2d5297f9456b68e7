/*
 * Turns MPEG-2 video data into DXVA decode calls, one picture per DecodeFrame call. The parser
 * walks the start codes, keeps sequence-level state between calls and numbers pictures in decode
 * order; DxvaMpeg2DecodeFrame then fills the picture, matrix and slice structures from it. The
 * decoder queues these and the bitstream between BeginFrame and EndFrame, and stores the picture
 * once its frame is complete. Display order goes by picture number: the parser names the number
 * due for output and FindEarliestPicture looks it up in the store. INT_MIN means that no picture
 * is due.
 */
#include "decoders/dxva_mpeg2.h"

#include "h264_bit_reader.h"
#include "h264_tables.h"

#include <algorithm>
#include <cstring>

namespace {

// Table 7-6's default intra matrix, row by row.
constexpr uint8_t kDefaultIntraRaster[64] = {
    8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29, 34,
    34, 38, 22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32,
    35, 40, 48, 58, 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};

// The result is in zigzag order, the order in which the stream sends matrices, so defaults and
// loaded matrices can be used alike. Entry 2, for example, comes from raster position 8, which
// holds 16.
std::array<uint8_t, 64> DefaultIntra()
{
    std::array<uint8_t, 64> m{};
    for (int i = 0; i < 64; ++i)
        m[i] = kDefaultIntraRaster[h264tables::kZigzag8x8[i]];
    return m;
}

std::array<uint8_t, 64> Flat()
{
    std::array<uint8_t, 64> m;
    m.fill(16);
    return m;
}

void ReadMatrix(H264BitReader& r, std::array<uint8_t, 64>& m)
{
    for (auto& v : m)
        v = static_cast<uint8_t>(r.Bits(8));
}

// macroblock_address_increment (Table B-1): the value, 0 when unreadable.
int ReadAddressIncrement(H264BitReader& r)
{
    struct Code {
        int bits;
        uint32_t code;
        int value;
    };
    // Sorted by code length, because the search below only adds bits and cannot go back to a
    // shorter code. A new entry has to keep that order.
    static const Code kCodes[] = {
        {1, 0x1, 1},    {3, 0x3, 2},    {3, 0x2, 3},    {4, 0x3, 4},    {4, 0x2, 5},    {5, 0x3, 6},
        {5, 0x2, 7},    {7, 0x7, 8},    {7, 0x6, 9},    {8, 0xB, 10},   {8, 0xA, 11},   {8, 0x9, 12},
        {8, 0x8, 13},   {8, 0x7, 14},   {8, 0x6, 15},   {10, 0x17, 16}, {10, 0x16, 17}, {10, 0x15, 18},
        {10, 0x14, 19}, {10, 0x13, 20}, {10, 0x12, 21}, {11, 0x23, 22}, {11, 0x22, 23}, {11, 0x21, 24},
        {11, 0x20, 25}, {11, 0x1F, 26}, {11, 0x1E, 27}, {11, 0x1D, 28}, {11, 0x1C, 29}, {11, 0x1B, 30},
        {11, 0x1A, 31}, {11, 0x19, 32}, {11, 0x18, 33}, {11, 0x08, -1}, // -1: escape, 33 more
    };
    int total = 0;
    // Each escape adds 33 and starts another code: an escape followed by a single 1 bit gives 33 +
    // 1 = 34. The limit bounds the work on damaged data.
    for (int guard = 0; guard < 64; ++guard) {
        uint32_t code = 0;
        int length = 0, value = 0;
        for (const Code& c : kCodes) {
            while (length < c.bits) {
                code = (code << 1) | r.Bit();
                ++length;
            }
            if (code == c.code && length == c.bits) {
                value = c.value;
                break;
            }
        }
        // A value still 0 means that 11 bits were read and no entry matched.
        if (r.Failed() || value == 0)
            return 0;
        if (value > 0)
            return total + value;
        total += 33;
    }
    return 0;
}

} // namespace

Mpeg2HeaderParser::Mpeg2HeaderParser()
{
    matrices[0] = matrices[2] = DefaultIntra();
    matrices[1] = matrices[3] = Flat();
}

// After this the next field picture gets its own number, even if its parity and temporal reference
// would have completed the earlier field.
void Mpeg2HeaderParser::ForgetFirstField()
{
    m_firstFieldPending = false;
}

// Matrices, dimensions and sequenceSeen stay, so slices can be parsed afterwards without a new
// sequence header. m_pictures goes on counting, so later numbers differ from those given out
// before.
void Mpeg2HeaderParser::Flush()
{
    m_heldReference = INT_MIN;
    m_firstFieldPending = false;
    outputPictureNumber = INT_MIN;
}

// Sets the low 12 bits of each dimension; a sequence extension supplies the upper two. With both
// matrices loaded the header takes 136 bytes, so the 200-byte copy holds it whole.
bool Mpeg2HeaderParser::ParseSequenceHeader(const uint8_t* p, size_t n)
{
    std::vector<uint8_t> bytes(p, p + std::min<size_t>(n, 200));
    H264BitReader r(bytes);
    width = static_cast<int>(r.Bits(12));
    height = static_cast<int>(r.Bits(12));
    r.Skip(4 + 4 + 18 + 1 + 10 + 1);
    // A matrix that is not sent goes back to its default instead of keeping the one from the
    // previous sequence.
    if (r.Bit())
        ReadMatrix(r, matrices[0]);
    else
        matrices[0] = DefaultIntra();
    if (r.Bit())
        ReadMatrix(r, matrices[1]);
    else
        matrices[1] = Flat();
    // Chroma uses the luma matrices until a quant matrix extension replaces them.
    matrices[2] = matrices[0];
    matrices[3] = matrices[1];
    if (r.Failed() || width == 0 || height == 0)
        return false;
    sequenceSeen = true;
    return true;
}

bool Mpeg2HeaderParser::ParseExtension(const uint8_t* p, size_t n)
{
    std::vector<uint8_t> bytes(p, p + std::min<size_t>(n, 300));
    H264BitReader r(bytes);
    const int id = static_cast<int>(r.Bits(4));
    if (id == 1) { // sequence extension
        r.Skip(8);
        progressiveSequence = r.Bit();
        chromaFormat = static_cast<int>(r.Bits(2));
        // The sequence header must come first, as these bits are ORed onto its values. A width of
        // 5000 arrives as 904 in the header and 1 here: 904 | 4096 = 5000.
        width |= static_cast<int>(r.Bits(2)) << 12;
        height |= static_cast<int>(r.Bits(2)) << 12;
    } else if (id == 3) { // quant matrix extension
        // Matrices 0 and 1 are handled first, so a chroma matrix that is not sent copies a luma
        // matrix already updated by this extension. A luma matrix that is not sent keeps its
        // value.
        for (int m = 0; m < 4; ++m)
            if (r.Bit())
                ReadMatrix(r, matrices[m]);
            else if (m >= 2)
                matrices[m] = matrices[m - 2];
    } else if (id == 8) { // picture coding extension
        fCode[0][0] = static_cast<int>(r.Bits(4));
        fCode[0][1] = static_cast<int>(r.Bits(4));
        fCode[1][0] = static_cast<int>(r.Bits(4));
        fCode[1][1] = static_cast<int>(r.Bits(4));
        intraDcPrecision = static_cast<int>(r.Bits(2));
        pictureStructure = static_cast<int>(r.Bits(2));
        topFieldFirst = r.Bit();
        framePredFrameDct = r.Bit();
        concealmentMotionVectors = r.Bit();
        qScaleType = r.Bit();
        intraVlcFormat = r.Bit();
        alternateScan = r.Bit();
        repeatFirstField = r.Bit();
        chroma420Type = r.Bit();
        progressiveFrame = r.Bit();
        // 0 is reserved; 1 is a top field, 2 a bottom field and 3 a frame.
        if (pictureStructure == 0)
            return false;
    }
    return !r.Failed();
}

// Accepts I (1), P (2) and B (3) pictures; another type makes Parse stop and fail.
bool Mpeg2HeaderParser::ParsePicture(const uint8_t* p, size_t n)
{
    std::vector<uint8_t> bytes(p, p + std::min<size_t>(n, 8));
    H264BitReader r(bytes);
    temporalReference = static_cast<int>(r.Bits(10));
    pictureCodingType = static_cast<int>(r.Bits(3));
    if (r.Failed() || pictureCodingType < 1 || pictureCodingType > 3)
        return false;
    // MPEG-1 style defaults until a picture coding extension says otherwise.
    pictureStructure = 3;
    progressiveFrame = true;
    topFieldFirst = false;
    repeatFirstField = false;
    alternateScan = false;
    pictureSeen = true;
    return true;
}

// Reads just enough to learn which macroblock comes first and how long the slice header is. The
// offset is that of the start code, not of the body.
bool Mpeg2HeaderParser::ParseSlice(const uint8_t* p, size_t n, int code, size_t offset)
{
    std::vector<uint8_t> bytes(p, p + std::min<size_t>(n, 32));
    H264BitReader r(bytes);
    Mpeg2Slice s;
    s.row = code - 1;
    s.offset = offset;
    s.quantiserScaleCode = static_cast<int>(r.Bits(5));
    int extra = 0;
    // A 1 bit announces each extra byte and a 0 bit ends the list. The count is needed later for
    // wMBbitOffset.
    while (r.Bit() && !r.Failed() && extra < 16) {
        r.Skip(8);
        ++extra;
    }
    s.extraBytes = extra;
    const int increment = ReadAddressIncrement(r);
    if (r.Failed() || increment == 0)
        return false;
    s.column = increment - 1;
    slices.push_back(s);
    return true;
}

// Data without a picture header, such as extradata, can succeed with pictureSeen false; it uses up
// no picture number and leaves the field pairing alone.
bool Mpeg2HeaderParser::Parse(const uint8_t* data, size_t size)
{
    pictureSeen = false;
    secondField = false;
    outputPictureNumber = INT_MIN;
    slices.clear();
    bool ok = true;
    size_t i = 0;
    auto next = [&](size_t from) {
        // The bound keeps the byte after 00 00 01 inside the data, so the code can be read at i +
        // 3.
        for (size_t k = from; k + 3 < size; ++k)
            if (data[k] == 0 && data[k + 1] == 0 && data[k + 2] == 1)
                return k;
        return size;
    };
    i = next(0);
    while (i < size && ok) {
        const int code = data[i + 3];
        const size_t body = i + 4;
        const size_t end = next(body);
        const uint8_t* p = data + body;
        const size_t n = end > body ? end - body : 0;
        // Other start codes are passed over. Slices need a picture header from this same call, but
        // the sequence header may come from an earlier one.
        if (code == 0xB3)
            ok = ParseSequenceHeader(p, n);
        else if (code == 0xB5)
            ok = ParseExtension(p, n);
        else if (code == 0x00)
            ok = ParsePicture(p, n);
        else if (code >= 0x01 && code <= 0xAF && pictureSeen && sequenceSeen)
            ok = ParseSlice(p, n, code, i);
        i = end;
    }
    if (!ok || !pictureSeen)
        return ok;
    // Both fields of a frame share its number; a frame is complete with its second field.
    const bool field = pictureStructure != 3;
    // A second field: the other parity of the same frame (its temporal reference).
    if (field && m_firstFieldPending && pictureStructure != m_pendingStructure && temporalReference == m_pendingReference) {
        secondField = true;
        m_firstFieldPending = false;
    } else {
        // A first field whose partner never came also ends here: the new picture takes the next
        // number, and the lone field's number is not named for output.
        pictureNumber = m_pictures++;
        m_firstFieldPending = field;
        m_pendingStructure = pictureStructure;
        m_pendingReference = temporalReference;
    }
    if (!field || secondField) {
        // Frames leave in display order: a B frame at once, a reference when the next comes.
        if (pictureCodingType == 3) {
            outputPictureNumber = pictureNumber;
        } else {
            // Decode order I0 P1 B2 B3 P4 gives the outputs none, 0, 2, 3, 1. The held number must
            // be read before it is replaced.
            outputPictureNumber = m_heldReference;
            m_heldReference = pictureNumber;
        }
    }
    return true;
}

// Chroma format 1 is 4:2:0; 2 and 3 are refused. The result of Parse is ignored, so extradata that
// sets no format is judged by the parser's initial value.
bool DxvaMpeg2IsSupported(const uint8_t* extradata, size_t size)
{
    Mpeg2HeaderParser parser;
    parser.Parse(extradata, size);
    return parser.chromaFormat < 2;
}

// On failure sliceCount is 0 and the structures are untouched, though the parser may have moved
// on. Surface and reference indices in pp are left to the decoder.
bool DxvaMpeg2DecodeFrame(Mpeg2HeaderParser& parser, DXVA_PictureParameters& pp, DXVA_QmatrixData& qm,
                          DXVA_SliceInfo* slices, int capacity, int& sliceCount, int& outputPictureNumber,
                          int& fieldType, int& pictureType, const uint8_t* data, size_t size)
{
    sliceCount = 0;
    if (!data || !parser.Parse(data, size) || !parser.pictureSeen || parser.slices.empty())
        return false;
    if (static_cast<int>(parser.slices.size()) > capacity)
        return false;
    const bool field = parser.pictureStructure != 3;
    const int mbWidth = parser.MbWidth();
    const int mbRows = field ? parser.MbHeight() / 2 : parser.MbHeight();
    const int count = static_cast<int>(parser.slices.size());
    for (int i = 0; i < count; ++i) {
        const Mpeg2Slice& s = parser.slices[i];
        DXVA_SliceInfo& d = slices[i];
        std::memset(&d, 0, sizeof d);
        d.wHorizontalPosition = static_cast<WORD>(s.column);
        d.wVerticalPosition = static_cast<WORD>(s.row);
        // A slice runs from its own start code to that of the next slice; the last one takes all
        // the remaining data.
        const size_t end = i + 1 < count ? parser.slices[i + 1].offset : size;
        d.dwSliceBitsInBuffer = static_cast<DWORD>(8 * (end - s.offset));
        // Counted from the first slice, because CopyBitstream drops the headers before it. With
        // slices at bytes 30 and 150 the second gets 120.
        d.dwSliceDataLocation = static_cast<DWORD>(s.offset - parser.slices[0].offset);
        d.wQuantizerScaleCode = static_cast<WORD>(s.quantiserScaleCode);
        // Start code, quantiser scale and the ending 0 bit make 38 bits; each extra byte adds its
        // flag and 8 bits, so one extra byte gives 47.
        d.wMBbitOffset = static_cast<WORD>(32 + 5 + 1 + 9 * s.extraBytes);
        // Holds the address of the first macroblock for now; the next loop turns it into a count.
        d.wNumberMBsInSlice = static_cast<WORD>(s.row * mbWidth + s.column);
    }
    for (int i = 0; i < count; ++i) {
        // Going forward matters, since entry i + 1 must still hold an address. With 45 macroblocks
        // per row, slices starting at 0 and 45 give the first a count of 45. Addresses that run
        // backwards give 0.
        const int next = i + 1 < count ? slices[i + 1].wNumberMBsInSlice : mbRows * mbWidth;
        slices[i].wNumberMBsInSlice = static_cast<WORD>(std::max(0, next - slices[i].wNumberMBsInSlice));
    }
    sliceCount = count;

    pp.wPicWidthInMBminus1 = static_cast<WORD>(mbWidth - 1);
    pp.wPicHeightInMBminus1 = static_cast<WORD>(mbRows - 1);
    pp.bMacroblockWidthMinus1 = pp.bMacroblockHeightMinus1 = 15;
    pp.bBlockWidthMinus1 = pp.bBlockHeightMinus1 = 7;
    pp.bBPPminus1 = 7;
    pp.bPicStructure = static_cast<BYTE>(parser.pictureStructure);
    pp.bSecondField = parser.secondField;
    pp.bPicIntra = parser.pictureCodingType == 1;
    pp.bPicBackwardPrediction = parser.pictureCodingType == 3;
    pp.bBidirectionalAveragingMode = 0;
    pp.bChromaFormat = 1;
    // One nibble per code: 3, 3, 15, 15 becomes 0x33FF.
    pp.wBitstreamFcodes = static_cast<WORD>(parser.fCode[0][0] << 12 | parser.fCode[0][1] << 8 | parser.fCode[1][0] << 4 |
                                            parser.fCode[1][1]);
    // Packed from the top bit down in the order of the picture coding extension. A progressive
    // frame with structure 3 and the flags for top field first, frame prediction and 4:2:0 type
    // set gives 0x3C18.
    pp.wBitstreamPCEelements = static_cast<WORD>(
        parser.intraDcPrecision << 14 | parser.pictureStructure << 12 | parser.topFieldFirst << 11 |
        parser.framePredFrameDct << 10 | parser.concealmentMotionVectors << 9 | parser.qScaleType << 8 |
        parser.intraVlcFormat << 7 | parser.alternateScan << 6 | parser.repeatFirstField << 5 |
        parser.chroma420Type << 4 | parser.progressiveFrame << 3);
    pp.bBitstreamConcealmentNeed = pp.bBitstreamConcealmentMethod = 0;

    for (int m = 0; m < 4; ++m) {
        qm.bNewQmatrix[m] = 1;
        for (int i = 0; i < 64; ++i)
            qm.Qmatrix[m][i] = parser.matrices[m][i];
    }
    // 3 is a progressive whole frame, 1 top field first, 2 the rest.
    fieldType = parser.progressiveFrame && !field ? 3 : parser.topFieldFirst ? 1 : 2;
    pictureType = parser.pictureCodingType;
    outputPictureNumber = parser.outputPictureNumber;
    return true;
}

// ---- the decoder ----

CDXVADecoderMpeg2::CDXVADecoderMpeg2(DxvaDecoderHost* host, IAMVideoAccelerator* accelerator, int pictureCount)
    : CDXVADecoder(host, accelerator, kDxvaMpeg2, pictureCount)
{
    Init();
}

CDXVADecoderMpeg2::CDXVADecoderMpeg2(DxvaDecoderHost* host, IDirectXVideoDecoder* decoder, int pictureCount,
                                     const DXVA2_ConfigPictureDecode& config)
    : CDXVADecoder(host, decoder, kDxvaMpeg2, pictureCount, config)
{
    Init();
}

// Flush releases the sample still held, under the same lock as the other entry points.
CDXVADecoderMpeg2::~CDXVADecoderMpeg2()
{
    auto lock = LockStore();
    Flush();
}

// The slice array must hold kMaxSlices entries, the capacity DecodeFrame passes on. The four
// descriptions match the four buffers it queues.
void CDXVADecoderMpeg2::Init()
{
    m_waitingLimit = 5;
    m_slices.assign(kMaxSlices, DXVA_SliceInfo{});
    AllocateBufferDescriptions(4);
    InitDecoderState();
}

void CDXVADecoderMpeg2::SetExtraData(const BYTE* data, UINT size)
{
    auto lock = LockStore();
    if (data && size)
        m_parser.Parse(data, size);
}

// On entry size is the source length, on return the bytes to submit. Everything before the first
// 00 00 01 01, the slice code of the top row, is dropped; if there is none, size becomes 0 and the
// call still succeeds.
bool CDXVADecoderMpeg2::CopyBitstream(BYTE* destination, UINT capacity, const BYTE* source, UINT& size)
{
    UINT skip = 0;
    while (skip + 3 < size && !(source[skip] == 0 && source[skip + 1] == 0 && source[skip + 2] == 1 && source[skip + 3] == 1))
        ++skip;
    if (skip + 3 >= size) {
        size = 0;
        return true;
    }
    size -= skip;
    if (size > capacity)
        return false;
    std::memcpy(destination, source + skip, size);
    return true;
}

void CDXVADecoderMpeg2::RefreshPictureParams(int surface)
{
    m_picParams.wDecodedPictureIndex = static_cast<WORD>(surface);
    if (!m_picParams.bPicBackwardPrediction)
        AdvanceReferences(m_refs, surface);
    // Read after the advance above. 0xFFFF marks a reference the picture does not use.
    m_picParams.wForwardRefPictureIndex = m_picParams.bPicIntra ? 0xFFFF : m_refs[0];
    m_picParams.wBackwardRefPictureIndex = m_picParams.bPicBackwardPrediction ? m_refs[1] : 0xFFFF;
    const DXVA2_ConfigPictureDecode& c = m_dxva2Config;
    m_picParams.bPicSpatialResid8 =
        c.ConfigResidDiffHost && m_picParams.bBPPminus1 <= 7
            ? static_cast<BYTE>(m_picParams.bBPPminus1 == 7 && m_picParams.bPicIntra ? 1 : c.ConfigSpatialResid8)
            : 0;
    if (!c.ConfigResidDiffHost || !c.ConfigSpatialResid8 || m_picParams.bBPPminus1 > 7)
        m_picParams.bPicOverflowBlocks = 0;
    if (!(c.ConfigResidDiffAccelerator && c.ConfigHostInverseScan != 1)) {
        m_picParams.bPicScanFixed = 1;
        // 3 is arbitrary scan, for coefficients the host has already reordered; 1 is alternate
        // vertical and 0 zigzag.
        m_picParams.bPicScanMethod = c.ConfigHostInverseScan ? 3 : m_parser.alternateScan ? 1 : 0;
    }
}

// Returns S_FALSE when a picture is skipped without a device error. For field pictures the
// surface, sample and times chosen at the first field are kept in members until the second
// arrives.
HRESULT CDXVADecoderMpeg2::DecodeFrame(const BYTE* data, UINT size, REFERENCE_TIME start, REFERENCE_TIME stop)
{
    auto lock = LockStore();
    int fieldType = 3, pictureType = 0, output = INT_MIN;
    if (!DxvaMpeg2DecodeFrame(m_parser, m_picParams, m_qmatrix, m_slices.data(), kMaxSlices, m_sliceCount, output,
                              fieldType, pictureType, data, size)) {
        if (m_parser.slices.size() > static_cast<size_t>(kMaxSlices))
            m_host->Log("MPEG-2 picture with " + std::to_string(m_parser.slices.size()) + " slices refused (at most 1024)");
        return S_FALSE;
    }
    if (output != INT_MIN)
        m_outputPictureNumber = output;
    const bool second = m_picParams.bSecondField != 0;
    if (second)
        m_fieldCodingSeen = true;
    // After a flush decoding resumes at an intra picture that is not a second field, as the
    // references have been dropped.
    if (m_flushed && (!m_picParams.bPicIntra || (m_fieldCodingSeen && second))) {
        // A skipped field pairs with nothing that follows.
        m_parser.ForgetFirstField();
        return S_FALSE;
    }

    if (!second) {
        m_savedStart = start;
        m_savedStop = stop;
        if (m_currentSample) {
            m_currentSample->Release();
            m_currentSample = nullptr;
        }
        HRESULT hr = FindFreeSurface(m_currentSurface, m_currentSample, start, stop);
        if (FAILED(hr))
            return hr;
    }
    if (!m_currentSample && m_engine == kDxva2)
        return S_FALSE;
    HRESULT hr = BeginFrame(m_currentSurface, m_currentSample);
    if (FAILED(hr))
        return hr;
    // A second field goes into the surface of the first, so only the index is set and the
    // references do not advance twice for one frame.
    if (!second)
        RefreshPictureParams(m_currentSurface);
    else
        m_picParams.wDecodedPictureIndex = static_cast<WORD>(m_currentSurface);
    hr = QueueDecodeBuffer(DXVA2_PictureParametersBufferType, sizeof m_picParams, &m_picParams);
    if (SUCCEEDED(hr))
        hr = QueueDecodeBuffer(DXVA2_InverseQuantizationMatrixBufferType, sizeof m_qmatrix, &m_qmatrix);
    if (SUCCEEDED(hr))
        hr = QueueDecodeBuffer(DXVA2_SliceControlBufferType, sizeof(DXVA_SliceInfo) * m_sliceCount, m_slices.data());
    if (SUCCEEDED(hr))
        hr = QueueDecodeBuffer(DXVA2_BitStreamDateBufferType, size, data);
    if (SUCCEEDED(hr))
        hr = Execute();
    if (FAILED(hr)) {
        AbandonPicture(m_currentSurface, true);
        m_host->Log("MPEG-2 picture skipped: its buffers could not be submitted");
        return hr;
    }
    hr = EndFrame(m_currentSurface);
    if (FAILED(hr))
        return hr;
    // A first field alone is neither stored nor delivered. The completed frame is stored with the
    // times saved from its first field.
    const bool field = m_picParams.bPicStructure != 3;
    if (!field || second) {
        StorePicture(m_currentSurface, m_currentSample, !m_picParams.bPicBackwardPrediction, m_savedStart, m_savedStop,
                     false, fieldType, pictureType, m_parser.pictureNumber);
        hr = DeliverNextPicture();
    }
    m_flushed = false;
    return hr;
}

// Returns the store index of the picture due for output, or -1 if it is not there. The number is
// cleared once found, so the picture is handed out once.
int CDXVADecoderMpeg2::FindEarliestPicture()
{
    int found = -1;
    for (int i = 0; i < static_cast<int>(m_store.size()); ++i)
        if (m_store[i].inUse && !m_store[i].displayed && m_store[i].codecSpecific == m_outputPictureNumber) {
            found = i;
            break;
        }
    if (found < 0)
        return -1;
    m_outputPictureNumber = INT_MIN;
    PictureStoreEntry& e = m_store[found];
    // Start times that are missing or overlap the previous picture move to its stop time; later
    // ones keep their gap.
    if (m_lastOutputStop != 0 && (e.start == INT64_MIN || e.start < m_lastOutputStop))
        e.start = m_lastOutputStop;
    const double rate = m_host->Rate() > 0 ? m_host->Rate() : 1.0;
    // At rate 2 a frame time of 400000 lasts 200000, so a start of 1000000 stops at 1200000.
    e.stop = e.start + static_cast<REFERENCE_TIME>(static_cast<double>(m_host->AvgTimePerFrame()) / rate);
    m_lastOutputStop = e.stop;
    return found;
}

void CDXVADecoderMpeg2::Flush()
{
    m_outputPictureNumber = INT_MIN;
    DropReferences(m_refs);
    m_currentSurface = 0;
    if (m_currentSample) {
        m_currentSample->Release();
        m_currentSample = nullptr;
    }
    m_fieldCodingSeen = false;
    m_savedStart = m_savedStop = INT64_MIN;
    m_lastOutputStop = 0;
    m_parser.Flush();
    CDXVADecoder::Flush();
}
