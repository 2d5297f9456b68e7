/*
 * Turns a video picture into the final image on a Direct3D 9 target. DrawVideoFrame either
 * stretches the surface straight onto the target or runs a chain of passes: custom video-space
 * shaders, the resize, custom screen-space shaders, and a final pass with colour lookup and
 * dithering. Pairs of temporary textures are swapped so that a pass reads what the one before it
 * wrote, and m_passCount decides when the real target is reached. Shaders and temporary textures
 * are built on demand while drawing and then reused, so they have to be released when the device
 * or the sizes they were made for change.
 */
#include "dx9_engine.h"

#include "api/app_settings.h"
#include "gui/gdi.h"
#include "win/module.h"
#include "win/text.h"
#include "win/time.h"

#include <lcms2.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

namespace renderers {
namespace {

// The draws of custom shaders count frames and seconds for the shaders' constants, one
// pair for the video-space and one for the screen-space shaders (process-wide).
struct ShaderClock {
    std::atomic<int64_t> frames{0};
    std::atomic<DWORD> start{0};
    std::once_flag started;

    // Fills two shader registers: width, height, frame number and seconds in the first, 1/width
    // and 1/height in the second. The clock starts at the first draw, and the seconds go back to 0
    // after ten minutes while the frame number runs on. The unsigned subtraction stays right when
    // timeGetTime wraps around. For 1920 by 1080, the third draw at 90500 ms gives {1920, 1080, 2,
    // 90.5}.
    void Constants(float width, float height, float out[8])
    {
        std::call_once(started, [this] { start = timeGetTime(); });
        const int64_t frame = frames++;
        DWORD elapsed = timeGetTime() - start;
        if (elapsed >= 600000) {
            start = timeGetTime();
            elapsed = 0;
        }
        const float c[8] = {width, height, static_cast<float>(frame), elapsed / 1000.0f, 1 / width, 1 / height, 0, 0};
        std::copy(c, c + 8, out);
    }
};

ShaderClock& VideoSpaceClock()
{
    static ShaderClock clock;
    return clock;
}

ShaderClock& ScreenSpaceClock()
{
    static ShaderClock clock;
    return clock;
}

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again and the loop ends. The searched text must not be empty, because an empty
// string is found at every position.
void ReplaceAll(std::string& text, const std::string& what, const std::string& with)
{
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

// A missing texture or a failed query gives {0, 0}; callers that divide by the size have to rule
// that out first.
SIZE TextureSize(IDirect3DTexture9* texture)
{
    D3DSURFACE_DESC desc{};
    if (!texture || FAILED(texture->GetLevelDesc(0, &desc)))
        return {0, 0};
    return {static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
}

// The returned pointer owns the reference that GetSurfaceLevel adds. As a temporary in a
// SetRenderTarget call it lives until the call returns, and from then on the device holds its own
// reference.
com::ComPtr<IDirect3DSurface9> LevelZero(IDirect3DTexture9* texture)
{
    com::ComPtr<IDirect3DSurface9> surface;
    if (texture)
        texture->GetSurfaceLevel(0, &surface);
    return surface;
}

// Shader versions compare as plain numbers with the major version above the minor one. Everything
// below 3.0 gets the 2.0 profile, so SetUpResizers turns away devices under 2.0 before it asks.
const char* ProfileFor(DWORD pixelShaderVersion)
{
    return pixelShaderVersion >= D3DPS_VERSION(3, 0) ? "ps_3_0" : "ps_2_0";
}

} // namespace

CPixelShaderCompiler::CPixelShaderCompiler(IDirect3DDevice9* device, HMODULE d3dx) : m_device(device)
{
    m_compile = ProcOf<PD3DXCompileShader>(d3dx, "D3DXCompileShader");
    m_disassemble = ProcOf<PD3DXDisassembleShader>(d3dx, "D3DXDisassembleShader");
}

// Each output is optional: without `shader` the source is only compiled, which needs no device.
// `error` is filled only when the compilation itself fails, not when the device refuses the
// finished code. A failed disassembly leaves `disassembly` as it was and still counts as success.
HRESULT CPixelShaderCompiler::CompileShader(const char* source, const char* entry, const char* profile, DWORD flags,
                                            IDirect3DPixelShader9** shader, std::wstring* disassembly,
                                            std::wstring* error)
{
    if (!m_compile || !m_disassemble)
        return E_FAIL;
    com::ComPtr<ID3DXBuffer> code, errors;
    const HRESULT hr = m_compile(source, static_cast<UINT>(std::strlen(source)), nullptr, nullptr, entry, profile,
                                 flags, &code, &errors, nullptr);
    if (FAILED(hr)) {
        if (error) {
            error->clear();
            if (errors) {
                const char* text = static_cast<const char*>(errors->GetBufferPointer());
                // The compiler's message is narrow text and is widened character by character.
                error->assign(text, text + std::strlen(text));
            } else {
                *error = L"Unexpected compiler error";
            }
        }
        return hr;
    }
    if (shader) {
        if (!m_device)
            return E_FAIL;
        const HRESULT made = m_device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), shader);
        if (FAILED(made))
            return made;
    }
    if (disassembly) {
        com::ComPtr<ID3DXBuffer> listing;
        if (SUCCEEDED(m_disassemble(static_cast<const DWORD*>(code->GetBufferPointer()), FALSE, nullptr, &listing))) {
            const char* text = static_cast<const char*>(listing->GetBufferPointer());
            disassembly->assign(text, text + std::strlen(text));
        }
    }
    return S_OK;
}

CDX9RenderingEngine::CDX9RenderingEngine(HWND window, HRESULT& result, std::wstring* error)
    : CSubPicAllocatorPresenterImpl(window, result, error)
{
    // Without the D3DX library the engine still draws, but DrawVideoFrame then skips custom
    // shaders, shader resizers and the final pass.
    if (HMODULE d3dx = GetRendererData().LoadD3DX9()) {
        m_d3dxAvailable = true;
        m_float32To16 = ProcOf<PD3DXFloat32To16Array>(d3dx, "D3DXFloat32To16Array");
    }
}

CDX9RenderingEngine::~CDX9RenderingEngine()
{
    // Resources go first, then the device that made them, and last the Direct3D object that made
    // the device.
    m_videoShaders.clear();
    m_screenShaders.clear();
    CleanFinalPass();
    for (auto& r : m_resizers)
        r.Reset();
    for (auto& t : m_tempVideoTextures)
        t.Reset();
    for (auto& t : m_tempScreenTextures)
        t.Reset();
    m_compiler.reset();
    for (int i = 0; i < kMaxSurfaces; ++i) {
        m_videoSurfaces[i].Reset();
        m_videoTextures[i].Reset();
    }
    m_deviceEx.Reset();
    m_device.Reset();
    m_d3dEx.Reset();
    m_d3d.Reset();
}

// Needs a created device. The D3DX module is the one the constructor asked for, and the compiler
// made here is what the resizers, the final pass and the custom shaders depend on.
void CDX9RenderingEngine::SetUpEngineResources()
{
    m_stretchFilter = D3DTEXF_LINEAR;
    m_compiler = std::make_unique<CPixelShaderCompiler>(m_device.Get(), GetRendererData().d3dx9Module);
    m_bicubicA = 0;
}

// Drops what belongs to the device but keeps the custom shaders' source and profile in their
// lists, so that DrawVideoFrame can compile them again on a new or reset device. The video
// surfaces are not released here; FreeVideoSurfaces does that.
void CDX9RenderingEngine::ReleaseEngineResources()
{
    m_compiler.reset();
    for (auto& r : m_resizers)
        r.Reset();
    CleanFinalPass();
    for (CustomShader& s : m_videoShaders)
        s.shader.Reset();
    for (CustomShader& s : m_screenShaders)
        s.shader.Reset();
    for (auto& t : m_tempVideoTextures)
        t.Reset();
    for (auto& t : m_tempScreenTextures)
        t.Reset();
}

// Clearing the flag along with the objects makes the next SetUpFinalPass build everything anew
// instead of taking its early exit.
void CDX9RenderingEngine::CleanFinalPass()
{
    m_finalPass = false;
    m_lut.Reset();
    m_ditherTexture.Reset();
    m_finalPassShader.Reset();
}

// The surface usage setting picks the drawing path. Usage 2 creates a render-target texture for
// each of the m_surfaceCount slots and sets m_surfaceKind to 1, which lets DrawVideoFrame run
// shaders. Usage 1 and the remaining values create one surface in the current slot and set it to
// 0, which leaves only StretchRect. A failure can leave some slots filled; the next call frees
// them first.
HRESULT CDX9RenderingEngine::CreateVideoSurfaces()
{
    FreeVideoSurfaces();
    // These textures have the size of the video, and PrepareVideoTextures reuses existing ones
    // without comparing sizes, so they must go before surfaces of a new size are made.
    for (auto& t : m_tempVideoTextures)
        t.Reset();
    if (!m_device)
        return E_UNEXPECTED;
    const UINT w = static_cast<UINT>(m_nativeVideoSize.cx);
    const UINT h = static_cast<UINT>(m_nativeVideoSize.cy);
    const int usage = GetRendererSettings().APSurfaceUsage;
    if (usage == 1 || usage == 2) {
        const int count = usage == 2 ? m_surfaceCount : 1;
        for (int i = 0; i < count; ++i) {
            const int slot = usage == 2 ? i : m_currentSurface;
            HRESULT hr = m_device->CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, m_surfaceFormat, D3DPOOL_DEFAULT,
                                                 &m_videoTextures[slot], nullptr);
            if (FAILED(hr))
                return hr;
            hr = m_videoTextures[slot]->GetSurfaceLevel(0, &m_videoSurfaces[slot]);
            if (FAILED(hr))
                return hr;
            // A texture's surface keeps the texture's memory alive, so the texture pointer is not
            // needed for that.
            if (usage == 1)
                m_videoTextures[slot].Reset(); // only the surface is kept
        }
        m_surfaceKind = usage == 2 ? 1 : 0;
    } else {
        const HRESULT hr = m_device->CreateOffscreenPlainSurface(w, h, m_surfaceFormat, D3DPOOL_DEFAULT,
                                                                  &m_videoSurfaces[m_currentSurface], nullptr);
        if (FAILED(hr))
            return hr;
        m_surfaceKind = 0;
    }
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    return S_OK;
}

