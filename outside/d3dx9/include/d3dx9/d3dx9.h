// The D3DX 9 helper library (release 43, "d3dx9_43.dll", libd3dx9_43.so in the program
// folder) as the presenters use it, loaded by name and reached through GetProcAddress.
// Keeps: fonts (text drawn with pango and cairo into the device's render target 0; faces
// resolved by fontconfig, a fixed pitch falling back to the monospace face), sprites (Begin
// and End only: text is drawn at once), lines (width, antialiasing), loading a surface from
// memory (A8R8G8B8 or X8R8G8B8, point sampling, with a colour key) or from another surface,
// and float-to-half conversion.
// Leaves out: the shader compiler (D3DXCompileShader and D3DXDisassembleShader fail: there
// is no HLSL compiler), sprite textures, transforms, line patterns, other formats.
#pragma once

#include "d3d9/d3d9.h"

#pragma GCC visibility push(default)

#define D3DX_DEFAULT static_cast<UINT>(-1)
#define D3DX_FILTER_NONE (1 << 0)
#define D3DX_FILTER_POINT (2 << 0)
#define D3DX_FILTER_LINEAR (3 << 0)
#define D3DXSPRITE_ALPHABLEND (1 << 4)
#define DT_NOCLIP 0x00000100
#define DT_CALCRECT 0x00000400

struct D3DXVECTOR2 {
    float x, y;
};
using D3DXFLOAT16 = uint16_t;

struct ID3DXBuffer : IUnknown {
    virtual void* GetBufferPointer() = 0;
    virtual DWORD GetBufferSize() = 0;
};

struct ID3DXSprite : IUnknown {
    virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
    virtual HRESULT GetTransform(D3DMATRIX* transform) = 0;
    virtual HRESULT SetTransform(const D3DMATRIX* transform) = 0;
    virtual HRESULT SetWorldViewRH(const D3DMATRIX* world, const D3DMATRIX* view) = 0;
    virtual HRESULT SetWorldViewLH(const D3DMATRIX* world, const D3DMATRIX* view) = 0;
    virtual HRESULT Begin(DWORD flags) = 0;
    virtual HRESULT Draw(IDirect3DTexture9* texture, const RECT* source, const D3DVECTOR* centre,
                         const D3DVECTOR* position, D3DCOLOR colour) = 0;
    virtual HRESULT Flush() = 0;
    virtual HRESULT End() = 0;
    virtual HRESULT OnLostDevice() = 0;
    virtual HRESULT OnResetDevice() = 0;
};

struct ID3DXFont : IUnknown {
    virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
    virtual HRESULT GetDescA(void* desc) = 0;
    virtual HRESULT GetDescW(void* desc) = 0;
    virtual BOOL GetTextMetricsA(void* metrics) = 0;
    virtual BOOL GetTextMetricsW(void* metrics) = 0;
    virtual HDC GetDC() = 0;
    virtual HRESULT GetGlyphData(UINT glyph, IDirect3DTexture9** texture, RECT* blackBox, POINT* cellInc) = 0;
    virtual HRESULT PreloadCharacters(UINT first, UINT last) = 0;
    virtual HRESULT PreloadGlyphs(UINT first, UINT last) = 0;
    virtual HRESULT PreloadTextA(const char* text, INT count) = 0;
    virtual HRESULT PreloadTextW(const wchar_t* text, INT count) = 0;
    virtual INT DrawTextA(ID3DXSprite* sprite, const char* text, INT count, RECT* rect, DWORD format,
                          D3DCOLOR colour) = 0;
    // The height of the text drawn, 0 on failure. A count of -1: up to the terminator.
    virtual INT DrawTextW(ID3DXSprite* sprite, const wchar_t* text, INT count, RECT* rect, DWORD format,
                          D3DCOLOR colour) = 0;
    virtual HRESULT OnLostDevice() = 0;
    virtual HRESULT OnResetDevice() = 0;
};

