// The video decoder's hardware side: its output pin with the DXVA-1 negotiation and the
// DXVA-2 allocator, the hardware decision at the input set-up, the choice of DXVA-1, DXVA-2
// or software when the output connects, and the streaming calls routed to the DXVA decoder.
#include "video_decoder_bridge.h"

#include "api/dshow_util.h"
#include "decoders/dxva_h264.h"
#include "decoders/dxva_mpeg2.h"
#include "decoders/dxva_vc1.h"
#include "decoders/video_decoder_support.h"
#include "mf/evr.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cstdio>

// ---- Output pin ----

CVideoDecOutputPin::CVideoDecOutputPin(LPCWSTR objectName, CNuvoVideoDecFilter* filter, HRESULT* hr, LPCWSTR name)
    : CBaseVideoOutputPin(objectName, filter, hr, name), m_decoder(filter)
{
}

// The allocator is reference counted, so another holder may keep it alive after the pin. Its link
// to the owner is therefore cut before the pin gives up its own reference.
CVideoDecOutputPin::~CVideoDecOutputPin()
{
    if (m_dxva2Allocator) {
        m_dxva2Allocator->ForgetOwner();
        m_dxva2Allocator->NonDelegatingRelease();
    }
}

HRESULT CVideoDecOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IAMVideoAcceleratorNotify) {
        *ppv = static_cast<IAMVideoAcceleratorNotify*>(this);
        // The caller receives a pointer into this same pin, so the reference is taken on the pin
        // itself.
        AddRef();
        return S_OK;
    }
    return CBaseVideoOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

// The allocator follows the decoding mode: DXVA-2 gets one that hands out decoder surfaces, while
// software and DXVA-1 stay with the base class. ConnectHardware must have set the mode by now,
// which is why CompleteConnect calls it before the base class completes the connection.
HRESULT CVideoDecOutputPin::InitAllocator(IMemAllocator** allocator)
{
    if (m_decoder->HardwareMode() != CNuvoVideoDecFilter::kDxva2Mode)
        return CBaseVideoOutputPin::InitAllocator(allocator);
    if (!allocator)
        return E_POINTER;
    *allocator = nullptr;
    HRESULT hr = S_OK;
    auto* made = new (std::nothrow) CVideoDecDXVAAllocator(m_decoder->Dxva2AllocatorOwner(), &hr);
    if (!made)
        return E_OUTOFMEMORY;
    // No reference has been taken yet, so a half-built allocator is deleted directly instead of
    // being released.
    if (FAILED(hr)) {
        delete made;
        return hr;
    }
    // An allocator from an earlier connection is dropped only once its successor exists, so a
    // failure above leaves the old one in place.
    if (m_dxva2Allocator) {
        m_dxva2Allocator->ForgetOwner();
        m_dxva2Allocator->NonDelegatingRelease();
    }
    m_dxva2Allocator = made;
    // This reference is the pin's own. The query below adds the caller's, so the allocator
    // survives until both have let go.
    made->NonDelegatingAddRef();
    return made->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(allocator));
}

// The returned pointer carries a reference that the caller must release. It is null when nothing
// is connected or the connected pin offers no accelerator.
IAMVideoAccelerator* CVideoDecOutputPin::ConnectedAccelerator()
{
    IAMVideoAccelerator* accelerator = nullptr;
    if (!m_Connected ||
        FAILED(m_Connected->QueryInterface(IID_IAMVideoAccelerator, reinterpret_cast<void**>(&accelerator))))
        return nullptr;
    return accelerator;
}

// First of three calls the renderer makes during a DXVA-1 connection. It accepts a mode the
// current codec can use, asks for a fixed number of surfaces and finds the pixel format through
// the connected accelerator.
HRESULT CVideoDecOutputPin::GetUncompSurfacesInfo(const GUID* mode, AMVAUncompBufferInfo* info)
{
    if (!mode || !info || FAILED(m_decoder->CheckDxva1Mode(*mode)))
        return E_INVALIDARG;
    IAMVideoAccelerator* accelerator = ConnectedAccelerator();
    if (!accelerator)
        return E_INVALIDARG;
    info->dwMinNumSurfaces = info->dwMaxNumSurfaces = static_cast<DWORD>(m_decoder->GetHardwarePictureCount());
    HRESULT hr = FindDxva1PixelFormat(accelerator, *mode, info->ddUncompPixelFormat);
    accelerator->Release();
    // Mode and format are kept as a pair and only on success, because
    // GetCreateVideoAcceleratorData relies on both belonging together.
    if (SUCCEEDED(hr)) {
        m_dxva1PixelFormat = info->ddUncompPixelFormat;
        m_dxva1Mode = *mode;
    }
    return hr;
}