// Slots at or beyond m_surfaceCount are left alone, so this has to run before the count is
// lowered.
void CDX9RenderingEngine::FreeVideoSurfaces()
{
    for (int i = 0; i < m_surfaceCount && i < kMaxSurfaces; ++i) {
        m_videoTextures[i].Reset();
        m_videoSurfaces[i].Reset();
    }
}

// Picks both the sampler filter and the shader. An unscaled picture or resizer 0 needs point
// sampling only; resizer 1, or missing shaders, falls back to the linear filter. Otherwise path 2
// stands for the bilinear shader and path 3 for the bicubic one, and sampling is by point because
// the shader weighs the texels itself. Resizer 4 with ready shaders gives path 3; without them it
// gives path 0 and linear.
D3DTEXTUREFILTERTYPE CDX9RenderingEngine::ResizeFilter(int resizer, bool sameSize, bool resizersReady, int* shaderPath)
{
    *shaderPath = 0;
    if (sameSize || resizer == 0)
        return D3DTEXF_POINT;
    if (resizer == 1 || !resizersReady)
        return D3DTEXF_LINEAR;
    *shaderPath = resizer == 2 ? 2 : 3;
    return D3DTEXF_POINT;
}

// Draws the current video picture into `target`. An empty destination or a missing picture counts
// as success with nothing drawn. With plain surfaces the device's StretchRect does all the work;
// with textures the passes below run, each calling SwapScreenTextures before it draws to a
// screen-space texture or the target.
HRESULT CDX9RenderingEngine::DrawVideoFrame(IDirect3DSurface9* target, const RECT& sourceRect,
                                            const RECT& destinationRect)
{
    if (IsRectEmpty(&destinationRect))
        return S_OK;
    if (m_surfaceKind != 1) {
        IDirect3DSurface9* video = CurrentVideoSurface();
        if (!target || !video)
            return S_OK;
        RECT source = sourceRect, destination = destinationRect;
        ClipRectsToSurface(target, source, destination);
        // Clearing the lowest bit moves the source edges down to even pixels, for example 101 to
        // 100.
        source.left &= ~1;
        source.top &= ~1;
        source.right &= ~1;
        source.bottom &= ~1;
        return m_device->StretchRect(video, &source, target, &destination, m_stretchFilter);
    }
    IDirect3DTexture9* videoTexture = m_videoTextures[m_currentSurface].Get();
    if (!videoTexture)
        return S_OK;
    const RendererSettings& settings = GetRendererSettings();
    bool finalPass = false, resizersReady = false, screenShaders = false, videoShaders = false;
    if (m_d3dxAvailable) {
        // SetUpFinalPass also succeeds when no final pass is needed, so the flag has to be checked
        // as well.
        finalPass = SUCCEEDED(SetUpFinalPass()) && m_finalPass;
        // The value is the bicubic sharpness parameter written into the shader source. Resizers
        // other than 3, 4 and 5 pass 0, for which SetUpResizers only needs the bilinear shader to
        // be there.
        const float a = settings.DX9Resizer == 3 ? -0.6f : settings.DX9Resizer == 4 ? -0.751f : settings.DX9Resizer == 5 ? -1.0f : 0.0f;
        resizersReady = SUCCEEDED(SetUpResizers(a));
        screenShaders = !m_screenShaders.empty();
        // Two textures are enough for any number of shaders, since a pass reads one and writes the
        // other; a single shader needs just one.
        videoShaders = !m_videoShaders.empty() &&
                       SUCCEEDED(PrepareVideoTextures(std::min(static_cast<int>(m_videoShaders.size()), 2)));
        // Counts the passes from the resize on. Two screen shaders and a final pass give 2 + 1 + 1
        // = 4. The last pass writes to the real target, so one pass less needs a texture, and two
        // textures taking turns cover them.
        m_passCount = static_cast<int>(m_screenShaders.size()) + (finalPass ? 1 : 0) + 1;
    } else {
        m_passCount = 0;
    }
    m_finalTarget = target;
    // The first swap turns these round, so the resize writes to texture 0. That matters with two
    // passes, where texture 0 is the only one created.
    m_passSource = 0;
    m_passDestination = 1;
    if (FAILED(PrepareScreenTextures(std::min(m_passCount - 1, 2)))) {
        // Without the intermediate textures the frame is still shown: the resize becomes the only
        // pass and goes straight to the target.
        m_passCount = 1;
        screenShaders = false;
        finalPass = false;
    }
    IDirect3DTexture9* resizeSource = videoTexture;
    if (videoShaders) {
        float constants[8];
        VideoSpaceClock().Constants(static_cast<float>(TextureSize(videoTexture).cx),
                                    static_cast<float>(TextureSize(videoTexture).cy), constants);
        m_device->SetPixelShaderConstantF(0, constants, 2);
        int written = -1;
        for (CustomShader& s : m_videoShaders) {
            // The textures take turns, starting with 0: three shaders write 0, 1 and 0, and the
            // resize then reads texture 0. The first shader reads the video texture itself, which
            // stays unchanged.
            const int into = written == 0 ? 1 : 0;
            m_device->SetRenderTarget(0, LevelZero(m_tempVideoTextures[into]));
            // Shaders lose their compiled form in ReleaseEngineResources and get it back here. If
            // that fails, the null shader turns the pass into a plain copy, so the picture still
            // reaches the next pass.
            if (!s.shader && m_compiler)
                m_compiler->CompileShader(s.source.c_str(), "main", s.profile.c_str(), 0, &s.shader, nullptr, nullptr);
            m_device->SetPixelShader(s.shader);
            CopyTexture(written < 0 ? videoTexture : m_tempVideoTextures[written].Get());
            written = into;
        }
        resizeSource = m_tempVideoTextures[written].Get();
    }
    Vector3 corners[4];
    TransformVideoCorners(destinationRect.left, destinationRect.top, destinationRect.right, destinationRect.bottom,
                          corners);
    SwapScreenTextures();
    // After the swap a positive count means that the resize goes to an intermediate texture. It is
    // cleared because the video may not cover it and the previous frame would show around the
    // edges. The real target is not cleared here.
    if (m_passCount > 0)
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    const bool sameSize = sourceRect.right - sourceRect.left == destinationRect.right - destinationRect.left &&
                          sourceRect.bottom - sourceRect.top == destinationRect.bottom - destinationRect.top;
    int shaderPath = 0;
    const D3DTEXTUREFILTERTYPE filter = ResizeFilter(settings.DX9Resizer, sameSize, resizersReady, &shaderPath);
    HRESULT hr = S_OK;
    if (shaderPath == 0) {
        hr = ResizeTextureFiltered(resizeSource, corners, filter, sourceRect);
    } else {
        // The shader resizers: texture coordinates in source pixels, texel step 1.
        const SIZE size = TextureSize(resizeSource);
        const float dx = 1.0f / size.cx, dy = 1.0f / size.cy;
        // Five registers: half a texel, one texel, a step to the right, a step down, and the
        // texture size. The last one is sent only when m_resizerSizeConstant is set. For a texture
        // of 1920 by 1080 the step to the right is {1/1920, 0, 0, 0}.
        const float constants[20] = {dx / 2, dy / 2, 0, 0, dx, dy, 0, 0, dx, 0, 0, 0, 0, dy, 0, 0,
                                     static_cast<float>(size.cx), static_cast<float>(size.cy), 0, 0};
        m_device->SetPixelShaderConstantF(0, constants, m_resizerSizeConstant ? 5 : 4);
        m_device->SetPixelShader(m_resizers[shaderPath == 2 ? 0 : 1]);
        Vertex v[4];
        const float us[4] = {static_cast<float>(sourceRect.left), static_cast<float>(sourceRect.right),
                             static_cast<float>(sourceRect.left), static_cast<float>(sourceRect.right)};
        const float vs[4] = {static_cast<float>(sourceRect.top), static_cast<float>(sourceRect.top),
                             static_cast<float>(sourceRect.bottom), static_cast<float>(sourceRect.bottom)};
        // Direct3D 9 has pixel centres at whole coordinates, hence the half pixel taken off the
        // position. The same shift on the texture coordinates makes whole numbers fall on texel
        // centres: unscaled, the pixel at 0 reads coordinate 0.
        for (int i = 0; i < 4; ++i)
            v[i] = {corners[i].x - 0.5f, corners[i].y - 0.5f, corners[i].z, 1 / corners[i].z, us[i] - 0.5f, vs[i] - 0.5f};
        m_device->SetTexture(0, resizeSource);
        hr = BlitTexture(v, D3DTEXF_POINT);
    }
    if (screenShaders) {
        float constants[8];
        ScreenSpaceClock().Constants(static_cast<float>(m_screenTextureWidth), static_cast<float>(m_screenTextureHeight),
                                     constants);
        m_device->SetPixelShaderConstantF(0, constants, 2);
        for (CustomShader& s : m_screenShaders) {
            // The swap makes the picture just written the source of this shader and sets the next
            // render target, which is the real one if this is the last pass.
            SwapScreenTextures();
            if (!s.shader && m_compiler)
                m_compiler->CompileShader(s.source.c_str(), "main", s.profile.c_str(), 0, &s.shader, nullptr, nullptr);
            m_device->SetPixelShader(s.shader);
            CopyTexture(m_tempScreenTextures[m_passSource].Get());
        }
    }
    if (finalPass) {
        SwapScreenTextures();
        IDirect3DTexture9* source = m_tempScreenTextures[m_passSource].Get();
        const SIZE size = TextureSize(source);
        m_device->SetPixelShader(m_finalPassShader);
        m_device->SetTexture(1, m_ditherTexture);
        // The dither texture is 32 by 32 and has to repeat over the whole picture, so its
        // coordinates must wrap.
        m_device->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        m_device->SetSamplerState(1, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
        if (m_colorManagement)
            m_device->SetTexture(2, m_lut);
        // Tells the shader how often the dither pattern fits: a source of 1920 by 1080 gives 60
        // repeats across and 33.75 down.
        const float c0[4] = {size.cx / 32.0f, size.cy / 32.0f, 0, 0};
        m_device->SetPixelShaderConstantF(0, c0, 1);
        CopyTexture(source);
        m_device->SetTexture(1, nullptr);
        m_device->SetTexture(2, nullptr);
    }
    // Later fixed-function draws must not run through the last shader. The result reports the
    // resize draw first, then this call; results of the shader passes are not looked at.
    const HRESULT unset = m_device->SetPixelShader(nullptr);
    return FAILED(hr) ? hr : unset;
}

// Starts a pass: the texture last written becomes the source, and the count drops by one. At zero
// or below the real target is set. With a count of 4 the four calls set texture 0, texture 1,
// texture 0 and the target. A count of 0, used without D3DX, reaches the target at once.
void CDX9RenderingEngine::SwapScreenTextures()
{
    std::swap(m_passSource, m_passDestination);
    --m_passCount;
    if (m_passCount <= 0)
        m_device->SetRenderTarget(0, m_finalTarget);
    else
        m_device->SetRenderTarget(0, LevelZero(m_tempScreenTextures[m_passDestination]));
}

// Keeps the first `count` textures, creating those that do not exist, and releases the others. If
// one cannot be created both are dropped, so the caller has all it asked for or none.
HRESULT CDX9RenderingEngine::PrepareVideoTextures(int count)
{
    for (int i = 0; i < 2; ++i) {
        if (i >= count) {
            m_tempVideoTextures[i].Reset();
            continue;
        }
        if (m_tempVideoTextures[i])
            continue;
        const HRESULT hr = m_device->CreateTexture(m_nativeVideoSize.cx, m_nativeVideoSize.cy, 1, D3DUSAGE_RENDERTARGET,
                                                   m_surfaceFormat, D3DPOOL_DEFAULT, &m_tempVideoTextures[i], nullptr);
        if (FAILED(hr)) {
            m_tempVideoTextures[0].Reset();
            m_tempVideoTextures[1].Reset();
            return hr;
        }
    }
    return S_OK;
}

// The textures are as wide as the screen and as high as the screen or the video, whichever is
// higher, within the device's limits: a 1280 by 720 screen with 1080-line video gives 1280 by
// 1080. A count of 0 or less releases both. Existing textures are reused without a size check, so
// they must be released when the screen or video size changes.
HRESULT CDX9RenderingEngine::PrepareScreenTextures(int count)
{
    const int w = std::min<int>(m_screenWidth, static_cast<int>(m_caps.MaxTextureWidth));
    const int h = std::min<int>(std::max<int>(m_nativeVideoSize.cy, m_screenHeight), static_cast<int>(m_caps.MaxTextureHeight));
    m_screenTextureWidth = w;
    m_screenTextureHeight = h;
    for (int i = 0; i < 2; ++i) {
        if (i >= count) {
            m_tempScreenTextures[i].Reset();
            continue;
        }
        if (m_tempScreenTextures[i])
            continue;
        const HRESULT hr = m_device->CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, m_surfaceFormat, D3DPOOL_DEFAULT,
                                                   &m_tempScreenTextures[i], nullptr);
        if (FAILED(hr)) {
            m_tempScreenTextures[0].Reset();
            m_tempScreenTextures[1].Reset();
            return hr;
        }
    }
    return S_OK;
}

