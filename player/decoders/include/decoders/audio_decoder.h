// The library's audio decoder: compressed audio (MPEG audio, AAC, the Dolby family, DTS,
// Vorbis, FLAC, RealAudio, AMR, ADPCM and others) and the PCM family in, interleaved PCM
// or float out, or AC-3 and DTS frames wrapped as IEC 61937 bursts for a digital receiver.
// Every codec path reads the accumulation buffer and hands interleaved floats to
// DeliverSamples, which converts them to the chosen sample format.
#pragma once

#include "api/property_pages.h"
#include "dshow/streams.h"
#include "dshow/transform_filter.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#pragma GCC visibility push(default)

inline constexpr CLSID CLSID_MpaDecFilter = {0x3D446B6F, 0x71DE, 0x4437, {0xBE, 0x15, 0x8C, 0xE4, 0x71, 0x74, 0x34, 0x0F}};
inline constexpr IID IID_IMpaDecFilter = {0x2067C60F, 0x752F, 0x4EBD, {0xB0, 0xB1, 0x4C, 0xBC, 0x5E, 0x00, 0x74, 0x1C}};

// Settings interface. Family 0 is AC-3, 1 DTS. A speaker configuration holds the
// library's output flags (AC-3: mode in the low 4 bits, 0x10 adds LFE; DTS: mode in the
// low 6 bits, 0x80 adds LFE); a negative one selects S/PDIF pass-through.
struct IMpaDecFilter : IUnknown {
    virtual HRESULT SetSampleFormat(int format) = 0;
    virtual int GetSampleFormat() = 0;
    virtual HRESULT SetSpeakerConfig(int index, int config) = 0;
    virtual int GetSpeakerConfig(int index) = 0;
    virtual HRESULT SetDynamicRangeControl(int index, bool enable) = 0;
    virtual bool GetDynamicRangeControl(int index) = 0;
    // The Dolby-family stream last decoded: 0 none, 1 AC-3, 2 E-AC-3, 3 TrueHD, 4 MLP.
    virtual int GetAc3StreamMode() = 0;
    virtual HRESULT SaveSettings() = 0;
};
COM_DECLARE_IID(IMpaDecFilter, IID_IMpaDecFilter);

namespace mpadec {

// Output sample formats of the "SampleFormat" setting; anything else acts as Pcm16.
enum SampleFormat { Pcm16 = 0, Pcm24 = 1, Pcm32 = 2, Float32 = 3 };
enum StreamKind { KindNone = 0, KindAc3 = 1, KindEac3 = 2, KindTrueHd = 3, KindMlp = 4 };

struct AvAudioDecoder;
struct FlacDecoder;
struct A52Decoder;
struct DcaDecoder;

} // namespace mpadec

class CMpaDecFilter;

class CMpaDecInputPin final : public CTransformInputPin {
public:
    CMpaDecInputPin(CMpaDecFilter* filter, HRESULT* hr, LPCWSTR name);
    // Moves `data` past MPEG pack and PES headers of the connection type.
    void StripMpegPackHeaders(const uint8_t*& data, long& length);
};

class CMpaDecFilter final : public CTransformFilter, public IMpaDecFilter, public ISpecifyPropertyPages2 {
public:
    static constexpr const CLSID& kClsid = CLSID_MpaDecFilter;

    CMpaDecFilter(IUnknown* outer, HRESULT* hr);
    ~CMpaDecFilter() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT CheckInputType(const CMediaType* type) override;
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* type) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    // IMpaDecFilter
    HRESULT SetSampleFormat(int format) override;
    int GetSampleFormat() override;
    HRESULT SetSpeakerConfig(int index, int config) override;
    int GetSpeakerConfig(int index) override;
    HRESULT SetDynamicRangeControl(int index, bool enable) override;
    bool GetDynamicRangeControl(int index) override;
    int GetAc3StreamMode() override;
    HRESULT SaveSettings() override;

    // ISpecifyPropertyPages2
    HRESULT GetPages(CAUUID* pages) override;
    HRESULT CreatePage(const GUID& page, IPropertyPage** out) override;

    // The output type for interleaved samples of `format` (CreatePcmMediaType).
    static CMediaType CreatePcmMediaType(int format, DWORD rate, WORD channels, DWORD mask);
    // The 16-bit stereo type with tag 0x0092 that carries IEC 61937 bursts.
    static CMediaType CreateBurstMediaType(DWORD rate);

    // Delivers interleaved floats at the running time, converted to the sample format.
    HRESULT DeliverSamples(const float* samples, size_t count, DWORD rate, WORD channels, DWORD mask);
    // Delivers one IEC 61937 burst around a compressed frame (data type 1 AC-3, 11 DTS).
    HRESULT DeliverBurst(const uint8_t* frame, size_t length, DWORD rate, int samplesPerFrame, int dataType);

