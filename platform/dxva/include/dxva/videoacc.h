// DXVA 1 as a decoder reaches it through its renderer: the renderer's input pin offers
// IAMVideoAccelerator (it owns the uncompressed surfaces and the compressed buffers) and
// the decoder's output pin answers IAMVideoAcceleratorNotify while they connect.
// Keeps: the published interfaces, slot orders and records (AMVA*, DXVA_ConfigPictureDecode
// of 76 bytes, DXVA_BufferDescription of 40; the records with pointers have 64-bit ones).
// No renderer here offers IAMVideoAccelerator: decoders take DXVA 2 or software. Tests of
// decoders use the recording accelerator of dxva/dxva_test_support.h.
#pragma once

#include "d3d9/ddraw.h"
#include "dshow/stream_select.h"

#pragma GCC visibility push(default)

struct IMediaSample;

// Execute functions
#define DXVA_PICTURE_DECODING_FUNCTION 0x01000000u
#define DXVA_CONFIG_PROBE_QUERY_FUNCTION 0xFFFFF101u // probe for the picture-decoding function

struct AMVAUncompBufferInfo {
    DWORD dwMinNumSurfaces;
    DWORD dwMaxNumSurfaces;
    DDPIXELFORMAT ddUncompPixelFormat;
};

struct AMVAUncompDataInfo {
    DWORD dwUncompWidth;
    DWORD dwUncompHeight;
    DDPIXELFORMAT ddUncompPixelFormat;
};

struct AMVAInternalMemInfo {
    DWORD dwScratchMemAlloc;
};

struct AMVACompBufferInfo {
    DWORD dwNumCompBuffers;
    DWORD dwWidthToCreate;
    DWORD dwHeightToCreate;
    DWORD dwBytesToAllocate;
    DDSCAPS2 ddCompCaps;
    DDPIXELFORMAT ddPixelFormat;
};

struct AMVABeginFrameInfo {
    DWORD dwDestSurfaceIndex;
    void* pInputData;
    DWORD dwSizeInputData;
    void* pOutputData;
    DWORD dwSizeOutputData;
};

struct AMVAEndFrameInfo {
    DWORD dwSizeMiscData;
    void* pMiscData;
};

struct AMVABUFFERINFO {
    DWORD dwTypeIndex;
    DWORD dwBufferIndex;
    DWORD dwDataOffset;
    DWORD dwDataSize;
};

// What a decoder's GetCreateVideoAcceleratorData hands the renderer: the mode in use.
#pragma pack(push, 1)
struct DXVA_ConnectMode {
    GUID guidMode;
    WORD wRestrictedMode;
};
#pragma pack(pop)
static_assert(sizeof(DXVA_ConnectMode) == 18);

struct DXVA_ConfigPictureDecode {
    DWORD dwFunction;
    DWORD dwReservedBits[3];
    GUID guidConfigBitstreamEncryption;
    GUID guidConfigMBcontrolEncryption;
    GUID guidConfigResidDiffEncryption;
    BYTE bConfigBitstreamRaw;
    BYTE bConfigMBcontrolRasterOrder;
    BYTE bConfigResidDiffHost;
    BYTE bConfigSpatialResid8;
    BYTE bConfigResid8Subtraction;
    BYTE bConfigSpatialHost8or9Clipping;
    BYTE bConfigSpatialResidInterleaved;
    BYTE bConfigIntraResidUnsigned;
    BYTE bConfigResidDiffAccelerator;
    BYTE bConfigHostInverseScan;
    BYTE bConfigSpecificIDCT;
    BYTE bConfig4GroupedCoefs;
};

struct DXVA_BufferDescription {
    DWORD dwTypeIndex;
    DWORD dwBufferIndex;
    DWORD dwDataOffset;
    DWORD dwDataSize;
    DWORD dwFirstMBaddress;
    DWORD dwNumMBsInBuffer;
    DWORD dwWidth;
    DWORD dwHeight;
    DWORD dwStride;
    DWORD dwReservedBits;
};

static_assert(sizeof(AMVAUncompBufferInfo) == 40);
static_assert(sizeof(AMVACompBufferInfo) == 64);
static_assert(sizeof(AMVABUFFERINFO) == 16);
static_assert(sizeof(DXVA_ConfigPictureDecode) == 76);
static_assert(sizeof(DXVA_BufferDescription) == 40);

inline constexpr IID IID_IAMVideoAcceleratorNotify = {0x256A6A21, 0xFBAD, 0x11D1, {0x82, 0xBF, 0x00, 0xA0, 0xC9, 0x69, 0x6C, 0x8F}};

struct IAMVideoAccelerator : IUnknown {
    virtual HRESULT GetVideoAcceleratorGUIDs(DWORD* count, GUID* guids) = 0;
    virtual HRESULT GetUncompFormatsSupported(const GUID* guid, DWORD* count, DDPIXELFORMAT* formats) = 0;
    virtual HRESULT GetInternalMemInfo(const GUID* guid, const AMVAUncompDataInfo* info, AMVAInternalMemInfo* memory) = 0;
    virtual HRESULT GetCompBufferInfo(const GUID* guid, const AMVAUncompDataInfo* info, DWORD* count,
                                      AMVACompBufferInfo* buffers) = 0;
    virtual HRESULT GetInternalCompBufferInfo(DWORD* count, AMVACompBufferInfo* buffers) = 0;
    virtual HRESULT BeginFrame(const AMVABeginFrameInfo* info) = 0;
    virtual HRESULT EndFrame(const AMVAEndFrameInfo* info) = 0;
    virtual HRESULT GetBuffer(DWORD typeIndex, DWORD bufferIndex, BOOL readOnly, void** buffer, LONG* stride) = 0;
    virtual HRESULT ReleaseBuffer(DWORD typeIndex, DWORD bufferIndex) = 0;
    virtual HRESULT Execute(DWORD function, void* input, DWORD inputSize, void* output, DWORD outputSize, DWORD bufferCount,
                            const AMVABUFFERINFO* buffers) = 0;
    virtual HRESULT QueryRenderStatus(DWORD typeIndex, DWORD bufferIndex, DWORD flags) = 0;
    virtual HRESULT DisplayFrame(DWORD flipToIndex, IMediaSample* sample) = 0;
};

struct IAMVideoAcceleratorNotify : IUnknown {
    virtual HRESULT GetUncompSurfacesInfo(const GUID* guid, AMVAUncompBufferInfo* info) = 0;
    virtual HRESULT SetUncompSurfacesInfo(DWORD surfaceCount) = 0;
    virtual HRESULT GetCreateVideoAcceleratorData(const GUID* guid, DWORD* size, void** data) = 0;
};

COM_DECLARE_IID(IAMVideoAccelerator, IID_IAMVideoAccelerator);
COM_DECLARE_IID(IAMVideoAcceleratorNotify, IID_IAMVideoAcceleratorNotify);

#pragma GCC visibility pop
