// Direct3D 7 as the DirectDraw presenters and their subpictures use it: IDirect3D7 from the
// DirectDraw object and a device that draws into a DirectDraw surface with the software
// Direct3D 9 device's rasteriser.
// Keeps: CreateDevice of the HAL, T&L HAL or RGB device on a surface created with
// DDSCAPS_3DDEVICE; BeginScene/EndScene; SetRenderState/GetRenderState, SetTexture/
// GetTexture (DirectDraw texture surfaces in 32-bit RGB), SetTextureStageState/
// GetTextureStageState with the Direct3D 7 stage states (address, border colour and filters
// live in the stage here); DrawPrimitive of pre-transformed vertices (XYZRHW with DIFFUSE
// and/or TEX1) as lists, strips or fans, with the states the Direct3D 9 device honours
// (alpha blending, stage 0 select or modulate, point or linear sampling, addressing);
// SetViewport/GetViewport; Clear of the target; Load (copy of a rectangle between two
// surfaces of one format); SetRenderTarget/GetRenderTarget; GetDirect3D.
// The render-state, stage-state and primitive types are Direct3D 9's (same numbers), so
// both headers go together; Direct3D 7's own stage-state names are added here.
// Leaves out: transforms, lighting, materials, vertex buffers, indexed and strided drawing,
// state blocks, clip planes, z-buffers, mipmaps (the mip filter is accepted and not used),
// EnumDevices, EnumTextureFormats and GetCaps (DDERR_UNSUPPORTED).
#pragma once

#include "d3d9/d3d9.h"
#include "d3d9/ddraw.h"

#pragma GCC visibility push(default)

#define D3DERR_SCENE_IN_SCENE MAKE_DDHRESULT(1801)
#define D3DERR_SCENE_NOT_IN_SCENE MAKE_DDHRESULT(1802)
#define D3DERR_SCENE_BEGIN_FAILED MAKE_DDHRESULT(1803)
#define D3DERR_SCENE_END_FAILED MAKE_DDHRESULT(1804)

#define D3DDP_WAIT 0x00000001u

// Direct3D 7's render-state names that Direct3D 9 spells D3DRS_.
inline constexpr D3DRENDERSTATETYPE D3DRENDERSTATE_ZENABLE = D3DRS_ZENABLE;
inline constexpr D3DRENDERSTATETYPE D3DRENDERSTATE_ALPHATESTENABLE = D3DRS_ALPHATESTENABLE;
inline constexpr D3DRENDERSTATETYPE D3DRENDERSTATE_SRCBLEND = D3DRS_SRCBLEND;
inline constexpr D3DRENDERSTATETYPE D3DRENDERSTATE_DESTBLEND = D3DRS_DESTBLEND;
inline constexpr D3DRENDERSTATETYPE D3DRENDERSTATE_CULLMODE = D3DRS_CULLMODE;
inline constexpr D3DRENDERSTATETYPE D3DRENDERSTATE_ALPHABLENDENABLE = D3DRS_ALPHABLENDENABLE;
inline constexpr D3DRENDERSTATETYPE D3DRENDERSTATE_TEXTUREFACTOR = D3DRS_TEXTUREFACTOR;
inline constexpr D3DRENDERSTATETYPE D3DRENDERSTATE_LIGHTING = D3DRS_LIGHTING;

// Direct3D 7's stage states that Direct3D 9 moved to the samplers.
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_ADDRESS = static_cast<D3DTEXTURESTAGESTATETYPE>(12);
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_ADDRESSU = static_cast<D3DTEXTURESTAGESTATETYPE>(13);
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_ADDRESSV = static_cast<D3DTEXTURESTAGESTATETYPE>(14);
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_BORDERCOLOR = static_cast<D3DTEXTURESTAGESTATETYPE>(15);
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_MAGFILTER = static_cast<D3DTEXTURESTAGESTATETYPE>(16);
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_MINFILTER = static_cast<D3DTEXTURESTAGESTATETYPE>(17);
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_MIPFILTER = static_cast<D3DTEXTURESTAGESTATETYPE>(18);

// Filter values of those stage states.
#define D3DTFG_POINT 1u
#define D3DTFG_LINEAR 2u
#define D3DTFN_POINT 1u
#define D3DTFN_LINEAR 2u
#define D3DTFP_NONE 1u
#define D3DTFP_POINT 2u
#define D3DTFP_LINEAR 3u

struct D3DVIEWPORT7 {
    DWORD dwX;
    DWORD dwY;
    DWORD dwWidth;
    DWORD dwHeight;
    float dvMinZ;
    float dvMaxZ;
};

inline constexpr IID IID_IDirect3D7 = {0xF5049E77, 0x4861, 0x11D2, {0xA4, 0x07, 0x00, 0xA0, 0xC9, 0x06, 0x29, 0xA8}};
inline constexpr IID IID_IDirect3DDevice7 = {0xF5049E79, 0x4861, 0x11D2, {0xA4, 0x07, 0x00, 0xA0, 0xC9, 0x06, 0x29, 0xA8}};
inline constexpr CLSID IID_IDirect3DHALDevice = {0x84E63DE0, 0x46AA, 0x11CF, {0x81, 0x6F, 0x00, 0x00, 0xC0, 0x20, 0x15, 0x6E}};
inline constexpr CLSID IID_IDirect3DTnLHalDevice = {0xF5049E78, 0x4861, 0x11D2, {0xA4, 0x07, 0x00, 0xA0, 0xC9, 0x06, 0x29, 0xA8}};
inline constexpr CLSID IID_IDirect3DRGBDevice = {0xA4665C60, 0x2673, 0x11CF, {0xA3, 0x1A, 0x00, 0xAA, 0x00, 0xB9, 0x33, 0x56}};

