// CNuvoVideoDecFilter: the player library's video decoder. It accepts the compressed video
// subtypes of the codec table, reads its settings from the profile section
// "Filters\Nuvo Video Decoder", opens a libavcodec decoder when the input type is set and
// decodes in software, converting through libswscale into NV12, YV12, YUY2 or RGB32, or
// hands the samples to a DXVA-1 or DXVA-2 decoder when the renderer offers one (never on
// the platform's software adapter).
// Threads: streaming calls run on the upstream thread under the receive lock; the settings
// interface takes the settings lock.
#pragma once

#include "api/property_pages.h"
#include "decoders/base_video_filter.h"
#include "decoders/decoder_filters.h"
#include "decoders/dxva_allocator.h"
#include "decoders/dxva_negotiation.h"
#include "decoders/h264_header_decoder.h"
#include "decoders/mpeg_picture_stager.h"
#include "decoders/h264_start_scan.h"
#include "decoders/video_codec_table.h"
#include "decoders/video_decoder_support.h"
#include "decoders/video_frame_times.h"

#include <memory>
#include <string>
#include <vector>

struct AVCodec;
struct AVCodecContext;
struct AVCodecParserContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

#pragma GCC visibility push(default)

inline constexpr IID IID_INuvoVideoDecFilter2 = {0xF0ABC515, 0x19ED, 0x4D65, {0x9D, 0x5F, 0x59, 0xE3, 0x6A, 0xE7, 0xF2, 0xAF}};

// Read by the renderer's statistics: 1 top field first, 2 bottom field first, 3 progressive.
struct INuvoVideoDecFilter2 : IUnknown {
    virtual int GetFrameStructure() = 0;
};
COM_DECLARE_IID(INuvoVideoDecFilter2, IID_INuvoVideoDecFilter2);

inline constexpr const wchar_t* kVideoDecoderSection = L"Filters\\Nuvo Video Decoder";

// The times a sample gave, carried through the decoder's reordering to its picture; with
// them the H.264 numbers of the picture the sample started.
struct CarriedTimes {
    REFERENCE_TIME start = INT64_MIN;
    REFERENCE_TIME stop = INT64_MIN;
    int poc = INT_MIN;
};

// What the decoder keeps beside libavcodec's context for fields a stock FFmpeg does not
// have: the processor-feature mask, the NAL length size of length-prefixed H.264 and the
// H.264 header reader.
struct VideoCodecExtras {
    uint32_t cpuMask = 0;
    int nalLengthSize = 0; // 0 reads as 4
    H264StreamParser h264;
};

class CNuvoVideoDecFilter;

// The output pin: the DXVA-1 negotiation through IAMVideoAcceleratorNotify and, in DXVA-2
// mode, the allocator of decoder render targets.
class CVideoDecOutputPin final : public CBaseVideoOutputPin, public IAMVideoAcceleratorNotify {
public:
    CVideoDecOutputPin(LPCWSTR objectName, CNuvoVideoDecFilter* filter, HRESULT* hr, LPCWSTR name);
    ~CVideoDecOutputPin() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    HRESULT InitAllocator(IMemAllocator** allocator) override;

    // IAMVideoAcceleratorNotify
    HRESULT GetUncompSurfacesInfo(const GUID* mode, AMVAUncompBufferInfo* info) override;
    HRESULT SetUncompSurfacesInfo(DWORD allocated) override;
    HRESULT GetCreateVideoAcceleratorData(const GUID* mode, DWORD* size, LPVOID* data) override;

private:
    IAMVideoAccelerator* ConnectedAccelerator(); // referenced, or null
    CNuvoVideoDecFilter* m_decoder;
    CVideoDecDXVAAllocator* m_dxva2Allocator = nullptr; // referenced, to detach it from the filter
    DWORD m_dxva1Surfaces = 0;
    GUID m_dxva1Mode = GUID_NULL;
    DDPIXELFORMAT m_dxva1PixelFormat{};
};

