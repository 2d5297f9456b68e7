// Direct3D 9 as the video presenters use it: one adapter and a software device.
// Keeps: Direct3DCreate9 (any SDK version) gives the one adapter (vendor 0 unless a test sets
// an identity, d3d9/d3d9_test_support.h), its monitor from MonitorFromWindow, the desktop as
// its display mode (X8R8G8B8, 60 Hz). The device is a software device: textures (one level),
// render targets and offscreen plain surfaces in X8R8G8B8, A8R8G8B8, YUY2, NV12 and YV12 in
// system memory whatever pool is asked; LockRect (planar formats lock as the published
// layouts: NV12's chroma plane follows the luma rows at the same pitch, YV12's V then U
// planes at half the pitch); ColorFill; StretchRect with point or linear filtering between
// any two of those formats into an RGB target (YUV read as BT.601 limited range);
// UpdateSurface; GetRenderTargetData; Clear; GetDC of RGB surfaces; DrawPrimitiveUP of
// pre-transformed vertices (XYZRHW with DIFFUSE and/or TEX1) as lists, strips or fans,
// with the render, texture-stage and sampler states a presenter sets (alpha blending with
// ONE, ZERO, SRCALPHA, INVSRCALPHA; stage 0 select or modulate of texture and diffuse;
// point or linear sampling; clamp, border, wrap addressing; scissor test); event queries
// (always signalled: software work is done when the call returns); Present of the back
// buffer into the device or override window's client area, stretched (point) when the
// rectangles differ, from any thread (gui/frame_present.h).
// Present paces nothing: there is no vertical blank, so Present returns once the frame is
// in the window; presenters that wait for a blank get no scan line (GetRasterStatus is
// D3DERR_INVALIDCALL, InVBlank never) and keep their own timing.
// Caps: no pixel or vertex shaders (versions 0; CreatePixelShader fails), no float or 10-bit
// formats, no volume or cube textures (D3DERR_NOTAVAILABLE), no depth buffers, no multisampling.
// Leaves out: hardware vertex processing (accepted, run in software), index and vertex
// buffers, lighting and transforms (vertices must be pre-transformed), full-screen modes,
// gamma ramps, cursors, state blocks, the Ex interfaces (Direct3DCreate9Ex fails).
#pragma once

#include "com/unknwn.h"
#include "gui/monitor.h"
#include "gui/types.h"

#pragma GCC visibility push(default)

#define D3D_SDK_VERSION 32

// Packs severity, facility and code into one HRESULT: severity 1 sets the top bit, so the value is
// negative and FAILED sees it. D3DERR_INVALIDCALL is 2156 = 0x86C, which gives 0x8876086C. The
// code must fit in 16 bits or it would spill into the facility.
#define MAKE_D3DHRESULT(code) MAKE_HRESULT(1, 0x876, code)
// Same facility with severity 0, so a status built here passes SUCCEEDED. A caller that must tell
// it from D3D_OK has to compare the value itself.
#define MAKE_D3DSTATUS(code) MAKE_HRESULT(0, 0x876, code)
#define D3D_OK S_OK
#define D3DERR_WRONGTEXTUREFORMAT MAKE_D3DHRESULT(2072)
#define D3DERR_UNSUPPORTEDTEXTUREFILTER MAKE_D3DHRESULT(2082)
#define D3DERR_CONFLICTINGRENDERSTATE MAKE_D3DHRESULT(2081)
#define D3DERR_NOTFOUND MAKE_D3DHRESULT(2150)
#define D3DERR_MOREDATA MAKE_D3DHRESULT(2151)
#define D3DERR_DEVICELOST MAKE_D3DHRESULT(2152)
#define D3DERR_DEVICENOTRESET MAKE_D3DHRESULT(2153)
#define D3DERR_NOTAVAILABLE MAKE_D3DHRESULT(2154)
#define D3DERR_OUTOFVIDEOMEMORY MAKE_D3DHRESULT(380)
#define D3DERR_INVALIDDEVICE MAKE_D3DHRESULT(2155)
#define D3DERR_INVALIDCALL MAKE_D3DHRESULT(2156)
#define D3DERR_DRIVERINVALIDCALL MAKE_D3DHRESULT(2157)
#define D3DERR_WASSTILLDRAWING MAKE_D3DHRESULT(540)

// FourCC formats (the same code as dshow/media_types.h's MAKEFOURCC gives).
constexpr DWORD D3DFourCC(char a, char b, char c, char d)
{
    // The first character lands in the lowest byte, so on a little-endian machine the code reads
    // in memory as it is spelled: 'N','V','1','2' (0x4E, 0x56, 0x31, 0x32) gives 0x3231564E. Each
    // char goes through BYTE first because char may be signed, and a negative one would
    // sign-extend and fill the higher bytes with ones.
    return static_cast<DWORD>(static_cast<BYTE>(a)) | (static_cast<DWORD>(static_cast<BYTE>(b)) << 8) |
           (static_cast<DWORD>(static_cast<BYTE>(c)) << 16) | (static_cast<DWORD>(static_cast<BYTE>(d)) << 24);
}

// RGB names list channels from the highest bits down: A8R8G8B8 is 0xAARRGGBB in a DWORD, so its
// bytes in little-endian memory run B, G, R, A. The fixed DWORD type keeps the structures below at
// their asserted sizes and makes a cast from any FourCC well defined. A name in this list does not
// mean that the software device can create the format; CheckDeviceFormat is the call that asks.
enum D3DFORMAT : DWORD {
    D3DFMT_UNKNOWN = 0,
    D3DFMT_R8G8B8 = 20,
    D3DFMT_A8R8G8B8 = 21,
    D3DFMT_X8R8G8B8 = 22,
    D3DFMT_R5G6B5 = 23,
    D3DFMT_X1R5G5B5 = 24,
    D3DFMT_A1R5G5B5 = 25,
    D3DFMT_A4R4G4B4 = 26,
    D3DFMT_A8 = 28,
    D3DFMT_A2B10G10R10 = 31,
    D3DFMT_A8B8G8R8 = 32,
    D3DFMT_X8B8G8R8 = 33,
    D3DFMT_A2R10G10B10 = 35,
    D3DFMT_A16B16G16R16 = 36,
    D3DFMT_L8 = 50,
    D3DFMT_D16 = 80,
    D3DFMT_D24S8 = 75,
    D3DFMT_D24X8 = 77,
    D3DFMT_A16B16G16R16F = 113,
    D3DFMT_A32B32G32R32F = 116,
    // These work as enumerators because D3DFourCC is constexpr. Their values are far above the
    // small numbered formats, so the two groups cannot collide.
    D3DFMT_YUY2 = D3DFourCC('Y', 'U', 'Y', '2'),
    D3DFMT_UYVY = D3DFourCC('U', 'Y', 'V', 'Y'),
    D3DFMT_NV12 = D3DFourCC('N', 'V', '1', '2'),
    D3DFMT_YV12 = D3DFourCC('Y', 'V', '1', '2'),
    D3DFMT_FORCE_DWORD = 0x7fffffff,
};

