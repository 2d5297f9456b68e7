// The base of the video decoder's hardware decoders. It hides DXVA-1 (the renderer's
// IAMVideoAccelerator) and DXVA-2 (an IDirectXVideoDecoder) behind one set of operations,
// keeps one picture-store entry per surface, submits compressed buffers, begins and ends
// pictures with bounded retries while the accelerator is busy, holds pictures back until
// enough wait and shows them in start-time order. The filter reaches it through
// `DecodeFrame` on its streaming thread and `FlushStore` from any thread (the DXVA-2
// allocator's Free runs on the graph's thread): one lock keeps the two apart, and a flush
// or stop ends a BeginFrame that is still polling a busy accelerator.
#pragma once

#include "dshow/samples.h"
#include "dxva/dxva2api.h"
#include "dxva/videoacc.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#pragma GCC visibility push(default)

inline constexpr IID IID_INuvoDXVA2Sample = {0xAE7EC2A2, 0x1913, 0x4A80, {0x8D, 0xD6, 0xDF, 0x14, 0x97, 0xAB, 0xA4, 0x94}};

// What a DXVA-2 sample of the decoder's allocator tells about its surface.
struct INuvoDXVA2Sample : IUnknown {
    virtual int GetDXSurfaceId() = 0;
};
COM_DECLARE_IID(INuvoDXVA2Sample, IID_INuvoDXVA2Sample);

// What a hardware decoder needs of the video decoder filter.
class DxvaDecoderHost {
public:
    virtual ~DxvaDecoderHost() = default;
    // The output pin's next sample (DXVA-2: one carrying a surface) and its delivery.
    virtual HRESULT GetOutputBuffer(IMediaSample** sample) = 0;
    virtual HRESULT DeliverSample(IMediaSample* sample) = 0;
    // Before the first DXVA-2 picture: the sample aspect and the output size.
    virtual void PrepareFirstPicture() = 0;
    virtual void SetFrameStructure(int structure) = 0;
    virtual DWORD PciVendor() const = 0;
    virtual int PictureWidth() const = 0;
    virtual int PictureHeight() const = 0;
    virtual GUID DecoderGuid() const = 0;
    virtual DDPIXELFORMAT Dxva1PixelFormat() const = 0;
    // The filter's frame-time estimation and B-frame time reordering.
    virtual void EstimateFrameTime(REFERENCE_TIME& start, REFERENCE_TIME& stop, bool pullDown) = 0;
    virtual void ReorderFrameTimes(REFERENCE_TIME& start, REFERENCE_TIME& stop) = 0;
    virtual REFERENCE_TIME AvgTimePerFrame() const = 0;
    virtual double Rate() const = 0;
    virtual bool ReorderTimes() const = 0;
    virtual bool Vc1InProgramStream() const = 0;
    virtual void Log(const std::string& line) = 0;
};

struct PictureStoreEntry {
    bool reference = false;
    bool inUse = false;
    bool displayed = false;
    IMediaSample* sample = nullptr; // held
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    int fieldStructure = 3; // 1 top field first, 2 bottom field first, 3 frame
    int pictureType = 0;    // 1 I, 2 P, 3 B, 5 SI, 6 SP
    int codecSpecific = -1;
    uint32_t displayOrder = 0;
};

enum DxvaDecoderType { kDxvaH264 = 0, kDxvaVc1 = 1, kDxvaMpeg2 = 2 };
enum DxvaEngine { kDxva1 = 0, kDxva2 = 1 };

class CDXVADecoder {
public:
    virtual ~CDXVADecoder();

    // Decodes one sample; S_FALSE when nothing was decoded.
    virtual HRESULT DecodeFrame(const BYTE* data, UINT size, REFERENCE_TIME start, REFERENCE_TIME stop) = 0;
    virtual void SetExtraData(const BYTE* data, UINT size);
    // Copies a sample into the bitstream buffer of `capacity` bytes; `size` in: the sample's,
    // out: what was written. False (nothing to submit) when it does not fit.
    virtual bool CopyBitstream(BYTE* destination, UINT capacity, const BYTE* source, UINT& size);
    // Forgets all pictures; the caller holds the store (DecodeFrame or FlushStore).
    virtual void Flush();
    virtual int FindEarliestPicture();

    // From any thread: ends a polling BeginFrame, then flushes under the store lock.
    void FlushStore();
    // A stop: BeginFrame gives up at once until decoding resumes.
    void SetStopping(bool stopping);
    // End of stream (DXVA-2): every stored picture not yet shown goes downstream.
    void DrainPictures();
    HRESULT ProbeDxva1Configuration();
    // DXVA-2: the decoder after a re-allocation (the store survives).
    void SetVideoDecoder(IDirectXVideoDecoder* decoder);