struct ID3DXLine : IUnknown {
    virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
    virtual HRESULT Begin() = 0;
    virtual HRESULT Draw(const D3DXVECTOR2* vertices, DWORD count, D3DCOLOR colour) = 0;
    virtual HRESULT DrawTransform(const D3DVECTOR* vertices, DWORD count, const D3DMATRIX* transform,
                                  D3DCOLOR colour) = 0;
    virtual HRESULT SetPattern(DWORD pattern) = 0;
    virtual DWORD GetPattern() = 0;
    virtual HRESULT SetPatternScale(float scale) = 0;
    virtual float GetPatternScale() = 0;
    virtual HRESULT SetWidth(float width) = 0;
    virtual float GetWidth() = 0;
    virtual HRESULT SetAntialias(BOOL antialias) = 0;
    virtual BOOL GetAntialias() = 0;
    virtual HRESULT SetGLLines(BOOL glLines) = 0;
    virtual BOOL GetGLLines() = 0;
    virtual HRESULT End() = 0;
    virtual HRESULT OnLostDevice() = 0;
    virtual HRESULT OnResetDevice() = 0;
};

inline constexpr IID IID_ID3DXBuffer = {0x8BA5FB08, 0x5195, 0x40E2, {0xAC, 0x58, 0x0D, 0x98, 0x9C, 0x3A, 0x01, 0x02}};
inline constexpr IID IID_ID3DXSprite = {0xBA0B762D, 0x7D28, 0x43EC, {0xB9, 0xDC, 0x2F, 0x84, 0x44, 0x3B, 0x06, 0x14}};
inline constexpr IID IID_ID3DXFont = {0xD79DBB70, 0x5F21, 0x4D36, {0xBB, 0xC2, 0xFF, 0x52, 0x5C, 0x21, 0x3C, 0xDC}};
inline constexpr IID IID_ID3DXLine = {0xD379BA7F, 0x9042, 0x4AC4, {0x9F, 0x5E, 0x58, 0x19, 0x2A, 0x4C, 0x6B, 0xD8}};
COM_DECLARE_IID(ID3DXBuffer, IID_ID3DXBuffer);
COM_DECLARE_IID(ID3DXSprite, IID_ID3DXSprite);
COM_DECLARE_IID(ID3DXFont, IID_ID3DXFont);
COM_DECLARE_IID(ID3DXLine, IID_ID3DXLine);

// The entry points, C names for GetProcAddress.
extern "C" {
HRESULT D3DXCreateFontW(IDirect3DDevice9* device, INT height, UINT width, UINT weight, UINT mipLevels, BOOL italic,
                        DWORD charset, DWORD outputPrecision, DWORD quality, DWORD pitchAndFamily, const wchar_t* face,
                        ID3DXFont** font);
HRESULT D3DXCreateSprite(IDirect3DDevice9* device, ID3DXSprite** sprite);
HRESULT D3DXCreateLine(IDirect3DDevice9* device, ID3DXLine** line);
HRESULT D3DXLoadSurfaceFromMemory(IDirect3DSurface9* destination, const void* destinationPalette,
                                  const RECT* destinationRect, const void* source, D3DFORMAT sourceFormat,
                                  UINT sourcePitch, const void* sourcePalette, const RECT* sourceRect, DWORD filter,
                                  D3DCOLOR colourKey);
HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* destination, const void* destinationPalette,
                                   const RECT* destinationRect, IDirect3DSurface9* source, const void* sourcePalette,
                                   const RECT* sourceRect, DWORD filter, D3DCOLOR colourKey);
D3DXFLOAT16* D3DXFloat32To16Array(D3DXFLOAT16* out, const float* in, UINT count);
HRESULT D3DXCompileShader(const char* source, UINT length, const void* defines, void* include, const char* function,
                          const char* profile, DWORD flags, ID3DXBuffer** shader, ID3DXBuffer** errors,
                          void** constantTable);
HRESULT D3DXDisassembleShader(const DWORD* shader, BOOL colourCode, const char* comments, ID3DXBuffer** disassembly);
}

using PD3DXCreateFontW = decltype(&D3DXCreateFontW);
using PD3DXCreateSprite = decltype(&D3DXCreateSprite);
using PD3DXCreateLine = decltype(&D3DXCreateLine);
using PD3DXLoadSurfaceFromMemory = decltype(&D3DXLoadSurfaceFromMemory);
using PD3DXLoadSurfaceFromSurface = decltype(&D3DXLoadSurfaceFromSurface);
using PD3DXFloat32To16Array = decltype(&D3DXFloat32To16Array);
using PD3DXCompileShader = decltype(&D3DXCompileShader);
using PD3DXDisassembleShader = decltype(&D3DXDisassembleShader);

#pragma GCC visibility pop