enum D3DDEVTYPE : DWORD { D3DDEVTYPE_HAL = 1, D3DDEVTYPE_REF = 2, D3DDEVTYPE_SW = 3, D3DDEVTYPE_NULLREF = 4 };
// The pool is part of what a caller asks for and is carried in D3DSURFACE_DESC. As the storage is
// system memory in every case, it does not tell where the pixels are.
enum D3DPOOL : DWORD { D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1, D3DPOOL_SYSTEMMEM = 2, D3DPOOL_SCRATCH = 3 };
enum D3DRESOURCETYPE : DWORD {
    D3DRTYPE_SURFACE = 1,
    D3DRTYPE_VOLUME = 2,
    D3DRTYPE_TEXTURE = 3,
    D3DRTYPE_VOLUMETEXTURE = 4,
    D3DRTYPE_CUBETEXTURE = 5,
    D3DRTYPE_VERTEXBUFFER = 6,
    D3DRTYPE_INDEXBUFFER = 7,
};
enum D3DMULTISAMPLE_TYPE : DWORD { D3DMULTISAMPLE_NONE = 0, D3DMULTISAMPLE_NONMASKABLE = 1 };
enum D3DSWAPEFFECT : DWORD { D3DSWAPEFFECT_DISCARD = 1, D3DSWAPEFFECT_FLIP = 2, D3DSWAPEFFECT_COPY = 3 };
enum D3DBACKBUFFER_TYPE : DWORD { D3DBACKBUFFER_TYPE_MONO = 0 };
// One set of numbers serves two uses: the filter argument of StretchRect and, as a DWORD, the
// value of the sampler filter states. Direct3D 7's magnify and minify values in d3d7.h agree with
// it (point 1, linear 2), but its mip values are one higher (D3DTFP_POINT is 2, D3DTEXF_POINT is
// 1), so a mip filter can't be handed across unchanged.
enum D3DTEXTUREFILTERTYPE : DWORD {
    D3DTEXF_NONE = 0,
    D3DTEXF_POINT = 1,
    D3DTEXF_LINEAR = 2,
    D3DTEXF_ANISOTROPIC = 3,
    D3DTEXF_PYRAMIDALQUAD = 6,
    D3DTEXF_GAUSSIANQUAD = 7,
};
// The type fixes how many vertices n primitives take: a triangle list 3n, a strip or fan n + 2. A
// quad is two triangles, so it takes 6 vertices as a list but 4 as a strip or fan. DrawPrimitiveUP
// counts primitives, while Direct3D 7's DrawPrimitive counts vertices, so 2 in one call is 4 in
// the other for the same strip.
enum D3DPRIMITIVETYPE : DWORD {
    D3DPT_POINTLIST = 1,
    D3DPT_LINELIST = 2,
    D3DPT_LINESTRIP = 3,
    D3DPT_TRIANGLELIST = 4,
    D3DPT_TRIANGLESTRIP = 5,
    D3DPT_TRIANGLEFAN = 6,
};
enum D3DQUERYTYPE : DWORD { D3DQUERYTYPE_VCACHE = 4, D3DQUERYTYPE_EVENT = 8, D3DQUERYTYPE_OCCLUSION = 9, D3DQUERYTYPE_TIMESTAMP = 10 };
enum D3DTRANSFORMSTATETYPE : DWORD { D3DTS_VIEW = 2, D3DTS_PROJECTION = 3 };
enum D3DSTATEBLOCKTYPE : DWORD { D3DSBT_ALL = 1 };

// The numbers are part of the interface: callers pass them to SetRenderState, and d3d7.h defines
// its D3DRENDERSTATE_ names from these enumerators. Changing one therefore changes both APIs at
// once.
enum D3DRENDERSTATETYPE : DWORD {
    D3DRS_ZENABLE = 7,
    D3DRS_FILLMODE = 8,
    D3DRS_SHADEMODE = 9,
    D3DRS_ZWRITEENABLE = 14,
    D3DRS_ALPHATESTENABLE = 15,
    D3DRS_LASTPIXEL = 16,
    D3DRS_SRCBLEND = 19,
    D3DRS_DESTBLEND = 20,
    D3DRS_CULLMODE = 22,
    D3DRS_ZFUNC = 23,
    D3DRS_ALPHAREF = 24,
    D3DRS_ALPHAFUNC = 25,
    D3DRS_DITHERENABLE = 26,
    D3DRS_ALPHABLENDENABLE = 27,
    D3DRS_FOGENABLE = 28,
    D3DRS_SPECULARENABLE = 29,
    D3DRS_STENCILENABLE = 52,
    // A packed D3DCOLOR that D3DTA_TFACTOR reads in a texture stage. Presenters can use it to
    // apply one constant alpha to a whole picture without writing it into the vertices.
    D3DRS_TEXTUREFACTOR = 60,
    D3DRS_LIGHTING = 137,
    D3DRS_COLORWRITEENABLE = 168,
    D3DRS_BLENDOP = 171,
    D3DRS_SCISSORTESTENABLE = 174,
    D3DRS_SEPARATEALPHABLENDENABLE = 206,
    D3DRS_SRCBLENDALPHA = 207,
    D3DRS_DESTBLENDALPHA = 208,
    D3DRS_BLENDOPALPHA = 209,
    D3DRS_FORCE_DWORD = 0x7fffffff,
};
// Factors by which the source and destination colours are multiplied before they are added. With
// SRCALPHA and INVSRCALPHA, a source of 200 at alpha 128 over a destination of 100 gives 200 *
// 128/255 + 100 * 127/255, about 150. Pictures whose colour is already multiplied by alpha take
// ONE with INVSRCALPHA instead, or alpha would be applied twice.
enum D3DBLEND : DWORD {
    D3DBLEND_ZERO = 1,
    D3DBLEND_ONE = 2,
    D3DBLEND_SRCCOLOR = 3,
    D3DBLEND_INVSRCCOLOR = 4,
    D3DBLEND_SRCALPHA = 5,
    D3DBLEND_INVSRCALPHA = 6,
    D3DBLEND_DESTALPHA = 7,
    D3DBLEND_INVDESTALPHA = 8,
    D3DBLEND_DESTCOLOR = 9,
    D3DBLEND_INVDESTCOLOR = 10,
};
// The value names the winding that is dropped, not the one that is kept. D3DCULL_NONE suits quads
// whose corners may be mirrored, since flipping one axis reverses the winding.
enum D3DCULL : DWORD { D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3 };
// Numbers 12 to 18 are left free here because d3d7.h fills them with the Direct3D 7 address,
// border and filter states, made by static_cast. The fixed DWORD type is what makes those casts
// valid for values that are not enumerators. A new name in that range would clash with them.
enum D3DTEXTURESTAGESTATETYPE : DWORD {
    D3DTSS_COLOROP = 1,
    D3DTSS_COLORARG1 = 2,
    D3DTSS_COLORARG2 = 3,
    D3DTSS_ALPHAOP = 4,
    D3DTSS_ALPHAARG1 = 5,
    D3DTSS_ALPHAARG2 = 6,
    D3DTSS_TEXCOORDINDEX = 11,
    D3DTSS_TEXTURETRANSFORMFLAGS = 24,
};
// SELECTARG1 and SELECTARG2 pass one argument through, while MODULATE multiplies the two as
// fractions of 255: texture 200 with diffuse 128 gives about 100. Colour and alpha have separate
// operations, so an opaque picture can be faded by modulating alpha alone. DISABLE as the colour
// operation ends the chain of stages there.
enum D3DTEXTUREOP : DWORD {
    D3DTOP_DISABLE = 1,
    D3DTOP_SELECTARG1 = 2,
    D3DTOP_SELECTARG2 = 3,
    D3DTOP_MODULATE = 4,
};
// Values for the COLORARG and ALPHAARG stage states. Diffuse is 0, so a zeroed argument means the
// vertex colour and not "no argument". In stage 0 there is no earlier result, and CURRENT stands
// for diffuse there.
#define D3DTA_DIFFUSE 0x00000000
#define D3DTA_CURRENT 0x00000001
#define D3DTA_TEXTURE 0x00000002
#define D3DTA_TFACTOR 0x00000003
// These numbers overlap the stage states (ADDRESSU and D3DTSS_COLOROP are both 1), so they must go
// through SetSamplerState and not SetTextureStageState. Translating from Direct3D 7's stage states
// is not one constant shift: 13 and 14 become 1 and 2 (less 12), but 15 to 18 become 4 to 7 (less
// 11), because ADDRESSW takes number 3 here.
enum D3DSAMPLERSTATETYPE : DWORD {
    D3DSAMP_ADDRESSU = 1,
    D3DSAMP_ADDRESSV = 2,
    D3DSAMP_ADDRESSW = 3,
    D3DSAMP_BORDERCOLOR = 4,
    D3DSAMP_MAGFILTER = 5,
    D3DSAMP_MINFILTER = 6,
    D3DSAMP_MIPFILTER = 7,
};
// Decides what a texture coordinate outside 0 to 1 reads. For u = 1.25, WRAP reads at 0.25, MIRROR
// at 0.75, CLAMP the edge texel and BORDER the colour set with D3DSAMP_BORDERCOLOR. With linear
// filtering WRAP also blends the opposite edge into the outermost pixels, which shows as a line
// around a video picture.
enum D3DTEXTUREADDRESS : DWORD {
    D3DTADDRESS_WRAP = 1,
    D3DTADDRESS_MIRROR = 2,
    D3DTADDRESS_CLAMP = 3,
    D3DTADDRESS_BORDER = 4,
};

