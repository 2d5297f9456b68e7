// DXVA 2 as decoders and presenters reach it: the Direct3D device manager and the video
// decoder service.
// Keeps: DXVA2CreateDirect3DDeviceManager9 gives a manager and its reset token; ResetDevice
// (with that token) sets the device and makes every open handle stale (TestDevice,
// LockDevice and GetVideoService answer DXVA2_E_NEW_VIDEO_DEVICE until it is closed);
// handles are opened and closed in any number; LockDevice hands the device to one handle at
// a time (another handle waits when it asks to block, else DXVA2_E_VIDEO_DEVICE_LOCKED);
// GetVideoService gives the decoder service (IDirectXVideoDecoderService or
// IDirectXVideoAccelerationService). The decoder service makes host-memory surfaces through
// the device (CreateSurface) and offers no decoder: GetDecoderDeviceGuids gives none, and
// render targets, configurations and decoders of any GUID are E_INVALIDARG, so decoders
// fall back to software. Tests install a recording double in its place
// (dxva/dxva_test_support.h). IDirectXVideoMemoryConfiguration is declared for renderer
// pins to answer (the EVR's).
// Leaves out: the video processor service (E_NOINTERFACE), DXVA-HD, content protection.
#pragma once

#include "com/unknwn.h"
#include "d3d9/d3d9.h"

#pragma GCC visibility push(default)

#define DXVA2_E_NOT_INITIALIZED ((HRESULT)0x80041000L)
#define DXVA2_E_NEW_VIDEO_DEVICE ((HRESULT)0x80041001L)
#define DXVA2_E_VIDEO_DEVICE_LOCKED ((HRESULT)0x80041002L)
#define DXVA2_E_NOT_AVAILABLE ((HRESULT)0x80041003L)

#define DXVA2_VideoDecoderRenderTarget 0
#define DXVA2_VideoProcessorRenderTarget 1
#define DXVA2_VideoSoftwareRenderTarget 2

// Compressed buffer types of GetBuffer and DXVA2_DecodeBufferDesc.
#define DXVA2_PictureParametersBufferType 0
#define DXVA2_MacroBlockControlBufferType 1
#define DXVA2_ResidualDifferenceBufferType 2
#define DXVA2_DeblockingControlBufferType 3
#define DXVA2_InverseQuantizationMatrixBufferType 4
#define DXVA2_SliceControlBufferType 5
#define DXVA2_BitStreamDateBufferType 6
#define DXVA2_MotionVectorBuffer 7
#define DXVA2_FilmGrainBuffer 8

inline constexpr IID IID_IDirect3DDeviceManager9 = {0xA0CADE0F, 0x06D5, 0x4CF4, {0xA1, 0xC7, 0xF3, 0xCD, 0xD7, 0x25, 0xAA, 0x75}};
inline constexpr IID IID_IDirectXVideoAccelerationService = {0xFC51A550, 0xD5E7, 0x11D9, {0xAF, 0x55, 0x00, 0x05, 0x4E, 0x43, 0xFF, 0x02}};
inline constexpr IID IID_IDirectXVideoDecoderService = {0xFC51A551, 0xD5E7, 0x11D9, {0xAF, 0x55, 0x00, 0x05, 0x4E, 0x43, 0xFF, 0x02}};
inline constexpr IID IID_IDirectXVideoProcessorService = {0xFC51A552, 0xD5E7, 0x11D9, {0xAF, 0x55, 0x00, 0x05, 0x4E, 0x43, 0xFF, 0x02}};
inline constexpr IID IID_IDirectXVideoMemoryConfiguration = {0xB7F916DD, 0xDB3B, 0x49C1, {0x84, 0xD7, 0xE4, 0x5E, 0xF9, 0x9E, 0xC7, 0x26}};
inline constexpr IID IID_IDirectXVideoDecoder = {0xF2B0810A, 0xFD00, 0x43C9, {0x91, 0x8C, 0xDF, 0x94, 0xE2, 0xD8, 0xEF, 0x7D}};