// The count the renderer really allocated is kept here and reaches the decoder later, through
// OpenDxva1Decoder.
HRESULT CVideoDecOutputPin::SetUncompSurfacesInfo(DWORD allocated)
{
    m_dxva1Surfaces = allocated;
    return S_OK;
}

// Last step of the DXVA-1 negotiation: it opens the decoder with the mode, pixel format and
// surface count gathered by the two calls before it, then returns the connect data.
HRESULT CVideoDecOutputPin::GetCreateVideoAcceleratorData(const GUID* mode, DWORD* size, LPVOID* data)
{
    (void)mode; // the mode kept by GetUncompSurfacesInfo is the one in use
    if (!size || !data)
        return E_POINTER;
    IAMVideoAccelerator* accelerator = ConnectedAccelerator();
    if (!accelerator)
        return E_UNEXPECTED;
    // The surfaces cover whole 16-pixel macroblocks, so a 1920x1080 picture is described as
    // 1920x1088.
    AMVAUncompDataInfo info{static_cast<DWORD>(Align16(m_decoder->PictureWidth())),
                            static_cast<DWORD>(Align16(m_decoder->PictureHeight())), m_dxva1PixelFormat};
    AMVACompBufferInfo buffers[30] = {};
    DWORD count = 30;
    // Only the result of this call is used: an accelerator that cannot describe its compressed
    // buffers for this mode ends the negotiation before a decoder is made.
    HRESULT hr = accelerator->GetCompBufferInfo(&m_dxva1Mode, &info, &count, buffers);
    if (SUCCEEDED(hr))
        hr = m_decoder->OpenDxva1Decoder(accelerator, m_dxva1Mode, static_cast<int>(m_dxva1Surfaces));
    // The reference from ConnectedAccelerator ends here for success and failure alike, so it must
    // stay ahead of the check below.
    accelerator->Release();
    if (FAILED(hr))
        return hr;
    m_decoder->StoreDxva1Mode(m_dxva1Mode, m_dxva1PixelFormat);
    // The block passes to the caller, so it comes from the COM task allocator, which lets the
    // other side free it.
    auto* connect = static_cast<DXVA_ConnectMode*>(CoTaskMemAlloc(sizeof(DXVA_ConnectMode)));
    if (!connect)
        return E_OUTOFMEMORY;
    connect->guidMode = m_dxva1Mode;
    connect->wRestrictedMode = m_decoder->LookupDxva1RestrictedMode();
    *size = sizeof(DXVA_ConnectMode);
    *data = connect;
    return S_OK;
}

// ---- Filter ----

DxvaAllocatorOwner* CNuvoVideoDecFilter::Dxva2AllocatorOwner()
{
    // The allocator knows the bridge and not the filter, so the bridge has to outlive the link
    // that ForgetOwner cuts.
    return m_bridge.get();
}

int CNuvoVideoDecFilter::GetHardwarePictureCount() const
{
    return IsHardwareDecodingPossible() ? DxvaProfileOf(VideoCodecTable[m_codecRow])->pictureCount : 0;
}

HRESULT CNuvoVideoDecFilter::CheckDxva1Mode(const GUID& mode) const
{
    // Without a codec row there is no table entry to read, so a null profile goes to the global
    // function. The leading :: keeps this method from calling itself.
    const DxvaProfile* profile = m_codecRow >= 0 ? DxvaProfileOf(VideoCodecTable[m_codecRow]) : nullptr;
    return ::CheckDxva1Mode(profile, mode);
}

uint16_t CNuvoVideoDecFilter::LookupDxva1RestrictedMode() const
{
    const DxvaProfile* profile = m_codecRow >= 0 ? DxvaProfileOf(VideoCodecTable[m_codecRow]) : nullptr;
    return ::LookupDxva1RestrictedMode(profile, m_decoderGuid);
}

void CNuvoVideoDecFilter::GiveStreamToDecoder()
{
    if (!m_hardwareDecoder)
        return;
    // The profile first: the extra data is read as a WMV3 record or as start-code units.
    if (m_codecId == AV_CODEC_ID_WMV3 && m_hardwareDecoder->Type() == kDxvaVc1)
        static_cast<CDXVADecoderVC1*>(m_hardwareDecoder.get())->SetAdvanced(false);
    m_hardwareDecoder->SetExtraData(m_extraData.data(), static_cast<UINT>(m_extraData.size()));
}