// The flags describe one vertex, and the fields lie in a fixed order: position, diffuse, specular,
// texture coordinates. XYZRHW | DIFFUSE | TEX1 is 0x144 and takes 16 + 4 + 8 = 28 bytes; without
// DIFFUSE it is 0x104 and 24 bytes. A caller's vertex structure has to match this order and size.
#define D3DFVF_XYZ 0x002
#define D3DFVF_XYZRHW 0x004
#define D3DFVF_DIFFUSE 0x040
#define D3DFVF_SPECULAR 0x080
// The texture count is a number held in bits 8 to 11, not a flag. Read it as (fvf &
// D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT, which gives 1 for 0x144. Testing fvf &
// D3DFVF_TEX1 would also accept a count of 3 (0x300) and miss a count of 2 (0x200).
#define D3DFVF_TEX1 0x100
#define D3DFVF_TEXCOUNT_MASK 0xf00
#define D3DFVF_TEXCOUNT_SHIFT 8

#define D3DCLEAR_TARGET 0x1
#define D3DCLEAR_ZBUFFER 0x2
#define D3DCLEAR_STENCIL 0x4

#define D3DCREATE_FPU_PRESERVE 0x2
#define D3DCREATE_MULTITHREADED 0x4
#define D3DCREATE_PUREDEVICE 0x10
// Software, hardware and mixed vertex processing are alternatives, and a caller of CreateDevice
// picks one of them. The other creation flags are combined with that choice.
#define D3DCREATE_SOFTWARE_VERTEXPROCESSING 0x20
#define D3DCREATE_HARDWARE_VERTEXPROCESSING 0x40
#define D3DCREATE_MIXED_VERTEXPROCESSING 0x80
#define D3DCREATE_NOWINDOWCHANGES 0x800
#define D3DCREATE_ENABLE_PRESENTSTATS 0x4000

#define D3DADAPTER_DEFAULT 0
#define D3DENUM_WHQL_LEVEL 0x2

#define D3DUSAGE_RENDERTARGET 0x1
#define D3DUSAGE_DEPTHSTENCIL 0x2
#define D3DUSAGE_DYNAMIC 0x200
#define D3DUSAGE_AUTOGENMIPMAP 0x400
#define D3DUSAGE_WRITEONLY 0x8
// Used in the usage argument of CheckDeviceFormat to ask whether a format can be filtered. It is a
// question and not a property of a resource, so it has no place in a Create call.
#define D3DUSAGE_QUERY_FILTER 0x00020000

#define D3DLOCK_READONLY 0x10
#define D3DLOCK_DISCARD 0x2000
#define D3DLOCK_NOOVERWRITE 0x1000
#define D3DLOCK_NOSYSLOCK 0x800
#define D3DLOCK_DONOTWAIT 0x4000
#define D3DLOCK_NO_DIRTY_UPDATE 0x8000

#define D3DPRESENT_INTERVAL_DEFAULT 0x0
#define D3DPRESENT_INTERVAL_ONE 0x1
// The top bit is set, so the value needs an unsigned 32-bit field; PresentationInterval is a UINT
// for this reason. Compare intervals by equality: as a number, "immediate" is larger than any
// waiting interval.
#define D3DPRESENT_INTERVAL_IMMEDIATE 0x80000000
#define D3DPRESENTFLAG_LOCKABLE_BACKBUFFER 0x1
#define D3DPRESENTFLAG_VIDEO 0x10
// Has the same value as D3DPRESENT_INTERVAL_ONE and D3DPRESENTFLAG_LOCKABLE_BACKBUFFER but belongs
// elsewhere: this one goes in the flags of IDirect3DSwapChain9::Present, the interval in
// PresentationInterval and the other in D3DPRESENT_PARAMETERS::Flags. The device's own Present has
// no flags argument.
#define D3DPRESENT_DONOTWAIT 0x1

#define D3DISSUE_END (1 << 0)
#define D3DISSUE_BEGIN (1 << 1)
#define D3DGETDATA_FLUSH (1 << 0)