inline constexpr GUID DXVA2_ModeMPEG2_VLD = {0xEE27417F, 0x5E28, 0x4E65, {0xBE, 0xEA, 0x1D, 0x26, 0xB5, 0x08, 0xAD, 0xC9}};
inline constexpr GUID DXVA2_ModeH264_E = {0x1B81BE68, 0xA0C7, 0x11D3, {0xB9, 0x84, 0x00, 0xC0, 0x4F, 0x2E, 0x73, 0xC5}};
inline constexpr GUID DXVA2_ModeH264_F = {0x1B81BE69, 0xA0C7, 0x11D3, {0xB9, 0x84, 0x00, 0xC0, 0x4F, 0x2E, 0x73, 0xC5}};
inline constexpr GUID DXVA2_ModeVC1_D = {0x1B81BEA3, 0xA0C7, 0x11D3, {0xB9, 0x84, 0x00, 0xC0, 0x4F, 0x2E, 0x73, 0xC5}};
inline constexpr GUID DXVA_NoEncrypt = {0x1B81BED0, 0xA0C7, 0x11D3, {0xB9, 0x84, 0x00, 0xC0, 0x4F, 0x2E, 0x73, 0xC5}};

struct DXVA2_ExtendedFormat {
    UINT value; // sample format, chroma siting, nominal range, matrix, lighting, primaries, transfer (bit fields)
};

struct DXVA2_Frequency {
    UINT Numerator;
    UINT Denominator;
};

struct DXVA2_VideoDesc {
    UINT SampleWidth;
    UINT SampleHeight;
    DXVA2_ExtendedFormat SampleFormat;
    D3DFORMAT Format;
    DXVA2_Frequency InputSampleFreq;
    DXVA2_Frequency OutputFrameFreq;
    UINT UABProtectionLevel;
    UINT Reserved;
};
static_assert(sizeof(DXVA2_VideoDesc) == 40);

struct DXVA2_ConfigPictureDecode {
    GUID guidConfigBitstreamEncryption;
    GUID guidConfigMBcontrolEncryption;
    GUID guidConfigResidDiffEncryption;
    UINT ConfigBitstreamRaw;
    UINT ConfigMBcontrolRasterOrder;
    UINT ConfigResidDiffHost;
    UINT ConfigSpatialResid8;
    UINT ConfigResid8Subtraction;
    UINT ConfigSpatialHost8or9Clipping;
    UINT ConfigSpatialResidInterleaved;
    UINT ConfigIntraResidUnsigned;
    UINT ConfigResidDiffAccelerator;
    UINT ConfigHostInverseScan;
    UINT ConfigSpecificIDCT;
    UINT Config4GroupedCoefs;
    USHORT ConfigMinRenderTargetBuffCount;
    USHORT ConfigDecoderSpecific;
};
static_assert(sizeof(DXVA2_ConfigPictureDecode) == 100);

struct DXVA2_DecodeBufferDesc {
    DWORD CompressedBufferType;
    UINT BufferIndex;
    UINT DataOffset;
    UINT DataSize;
    UINT FirstMBaddress;
    UINT NumMBsInBuffer;
    UINT Width;
    UINT Height;
    UINT Stride;
    UINT ReservedBits;
    PVOID pvPVPState;
};

struct DXVA2_DecodeExtensionData {
    UINT Function;
    PVOID pPrivateInputData;
    UINT PrivateInputDataSize;
    PVOID pPrivateOutputData;
    UINT PrivateOutputDataSize;
};

struct DXVA2_DecodeExecuteParams {
    UINT NumCompBuffers;
    DXVA2_DecodeBufferDesc* pCompressedBuffers;
    DXVA2_DecodeExtensionData* pExtensionData;
};

struct IDirectXVideoDecoder;

struct IDirect3DDeviceManager9 : IUnknown {
    virtual HRESULT ResetDevice(IDirect3DDevice9* device, UINT resetToken) = 0;
    virtual HRESULT OpenDeviceHandle(HANDLE* deviceHandle) = 0;
    virtual HRESULT CloseDeviceHandle(HANDLE deviceHandle) = 0;
    virtual HRESULT TestDevice(HANDLE deviceHandle) = 0;
    virtual HRESULT LockDevice(HANDLE deviceHandle, IDirect3DDevice9** device, BOOL block) = 0;
    virtual HRESULT UnlockDevice(HANDLE deviceHandle, BOOL saveState) = 0;
    virtual HRESULT GetVideoService(HANDLE deviceHandle, REFIID riid, void** service) = 0;
};