HRESULT CNuvoVideoDecFilter::OpenDxva1Decoder(IAMVideoAccelerator* accelerator, const GUID& mode, int surfaces)
{
    // A repeated request for the mode already running keeps the decoder and its state.
    if (m_hardwareDecoder && m_hardwareMode == kDxva1Mode && m_decoderGuid == mode)
        return S_OK;
    // The old decoder is destroyed before the new one is created, so the two never hold
    // accelerator resources together.
    m_hardwareDecoder.reset();
    if (!m_hardwareFlag)
        return E_FAIL;
    m_hardwareDecoder.reset(CreateDxva1Decoder(m_bridge.get(), accelerator, mode, surfaces));
    // A mode without a decoder would leave DXVA-1 mode with nothing to decode every sample.
    if (!m_hardwareDecoder)
        return E_FAIL;
    // Mode and GUID change only once a decoder exists. The stream data comes last because it is
    // handed to that decoder.
    m_hardwareMode = kDxva1Mode;
    m_decoderGuid = mode;
    GiveStreamToDecoder();
    return S_OK;
}

void CNuvoVideoDecFilter::StoreDxva1Mode(const GUID& mode, const DDPIXELFORMAT& format)
{
    m_decoderGuid = mode;
    m_dxva1PixelFormat = format;
}

// The result is always S_OK; the answer lies in m_hardwareCompatible, and a refusal also clears
// m_hardwareFlag. It needs the picture size, the extra data and the adapter's identity, so
// SetUpCodec calls it after filling in the first two.
HRESULT CNuvoVideoDecFilter::DecideHardwareDecoding()
{
    m_hardwareCompatible = false;
    if (m_codecRow < 0 || !DxvaProfileOf(VideoCodecTable[m_codecRow]) || !m_hardwareFlag)
        return S_OK;
    bool compatible = false;
    // Vendor 0 is the platform's software adapter: no graphics hardware decodes here, so
    // the software path keeps its threads and formats.
    if (m_pciVendor != 0 && DxvaCheckResolution(m_pictureWidth, m_pictureHeight, m_pciVendor)) {
        switch (m_codecId) {
        case AV_CODEC_ID_H264: {
            const int width = Align16(m_pictureWidth);
            int level = 0;
            {
                CAutoLock lock(&m_settingsLock);
                // Level -1 skips the check and means software. With the SD switch on, a 720-wide
                // picture gets -1, while a 1270-wide one rounds up to 1280 and is still checked.
                level = m_disableDxvaSd == 0 || width >= 1280 ? m_dxvaCheckCompatibility : -1;
            }
            if (level >= 0) {
                m_compatibilityParser = H264HeaderDecoder();
                const int r = DxvaH264CheckCompatibility(
                    width, Align16(m_pictureHeight), m_compatibilityParser, m_extraData.data(),
                    static_cast<int>(m_extraData.size()), m_pciVendor, m_pciDevice,
                    static_cast<uint32_t>(m_driverVersion), static_cast<uint32_t>(m_driverVersion >> 32));
                // Result 0 passes at any level from 0 up and 16 passes at none. Levels 1 and 2
                // each forgive just the result equal to themselves, and level 3 forgives the rest:
                // a result of 3 passes only at level 3.
                compatible = r == 0 || (r != 16 && ((level == 1 && r == 1) || (level == 2 && r == 2) || level == 3));
            }
            break;
        }
        case AV_CODEC_ID_MPEG2VIDEO:
            // Takes back the top bit that SetUpCodec set shortly before, whether or not the stream
            // proves to be supported.
            m_extras.cpuMask &= ~0x80000000u;
            compatible = DxvaMpeg2IsSupported(m_extraData.data(), m_extraData.size());
            break;
        default:
            compatible = true;
            break;
        }
    }
    m_hardwareCompatible = compatible;
    if (!compatible)
        m_hardwareFlag = false;
    return S_OK;
}