// Capability bits, where each prefix belongs to one kind of field in D3DCAPS9: CAPS2 to Caps2,
// PTEXTURECAPS to TextureCaps, PTFILTERCAPS to the filter fields, PBLENDCAPS to SrcBlendCaps and
// DestBlendCaps, PTADDRESSCAPS to the address fields. Values repeat between families (0x100 is
// both a texture and a filter bit), so testing the wrong field gives a wrong answer without an
// error.
#define D3DCAPS2_DYNAMICTEXTURES 0x20000000
#define D3DCAPS2_CANAUTOGENMIPMAP 0x40000000
#define D3DPTEXTURECAPS_POW2 0x2
#define D3DPTEXTURECAPS_NONPOW2CONDITIONAL 0x100
#define D3DPTFILTERCAPS_MINFPOINT 0x100
#define D3DPTFILTERCAPS_MINFLINEAR 0x200
#define D3DPTFILTERCAPS_MAGFPOINT 0x1000000
#define D3DPTFILTERCAPS_MAGFLINEAR 0x2000000
// The bit for a blend factor is 1 << (factor - 1): D3DBLEND_SRCALPHA is 5 and its bit is 0x10,
// D3DBLEND_INVSRCALPHA is 6 and its bit is 0x20. The address bits below follow the same rule, with
// D3DTADDRESS_CLAMP 3 giving 0x4.
#define D3DPBLENDCAPS_ZERO 0x1
#define D3DPBLENDCAPS_ONE 0x2
#define D3DPBLENDCAPS_SRCALPHA 0x10
#define D3DPBLENDCAPS_INVSRCALPHA 0x20
#define D3DDEVCAPS_HWTRANSFORMANDLIGHT 0x10000
#define D3DPRASTERCAPS_SCISSORTEST 0x1000000
#define D3DPTADDRESSCAPS_WRAP 0x1
#define D3DPTADDRESSCAPS_CLAMP 0x4
#define D3DPTADDRESSCAPS_BORDER 0x8
#define D3DCAPS_READ_SCANLINE 0x20000
// The high word marks the kind of shader and the low word holds the version: D3DVS_VERSION(2, 0)
// is 0xFFFE0200 and D3DPS_VERSION(2, 0) is 0xFFFF0200. A caps field of 0 is below each of these,
// so a test such as "PixelShaderVersion >= D3DPS_VERSION(2, 0)" fails for a device without
// shaders. Compare vertex versions with vertex versions only, as the marks differ.
#define D3DVS_VERSION(major, minor) (0xFFFE0000 | ((major) << 8) | (minor))
#define D3DPS_VERSION(major, minor) (0xFFFF0000 | ((major) << 8) | (minor))
#define D3DSHADER_VERSION_MAJOR(version) (((version) >> 8) & 0xFF)
#define D3DSHADER_VERSION_MINOR(version) (((version) >> 0) & 0xFF)

// Each channel is masked to 8 bits, so a value outside 0 to 255 wraps and is not clamped: 256
// becomes 0. D3DCOLOR_ARGB(0x80, 255, 0, 16) gives 0x80FF0010, the same layout as an A8R8G8B8
// pixel. The macro can name D3DCOLOR before its declaration because the name is looked up where
// the macro is used.
#define D3DCOLOR_ARGB(a, r, g, b) \
    ((D3DCOLOR)((((a) & 0xff) << 24) | (((r) & 0xff) << 16) | (((g) & 0xff) << 8) | ((b) & 0xff)))
#define D3DCOLOR_XRGB(r, g, b) D3DCOLOR_ARGB(0xff, r, g, b)
using D3DCOLOR = DWORD;

struct D3DVECTOR {
    float x, y, z;
};
struct D3DCOLORVALUE {
    float r, g, b, a;
};
// Edges as in RECT: x2 and y2 lie just outside, so the width is x2 - x1. It is a type of its own,
// and Clear takes this one while LockRect, StretchRect and ColorFill take RECT.
struct D3DRECT {
    LONG x1, y1, x2, y2;
};
struct D3DMATRIX {
    float m[4][4];
};
// The members have the order and sizes of D3DVIEWPORT7 in d3d7.h. The first four are a position
// and a size, not two corners as in D3DRECT.
struct D3DVIEWPORT9 {
    DWORD X, Y, Width, Height;
    float MinZ, MaxZ;
};
struct D3DMATERIAL9 {
    D3DCOLORVALUE Diffuse, Ambient, Specular, Emissive;
    float Power;
};
// Types that are only declared, here and in the group below, appear in the interfaces as pointers,
// for which an incomplete type is enough. A caller that wants to fill one in needs its definition
// first.
struct D3DLIGHT9;
struct D3DCLIPSTATUS9 {
    DWORD ClipUnion, ClipIntersection;
};
struct D3DGAMMARAMP {
    WORD red[256], green[256], blue[256];
};
struct PALETTEENTRY;
struct RGNDATA;
struct D3DRECTPATCH_INFO;
struct D3DTRIPATCH_INFO;
struct D3DVERTEXELEMENT9;

struct D3DDISPLAYMODE {
    UINT Width;
    UINT Height;
    UINT RefreshRate;
    D3DFORMAT Format;
};

// The text members are fixed arrays of char, not wide characters. A writer has to cut text to the
// array size and leave room for the closing zero: 511 characters for Description but 31 for
// DeviceName.
struct D3DADAPTER_IDENTIFIER9 {
    char Driver[512];
    char Description[512];
    char DeviceName[32];
    LARGE_INTEGER DriverVersion;
    DWORD VendorId;
    DWORD DeviceId;
    DWORD SubSysId;
    DWORD Revision;
    GUID DeviceIdentifier;
    DWORD WHQLLevel;
};

// Callers hand this over by non-const pointer in CreateDevice, Reset and
// CreateAdditionalSwapChain, because Direct3D 9 writes the settled values back: a windowed caller
// may leave the back buffer size at 0 and the format unknown. Read size and format after the call
// rather than reusing what was put in.
struct D3DPRESENT_PARAMETERS {
    UINT BackBufferWidth;
    UINT BackBufferHeight;
    D3DFORMAT BackBufferFormat;
    UINT BackBufferCount;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    DWORD MultiSampleQuality;
    D3DSWAPEFFECT SwapEffect;
    // Seven 4-byte members precede this one (28 bytes), so the compiler adds 4 bytes of padding to
    // align the 8-byte handle at 32. The six members after it run from 40 to 64, the asserted
    // size.
    HWND hDeviceWindow;
    BOOL Windowed;
    BOOL EnableAutoDepthStencil;
    D3DFORMAT AutoDepthStencilFormat;
    DWORD Flags;
    UINT FullScreen_RefreshRateInHz;
    UINT PresentationInterval;
};

struct D3DDEVICE_CREATION_PARAMETERS {
    UINT AdapterOrdinal;
    D3DDEVTYPE DeviceType;
    HWND hFocusWindow;
    DWORD BehaviorFlags;
};

struct D3DSURFACE_DESC {
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    DWORD Usage;
    D3DPOOL Pool;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    DWORD MultiSampleQuality;
    UINT Width;
    UINT Height;
};

// Pitch is the distance in bytes from one row to the next and may be larger than the visible row,
// so step by it and not by width times pixel size. For planar formats it is the luma pitch: at
// pitch 640 and 480 rows, chroma starts at byte 307200. In YV12 the V plane there is 320 * 240 =
// 76800 bytes, so U starts at 384000.
struct D3DLOCKED_RECT {
    INT Pitch;
    void* pBits;
};