// The parentheses keep a negative value whole inside any expression: -0.6 is inserted as
// (-0.600000).
std::string CDX9RenderingEngine::ResizerSourceWithA(std::string text, float a)
{
    char value[32];
    std::snprintf(value, sizeof value, "(%f)", a);
    ReplaceAll(text, "_The_Value_Of_A_Is_Set_Here_", value);
    return text;
}

HRESULT CDX9RenderingEngine::SetUpResizers(float a)
{
    // Nothing is rebuilt when the same non-zero value is asked for and all four shaders exist.
    // With 0 the bilinear shader is enough, as it does not depend on the value, and m_bicubicA is
    // left alone so that going back to bicubic with the old value costs nothing.
    if ((a != 0 && a == m_bicubicA && std::all_of(m_resizers.begin(), m_resizers.end(), [](auto& r) { return bool(r); })) ||
        (a == 0 && m_resizers[0]))
        return S_OK;
    m_bicubicA = a;
    for (auto& r : m_resizers)
        r.Reset();
    if (m_caps.PixelShaderVersion < D3DPS_VERSION(2, 0))
        return E_FAIL;
    std::string text;
    if (!LoadResourceText(700, L"FILE", text) || !m_compiler)
        return E_FAIL;
    text = ResizerSourceWithA(text, a);
    const char* entries[4] = {"main_bilinear", "main_bicubic1pass", "main_bicubic2pass_pass1", "main_bicubic2pass_pass2"};
    for (int i = 0; i < 4; ++i) {
        const HRESULT hr = m_compiler->CompileShader(text.c_str(), entries[i], ProfileFor(m_caps.PixelShaderVersion), 0,
                                                     &m_resizers[i], nullptr, nullptr);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

const std::array<uint16_t, 1024>& CDX9RenderingEngine::DitherTable()
{
    static const std::array<uint16_t, 1024> table = [] {
        // These values must stay distinct and below 1024. A repeated one would leave more than 992
        // values for the remaining places, and the loop below would write past the array.
        const uint16_t firstRows[32] = {73,  634, 989, 47,  381, 198, 990, 658, 803, 401, 753, 451, 273, 909, 168, 745,
                                        842, 390, 268, 794, 538, 767, 29,  470, 293, 957, 28,  684, 556, 786, 403, 993};
        std::array<uint16_t, 1024> out{};
        std::array<bool, 1024> used{};
        for (int i = 0; i < 32; ++i) {
            out[i] = firstRows[i];
            used[firstRows[i]] = true;
        }
        // The rest scattered by an odd stride (a permutation of 0..1023).
        int next = 32;
        // 389 is odd and so shares no factor with 1024, which makes k take every value once. It
        // starts with 517, 906, 271; values already used in the first 32 places are skipped, and
        // the other 992 fill the table exactly.
        for (int j = 0; j < 1024; ++j) {
            const int k = (j * 389 + 517) % 1024;
            if (!used[k])
                out[next++] = static_cast<uint16_t>(k);
        }
        return out;
    }();
    return table;
}

// Decides whether a final pass is needed and builds its dither texture, colour table and shader.
// DrawVideoFrame calls it for every textured frame, so an unchanged, finished setup returns at
// once. Success with m_finalPass false means that none is needed; after a failure the flag is
// false too, and the next frame tries again.
HRESULT CDX9RenderingEngine::SetUpFinalPass()
{
    const PresenterSettingsEVR& p = GetRendererSettings().Presenter;
    // Input, ambient light and intent count only while colour management is on and stays on;
    // otherwise changing them rebuilds nothing.
    const bool changed = m_colorManagement != p.VMRColorManagementEnable ||
                         (m_colorManagement && p.VMRColorManagementEnable &&
                          (m_cmInput != p.VMRColorManagementInput || m_cmAmbientLight != p.VMRColorManagementAmbientLight ||
                           m_cmIntent != p.VMRColorManagementIntent));
    if (m_finalPass && !changed)
        return S_OK;
    // Without filtering of float volume textures there is no final pass; colour management
    // then stays off on this device (the software Direct3D 9 has none).
    m_finalPass = GetRendererData().floatVolumeFiltering;
    if (!m_finalPass)
        return S_OK;
    m_colorManagement = p.VMRColorManagementEnable;
    m_cmInput = p.VMRColorManagementInput;
    m_cmAmbientLight = p.VMRColorManagementAmbientLight;
    m_cmIntent = p.VMRColorManagementIntent;
    // Needed for colour management, for float surfaces, and for ten-bit video on a display format
    // with fewer bits. Ten-bit video on a ten-bit display needs none by itself.
    m_finalPass = m_colorManagement || m_fullFloat || m_halfFloat ||
                  ((m_tenBitInput || m_tenBitOutput) && m_displayFormat != D3DFMT_A2R10G10B10);
    if (!m_finalPass)
        return S_OK;
    auto fail = [this](HRESULT hr) {
        CleanFinalPass();
        return hr;
    };
    // The table and the shader depend on the settings and are rebuilt. The dither texture does
    // not, so it is kept if it exists.
    m_lut.Reset();
    m_finalPassShader.Reset();
    if (!m_float32To16)
        return fail(E_FAIL);
    if (!m_ditherTexture) {
        HRESULT hr = m_device->CreateTexture(32, 32, 1, D3DUSAGE_DYNAMIC, D3DFMT_A16B16G16R16F, D3DPOOL_DEFAULT,
                                             &m_ditherTexture, nullptr);
        if (FAILED(hr))
            return fail(hr);
        D3DLOCKED_RECT locked{};
        hr = m_ditherTexture->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD);
        if (FAILED(hr))
            return fail(hr);
        const std::array<uint16_t, 1024>& table = DitherTable();
        for (int i = 0; i < 1024; ++i) {
            // Scales the table to 0 up to just under 1, so that 512 becomes 0.5. The same value
            // goes into all four channels. Entry 33 lands in row 1, texel 1; rows are stepped by
            // the pitch in bytes, which can exceed the texel data.
            const float value = table[i] / 1024.0f;
            D3DXFLOAT16 half = 0;
            m_float32To16(&half, &value, 1);
            auto* texel = reinterpret_cast<D3DXFLOAT16*>(static_cast<uint8_t*>(locked.pBits) +
                                                        static_cast<ptrdiff_t>(i / 32) * locked.Pitch) + (i % 32) * 4;
            std::fill(texel, texel + 4, half);
        }
        m_ditherTexture->UnlockRect(0);
    }
    if (m_colorManagement) {
        std::wstring profile;
        if (HDC dc = GetDC(m_window)) {
            DWORD length = 0;
            // The first call only asks for the length, the second fetches the name. Taking c_str
            // drops the terminating zero that the length includes. If no name is found the profile
            // stays empty, and the table is built for sRGB.
            GetICMProfileW(dc, &length, nullptr);
            std::wstring name(length, L'\0');
            if (length && GetICMProfileW(dc, &length, name.data()))
                profile = name.c_str();
            ReleaseDC(m_window, dc);
        }
        HRESULT hr = m_device->CreateVolumeTexture(kLutSize, kLutSize, kLutSize, 1, D3DUSAGE_DYNAMIC,
                                                   D3DFMT_A16B16G16R16F, D3DPOOL_DEFAULT, &m_lut, nullptr);
        if (FAILED(hr))
            return fail(hr);
        std::vector<float> table(static_cast<size_t>(kLutSize) * kLutSize * kLutSize * 3);
        hr = BuildColorLookupTable(m_cmInput, m_cmAmbientLight, m_cmIntent, m_nativeVideoSize,
                                   profile.empty() ? nullptr : profile.c_str(), table.data());
        if (FAILED(hr))
            return fail(hr);
        std::vector<D3DXFLOAT16> halves(table.size());
        m_float32To16(halves.data(), table.data(), static_cast<UINT>(table.size()));
        D3DLOCKED_BOX box{};
        hr = m_lut->LockBox(0, &box, nullptr, D3DLOCK_DISCARD);
        if (FAILED(hr))
            return fail(hr);
        const float oneValue = 1.0f;
        D3DXFLOAT16 one = 0;
        m_float32To16(&one, &oneValue, 1);
        // Runs through the table in the order BuildColorLookupTable writes it: red fastest, then
        // green, then blue. Red therefore goes along a row, green down the rows and blue through
        // the slices; both loops have to change together.
        size_t i = 0;
        for (int b = 0; b < kLutSize; ++b)
            for (int g = 0; g < kLutSize; ++g) {
                auto* row = reinterpret_cast<D3DXFLOAT16*>(static_cast<uint8_t*>(box.pBits) +
                                                          static_cast<ptrdiff_t>(b) * box.SlicePitch +
                                                          static_cast<ptrdiff_t>(g) * box.RowPitch);
                for (int r = 0; r < kLutSize; ++r, ++i) {
                    row[r * 4 + 0] = halves[i * 3 + 0];
                    row[r * 4 + 1] = halves[i * 3 + 1];
                    row[r * 4 + 2] = halves[i * 3 + 2];
                    row[r * 4 + 3] = one;
                }
            }
        m_lut->UnlockBox(0);
    }
    std::string text;
    if (!LoadResourceText(24027, L"FILE", text) || !m_compiler)
        return fail(E_FAIL);
    // The placeholders become constants in the shader source before it is compiled. The trailing
    // dot makes the numbers floating-point: 1023. for a ten-bit display format, 255. for the
    // others. A change of display format therefore needs a newly compiled shader.
    ReplaceAll(text, "_QUANTIZATION_VALUE_", m_displayFormat == D3DFMT_A2R10G10B10 ? "1023." : "255.");
    ReplaceAll(text, "_LUT3D_ENABLED_VALUE_", m_colorManagement ? "1" : "0");
    if (m_colorManagement)
        ReplaceAll(text, "_LUT3D_SIZE_VALUE_", std::to_string(kLutSize) + ".");
    const HRESULT hr = m_compiler->CompileShader(text.c_str(), "main", ProfileFor(m_caps.PixelShaderVersion), 0,
                                                 &m_finalPassShader, nullptr, nullptr);
    return FAILED(hr) ? fail(hr) : S_OK;
}

// Fills `out` with kLutSize cubed RGB triples from 0 to 1, which the caller must have allocated.
// They map colours of the video's standard to the display profile, or to sRGB when no profile is
// given. Values outside the known ranges for input, ambient light or intent fail before anything
// is allocated.
HRESULT CDX9RenderingEngine::BuildColorLookupTable(int input, int ambientLight, int intent, SIZE video,
                                                   const wchar_t* displayProfile, float* out)
{
    // Input 0 chooses by picture size: 720 by 576 becomes PAL, 720 by 480 or 486 becomes NTSC, and
    // sizes not listed, such as 1920 by 1080, become HDTV.
    if (input == 0) {
        const bool ntsc = video.cy == 480 && (video.cx == 720 || video.cx == 704);
        const bool ntsc486 = video.cx == 720 && video.cy == 486;
        const bool pal = video.cy == 576 && (video.cx == 720 || video.cx == 704);
        input = ntsc || ntsc486 ? 2 : pal ? 3 : 1;
    }
    if (input < 1 || input > 3)
        return E_FAIL;
    const double gammas[3] = {2.2, 2.35, 2.4};
    if (ambientLight < 0 || ambientLight > 2 || intent < 0 || intent > 3)
        return E_FAIL;
    const cmsCIExyY white = {0.312713, 0.329016, 1.0};
    const cmsCIExyYTRIPLE primaries[3] = {
        {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}},   // HDTV
        {{0.63, 0.34, 1.0}, {0.31, 0.595, 1.0}, {0.155, 0.07, 1.0}}, // NTSC
        {{0.64, 0.33, 1.0}, {0.29, 0.60, 1.0}, {0.15, 0.06, 1.0}},   // PAL
    };
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gammas[ambientLight]);
    if (!curve)
        return E_FAIL;
    // One curve serves all three channels, and the new profile keeps its own copy, so the curve
    // can be freed right after.
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE in = cmsCreateRGBProfile(&white, &primaries[input - 1], curves);
    cmsFreeToneCurve(curve);
    cmsHPROFILE outProfile = nullptr;
    FILE* file = nullptr;
    if (displayProfile) {
        file = std::fopen(win::ToUtf8(displayProfile).c_str(), "rb");
        if (file)
            outProfile = cmsOpenProfileFromStream(file, "r");
    } else {
        outProfile = cmsCreate_sRGBProfile();
    }
    cmsHTRANSFORM transform = nullptr;
    if (in && outProfile)
        transform = cmsCreateTransform(in, TYPE_RGB_16, outProfile, TYPE_RGB_16, static_cast<cmsUInt32Number>(intent),
                                       cmsFLAGS_HIGHRESPRECALC);
    if (in)
        cmsCloseProfile(in);
    if (outProfile)
        cmsCloseProfile(outProfile);
    if (file)
        std::fclose(file);
    if (!transform)
        return E_FAIL;
    const int n = kLutSize;
    std::vector<uint16_t> grid(static_cast<size_t>(n) * n * n * 3), result(grid.size());
    size_t i = 0;
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                // Spreads the grid over the full 16-bit range: index 0 gives 0 and index n - 1
                // gives exactly 65535, so black and white are grid points and need no
                // extrapolation.
                grid[i++] = static_cast<uint16_t>(r * 65535 / (n - 1));
                grid[i++] = static_cast<uint16_t>(g * 65535 / (n - 1));
                grid[i++] = static_cast<uint16_t>(b * 65535 / (n - 1));
            }
    cmsDoTransform(transform, grid.data(), result.data(), static_cast<cmsUInt32Number>(n) * n * n);
    cmsDeleteTransform(transform);
    for (size_t k = 0; k < result.size(); ++k)
        out[k] = result[k] / 65535.0f;
    return S_OK;
}