class CNuvoVideoDecFilter final : public CBaseVideoFilter,
                                  public ISpecifyPropertyPages2,
                                  public INuvoVideoDecFilter,
                                  public INuvoVideoDecFilter2 {
public:
    static constexpr const CLSID& kClsid = CLSID_NuvoVideoDecFilter;
    CNuvoVideoDecFilter(IUnknown* outer, HRESULT* hr);
    ~CNuvoVideoDecFilter() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // CBaseVideoFilter
    HRESULT CheckInputType(const CMediaType* type) override;
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* type) override;
    HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* receivePin) override;
    HRESULT BreakConnect(PIN_DIRECTION direction) override;
    HRESULT Transform(IMediaSample* sample) override;
    bool IsInterlacedSource() override { return true; }
    void ListOutputFormats(int& count, const VideoOutputFormat*& formats) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT StopStreaming() override;
    HRESULT StartStreaming() override;

    // ISpecifyPropertyPages2
    HRESULT GetPages(CAUUID* pages) override;
    HRESULT CreatePage(const GUID& page, IPropertyPage** out) override;

    // INuvoVideoDecFilter
    HRESULT SaveSettings() override;
    HRESULT SetThreadNumber(int count) override;
    int GetThreadNumber() override;
    HRESULT SetDiscardMode(int mode) override;
    int GetDiscardMode() override;
    HRESULT SetErrorRecognition(int flags) override;
    int GetErrorRecognition() override;
    HRESULT SetIDCTAlgo(int algo) override;
    int GetIDCTAlgo() override;
    const GUID* GetDxvaDecoderGuid() override;
    HRESULT SetActiveCodecs(DWORD mask) override;
    DWORD GetActiveCodecs() override;
    LPCWSTR GetAdapterDescription() override;
    HRESULT SetARMode(int mode) override;
    int GetARMode() override;
    HRESULT SetDXVACheckCompatibility(int level) override;
    int GetDXVACheckCompatibility() override;
    HRESULT SetDisableDXVA_SD(int off) override;
    int GetDisableDXVA_SD() override;

    // INuvoVideoDecFilter2
    int GetFrameStructure() override;

    // Hardware decoding: 0 software, 1 DXVA-1, 2 DXVA-2.
    enum { kSoftwareMode = 0, kDxva1Mode = 1, kDxva2Mode = 2 };
    int HardwareMode() const { return m_hardwareMode; }
    CDXVADecoder* HardwareDecoder() const { return m_hardwareDecoder.get(); }
    bool HardwareCompatible() const { return m_hardwareCompatible; }
    // The profile's picture count when hardware decoding is possible, else 0.
    int GetHardwarePictureCount() const;
    HRESULT CheckDxva1Mode(const GUID& mode) const;
    // Makes the DXVA-1 decoder for `mode`; a mode no decoder exists for fails.
    HRESULT OpenDxva1Decoder(IAMVideoAccelerator* accelerator, const GUID& mode, int surfaces);
    void StoreDxva1Mode(const GUID& mode, const DDPIXELFORMAT& format);
    uint16_t LookupDxva1RestrictedMode() const;
    DxvaAllocatorOwner* Dxva2AllocatorOwner();
    int PictureWidth() const { return m_pictureWidth; }
    int PictureHeight() const { return m_pictureHeight; }

    // For tests and the tools beside them.
    int CodecRow() const { return m_codecRow; }
    const AVCodecContext* CodecContext() const { return m_context; }
    bool ReorderTimes() const { return m_reorderTimes; }
    REFERENCE_TIME AvgTimePerFrame() const { return m_avgTimePerFrame; }

    // The avcC-or-padded extra data libavcodec is given for a type.
    static std::vector<uint8_t> PrepareCodecExtraData(const CMediaType& type, int codecId, uint32_t codecTag,
                                                      bool* singleThread);