struct D3DRASTER_STATUS {
    BOOL InVBlank;
    UINT ScanLine;
};

struct D3DVSHADERCAPS2_0 {
    DWORD Caps;
    INT DynamicFlowControlDepth;
    INT NumTemps;
    INT StaticFlowControlDepth;
};
struct D3DPSHADERCAPS2_0 {
    DWORD Caps;
    INT DynamicFlowControlDepth;
    INT NumTemps;
    INT StaticFlowControlDepth;
    INT NumInstructionSlots;
};

// Callers read this structure by member offset, so order and size are fixed. The 62 members up to
// StretchRectFilterCaps take 248 bytes, the two shader structures 16 and 20, and the last five
// members 20, which makes the 304 asserted below. An added or dropped member changes the sum, but
// two swapped members would pass the assertion unnoticed.
struct D3DCAPS9 {
    D3DDEVTYPE DeviceType;
    UINT AdapterOrdinal;
    DWORD Caps;
    DWORD Caps2;
    DWORD Caps3;
    DWORD PresentationIntervals;
    DWORD CursorCaps;
    DWORD DevCaps;
    DWORD PrimitiveMiscCaps;
    DWORD RasterCaps;
    DWORD ZCmpCaps;
    DWORD SrcBlendCaps;
    DWORD DestBlendCaps;
    DWORD AlphaCmpCaps;
    DWORD ShadeCaps;
    DWORD TextureCaps;
    DWORD TextureFilterCaps;
    DWORD CubeTextureFilterCaps;
    DWORD VolumeTextureFilterCaps;
    DWORD TextureAddressCaps;
    DWORD VolumeTextureAddressCaps;
    DWORD LineCaps;
    DWORD MaxTextureWidth;
    DWORD MaxTextureHeight;
    DWORD MaxVolumeExtent;
    DWORD MaxTextureRepeat;
    DWORD MaxTextureAspectRatio;
    DWORD MaxAnisotropy;
    float MaxVertexW;
    float GuardBandLeft;
    float GuardBandTop;
    float GuardBandRight;
    float GuardBandBottom;
    float ExtentsAdjust;
    DWORD StencilCaps;
    DWORD FVFCaps;
    DWORD TextureOpCaps;
    DWORD MaxTextureBlendStages;
    DWORD MaxSimultaneousTextures;
    DWORD VertexProcessingCaps;
    DWORD MaxActiveLights;
    DWORD MaxUserClipPlanes;
    DWORD MaxVertexBlendMatrices;
    DWORD MaxVertexBlendMatrixIndex;
    float MaxPointSize;
    DWORD MaxPrimitiveCount;
    DWORD MaxVertexIndex;
    DWORD MaxStreams;
    DWORD MaxStreamStride;
    DWORD VertexShaderVersion;
    DWORD MaxVertexShaderConst;
    DWORD PixelShaderVersion;
    float PixelShader1xMaxValue;
    DWORD DevCaps2;
    float MaxNpatchTessellationLevel;
    DWORD Reserved5;
    UINT MasterAdapterOrdinal;
    UINT AdapterOrdinalInGroup;
    UINT NumberOfAdaptersInGroup;
    DWORD DeclTypes;
    DWORD NumSimultaneousRTs;
    // Filters for StretchRect are reported here, apart from TextureFilterCaps, which covers
    // textures sampled while drawing. Both fields use the D3DPTFILTERCAPS bits.
    DWORD StretchRectFilterCaps;
    D3DVSHADERCAPS2_0 VS20Caps;
    D3DPSHADERCAPS2_0 PS20Caps;
    DWORD VertexTextureFilterCaps;
    DWORD MaxVShaderInstructionsExecuted;
    DWORD MaxPShaderInstructionsExecuted;
    DWORD MaxVertexShader30InstructionSlots;
    DWORD MaxPixelShader30InstructionSlots;
};
static_assert(sizeof(D3DCAPS9) == 304);
static_assert(sizeof(D3DPRESENT_PARAMETERS) == 64); // 64-bit: the window handle is 8 bytes
static_assert(sizeof(D3DSURFACE_DESC) == 32);

// QueryInterface compares these 16 bytes, so they must equal the values that callers were built
// with; one wrong digit shows up as E_NOINTERFACE at run time and not as a build error. As inline
// constants they can be defined in a header included by many sources without duplicate symbols.
inline constexpr IID IID_IDirect3D9 = {0x81BDCBCA, 0x64D4, 0x426D, {0xAE, 0x8D, 0xAD, 0x01, 0x47, 0xF4, 0x27, 0x5C}};
inline constexpr IID IID_IDirect3DDevice9 = {0xD0223B96, 0xBF7A, 0x43FD, {0x92, 0xBD, 0xA4, 0x3B, 0x0D, 0x82, 0xB9, 0xEB}};
inline constexpr IID IID_IDirect3DResource9 = {0x05EEC05D, 0x8F7D, 0x4362, {0xB9, 0x99, 0xD1, 0xBA, 0xF3, 0x57, 0xC7, 0x04}};
inline constexpr IID IID_IDirect3DBaseTexture9 = {0x580CA87E, 0x1D3C, 0x4D54, {0x99, 0x1D, 0xB7, 0xD3, 0xE3, 0xC2, 0x98, 0xCE}};
inline constexpr IID IID_IDirect3DTexture9 = {0x85C31227, 0x3DE5, 0x4F00, {0x9B, 0x3A, 0xF1, 0x1A, 0xC3, 0x8C, 0x18, 0xB5}};
inline constexpr IID IID_IDirect3DSurface9 = {0x0CFBAF3A, 0x9FF6, 0x429A, {0x99, 0xB3, 0xA2, 0x79, 0x6A, 0xF8, 0xB8, 0x9B}};
inline constexpr IID IID_IDirect3DSwapChain9 = {0x794950F2, 0xADFC, 0x458A, {0x90, 0x5E, 0x10, 0xA1, 0x0B, 0x0B, 0x50, 0x3B}};
inline constexpr IID IID_IDirect3DQuery9 = {0xD9771460, 0xA695, 0x4F26, {0xBB, 0xD3, 0x27, 0xB8, 0x40, 0xB5, 0x41, 0xCC}};

// The volume texture and pixel shader interfaces are defined further down; the cube texture,
// buffer, state block, vertex declaration and vertex shader types stay incomplete. Code can pass
// pointers to those around or compare them with null, but can't call Release on them or convert
// them to IUnknown or IDirect3DBaseTexture9.
struct IDirect3D9;
struct IDirect3DDevice9;
struct IDirect3DSurface9;
struct IDirect3DBaseTexture9;
struct IDirect3DTexture9;
struct IDirect3DSwapChain9;
struct IDirect3DQuery9;
struct IDirect3DVolumeTexture9;
struct IDirect3DCubeTexture9;
struct IDirect3DVertexBuffer9;
struct IDirect3DIndexBuffer9;
struct IDirect3DStateBlock9;
struct IDirect3DVertexDeclaration9;
struct IDirect3DVertexShader9;
struct IDirect3DPixelShader9;