// Draws a textured quad from corners given as top left, top right, bottom left, bottom right. The
// caller sets the texture, pixel shader and render target beforehand and has a scene open. The
// states are set anew each time because DrawRect, for one, leaves blending on. The texture is
// unbound afterwards, so it can become a render target in the next pass.
HRESULT CDX9RenderingEngine::BlitTexture(Vertex vertices[4], D3DTEXTUREFILTERTYPE filter)
{
    if (!m_device)
        return E_POINTER;
    IDirect3DDevice9* d = m_device.Get();
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_ZENABLE, FALSE);
    d->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    d->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    // A triangle fan goes round the edge, so the last two corners change places.
    const Vertex fan[4] = {vertices[0], vertices[1], vertices[3], vertices[2]};
    const HRESULT hr = d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, fan, sizeof(Vertex));
    d->SetTexture(0, nullptr);
    return hr;
}

// Resizes without a shader, using only the sampler filter. Coordinates are fractions of the
// texture: a source from 240 to 1680 in a texture 1920 wide gives 0.125 to 0.875. A missing
// texture has size 0 and fails before the division.
HRESULT CDX9RenderingEngine::ResizeTextureFiltered(IDirect3DTexture9* texture, const Vector3 corners[4],
                                                   D3DTEXTUREFILTERTYPE filter, const RECT& source)
{
    const SIZE size = TextureSize(texture);
    if (size.cx <= 0 || size.cy <= 0)
        return E_FAIL;
    const float w = static_cast<float>(size.cx), h = static_cast<float>(size.cy);
    const float us[4] = {source.left / w, source.right / w, source.left / w, source.right / w};
    const float vs[4] = {source.top / h, source.top / h, source.bottom / h, source.bottom / h};
    Vertex v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = {corners[i].x - 0.5f, corners[i].y - 0.5f, corners[i].z, 1 / corners[i].z, us[i], vs[i]};
    m_device->SetTexture(0, texture);
    m_device->SetPixelShader(nullptr);
    return BlitTexture(v, filter);
}

