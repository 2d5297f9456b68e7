// The header readers of the splitters: MPEG container headers (start codes, pack and
// system headers, PES, transport packets, PSI sections, PVA) and the elementary-stream
// headers with the media types that describe them. Every reader reads at the current
// position through the bit reader and answers true or false; on false the position is
// wherever reading stopped, and the caller seeks back. Readers never read past the
// source's length; a reader whose data ends refuses.
#pragma once

#include "splitters/file_readers.h"

#include <array>
#include <vector>

#pragma GCC visibility push(default)

struct PackHeader {
    int type = 0; // 1 MPEG-1, 2 MPEG-2
    int64_t scr = 0; // 90 kHz for MPEG-1, 100 ns for MPEG-2
    int64_t bitrate = 0; // bit/s
};

struct SystemHeader {
    DWORD rate_bound = 0;
    BYTE video_bound = 0, audio_bound = 0, fixed_rate = 0, csps = 0, video_lock = 0, audio_lock = 0;
};

struct PesHeader {
    WORD len = 0; // payload bytes left; 0 for unbounded packets
    BYTE type = 0; // 1 MPEG-1, 2 MPEG-2
    bool fpts = false, fdts = false;
    REFERENCE_TIME pts = 0, dts = 0;
    int64_t std_buff_size = 0;
    BYTE scrambling = 0;
    bool priority = false, alignment = false, copyright = false, original = false, escr = false, esrate = false;
    bool dsmtrickmode = false, morecopyright = false, crc = false, extension = false;
    BYTE hdrlen = 0;
    BYTE id_ext = 0;
};

struct TsHeader {
    BYTE sync = 0;
    bool error = false, payloadstart = false, transportpriority = false;
    WORD pid = 0;
    BYTE scrambling = 0;
    bool adapfield = false, payload = false;
    BYTE counter = 0;
    BYTE length = 0; // adaptation field
    bool discontinuity = false, randomaccess = false, espriority = false, fPCR = false, fOPCR = false,
         splicingpoint = false, privatedata = false, extension = false;
    REFERENCE_TIME PCR = 0;
    int bytes = 0; // payload bytes left in the packet
    LONGLONG next = 0; // position of the next packet
};

struct PsiSectionHeader {
    BYTE table_id = 0;
    bool section_syntax_indicator = false, zero = false;
    BYTE reserved1 = 0;
    WORD section_length = 0;
    WORD transport_stream_id = 0;
    BYTE reserved2 = 0, version_number = 0;
    bool current_next_indicator = false;
    BYTE section_number = 0, last_section_number = 0;
};

struct PvaHeader {
    WORD sync = 0;
    BYTE streamid = 0, counter = 0, res1 = 0, res2 = 0;
    bool fpts = false;
    BYTE postbytes = 0, prebytes = 0;
    WORD length = 0;
    REFERENCE_TIME pts = 0;
};

struct VideoSequenceHeader {
    WORD width = 0, height = 0;
    BYTE ar = 0;
    DWORD ifps = 0; // frame period: 27 MHz ticks while reading, then 100 ns
    DWORD bitrate = 0, vbv = 0;
    bool constrained = false, fiqm = false, fniqm = false;
    BYTE iqm[64] = {}, niqm[64] = {};
    BYTE startcodeid = 0, profile_levelescape = 0, profile = 0, level = 0, progressive = 0, chroma = 0,
         lowdelay = 0;
    int arx = 0, ary = 0;
};

struct MpegAudioHeader {
    WORD sync = 0;
    BYTE version = 0, layer = 0, crc = 0, bitrate = 0, freq = 0, padding = 0, privatebit = 0, channels = 0,
         modeext = 0, copyright = 0, original = 0, emphasis = 0;
    int nSamplesPerSec = 0, FrameSize = 0, nBytesPerSec = 0;
    REFERENCE_TIME rtDuration = 0;
};

struct AdtsHeader {
    WORD sync = 0;
    BYTE version = 0, layer = 0, fcrc = 0, profile = 0, freq = 0, privatebit = 0, channels = 0, original = 0,
         home = 0, copyright_id_bit = 0, copyright_id_start = 0;
    WORD frame_size = 0, buffer_fullness = 0;
    BYTE no_raw_data_blocks_in_frame = 0;
    WORD crc = 0;
    int FrameSize = 0, nBytesPerSec = 0;
    REFERENCE_TIME rtDuration = 0;
};

struct Ac3Header {
    WORD sync = 0, crc1 = 0;
    BYTE fscod = 0, frmsizecod = 0, bsid = 0, bsmod = 0, acmod = 0, dsurmod = 0, cmixlev = 0, surmixlev = 0,
         lfeon = 0, sr_shift = 0;
    BYTE strmtyp = 0, substreamid = 0, fscod2 = 0;
    int frame_size = 0, sample_rate = 0, blocks = 0;
};

struct DtsHeader {
    DWORD sync = 0;
    BYTE frametype = 0, deficitsamplecount = 0, fcrc = 0, nblocks = 0;
    WORD framebytes = 0;
    BYTE amode = 0, sfreq = 0, rate = 0, downmix = 0, dynrange = 0, timestamp = 0, aux_data = 0, hdcd = 0,
         ext_descr = 0, ext_coding = 0, aspf = 0, lfe = 0, predictor_history = 0;
};

struct HdmvLpcmHeader {
    WORD size = 0;
    BYTE channels = 0, samplerate = 0, bitpersample = 0;
};