private:
    void LoadSettings();
    void IdentifyAdapter(HWND window);
    int LookupCodec(const CMediaType& type);
    HRESULT SetUpCodec(const CMediaType& type, int row);
    HRESULT OpenCodec();
    void ReleaseCodec();
    void BuildOutputFormatList();
    std::wstring GetSourceFileExtension();
    void ResetStreamState(REFERENCE_TIME segmentStart, double rate);
    bool IsHardwareDecodingPossible() const;
    // Step of the input set-up: may clear the hardware flag and reopen the codec.
    HRESULT DecideHardwareDecoding();
    HRESULT ConnectHardware(IPin* receivePin);
    HRESULT DecodeInHardware(const BYTE* data, int length, REFERENCE_TIME start, REFERENCE_TIME stop);
    void ReleaseHardware();
    // The extra data (and WMV3's framing) for a new hardware decoder.
    void GiveStreamToDecoder();

    HRESULT DecodeInSoftware(IMediaSample* sample, const BYTE* data, int length, REFERENCE_TIME start,
                             REFERENCE_TIME stop);
    HRESULT ParseAndDecode(IMediaSample* sample, const BYTE* data, int length, REFERENCE_TIME start,
                           REFERENCE_TIME stop);
    HRESULT SendAndReceive(IMediaSample* sample, const BYTE* data, int length, int64_t serial);
    HRESULT DeliverPicture(AVFrame* frame, REFERENCE_TIME start, REFERENCE_TIME stop);
    bool PassesStartRules(AVFrame* frame);
    void OutputTimes(AVFrame* frame, const AVPacket* packet, REFERENCE_TIME& start, REFERENCE_TIME& stop);
    void RefreshSampleAspect();
    void SetFrameFlags(IMediaSample* sample, const AVFrame* frame);
    HRESULT ConvertPicture(const AVFrame* frame, BYTE* destination, long destinationSize, long& written);

    // Settings (guarded by m_settingsLock for the interface).
    CCritSec m_settingsLock;
    int m_threadNumber = 0;
    int m_discardMode = 0;
    int m_errorRecognition = 0x10000;
    int m_idctAlgo = 0;
    bool m_hardwareCompatible = false;
    DWORD m_activeCodecs = 0x1BFFFF;
    int m_arMode = 1;
    int m_dxvaCheckCompatibility = 1;
    int m_disableDxvaSd = 0;
    int m_frameStructure = 3;

    // Codec state.
    const AVCodec* m_codec = nullptr;
    AVCodecContext* m_context = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    // MPEG-1/2 video from a program stream arrives in pieces of pictures: whole pictures
    // are found by libavcodec's parser first.
    AVCodecParserContext* m_parser = nullptr;
    int m_codecRow = -1;
    int m_codecId = 0;
    bool m_softwareFlag = true;
    bool m_hardwareFlag = false;
    int m_threads = 1;
    VideoCodecExtras m_extras;
    std::vector<uint8_t> m_extraData;

    // Timing state.
    REFERENCE_TIME m_avgTimePerFrame = 1;
    bool m_reorderTimes = true;
    REFERENCE_TIME m_pairs[2][2] = {};
    int m_pairIndex = 1;
    int m_pictureWidth = 0, m_pictureHeight = 0;
    bool m_theoraThreadsAllowed = true;
    bool m_vc1InProgramStream = false;
    std::vector<uint8_t> m_staging;
    std::vector<uint8_t> m_conversion;
    FrameTimeEstimate m_estimate;
    bool m_repeatPictureSeen = false;
    int m_lastSarNum = 1, m_lastSarDen = 1;
    bool m_waitingForKeyFrame = true;
    REFERENCE_TIME m_segmentStart = 0;
    RealVideoTimes m_realVideo;
    // Times of the samples in flight, found again through the serial each packet carries.
    static constexpr int kCarriedSlots = 64;
    CarriedTimes m_carried[kCarriedSlots];
    int64_t m_serial = 0;
    H264InputGate m_h264Gate;
    H264PictureInfo m_lastH264Picture;

    // Output conversion.
    SwsContext* m_scaler = nullptr;
    int m_scalerFormat = -1; // the destination format the coefficients were set for

    std::vector<VideoOutputFormat> m_outputFormats;
    CpuFeatures m_cpu;
    std::wstring m_adapterDescription;
    GUID m_decoderGuid = GUID_NULL;

    // Hardware state.
    class HardwareBridge;
    friend class HardwareBridge;
    friend class CVideoDecOutputPin;
    std::unique_ptr<HardwareBridge> m_bridge;
    int m_hardwareMode = kSoftwareMode;
    std::unique_ptr<CDXVADecoder> m_hardwareDecoder;
    DWORD m_pciVendor = 0, m_pciDevice = 0;
    uint64_t m_driverVersion = 0;
    DDPIXELFORMAT m_dxva1PixelFormat{};
    Dxva2Choice m_dxva2;
    MpegPictureStager m_stager;
    H264HeaderDecoder m_compatibilityParser;
    double m_rate = 1.0;
};

#pragma GCC visibility pop