private:
    friend class CMpaDecInputPin;

    // Dispatch of the accumulation buffer by the input subtype; `syncPoint` tells HDMV
    // LPCM whether the sample began on a frame.
    HRESULT ProcessBuffer(bool syncPoint, bool endOfStream);
    HRESULT ResizeOutputBuffers(size_t frames, const CMediaType& type);
    HRESULT GetOutputBuffer(IMediaSample** sample, BYTE** data);
    // Buffers large enough for `frames` of `type`, and one of them holding `length` bytes.
    HRESULT PrepareOutput(const CMediaType& type, size_t frames, long length, IMediaSample** sample, BYTE** data,
                          bool* typeChanged);
    HRESULT DeliverOutput(IMediaSample* sample, bool typeChanged, const CMediaType& type, REFERENCE_TIME duration,
                          long length);
    void EmptyBuffer();
    void Consume(size_t bytes);
    const GUID& InputSubtype();
    void SetStreamKind(int kind);
    // Whether the connection proposes the burst type (AC-3 or DTS passed through).
    bool ProposesBurst(const GUID& subtype);

    // libavcodec and libFLAC paths.
    HRESULT ProcessCodecBuffer(int codecId, bool endOfStream);
    HRESULT DecodeWithCodec(int codecId, const uint8_t* data, size_t length, int* consumed, bool endOfStream);
    HRESULT DecodePacket(const uint8_t* data, size_t size, bool* rejected, bool* damaged);
    HRESULT DeliverDecodedFrame();
    bool OpenCodec(int codecId);
    void CloseCodec();
    void FlushCodec();
    HRESULT ProcessFlac(bool endOfStream);
    void StartFlac();
    void FlushFlac();

    // PCM, LPCM and ADPCM paths.
    HRESULT ProcessDvdLpcm();
    HRESULT ProcessHdmvLpcm(bool syncPoint);
    HRESULT ProcessQuickTimePcm(const GUID& subtype);
    HRESULT ProcessPs2(bool adpcm);

    // Dolby family and DTS paths.
    HRESULT ProcessDolbyBuffer(bool endOfStream);
    HRESULT DecodeAc3Frame(const uint8_t* data, size_t length, int* size, bool* enough);
    HRESULT ProcessDtsBuffer();

    CMpaDecInputPin* InputPin();

    // Settings, guarded by m_settingsLock.
    std::mutex m_settingsLock;
    int m_sampleFormat = mpadec::Pcm16;
    int m_ac3Config = 2;
    int m_dtsConfig = 2;
    bool m_ac3Drc = false;
    bool m_dtsDrc = false;
    int m_streamKind = mpadec::KindNone;

    // Stream state, guarded by the receive lock.
    std::vector<uint8_t> m_buffer;
    REFERENCE_TIME m_runningStart = 0;
    bool m_discontinuity = false;
    bool m_resync = false;
    std::vector<float> m_floats;
    std::unique_ptr<mpadec::AvAudioDecoder> m_codec;
    std::unique_ptr<mpadec::FlacDecoder> m_flac;
    std::unique_ptr<mpadec::A52Decoder> m_a52;
    std::unique_ptr<mpadec::DcaDecoder> m_dca;
    bool m_ps2Sync = false;
    std::vector<int32_t> m_ps2History; // two values a channel
};

#pragma GCC visibility pop