    BYTE GetConfigIntraResidUnsigned() const;
    BYTE GetConfigResidDiffAccelerator() const;
    int Engine() const { return m_engine; }
    int Type() const { return m_type; }
    int WaitingLimit() const { return m_waitingLimit; }
    int PictureCount() const { return static_cast<int>(m_store.size()); }
    const PictureStoreEntry& Entry(int index) const { return m_store[index]; }
    const DXVA2_ConfigPictureDecode& Dxva2Config() const { return m_dxva2Config; }
    IDirectXVideoDecoder* VideoDecoder() const { return m_decoder; }

    // Retries of BeginFrame: attempts, E_PENDING polls per attempt and their sleeps.
    static constexpr int kBeginAttempts = 20;
    static constexpr int kPendingPolls = 50;

protected:
    CDXVADecoder(DxvaDecoderHost* host, IAMVideoAccelerator* accelerator, int type, int pictureCount);
    CDXVADecoder(DxvaDecoderHost* host, IDirectXVideoDecoder* decoder, int type, int pictureCount,
                 const DXVA2_ConfigPictureDecode& config);
    // Runs the derived decoder's Flush: call at the end of the derived constructor.
    void InitDecoderState();
    // After a DXVA-1 probe has given the configuration (the decoder already exists then).
    virtual void ConfigurationKnown() {}
    // Before an end-of-stream drain, under the store lock: times still held back go to their
    // pictures.
    virtual void BeforeDrain() {}

    void AllocateBufferDescriptions(int count);
    HRESULT QueueDecodeBuffer(UINT type, UINT size, const void* data, UINT* written = nullptr);
    HRESULT Execute();
    HRESULT BeginFrame(int surface, IMediaSample* sample);
    HRESULT EndFrame(int surface);
    HRESULT FindFreeSurface(int& surface, IMediaSample*& sample, REFERENCE_TIME start, REFERENCE_TIME stop);
    HRESULT GetDeliverySample(REFERENCE_TIME start, REFERENCE_TIME stop, IMediaSample** sample);
    bool StorePicture(int surface, IMediaSample* sample, bool reference, REFERENCE_TIME start, REFERENCE_TIME stop,
                      bool field, int fieldStructure, int pictureType, int codecSpecific);
    void UpdateStoreTimes(int index, REFERENCE_TIME start, REFERENCE_TIME stop);
    HRESULT DeliverNextPicture();
    void SetStoredPictureFlags(const PictureStoreEntry& entry, IMediaSample* sample);
    void ReleasePictureSlot(int index);
    void DropReferencePicture(int index);
    // The older and newer reference surfaces of MPEG-2 and VC-1: a new reference picture
    // drops the older one and becomes the newer; Drop releases both (0xFFFF none).
    void AdvanceReferences(WORD (&refs)[2], int surface);
    void DropReferences(WORD (&refs)[2]);
    // Releases what a failed picture holds in the accelerator (its buffers, its frame).
    void AbandonPicture(int surface, bool frameBegun);
    std::unique_lock<std::recursive_mutex> LockStore() { return std::unique_lock<std::recursive_mutex>(m_storeLock); }

    DxvaDecoderHost* m_host;
    bool m_flushed = false;
    int m_waitingLimit = 0;
    std::vector<PictureStoreEntry> m_store;
    int m_waitingPictures = 0;
    bool m_firstPicture = true;
    int m_type;
    int m_engine;
    IMediaSample* m_pendingFieldSample = nullptr;
    int m_pendingFieldSurface = -1;
    // DXVA-1
    IAMVideoAccelerator* m_accelerator = nullptr;
    AMVABUFFERINFO m_bufferInfo[6] = {};
    DXVA_BufferDescription m_bufferDescription[6] = {};
    int m_buffersPending = 0;
    DXVA_ConfigPictureDecode m_dxva1Config{};
    AMVACompBufferInfo m_compBufferInfo[18] = {};
    int m_bufferIndex = 0;
    uint32_t m_displayCounter = 1;
    // DXVA-2
    IDirectXVideoDecoder* m_decoder = nullptr;
    DXVA2_ConfigPictureDecode m_dxva2Config{};
    DXVA2_DecodeExecuteParams m_execute{};
    std::vector<DXVA2_DecodeBufferDesc> m_bufferDescs;
    std::vector<UINT> m_heldBuffers; // DXVA-2 buffer types handed out and not yet released

private:
    HRESULT WaitDxva1BufferFree();
    bool Aborted() const { return m_abort.load() || m_stopping.load(); }

    std::recursive_mutex m_storeLock;
    std::atomic<bool> m_abort{false};
    std::atomic<bool> m_stopping{false};
};

// The factories: H.264 for modes H264_E, H264_F and the ClearVideo mode, VC-1 for VC1_D,
// MPEG-2 for MPEG2_VLD; null for any other mode.
CDXVADecoder* CreateDxva1Decoder(DxvaDecoderHost* host, IAMVideoAccelerator* accelerator, const GUID& mode, int pictureCount);
CDXVADecoder* CreateDxva2Decoder(DxvaDecoderHost* host, IDirectXVideoDecoder* decoder, const GUID& mode, int pictureCount,
                                 const DXVA2_ConfigPictureDecode& config);

#pragma GCC visibility pop