// Draws the whole texture at its own size into the top left of the render target, through whatever
// pixel shader is set; this is how the shader passes run. The half-pixel shift puts each texel
// exactly on one pixel, so point sampling changes nothing.
HRESULT CDX9RenderingEngine::CopyTexture(IDirect3DTexture9* texture)
{
    const SIZE size = TextureSize(texture);
    const float w = static_cast<float>(size.cx), h = static_cast<float>(size.cy);
    Vertex v[4] = {{-0.5f, -0.5f, 0.5f, 2.0f, 0, 0},
                   {w - 0.5f, -0.5f, 0.5f, 2.0f, 1, 0},
                   {-0.5f, h - 0.5f, 0.5f, 2.0f, 0, 1},
                   {w - 0.5f, h - 0.5f, 0.5f, 2.0f, 1, 1}};
    m_device->SetTexture(0, texture);
    return BlitTexture(v, D3DTEXF_POINT);
}

// Blends a texture such as a subpicture whose alpha is inverted: the result is texel + target *
// alpha, so alpha 0 covers the target and black with full alpha leaves it unchanged. Only the
// three blend states are put back afterwards; the other states keep the values set here.
HRESULT CDX9RenderingEngine::AlphaBlendTexture(const RECT* source, const RECT* destination, IDirect3DTexture9* texture)
{
    if (!source || !destination)
        return E_POINTER;
    const SIZE size = TextureSize(texture);
    if (size.cx <= 0 || size.cy <= 0)
        return E_FAIL;
    const float w = static_cast<float>(size.cx), h = static_cast<float>(size.cy);
    const RECT& d = *destination;
    const RECT& s = *source;
    const float o = m_overlayShift;
    const Vertex v[4] = {
        {d.left - o, d.top - o, 0.5f, 2.0f, s.left / w, s.top / h},
        {d.right - o, d.top - o, 0.5f, 2.0f, s.right / w, s.top / h},
        {d.left - o, d.bottom - o, 0.5f, 2.0f, s.left / w, s.bottom / h},
        {d.right - o, d.bottom - o, 0.5f, 2.0f, s.right / w, s.bottom / h},
    };
    IDirect3DDevice9* dev = m_device.Get();
    // A device may refuse to report its states, as a pure device does. Direct3D's own defaults are
    // then restored instead.
    DWORD blend = FALSE, src = D3DBLEND_ONE, dst = D3DBLEND_ZERO;
    if (FAILED(dev->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend)))
        blend = FALSE;
    if (FAILED(dev->GetRenderState(D3DRS_SRCBLEND, &src)))
        src = D3DBLEND_ONE;
    if (FAILED(dev->GetRenderState(D3DRS_DESTBLEND, &dst)))
        dst = D3DBLEND_ZERO;
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCALPHA);
    dev->SetTexture(0, texture);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    dev->SetPixelShader(nullptr);
    dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    const HRESULT hr = dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Vertex));
    dev->SetTexture(0, nullptr);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, blend);
    dev->SetRenderState(D3DRS_SRCBLEND, src);
    dev->SetRenderState(D3DRS_DESTBLEND, dst);
    return hr;
}