struct IDirect3DDevice7;

// Operations in the published slot order; left-out ones answer DDERR_UNSUPPORTED and take
// opaque arguments.
struct IDirect3D7 : IUnknown {
    virtual HRESULT EnumDevices(void* callback, void* context) = 0;
    virtual HRESULT CreateDevice(REFCLSID type, IDirectDrawSurface7* target, IDirect3DDevice7** device) = 0;
    virtual HRESULT CreateVertexBuffer(void* desc, void** buffer, DWORD flags) = 0;
    virtual HRESULT EnumZBufferFormats(REFCLSID type, void* callback, void* context) = 0;
    virtual HRESULT EvictManagedTextures() = 0;
};

struct IDirect3DDevice7 : IUnknown {
    virtual HRESULT GetCaps(void* desc) = 0;
    virtual HRESULT EnumTextureFormats(void* callback, void* context) = 0;
    virtual HRESULT BeginScene() = 0;
    virtual HRESULT EndScene() = 0;
    virtual HRESULT GetDirect3D(IDirect3D7** direct3D) = 0;
    virtual HRESULT SetRenderTarget(IDirectDrawSurface7* target, DWORD flags) = 0;
    virtual HRESULT GetRenderTarget(IDirectDrawSurface7** target) = 0;
    virtual HRESULT Clear(DWORD count, D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) = 0;
    virtual HRESULT SetTransform(DWORD state, void* matrix) = 0;
    virtual HRESULT GetTransform(DWORD state, void* matrix) = 0;
    virtual HRESULT SetViewport(D3DVIEWPORT7* viewport) = 0;
    virtual HRESULT MultiplyTransform(DWORD state, void* matrix) = 0;
    virtual HRESULT GetViewport(D3DVIEWPORT7* viewport) = 0;
    virtual HRESULT SetMaterial(void* material) = 0;
    virtual HRESULT GetMaterial(void* material) = 0;
    virtual HRESULT SetLight(DWORD index, void* light) = 0;
    virtual HRESULT GetLight(DWORD index, void* light) = 0;
    virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
    virtual HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) = 0;
    virtual HRESULT BeginStateBlock() = 0;
    virtual HRESULT EndStateBlock(DWORD* block) = 0;
    virtual HRESULT PreLoad(IDirectDrawSurface7* texture) = 0;
    virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, void* vertices, DWORD count, DWORD flags) = 0;
    virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, void* vertices, DWORD count, WORD* indices,
                                         DWORD indexCount, DWORD flags) = 0;
    virtual HRESULT SetClipStatus(void* status) = 0;
    virtual HRESULT GetClipStatus(void* status) = 0;
    virtual HRESULT DrawPrimitiveStrided(D3DPRIMITIVETYPE type, DWORD fvf, void* data, DWORD count, DWORD flags) = 0;
    virtual HRESULT DrawIndexedPrimitiveStrided(D3DPRIMITIVETYPE type, DWORD fvf, void* data, DWORD count, WORD* indices,
                                                DWORD indexCount, DWORD flags) = 0;
    virtual HRESULT DrawPrimitiveVB(D3DPRIMITIVETYPE type, void* buffer, DWORD start, DWORD count, DWORD flags) = 0;
    virtual HRESULT DrawIndexedPrimitiveVB(D3DPRIMITIVETYPE type, void* buffer, DWORD start, DWORD count, WORD* indices,
                                           DWORD indexCount, DWORD flags) = 0;
    virtual HRESULT ComputeSphereVisibility(void* centers, float* radii, DWORD count, DWORD flags, DWORD* results) = 0;
    virtual HRESULT GetTexture(DWORD stage, IDirectDrawSurface7** texture) = 0;
    virtual HRESULT SetTexture(DWORD stage, IDirectDrawSurface7* texture) = 0;
    virtual HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD* value) = 0;
    virtual HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value) = 0;
    virtual HRESULT ValidateDevice(DWORD* passes) = 0;
    virtual HRESULT ApplyStateBlock(DWORD block) = 0;
    virtual HRESULT CaptureStateBlock(DWORD block) = 0;
    virtual HRESULT DeleteStateBlock(DWORD block) = 0;
    virtual HRESULT CreateStateBlock(DWORD type, DWORD* block) = 0;
    virtual HRESULT Load(IDirectDrawSurface7* dest, POINT* destPoint, IDirectDrawSurface7* source, RECT* sourceRect,
                         DWORD flags) = 0;
    virtual HRESULT LightEnable(DWORD index, BOOL enable) = 0;
    virtual HRESULT GetLightEnable(DWORD index, BOOL* enabled) = 0;
    virtual HRESULT SetClipPlane(DWORD index, float* plane) = 0;
    virtual HRESULT GetClipPlane(DWORD index, float* plane) = 0;
    virtual HRESULT GetInfo(DWORD id, void* info, DWORD size) = 0;
};

COM_DECLARE_IID(IDirect3D7, IID_IDirect3D7);
COM_DECLARE_IID(IDirect3DDevice7, IID_IDirect3DDevice7);

#pragma GCC visibility pop
