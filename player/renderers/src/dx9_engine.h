// The Direct3D 9 rendering engine: the Direct3D objects and video surfaces, and drawing the
// current video surface into a target (optional custom shaders in video and screen space, a
// resizer, an optional final pass with colour management and dithering), with the small
// drawing services of the presenters. Shaders need D3DX's compiler and a device with pixel
// shaders; without them the texture path resizes with the fixed-function filter.
#pragma once

#include "allocator_presenter.h"

#include "d3d9/d3d9.h"
#include "d3dx9/d3dx9.h"
#include "win/module.h"

#include <array>
#include <list>
#include <string>

namespace renderers {

// An entry point of a module loaded by name, as its function type.
template <class F> F ProcOf(HMODULE module, const char* name)
{
    return module ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

class CPixelShaderCompiler {
public:
    CPixelShaderCompiler(IDirect3DDevice9* device, HMODULE d3dx);
    virtual ~CPixelShaderCompiler() = default;
    HRESULT CompileShader(const char* source, const char* entry, const char* profile, DWORD flags,
                          IDirect3DPixelShader9** shader, std::wstring* disassembly, std::wstring* error);

private:
    com::ComPtr<IDirect3DDevice9> m_device;
    PD3DXCompileShader m_compile = nullptr;
    PD3DXDisassembleShader m_disassemble = nullptr;
};

struct CustomShader {
    com::ComPtr<IDirect3DPixelShader9> shader;
    std::string source;
    std::string profile;
};

class CDX9RenderingEngine : public CSubPicAllocatorPresenterImpl {
public:
    static constexpr int kMaxSurfaces = 60;
    static constexpr int kLutSize = 64;

    CDX9RenderingEngine(HWND window, HRESULT& result, std::wstring* error);
    ~CDX9RenderingEngine() override;

    void SetUpEngineResources();
    void ReleaseEngineResources();
    HRESULT CreateVideoSurfaces();
    void FreeVideoSurfaces();
    HRESULT DrawVideoFrame(IDirect3DSurface9* target, const RECT& source, const RECT& destination);
    using CSubPicAllocatorPresenterImpl::SetCustomPixelShader;
    HRESULT SetCustomPixelShader(const char* source, const char* profile, bool screenSpace);
    HRESULT AlphaBlendTexture(const RECT* source, const RECT* destination, IDirect3DTexture9* texture);
    HRESULT DrawRect(COLORREF colour, int alpha, const RECT& rect);
    bool ClipRectsToSurface(IDirect3DSurface9* surface, RECT& source, RECT& destination);

    // The resizer program with its bicubic parameter put in place.
    static std::string ResizerSourceWithA(std::string text, float a);
    // The dither table: every k / 1024 once, 32 x 32, rows in order.
    static const std::array<uint16_t, 1024>& DitherTable();
    // The colour-management table for a video of `videoSize` (size^3 x 3 floats, red fastest).
    static HRESULT BuildColorLookupTable(int input, int ambientLight, int intent, SIZE videoSize,
                                         const wchar_t* displayProfile, float* out);
    // The filter DrawVideoFrame resizes with, by the resizer setting.
    static D3DTEXTUREFILTERTYPE ResizeFilter(int resizer, bool sameSize, bool resizersReady, int* shaderPath);

    IDirect3DSurface9* CurrentVideoSurface() const { return m_videoSurfaces[m_currentSurface].Get(); }

protected:
    struct Vertex {
        float x, y, z, rhw, u, v;
    };
    HRESULT BlitTexture(Vertex vertices[4], D3DTEXTUREFILTERTYPE filter);
    HRESULT ResizeTextureFiltered(IDirect3DTexture9* texture, const Vector3 corners[4], D3DTEXTUREFILTERTYPE filter,
                                  const RECT& source);
    HRESULT CopyTexture(IDirect3DTexture9* texture);
    HRESULT SetUpResizers(float a);
    HRESULT SetUpFinalPass();
    void CleanFinalPass();
    HRESULT PrepareVideoTextures(int count);
    HRESULT PrepareScreenTextures(int count);
    void SwapScreenTextures();

    com::ComPtr<IDirect3D9> m_d3d;
    com::ComPtr<IUnknown> m_d3dEx; // never made: the platform has no Ex interfaces
    com::ComPtr<IDirect3DDevice9> m_device;
    com::ComPtr<IUnknown> m_deviceEx;
    UINT m_adapter = 0;
    D3DCAPS9 m_caps{};
    D3DFORMAT m_backBufferFormat = D3DFMT_X8R8G8B8;
    D3DFORMAT m_displayFormat = D3DFMT_X8R8G8B8;
    int m_screenWidth = 0;
    int m_screenHeight = 0;
    int m_surfaceCount = 1;
    int m_currentSurface = 0;
    bool m_tenBitOutput = false;
    bool m_tenBitInput = false;
    bool m_d3dxAvailable = false;
    int m_surfaceKind = 0; // 1: render-target textures
    D3DFORMAT m_surfaceFormat = D3DFMT_A8R8G8B8;
    std::array<com::ComPtr<IDirect3DTexture9>, kMaxSurfaces> m_videoTextures;
    std::array<com::ComPtr<IDirect3DSurface9>, kMaxSurfaces> m_videoSurfaces;
    bool m_fullFloat = false;
    bool m_halfFloat = false;
    bool m_colorManagement = false;
    std::unique_ptr<CPixelShaderCompiler> m_compiler;
    int m_cmInput = 0, m_cmAmbientLight = 0, m_cmIntent = 0;
    std::list<CustomShader> m_videoShaders;
    std::array<com::ComPtr<IDirect3DTexture9>, 2> m_tempVideoTextures;
    int m_passCount = 0, m_passSource = 0, m_passDestination = 1;
    int m_screenTextureWidth = 0, m_screenTextureHeight = 0;
    std::array<com::ComPtr<IDirect3DTexture9>, 2> m_tempScreenTextures;
    IDirect3DSurface9* m_finalTarget = nullptr;
    float m_bicubicA = 0;
    std::array<com::ComPtr<IDirect3DPixelShader9>, 4> m_resizers;
    bool m_finalPass = false;
    com::ComPtr<IDirect3DVolumeTexture9> m_lut;
    com::ComPtr<IDirect3DTexture9> m_ditherTexture;
    com::ComPtr<IDirect3DPixelShader9> m_finalPassShader;
    std::list<CustomShader> m_screenShaders;
    D3DTEXTUREFILTERTYPE m_stretchFilter = D3DTEXF_LINEAR;
    // Where presenters differ: c4 = (texture width, height) for the shader resizers, and the
    // overlay's vertex shift (half a pixel, or none).
    bool m_resizerSizeConstant = false;
    float m_overlayShift = 0.5f;
    PD3DXFloat32To16Array m_float32To16 = nullptr;
};

} // namespace renderers