struct IDirectXVideoAccelerationService : IUnknown {
    virtual HRESULT CreateSurface(UINT width, UINT height, UINT backBuffers, D3DFORMAT format, D3DPOOL pool, DWORD usage,
                                  DWORD dxvaType, IDirect3DSurface9** surfaces, HANDLE* sharedHandle) = 0;
};

struct IDirectXVideoDecoderService : IDirectXVideoAccelerationService {
    virtual HRESULT GetDecoderDeviceGuids(UINT* count, GUID** guids) = 0;
    virtual HRESULT GetDecoderRenderTargets(REFGUID guid, UINT* count, D3DFORMAT** formats) = 0;
    virtual HRESULT GetDecoderConfigurations(REFGUID guid, const DXVA2_VideoDesc* videoDesc, void* reserved, UINT* count,
                                             DXVA2_ConfigPictureDecode** configs) = 0;
    virtual HRESULT CreateVideoDecoder(REFGUID guid, const DXVA2_VideoDesc* videoDesc,
                                       const DXVA2_ConfigPictureDecode* config, IDirect3DSurface9** renderTargets,
                                       UINT numRenderTargets, IDirectXVideoDecoder** decode) = 0;
};

// What a renderer's pin offers a decoder for its surfaces (the EVR's: decoder targets).
enum DXVA2_SurfaceType : DWORD {
    DXVA2_SurfaceType_DecoderRenderTarget = 0,
    DXVA2_SurfaceType_ProcessorRenderTarget = 1,
    DXVA2_SurfaceType_D3DRenderTargetTexture = 2,
};

struct IDirectXVideoMemoryConfiguration : IUnknown {
    virtual HRESULT GetAvailableSurfaceTypeByIndex(DWORD index, DXVA2_SurfaceType* type) = 0;
    virtual HRESULT SetSurfaceType(DXVA2_SurfaceType type) = 0;
};

struct IDirectXVideoDecoder : IUnknown {
    virtual HRESULT GetVideoDecoderService(IDirectXVideoDecoderService** service) = 0;
    virtual HRESULT GetCreationParameters(GUID* deviceGuid, DXVA2_VideoDesc* videoDesc, DXVA2_ConfigPictureDecode* config,
                                          IDirect3DSurface9*** renderTargets, UINT* numSurfaces) = 0;
    virtual HRESULT GetBuffer(UINT bufferType, void** buffer, UINT* bufferSize) = 0;
    virtual HRESULT ReleaseBuffer(UINT bufferType) = 0;
    virtual HRESULT BeginFrame(IDirect3DSurface9* renderTarget, void* privateData) = 0;
    virtual HRESULT EndFrame(HANDLE* handleComplete) = 0;
    virtual HRESULT Execute(const DXVA2_DecodeExecuteParams* executeParams) = 0;
};

COM_DECLARE_IID(IDirect3DDeviceManager9, IID_IDirect3DDeviceManager9);
COM_DECLARE_IID(IDirectXVideoAccelerationService, IID_IDirectXVideoAccelerationService);
COM_DECLARE_IID(IDirectXVideoDecoderService, IID_IDirectXVideoDecoderService);
COM_DECLARE_IID(IDirectXVideoDecoder, IID_IDirectXVideoDecoder);
COM_DECLARE_IID(IDirectXVideoMemoryConfiguration, IID_IDirectXVideoMemoryConfiguration);

// The module's entries, C names so that GetProcAddress of "dxva2.dll" finds them.
extern "C" {
HRESULT DXVA2CreateDirect3DDeviceManager9(UINT* resetToken, IDirect3DDeviceManager9** deviceManager);
HRESULT DXVA2CreateVideoService(IDirect3DDevice9* device, REFIID riid, void** service);
}

#pragma GCC visibility pop