// Fills a rectangle with ordinary blending, where alpha 0 is invisible and 255 covers; alpha must
// stay within that range. The states set here remain, so later draws have to set their own.
HRESULT CDX9RenderingEngine::DrawRect(COLORREF colour, int alpha, const RECT& r)
{
    if (!m_device)
        return E_POINTER;
    // COLORREF has red in the lowest byte, Direct3D has blue there, so the two change places:
    // alpha 128 with red 255, green 128, blue 0 turns 0x0080FF into 0x80FF8000.
    const DWORD diffuse = (static_cast<DWORD>(alpha) << 24) | ((colour & 0xFF) << 16) | (colour & 0xFF00) |
                          ((colour >> 16) & 0xFF);
    struct ColourVertex {
        float x, y, z, rhw;
        DWORD colour;
    };
    const ColourVertex v[4] = {
        {r.left - 0.5f, r.top - 0.5f, 0.5f, 2.0f, diffuse},
        {r.right - 0.5f, r.top - 0.5f, 0.5f, 2.0f, diffuse},
        {r.right - 0.5f, r.bottom - 0.5f, 0.5f, 2.0f, diffuse},
        {r.left - 0.5f, r.bottom - 0.5f, 0.5f, 2.0f, diffuse},
    };
    IDirect3DDevice9* d = m_device.Get();
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_ZENABLE, FALSE);
    d->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    d->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    d->SetTexture(0, nullptr);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    d->SetPixelShader(nullptr);
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    return d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(ColourVertex));
}