HRESULT CNuvoVideoDecFilter::ConnectHardware(IPin* receivePin)
{
    if (!IsHardwareDecodingPossible())
        return S_FALSE;
    // The decoder already exists if the renderer went through the DXVA-1 calls on the output pin,
    // so its configuration is probed and DXVA-2 is not tried.
    if (m_hardwareMode == kDxva1Mode && m_hardwareDecoder)
        return m_hardwareDecoder->ProbeDxva1Configuration();
    // Negotiation fills a local choice, so a failure releases just that and leaves the members as
    // they were.
    Dxva2Choice choice;
    HRESULT hr = NegotiateDxva2Decoder(receivePin, *DxvaProfileOf(VideoCodecTable[m_codecRow]), true, m_pciVendor,
                                       m_pictureWidth, m_pictureHeight, choice);
    if (SUCCEEDED(hr))
        hr = PrepareRendererForDxva2(receivePin, [this](HWND window) { IdentifyAdapter(window); });
    if (FAILED(hr)) {
        choice.Release();
        return hr;
    }
    // The old objects are released before being overwritten. The local choice is not released on
    // this path, since its references now belong to m_dxva2.
    m_dxva2.Release();
    m_dxva2 = choice;
    m_decoderGuid = choice.mode;
    m_hardwareMode = kDxva2Mode;
    return S_OK;
}

// The decoder goes first because it works with the device objects released after it. Everything
// then returns to the software state, so the next connection negotiates afresh.
void CNuvoVideoDecFilter::ReleaseHardware()
{
    m_hardwareDecoder.reset();
    m_dxva2.Release();
    m_dxva2 = Dxva2Choice();
    m_hardwareMode = kSoftwareMode;
    m_decoderGuid = GUID_NULL;
    m_dxva1PixelFormat = {};
    m_stager.Reset();
}

HRESULT CNuvoVideoDecFilter::DecodeInHardware(const BYTE* data, int length, REFERENCE_TIME start, REFERENCE_TIME stop)
{
    if (!m_hardwareDecoder)
        return E_UNEXPECTED;
    RefreshSampleAspect();
    // Only S_OK, meaning a renegotiation took place, calls for probing the accelerator again.
    if (m_hardwareMode == kDxva1Mode &&
        RenegotiateOutput(Align16(m_pictureWidth), Align16(m_pictureHeight), true, m_pictureWidth, m_pictureHeight) == S_OK)
        m_hardwareDecoder->ProbeDxva1Configuration();
    if (m_codecId != AV_CODEC_ID_MPEG2VIDEO)
        return m_hardwareDecoder->DecodeFrame(data, static_cast<UINT>(length), start, stop);
    // MPEG-2 input need not arrive one picture at a time, so bytes are collected and cut at
    // picture ends. A sample that completes no picture returns S_OK and waits for more data.
    m_stager.Append(data, length, start, stop);
    HRESULT hr = S_OK;
    // The search starts four bytes before the new data to catch a start code split between
    // samples. With 1000 bytes held after appending 300, it starts at 696.
    while (m_stager.FindPictureEnd(std::max(m_stager.Fill() - length - 4, 0))) {
        REFERENCE_TIME pictureStart = INT64_MIN, pictureStop = INT64_MIN;
        m_stager.PictureTimes(pictureStart, pictureStop);
        hr = m_hardwareDecoder->DecodeFrame(m_stager.Data(), static_cast<UINT>(m_stager.PictureEnd()), pictureStart,
                                            pictureStop);
        // The picture is consumed even when decoding failed; otherwise the loop would find the
        // same one again. The returned result is that of the last picture.
        m_stager.ConsumePicture();
    }
    return hr;
}

HRESULT CNuvoVideoDecFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    if (m_hardwareMode != kDxva2Mode)
        return CBaseVideoFilter::DecideBufferSize(allocator, request);
    if (!m_pInput->IsConnected())
        return E_UNEXPECTED;
    // The surfaces are the buffers: their bytes are the allocator's own.
    return RequestBuffers(allocator, request, GetHardwarePictureCount(), 1);
}

HRESULT CNuvoVideoDecFilter::StartStreaming()
{
    // The stop request left by StopStreaming is withdrawn before streaming begins, or the decoder
    // would still give up on a busy accelerator.
    if (m_hardwareDecoder)
        m_hardwareDecoder->SetStopping(false);
    return CBaseVideoFilter::StartStreaming();
}

HRESULT CNuvoVideoDecFilter::StopStreaming()
{
    // A BeginFrame still polling a busy accelerator gives up.
    if (m_hardwareDecoder)
        m_hardwareDecoder->SetStopping(true);
    return CBaseVideoFilter::StopStreaming();
}