struct DvdLpcmHeader {
    BYTE emphasis = 0, mute = 0, reserved1 = 0, framenum = 0, quantwordlen = 0, freq = 0, reserved2 = 0,
         channels = 0, drc = 0;
};

// The collection state of one H.264 stream's parameter sets: a caller keeps one per stream
// and passes it for every packet, so parameter sets may span packets.
struct AvcHeader {
    // Each slot holds one whole NAL unit (header byte first), at most kMaxNalSize bytes.
    static constexpr size_t kMaxNalSize = 4096;
    struct Slot {
        std::vector<BYTE> data;
        bool complete = false;
    };
    BYTE profile = 0, level = 0;
    unsigned int width = 0, height = 0;
    REFERENCE_TIME AvgTimePerFrame = 0;
    int sar_x = 1, sar_y = 1;
    int views = 1;
    // 0 subset sequence parameter set, 1 sequence parameter set, 2 and 3 picture parameter sets.
    std::array<Slot, 4> slots;
    BYTE pending = 0; // header byte of the unit being collected; 0 when none
    bool overflow = false; // a parameter set longer than a slot allows: the stream is refused
};

struct Vc1Header {
    BYTE profile = 0, level = 0, chromaformat = 0, frmrtq_postproc = 0, bitrtq_postproc = 0, postprocflag = 0,
         broadcast = 0, interlace = 0, tfcntrflag = 0, finterpflag = 0, psf = 0;
    unsigned int width = 0, height = 0;
    unsigned int sar_x = 0, sar_y = 0;
    unsigned int frame_num = 0, frame_den = 0;
};

class CBaseSplitterFileEx : public CBaseSplitterFile {
public:
    CBaseSplitterFileEx(IAsyncReader* reader, HRESULT& hr, int cacheSize = 2048, bool randomAccess = true,
                        bool streaming = false);

    bool FindNextStartCode(BYTE& code, LONGLONG budget);
    bool ReadPackHeader(PackHeader& h);
    bool ReadSystemHeader(SystemHeader& h);
    bool ReadPesHeader(PesHeader& h, BYTE streamId);
    bool ReadTsHeader(TsHeader& h, bool resync = true);
    bool ReadPsiSectionHeader(PsiSectionHeader& h);
    bool ReadPvaHeader(PvaHeader& h, bool resync = true);

    bool ReadVideoSequenceHeader(VideoSequenceHeader& h, LONGLONG budget, CMediaType* mt = nullptr);
    bool ReadMpegAudioHeader(MpegAudioHeader& h, LONGLONG budget, bool allowMpeg25, CMediaType* mt = nullptr);
    bool ReadAdtsHeader(AdtsHeader& h, LONGLONG budget, int fileType = 0, CMediaType* mt = nullptr);
    bool ReadAc3Header(Ac3Header& h, LONGLONG budget, bool search = true, bool coreOnly = true,
                       CMediaType* mt = nullptr);
    bool ReadDtsHeader(DtsHeader& h, LONGLONG budget, bool search = true, CMediaType* mt = nullptr);
    bool ReadHdmvLpcmHeader(HdmvLpcmHeader& h, CMediaType* mt = nullptr);
    bool ReadDvdLpcmHeader(DvdLpcmHeader& h, CMediaType* mt = nullptr);
    bool ReadDvdSubpictureHeader(CMediaType* mt = nullptr);
    bool ReadSvcdSubpictureHeader(CMediaType* mt = nullptr);
    bool ReadCvdSubpictureHeader(CMediaType* mt = nullptr);
    bool ReadPrivateSubtitleHeader(CMediaType* mt = nullptr);
    bool ReadDvbSubtitleHeader(LONGLONG budget, CMediaType* mt = nullptr);
    bool ReadHdmvSubtitleHeader(const char* language, CMediaType* mt = nullptr);
    bool ReadSsAudioHeader(CMediaType* mt = nullptr);
    bool ReadAvcHeader(AvcHeader& h, LONGLONG budget, CMediaType* mt = nullptr);
    bool ReadVc1Header(Vc1Header& h, LONGLONG budget, int subtypeChoice = 1, CMediaType* mt = nullptr);

    BYTE TransportPacketLength() const { return m_tslen; }
    // Where a playlist reader stores each part's time offset.
    REFERENCE_TIME* TimeOffsetTarget() { return &m_rtPTSOffset; }
    REFERENCE_TIME TimeOffset() const { return m_rtPTSOffset; }

protected:
    // A 33-bit 90 kHz value in 100 ns, with the time-stamp offset.
    REFERENCE_TIME ToTime(int64_t ticks90k) const;
    // Reads the 3 + 15 + 15 bit fields with their marker bits.
    bool ReadTimeStamp33(int64_t& value);
    // Whether `bytes` more bytes lie before the end of the source.
    // Bits already read ahead count, so a header that starts inside a byte is measured right.
    bool AvailableBits(LONGLONG bits) { return (GetLength() - m_pos) * 8 + m_bitCount >= bits; }
    bool Available(LONGLONG bytes) { return AvailableBits(bytes * 8); }

    BYTE m_tslen = 0;
    REFERENCE_TIME m_rtPTSOffset = 0;
};

// Parses a sequence parameter set (header byte first, emulation prevention bytes still in)
// into `h`'s profile, level, size, frame duration, aspect and views; false when refused.
bool ParseAvcSequenceParameterSet(const BYTE* data, size_t size, bool subset, AvcHeader& h);

#pragma GCC visibility pop