// Cuts the destination to the surface and takes the matching share off the source, so the scale
// stays the same. False is returned only when the surface cannot be described, and the rectangles
// are then unchanged. If nothing is visible both become empty and the result is true.
bool CDX9RenderingEngine::ClipRectsToSurface(IDirect3DSurface9* surface, RECT& source, RECT& destination)
{
    D3DSURFACE_DESC desc{};
    if (!surface || FAILED(surface->GetDesc(&desc)))
        return false;
    const LONG w = static_cast<LONG>(desc.Width), h = static_cast<LONG>(desc.Height);
    if (destination.right <= 0 || destination.bottom <= 0 || destination.left >= w || destination.top >= h ||
        IsRectEmpty(&source) || IsRectEmpty(&destination)) {
        SetRectEmpty(&source);
        SetRectEmpty(&destination);
        return true;
    }
    // Sizes are taken before any cut, so all four sides use the original scale, and in 64 bits so
    // that the products cannot overflow. The test above has ruled out empty rectangles and with
    // them a division by zero.
    const int64_t srcW = source.right - source.left, srcH = source.bottom - source.top;
    const int64_t dstW = destination.right - destination.left, dstH = destination.bottom - destination.top;
    if (destination.right > w) {
        // With a surface 1920 wide, a destination from 960 to 2880 and a source from 0 to 1280,
        // 960 pixels stick out; 960 * 1280 / 1920 = 640 comes off, leaving the source 0 to 640.
        source.right -= static_cast<LONG>((destination.right - w) * srcW / dstW);
        destination.right = w;
    }
    if (destination.bottom > h) {
        source.bottom -= static_cast<LONG>((destination.bottom - h) * srcH / dstH);
        destination.bottom = h;
    }
    if (destination.left < 0) {
        source.left += static_cast<LONG>(-destination.left * srcW / dstW);
        destination.left = 0;
    }
    if (destination.top < 0) {
        source.top += static_cast<LONG>(-destination.top * srcH / dstH);
        destination.top = 0;
    }
    return true;
}

// With a source and a profile a shader is added behind the existing ones, and they run in that
// order. With neither, the whole list for that space is cleared. Only one of the two is an invalid
// call.
HRESULT CDX9RenderingEngine::SetCustomPixelShader(const char* source, const char* profile, bool screenSpace)
{
    std::list<CustomShader>& list = screenSpace ? m_screenShaders : m_videoShaders;
    if (source) {
        if (!profile)
            return E_INVALIDARG;
        CustomShader record{nullptr, source, profile};
        if (!m_compiler)
            return E_FAIL; // no device, or no compiler
        // Compiled before it is stored, so a shader with errors never enters the list. The repaint
        // afterwards shows the effect at once, also while playback is paused.
        const HRESULT hr = m_compiler->CompileShader(source, "main", profile, 0, &record.shader, nullptr, nullptr);
        if (FAILED(hr))
            return hr;
        list.push_back(record);
        PaintFrame(false);
        return S_OK;
    }
    if (profile)
        return E_INVALIDARG;
    list.clear();
    if (m_device)
        m_device->SetPixelShader(nullptr);
    return S_OK;
}

} // namespace renderers