// Methods are called by their slot in the virtual table, so the order of declarations is the
// binary interface. After IUnknown's three slots, RegisterSoftwareDevice is slot 3 and
// CreateDevice slot 16. Inserting, removing or moving a method makes callers built earlier reach
// the wrong function, so methods without support keep their place too. The same holds for the
// interfaces below.
struct IDirect3D9 : IUnknown {
    virtual HRESULT RegisterSoftwareDevice(void* initializeFunction) = 0;
    virtual UINT GetAdapterCount() = 0;
    virtual HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) = 0;
    virtual UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) = 0;
    virtual HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* displayMode) = 0;
    virtual HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) = 0;
    virtual HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat, D3DFORMAT backBufferFormat,
                                    BOOL windowed) = 0;
    // Takes two formats that are easy to confuse: adapterFormat is the display mode's format, and
    // checkFormat, the last argument, is the one being asked about. Usage and resource type narrow
    // the question, for example to a render target surface.
    virtual HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                      D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) = 0;
    virtual HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT surfaceFormat, BOOL windowed,
                                               D3DMULTISAMPLE_TYPE multiSample, DWORD* qualityLevels) = 0;
    virtual HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                           D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat) = 0;
    virtual HRESULT CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE type, D3DFORMAT sourceFormat,
                                                D3DFORMAT targetFormat) = 0;
    virtual HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) = 0;
    virtual HMONITOR GetAdapterMonitor(UINT adapter) = 0;
    // The focus window is separate from hDeviceWindow in the presentation parameters; the latter
    // is the one presented into, and Direct3D 9 falls back on the focus window when it is null. On
    // success the caller owns one reference to the device.
    virtual HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                                 D3DPRESENT_PARAMETERS* presentationParameters, IDirect3DDevice9** device) = 0;
};

// Base of surfaces and textures, whose own methods follow these slots. Interfaces returned through
// a pointer argument, as by GetDevice, come with a reference under the COM rules, and the caller
// has to release it.
struct IDirect3DResource9 : IUnknown {
    virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
    virtual HRESULT SetPrivateData(REFGUID guid, const void* data, DWORD size, DWORD flags) = 0;
    // Size goes both ways: the caller puts in the capacity of its buffer and gets back the size of
    // the stored data, so it must be set before the call.
    virtual HRESULT GetPrivateData(REFGUID guid, void* data, DWORD* size) = 0;
    virtual HRESULT FreePrivateData(REFGUID guid) = 0;
    virtual DWORD SetPriority(DWORD priority) = 0;
    virtual DWORD GetPriority() = 0;
    virtual void PreLoad() = 0;
    virtual D3DRESOURCETYPE GetType() = 0;
};

struct IDirect3DSurface9 : IDirect3DResource9 {
    virtual HRESULT GetContainer(REFIID riid, void** container) = 0;
    virtual HRESULT GetDesc(D3DSURFACE_DESC* desc) = 0;
    // A null rect locks the whole surface. With a rect, pBits points at its top left pixel while
    // Pitch stays that of the whole surface. The pointer is good until UnlockRect, which has to
    // follow each successful lock.
    virtual HRESULT LockRect(D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) = 0;
    virtual HRESULT UnlockRect() = 0;
    // The DC must be given back with ReleaseDC before the surface is locked or drawn with again,
    // since GDI and the device would otherwise work on the same pixels at once.
    virtual HRESULT GetDC(HDC* dc) = 0;
    virtual HRESULT ReleaseDC(HDC dc) = 0;
};

struct IDirect3DBaseTexture9 : IDirect3DResource9 {
    virtual DWORD SetLOD(DWORD lodNew) = 0;
    virtual DWORD GetLOD() = 0;
    virtual DWORD GetLevelCount() = 0;
    virtual HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filterType) = 0;
    virtual D3DTEXTUREFILTERTYPE GetAutoGenFilterType() = 0;
    virtual void GenerateMipSubLevels() = 0;
};

struct IDirect3DTexture9 : IDirect3DBaseTexture9 {
    virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
    // The surface returned is the texture's own level and not a copy: what is drawn or stretched
    // into it is what the texture then shows. This is how a video frame gets into a texture that
    // DrawPrimitiveUP samples. With one level per texture, level 0 is the one to ask for.
    virtual HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surfaceLevel) = 0;
    virtual HRESULT LockRect(UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) = 0;
    virtual HRESULT UnlockRect(UINT level) = 0;
    virtual HRESULT AddDirtyRect(const RECT* dirtyRect) = 0;
};

// Declared for the presenters' types; the software device makes neither (no shaders, no
// volume textures).
struct IDirect3DPixelShader9 : IUnknown {
    virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
    virtual HRESULT GetFunction(void* data, UINT* size) = 0;
};

struct D3DBOX {
    UINT Left, Top, Right, Bottom, Front, Back;
};
// A voxel lies at pBits + z * SlicePitch + y * RowPitch + x * its size. The two pitches are
// separate because slices may be padded as well as rows.
struct D3DLOCKED_BOX {
    INT RowPitch;
    INT SlicePitch;
    void* pBits;
};
struct D3DVOLUME_DESC {
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    DWORD Usage;
    D3DPOOL Pool;
    UINT Width, Height, Depth;
};
struct IDirect3DVolume9;
struct IDirect3DVolumeTexture9 : IDirect3DBaseTexture9 {
    virtual HRESULT GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) = 0;
    virtual HRESULT GetVolumeLevel(UINT level, IDirect3DVolume9** volume) = 0;
    virtual HRESULT LockBox(UINT level, D3DLOCKED_BOX* lockedVolume, const D3DBOX* box, DWORD flags) = 0;
    virtual HRESULT UnlockBox(UINT level) = 0;
    virtual HRESULT AddDirtyBox(const D3DBOX* dirtyBox) = 0;
};

struct IDirect3DSwapChain9 : IUnknown {
    // Null rectangles mean the whole back buffer and the whole client area. A non-null
    // destWindowOverride replaces the device window for this one call, so one back buffer can be
    // shown in several windows in turn.
    virtual HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                            const RGNDATA* dirtyRegion, DWORD flags) = 0;
    virtual HRESULT GetFrontBufferData(IDirect3DSurface9* destSurface) = 0;
    virtual HRESULT GetBackBuffer(UINT backBuffer, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) = 0;
    virtual HRESULT GetRasterStatus(D3DRASTER_STATUS* rasterStatus) = 0;
    virtual HRESULT GetDisplayMode(D3DDISPLAYMODE* mode) = 0;
    virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
    virtual HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* presentationParameters) = 0;
};

// For an event query the order is Issue with D3DISSUE_END after the drawing, then GetData until it
// stops returning S_FALSE. As the work is already done by then, a presenter's waiting loop should
// end on its first pass.
struct IDirect3DQuery9 : IUnknown {
    virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
    virtual D3DQUERYTYPE GetType() = 0;
    virtual DWORD GetDataSize() = 0;
    virtual HRESULT Issue(DWORD issueFlags) = 0;
    virtual HRESULT GetData(void* data, DWORD size, DWORD getDataFlags) = 0;
};

// A frame usually runs through BeginScene, the states, SetTexture, SetFVF, DrawPrimitiveUP,
// EndScene and then Present. States, textures and the render target stay set on the device from
// one draw to the next, so code that shares a device has to set everything it depends on.
struct IDirect3DDevice9 : IUnknown {
    virtual HRESULT TestCooperativeLevel() = 0;
    virtual UINT GetAvailableTextureMem() = 0;
    virtual HRESULT EvictManagedResources() = 0;
    virtual HRESULT GetDirect3D(IDirect3D9** d3d9) = 0;
    virtual HRESULT GetDeviceCaps(D3DCAPS9* caps) = 0;
    virtual HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) = 0;
    virtual HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) = 0;
    virtual HRESULT SetCursorProperties(UINT xHotSpot, UINT yHotSpot, IDirect3DSurface9* cursorBitmap) = 0;
    virtual void SetCursorPosition(int x, int y, DWORD flags) = 0;
    virtual BOOL ShowCursor(BOOL show) = 0;
    virtual HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* presentationParameters,
                                              IDirect3DSwapChain9** swapChain) = 0;
    virtual HRESULT GetSwapChain(UINT swapChain, IDirect3DSwapChain9** result) = 0;
    virtual UINT GetNumberOfSwapChains() = 0;
    // Takes new presentation parameters for the existing device, for instance after the window was
    // resized. Direct3D 9 callers release their back buffer references and default-pool resources
    // first and set their states again afterwards.
    virtual HRESULT Reset(D3DPRESENT_PARAMETERS* presentationParameters) = 0;
    virtual HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                            const RGNDATA* dirtyRegion) = 0;
    virtual HRESULT GetBackBuffer(UINT swapChain, UINT backBuffer, D3DBACKBUFFER_TYPE type,
                                  IDirect3DSurface9** backBufferSurface) = 0;
    virtual HRESULT GetRasterStatus(UINT swapChain, D3DRASTER_STATUS* rasterStatus) = 0;
    virtual HRESULT SetDialogBoxMode(BOOL enable) = 0;
    virtual void SetGammaRamp(UINT swapChain, DWORD flags, const D3DGAMMARAMP* ramp) = 0;
    virtual void GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp) = 0;
    virtual HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DTexture9** texture, HANDLE* sharedHandle) = 0;
    virtual HRESULT CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                                        D3DPOOL pool, IDirect3DVolumeTexture9** volumeTexture, HANDLE* sharedHandle) = 0;
    virtual HRESULT CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DCubeTexture9** cubeTexture, HANDLE* sharedHandle) = 0;
    virtual HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                       IDirect3DVertexBuffer9** vertexBuffer, HANDLE* sharedHandle) = 0;
    virtual HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DIndexBuffer9** indexBuffer, HANDLE* sharedHandle) = 0;
    virtual HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                       DWORD multisampleQuality, BOOL lockable, IDirect3DSurface9** surface,
                                       HANDLE* sharedHandle) = 0;
    virtual HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                              DWORD multisampleQuality, BOOL discard, IDirect3DSurface9** surface,
                                              HANDLE* sharedHandle) = 0;
    // Copies pixels without scaling or format conversion, so the size comes from sourceRect and
    // the destination gives just a point. StretchRect is the call that does either.
    virtual HRESULT UpdateSurface(IDirect3DSurface9* sourceSurface, const RECT* sourceRect,
                                  IDirect3DSurface9* destinationSurface, const POINT* destPoint) = 0;
    virtual HRESULT UpdateTexture(IDirect3DBaseTexture9* sourceTexture, IDirect3DBaseTexture9* destinationTexture) = 0;
    // Brings a finished render target into a surface the caller can lock. There are no rectangles
    // because it copies the whole picture, so both surfaces need the same size and format.
    virtual HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destSurface) = 0;
    virtual HRESULT GetFrontBufferData(UINT swapChain, IDirect3DSurface9* destSurface) = 0;
    virtual HRESULT StretchRect(IDirect3DSurface9* sourceSurface, const RECT* sourceRect, IDirect3DSurface9* destSurface,
                                const RECT* destRect, D3DTEXTUREFILTERTYPE filter) = 0;
    virtual HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) = 0;
    virtual HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                IDirect3DSurface9** surface, HANDLE* sharedHandle) = 0;
    virtual HRESULT SetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9* renderTarget) = 0;
    virtual HRESULT GetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9** renderTarget) = 0;
    virtual HRESULT SetDepthStencilSurface(IDirect3DSurface9* newZStencil) = 0;
    virtual HRESULT GetDepthStencilSurface(IDirect3DSurface9** zStencilSurface) = 0;
    virtual HRESULT BeginScene() = 0;
    virtual HRESULT EndScene() = 0;
    // A count of 0 with null rects clears the whole viewport. The flags choose what is cleared,
    // and z and stencil matter only with their own flags, so a colour clear passes
    // D3DCLEAR_TARGET.
    virtual HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) = 0;
    virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) = 0;
    virtual HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
    virtual HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) = 0;
    virtual HRESULT SetViewport(const D3DVIEWPORT9* viewport) = 0;
    virtual HRESULT GetViewport(D3DVIEWPORT9* viewport) = 0;
    virtual HRESULT SetMaterial(const D3DMATERIAL9* material) = 0;
    virtual HRESULT GetMaterial(D3DMATERIAL9* material) = 0;
    virtual HRESULT SetLight(DWORD index, const D3DLIGHT9* light) = 0;
    virtual HRESULT GetLight(DWORD index, D3DLIGHT9* light) = 0;
    virtual HRESULT LightEnable(DWORD index, BOOL enable) = 0;
    virtual HRESULT GetLightEnable(DWORD index, BOOL* enable) = 0;
    virtual HRESULT SetClipPlane(DWORD index, const float* plane) = 0;
    virtual HRESULT GetClipPlane(DWORD index, float* plane) = 0;
    // Values of every kind travel as a DWORD. A state that holds a float takes the float's bits,
    // not its value converted to an integer.
    virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
    virtual HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) = 0;
    virtual HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** stateBlock) = 0;
    virtual HRESULT BeginStateBlock() = 0;
    virtual HRESULT EndStateBlock(IDirect3DStateBlock9** stateBlock) = 0;
    virtual HRESULT SetClipStatus(const D3DCLIPSTATUS9* clipStatus) = 0;
    virtual HRESULT GetClipStatus(D3DCLIPSTATUS9* clipStatus) = 0;
    virtual HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) = 0;
    // Takes the base interface, so a 2D or volume texture converts to it. Null unbinds the stage;
    // callers do this before they release or reset, so that the device holds no reference to the
    // old texture.
    virtual HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) = 0;
    virtual HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) = 0;
    virtual HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) = 0;
    virtual HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) = 0;
    virtual HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) = 0;
    virtual HRESULT ValidateDevice(DWORD* numPasses) = 0;
    virtual HRESULT SetPaletteEntries(UINT paletteNumber, const PALETTEENTRY* entries) = 0;
    virtual HRESULT GetPaletteEntries(UINT paletteNumber, PALETTEENTRY* entries) = 0;
    virtual HRESULT SetCurrentTexturePalette(UINT paletteNumber) = 0;
    virtual HRESULT GetCurrentTexturePalette(UINT* paletteNumber) = 0;
    virtual HRESULT SetScissorRect(const RECT* rect) = 0;
    virtual HRESULT GetScissorRect(RECT* rect) = 0;
    virtual HRESULT SetSoftwareVertexProcessing(BOOL software) = 0;
    virtual BOOL GetSoftwareVertexProcessing() = 0;
    virtual HRESULT SetNPatchMode(float segments) = 0;
    virtual float GetNPatchMode() = 0;
    virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE primitiveType, UINT startVertex, UINT primitiveCount) = 0;
    virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE primitiveType, INT baseVertexIndex, UINT minVertexIndex,
                                         UINT numVertices, UINT startIndex, UINT primCount) = 0;
    // The vertices are read straight from the caller's memory. The stride has to agree with the
    // format given to SetFVF (28 bytes for XYZRHW | DIFFUSE | TEX1), and the array must hold all
    // the vertices that primitiveCount implies: 2 triangles as a strip read 4 * 28 = 112 bytes.
    virtual HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT primitiveCount, const void* vertexStreamZeroData,
                                    UINT vertexStreamZeroStride) = 0;
    virtual HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT minVertexIndex, UINT numVertices,
                                           UINT primitiveCount, const void* indexData, D3DFORMAT indexDataFormat,
                                           const void* vertexStreamZeroData, UINT vertexStreamZeroStride) = 0;
    virtual HRESULT ProcessVertices(UINT srcStartIndex, UINT destIndex, UINT vertexCount,
                                    IDirect3DVertexBuffer9* destBuffer, IDirect3DVertexDeclaration9* vertexDecl,
                                    DWORD flags) = 0;
    virtual HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* vertexElements,
                                            IDirect3DVertexDeclaration9** decl) = 0;
    virtual HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) = 0;
    virtual HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** decl) = 0;
    virtual HRESULT SetFVF(DWORD fvf) = 0;
    virtual HRESULT GetFVF(DWORD* fvf) = 0;
    virtual HRESULT CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) = 0;
    virtual HRESULT SetVertexShader(IDirect3DVertexShader9* shader) = 0;
    virtual HRESULT GetVertexShader(IDirect3DVertexShader9** shader) = 0;
    virtual HRESULT SetVertexShaderConstantF(UINT startRegister, const float* constantData, UINT vector4fCount) = 0;
    virtual HRESULT GetVertexShaderConstantF(UINT startRegister, float* constantData, UINT vector4fCount) = 0;
    virtual HRESULT SetVertexShaderConstantI(UINT startRegister, const int* constantData, UINT vector4iCount) = 0;
    virtual HRESULT GetVertexShaderConstantI(UINT startRegister, int* constantData, UINT vector4iCount) = 0;
    virtual HRESULT SetVertexShaderConstantB(UINT startRegister, const BOOL* constantData, UINT boolCount) = 0;
    virtual HRESULT GetVertexShaderConstantB(UINT startRegister, BOOL* constantData, UINT boolCount) = 0;
    virtual HRESULT SetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9* streamData, UINT offsetInBytes,
                                    UINT stride) = 0;
    virtual HRESULT GetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9** streamData, UINT* offsetInBytes,
                                    UINT* stride) = 0;
    virtual HRESULT SetStreamSourceFreq(UINT streamNumber, UINT setting) = 0;
    virtual HRESULT GetStreamSourceFreq(UINT streamNumber, UINT* setting) = 0;
    virtual HRESULT SetIndices(IDirect3DIndexBuffer9* indexData) = 0;
    virtual HRESULT GetIndices(IDirect3DIndexBuffer9** indexData) = 0;
    // As this fails on the software device, callers must check the result and fall back on the
    // texture stage states.
    virtual HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) = 0;
    virtual HRESULT SetPixelShader(IDirect3DPixelShader9* shader) = 0;
    virtual HRESULT GetPixelShader(IDirect3DPixelShader9** shader) = 0;
    virtual HRESULT SetPixelShaderConstantF(UINT startRegister, const float* constantData, UINT vector4fCount) = 0;
    virtual HRESULT GetPixelShaderConstantF(UINT startRegister, float* constantData, UINT vector4fCount) = 0;
    virtual HRESULT SetPixelShaderConstantI(UINT startRegister, const int* constantData, UINT vector4iCount) = 0;
    virtual HRESULT GetPixelShaderConstantI(UINT startRegister, int* constantData, UINT vector4iCount) = 0;
    virtual HRESULT SetPixelShaderConstantB(UINT startRegister, const BOOL* constantData, UINT boolCount) = 0;
    virtual HRESULT GetPixelShaderConstantB(UINT startRegister, BOOL* constantData, UINT boolCount) = 0;
    virtual HRESULT DrawRectPatch(UINT handle, const float* numSegs, const D3DRECTPATCH_INFO* rectPatchInfo) = 0;
    virtual HRESULT DrawTriPatch(UINT handle, const float* numSegs, const D3DTRIPATCH_INFO* triPatchInfo) = 0;
    virtual HRESULT DeletePatch(UINT handle) = 0;
    // Direct3D 9 lets a caller pass a null query to ask whether a type is supported without
    // creating an object, so the pointer can't be assumed to be set.
    virtual HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) = 0;
};

// The interfaces tied to their IDs here are the ones with an IID constant above. The pixel shader
// and volume texture interfaces have neither, so code that finds an ID from the type can't be used
// with them.
COM_DECLARE_IID(IDirect3D9, IID_IDirect3D9);
COM_DECLARE_IID(IDirect3DDevice9, IID_IDirect3DDevice9);
COM_DECLARE_IID(IDirect3DResource9, IID_IDirect3DResource9);
COM_DECLARE_IID(IDirect3DBaseTexture9, IID_IDirect3DBaseTexture9);
COM_DECLARE_IID(IDirect3DTexture9, IID_IDirect3DTexture9);
COM_DECLARE_IID(IDirect3DSurface9, IID_IDirect3DSurface9);
COM_DECLARE_IID(IDirect3DSwapChain9, IID_IDirect3DSwapChain9);
COM_DECLARE_IID(IDirect3DQuery9, IID_IDirect3DQuery9);

// The module's entries, C names so that GetProcAddress of "d3d9.dll" finds them.
extern "C" {
// Returns the object itself and not an HRESULT, so failure can only show as null and has to be
// tested that way. The caller owns the reference and calls Release when done.
IDirect3D9* Direct3DCreate9(UINT sdkVersion);
}

#pragma GCC visibility pop
