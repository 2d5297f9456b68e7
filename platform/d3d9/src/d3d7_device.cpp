// The Direct3D 7 device: Direct3D 7's states mapped onto the software rasteriser, drawing
// into a DirectDraw surface.
#include "ddraw_objects.h"
#include "raster.h"

#include <array>
#include <optional>

namespace ddraw {

namespace {

// Implements a Direct3D 7 device that stores states as plain numbers and interprets them only when
// something is drawn. The setters fill the arrays of render states, stage states and textures;
// DrawPrimitive assembles triangles, has Raster translate those arrays for the rasteriser, and
// draws straight into the target surface's pixels. BeginScene must succeed before DrawPrimitive,
// while Clear and Load work outside a scene too. Calls that touch the target, textures or states
// hold the display lock while they do so. DirectDraw::CreateDevice, at the end, checks the target
// and creates the device.
constexpr DWORD kStages = 8;

// SetRenderTarget asks both conditions at once and answers one error for either; CreateDevice
// tests them separately because it reports a different error for each.
bool IsDrawable(const Surface& s)
{
    return (s.Caps() & DDSCAPS_3DDEVICE) && IsRgb(s.Format());
}

// Holds one counted reference to its DirectDraw object, one to the target and one to each bound
// texture, so none of them can disappear while the device points to it. The target is never null:
// creation and SetRenderTarget both refuse a null surface.
class Device7 final : public com::RefObject<IDirect3DDevice7> {
public:
    Device7(DirectDraw* owner, Surface* target) : m_owner(owner), m_target(target)
    {
        // The cast chooses the interface whose AddRef is called; the destructor releases through
        // the same one.
        static_cast<IDirect3D7*>(m_owner)->AddRef();
        m_target->AddRef();
        ResetStates();
        SetWholeViewport();
    }

    HRESULT GetCaps(void*) override { return DDERR_UNSUPPORTED; }
    HRESULT EnumTextureFormats(void*, void*) override { return DDERR_UNSUPPORTED; }
    HRESULT BeginScene() override
    {
        std::lock_guard guard(DisplayLock());
        if (m_inScene)
            return D3DERR_SCENE_IN_SCENE;
        // A refused BeginScene leaves the scene closed, so an EndScene after it answers
        // D3DERR_SCENE_NOT_IN_SCENE.
        if (m_target->Lost())
            return DDERR_SURFACELOST;
        m_inScene = true;
        return D3D_OK;
    }
    HRESULT EndScene() override
    {
        std::lock_guard guard(DisplayLock());
        // Loss of the target is not tested here, so a scene whose target was lost midway can still
        // be closed.
        if (!m_inScene)
            return D3DERR_SCENE_NOT_IN_SCENE;
        m_inScene = false;
        return D3D_OK;
    }
    HRESULT GetDirect3D(IDirect3D7** direct3D) override
    {
        if (!direct3D)
            return DDERR_INVALIDPARAMS;
        IDirect3D7* d3d = m_owner;
        // The caller receives its own reference and must release it.
        d3d->AddRef();
        *direct3D = d3d;
        return D3D_OK;
    }
    HRESULT SetRenderTarget(IDirectDrawSurface7* target, DWORD) override
    {
        std::lock_guard guard(DisplayLock());
        Surface* s = SurfaceOf(target);
        if (!s)
            return DDERR_INVALIDPARAMS;
        // A refused surface leaves the old target and its viewport in place.
        if (!IsDrawable(*s))
            return DDERR_INVALIDCAPS;
        // The new reference is taken before the old one is dropped: if the same surface is set
        // again, releasing first could destroy it.
        s->AddRef();
        m_target->Release();
        m_target = s;
        // The old viewport may reach beyond the new target, so it is replaced by the full area. A
        // caller that wants a smaller one must set it again after each change of target.
        SetWholeViewport();
        return D3D_OK;
    }
    HRESULT GetRenderTarget(IDirectDrawSurface7** target) override
    {
        if (!target)
            return DDERR_INVALIDPARAMS;
        std::lock_guard guard(DisplayLock());
        m_target->AddRef();
        *target = m_target;
        return D3D_OK;
    }
    HRESULT Clear(DWORD count, D3DRECT* rects, DWORD flags, D3DCOLOR color, float, DWORD) override
    {
        std::lock_guard guard(DisplayLock());
        // One unsupported flag refuses the whole call, even together with D3DCLEAR_TARGET, and
        // nothing is filled.
        if (flags & ~static_cast<DWORD>(D3DCLEAR_TARGET))
            return DDERR_INVALIDPARAMS; // no z-buffer or stencil to clear
        if (count && !rects)
            return DDERR_INVALIDPARAMS;
        if (m_target->Lost())
            return DDERR_SURFACELOST;
        if (m_target->Busy())
            return DDERR_SURFACEBUSY;
        // With no flags the call succeeds without drawing, but only after the checks for a lost or
        // busy target.
        if (!(flags & D3DCLEAR_TARGET))
            return D3D_OK;
        RECT view = ViewportRect();
        // The colour is converted to the target's own format once, and the same value then serves
        // for each rectangle.
        DWORD value = PixelOf(m_target->Format(), color);
        // Without rectangles the viewport is cleared, not the whole surface.
        if (!count)
            FillRaw(m_target->Data(), view, value);
        // Each rectangle is cut to the viewport. With a viewport of 0,0 to 100,100, a rectangle of
        // 90,90 to 120,120 fills 90,90 to 100,100, and one wholly outside is skipped.
        for (DWORD i = 0; i < count; ++i)
            if (RECT r = Intersect(view, RECT{rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2}); !IsEmpty(r))
                FillRaw(m_target->Data(), r, value);
        return D3D_OK;
    }
    HRESULT SetTransform(DWORD, void*) override { return DDERR_UNSUPPORTED; }
    HRESULT GetTransform(DWORD, void*) override { return DDERR_UNSUPPORTED; }
    HRESULT SetViewport(D3DVIEWPORT7* viewport) override
    {
        if (!viewport)
            return DDERR_INVALIDPARAMS;
        std::lock_guard guard(DisplayLock());
        const Pixels& p = m_target->Data();
        // The sums are made in 64 bits because they could wrap in a DWORD: an x of 0xFFFFFFFF with
        // a width of 2 would become 1 and pass. An empty viewport or one reaching past the target
        // is refused, and the previous one stays.
        if (viewport->dwWidth == 0 || viewport->dwHeight == 0 ||
            static_cast<long long>(viewport->dwX) + viewport->dwWidth > p.width ||
            static_cast<long long>(viewport->dwY) + viewport->dwHeight > p.height)
            return DDERR_INVALIDPARAMS;
        m_viewport = *viewport;
        return D3D_OK;
    }
    HRESULT MultiplyTransform(DWORD, void*) override { return DDERR_UNSUPPORTED; }
    HRESULT GetViewport(D3DVIEWPORT7* viewport) override
    {
        if (!viewport)
            return DDERR_INVALIDPARAMS;
        std::lock_guard guard(DisplayLock());
        *viewport = m_viewport;
        return D3D_OK;
    }
    HRESULT SetMaterial(void*) override { return DDERR_UNSUPPORTED; }
    HRESULT GetMaterial(void*) override { return DDERR_UNSUPPORTED; }
    HRESULT SetLight(DWORD, void*) override { return DDERR_UNSUPPORTED; }
    HRESULT GetLight(DWORD, void*) override { return DDERR_UNSUPPORTED; }
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override
    {
        // Only the index is checked. Any value is stored, including for states that drawing does
        // not use, and GetRenderState returns it unchanged.
        if (state >= m_render.size())
            return DDERR_INVALIDPARAMS;
        std::lock_guard guard(DisplayLock());
        m_render[state] = value;
        return D3D_OK;
    }
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override
    {
        if (state >= m_render.size() || !value)
            return DDERR_INVALIDPARAMS;
        std::lock_guard guard(DisplayLock());
        *value = m_render[state];
        return D3D_OK;
    }
    HRESULT BeginStateBlock() override { return DDERR_UNSUPPORTED; }
    HRESULT EndStateBlock(DWORD*) override { return DDERR_UNSUPPORTED; }
    // Surfaces are in system memory already, so there is nothing to upload; the argument is not
    // looked at.
    HRESULT PreLoad(IDirectDrawSurface7*) override { return D3D_OK; }
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, void* vertices, DWORD count, DWORD) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE, DWORD, void*, DWORD, WORD*, DWORD, DWORD) override
    {
        return DDERR_UNSUPPORTED;
    }
    HRESULT SetClipStatus(void*) override { return DDERR_UNSUPPORTED; }
    HRESULT GetClipStatus(void*) override { return DDERR_UNSUPPORTED; }
    HRESULT DrawPrimitiveStrided(D3DPRIMITIVETYPE, DWORD, void*, DWORD, DWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT DrawIndexedPrimitiveStrided(D3DPRIMITIVETYPE, DWORD, void*, DWORD, WORD*, DWORD, DWORD) override
    {
        return DDERR_UNSUPPORTED;
    }
    HRESULT DrawPrimitiveVB(D3DPRIMITIVETYPE, void*, DWORD, DWORD, DWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT DrawIndexedPrimitiveVB(D3DPRIMITIVETYPE, void*, DWORD, DWORD, WORD*, DWORD, DWORD) override
    {
        return DDERR_UNSUPPORTED;
    }
    HRESULT ComputeSphereVisibility(void*, float*, DWORD, DWORD, DWORD*) override { return DDERR_UNSUPPORTED; }
    HRESULT GetTexture(DWORD stage, IDirectDrawSurface7** texture) override
    {
        if (stage >= kStages || !texture)
            return DDERR_INVALIDPARAMS;
        std::lock_guard guard(DisplayLock());
        *texture = m_textures[stage];
        // An empty stage gives a null texture and still succeeds; otherwise the caller owns the
        // added reference.
        if (*texture)
            (*texture)->AddRef();
        return D3D_OK;
    }
    HRESULT SetTexture(DWORD stage, IDirectDrawSurface7* texture) override
    {
        if (stage >= kStages)
            return DDERR_INVALIDPARAMS;
        std::lock_guard guard(DisplayLock());
        Surface* s = SurfaceOf(texture);
        // A null texture passes this test, which is how a stage is emptied. A surface made without
        // DDSCAPS_TEXTURE is refused and the old binding stays.
        if (texture && (!s || !(s->Caps() & DDSCAPS_TEXTURE)))
            return DDERR_INVALIDPARAMS;
        // Taken before the old texture is released, so binding the same texture again cannot
        // destroy it.
        if (s)
            s->AddRef();
        if (m_textures[stage])
            m_textures[stage]->Release();
        m_textures[stage] = s;
        return D3D_OK;
    }
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD* value) override
    {
        if (stage >= kStages || state >= m_stages[0].size() || !value)
            return DDERR_INVALIDPARAMS;
        std::lock_guard guard(DisplayLock());
        *value = m_stages[stage][state];
        return D3D_OK;
    }
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value) override
    {
        if (stage >= kStages || state >= m_stages[0].size())
            return DDERR_INVALIDPARAMS;
        std::lock_guard guard(DisplayLock());
        m_stages[stage][state] = value;
        // Raster reads only the separate U and V states, so the combined one must be copied to
        // them. A later write to U or V changes that direction alone and leaves D3DTSS_ADDRESS as
        // it was.
        if (state == D3DTSS_ADDRESS) // both directions at once
            m_stages[stage][D3DTSS_ADDRESSU] = m_stages[stage][D3DTSS_ADDRESSV] = value;
        return D3D_OK;
    }
    // Reports one pass without examining the states.
    HRESULT ValidateDevice(DWORD* passes) override
    {
        if (passes)
            *passes = 1;
        return D3D_OK;
    }
    HRESULT ApplyStateBlock(DWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT CaptureStateBlock(DWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT DeleteStateBlock(DWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT CreateStateBlock(DWORD, DWORD*) override { return DDERR_UNSUPPORTED; }
    HRESULT Load(IDirectDrawSurface7* dest, POINT* destPoint, IDirectDrawSurface7* source, RECT* sourceRect,
                 DWORD) override;
    HRESULT LightEnable(DWORD, BOOL) override { return DDERR_UNSUPPORTED; }
    HRESULT GetLightEnable(DWORD, BOOL*) override { return DDERR_UNSUPPORTED; }
    HRESULT SetClipPlane(DWORD, float*) override { return DDERR_UNSUPPORTED; }
    HRESULT GetClipPlane(DWORD, float*) override { return DDERR_UNSUPPORTED; }
    HRESULT GetInfo(DWORD, void*, DWORD) override { return DDERR_UNSUPPORTED; }

protected:
    // Gives back the references taken by the constructor, SetRenderTarget and SetTexture.
    ~Device7() override
    {
        for (Surface* t : m_textures)
            if (t)
                t->Release();
        m_target->Release();
        static_cast<IDirect3D7*>(m_owner)->Release();
    }

private:
    // Sets the starting values that are not zero or are worth stating; the other entries keep the
    // zero from their initialisers. Only stage 0 starts enabled: its colour is texture times
    // current, its alpha that of the texture.
    void ResetStates()
    {
        auto& r = m_render;
        r[D3DRS_ZENABLE] = FALSE;
        r[D3DRS_SRCBLEND] = D3DBLEND_ONE;
        r[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
        r[D3DRS_CULLMODE] = D3DCULL_CCW;
        r[D3DRS_LIGHTING] = TRUE;
        r[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
        for (DWORD i = 0; i < kStages; ++i) {
            auto& s = m_stages[i];
            s[D3DTSS_COLOROP] = i == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
            s[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
            s[D3DTSS_COLORARG2] = D3DTA_CURRENT;
            s[D3DTSS_ALPHAOP] = i == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
            s[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
            s[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
            // Each stage starts with the coordinate set of its own number.
            s[D3DTSS_TEXCOORDINDEX] = i;
            s[D3DTSS_ADDRESS] = s[D3DTSS_ADDRESSU] = s[D3DTSS_ADDRESSV] = D3DTADDRESS_WRAP;
            s[D3DTSS_MAGFILTER] = D3DTFG_POINT;
            s[D3DTSS_MINFILTER] = D3DTFN_POINT;
            s[D3DTSS_MIPFILTER] = D3DTFP_NONE;
        }
    }
    void SetWholeViewport()
    {
        const Pixels& p = m_target->Data();
        m_viewport = D3DVIEWPORT7{0, 0, static_cast<DWORD>(p.width), static_cast<DWORD>(p.height), 0.0f, 1.0f};
    }
    RECT ViewportRect() const
    {
        // SetViewport has kept both sums within the target's size, so they neither wrap nor change
        // when cast to LONG.
        RECT view{static_cast<LONG>(m_viewport.dwX), static_cast<LONG>(m_viewport.dwY),
                  static_cast<LONG>(m_viewport.dwX + m_viewport.dwWidth), static_cast<LONG>(m_viewport.dwY + m_viewport.dwHeight)};
        return Intersect(view, Whole(m_target->Data()));
    }
    // Direct3D 7 keeps addressing and filters in the stage; the rasteriser reads them from
    // Direct3D 9's sampler states.
    d3d9::RasterState Raster(const Pixels* texture) const
    {
        d3d9::RasterState state;
        // The states are copied by index, so the changes below affect this draw only and never
        // what GetRenderState returns.
        state.render = m_render;
        // All four channels are enabled whatever is stored at this index. The stored value starts
        // at zero, which Direct3D 9 takes as writing no channel.
        state.render[D3DRS_COLORWRITEENABLE] = 0xF;
        // Only stage 0 reaches the rasteriser; what is set on stages 1 to 7 can be read back but
        // does not affect drawing. The loop stops at the shorter of the two arrays.
        for (DWORD i = 0; i < state.stage.size() && i < m_stages[0].size(); ++i)
            state.stage[i] = m_stages[0][i];
        const auto& s = m_stages[0];
        state.sampler[D3DSAMP_ADDRESSU] = s[D3DTSS_ADDRESSU];
        state.sampler[D3DSAMP_ADDRESSV] = s[D3DTSS_ADDRESSV];
        state.sampler[D3DSAMP_BORDERCOLOR] = s[D3DTSS_BORDERCOLOR];
        // Direct3D 7 numbers its cubic and anisotropic magnification filters above linear, so they
        // all become linear here; point, or an unset zero, becomes point.
        state.sampler[D3DSAMP_MAGFILTER] = s[D3DTSS_MAGFILTER] >= D3DTFG_LINEAR ? D3DTEXF_LINEAR : D3DTEXF_POINT;
        state.sampler[D3DSAMP_MINFILTER] = s[D3DTSS_MINFILTER] >= D3DTFN_LINEAR ? D3DTEXF_LINEAR : D3DTEXF_POINT;
        state.clip = ViewportRect();
        // The pointer is borrowed: the pixels must outlive the returned state.
        state.texture = texture;
        return state;
    }

    DirectDraw* m_owner;
    Surface* m_target;
    // The size of this array is also the range check of SetRenderState and GetRenderState.
    std::array<DWORD, 256> m_render{};
    std::array<std::array<DWORD, 33>, kStages> m_stages{};
    std::array<Surface*, kStages> m_textures{};
    D3DVIEWPORT7 m_viewport{};
    bool m_inScene = false;
};

HRESULT Device7::DrawPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, void* vertices, DWORD count, DWORD)
{
    std::lock_guard guard(DisplayLock());
    if (!m_inScene)
        return D3DERR_SCENE_NOT_IN_SCENE;
    // Only texture 0 is tested because no other stage is sampled.
    if (m_target->Lost() || (m_textures[0] && m_textures[0]->Lost()))
        return DDERR_SURFACELOST;
    if (m_target->Busy())
        return DDERR_SURFACEBUSY;
    // Seven vertices of a triangle list make 2 triangles and the last vertex is ignored; five of
    // another type count as 3. Fewer than three give 0, which also keeps the unsigned subtraction
    // from wrapping.
    DWORD primitives = type == D3DPT_TRIANGLELIST ? count / 3 : count >= 3 ? count - 2 : 0;
    std::vector<d3d9::Vertex> triangles;
    // The stride follows from the vertex format alone, so the vertices must be packed without
    // gaps.
    if (!d3d9::AssembleTriangles(type, fvf, vertices, d3d9::VertexStride(fvf), primitives, triangles))
        return DDERR_INVALIDPARAMS;
    // The rasteriser samples 32-bit RGB; other textures draw as untextured.
    const Pixels* texture = nullptr;
    // Declared outside the block below because the texture pointer may refer to it until drawing
    // is done.
    std::optional<Pixels> widened;
    if (Surface* t = m_textures[0]; t && IsRgb(t->Format())) {
        // A 5-6-5 texture is converted whole on each draw, so changes to its pixels are seen
        // without any cache to invalidate.
        if (t->Format() == D3DFMT_R5G6B5)
            widened = ToArgb(t->Data(), Whole(t->Data()));
        texture = widened ? &*widened : &t->Data();
    }
    d3d9::RasterState state = Raster(texture);
    Pixels& target = m_target->Data();
    if (target.format == D3DFMT_R5G6B5) {
        // The whole 16-bit target is widened first, so that blending sees the existing pixels and
        // those no triangle covers are written back from the copy. This costs two full-surface
        // conversions per call, however small the triangles.
        Pixels wide = ToArgb(target, Whole(target));
        d3d9::DrawTriangles(state, triangles.data(), triangles.size(), wide);
        FromArgb(wide, target, POINT{0, 0});
    } else {
        d3d9::DrawTriangles(state, triangles.data(), triangles.size(), target);
    }
    return D3D_OK;
}

HRESULT Device7::Load(IDirectDrawSurface7* dest, POINT* destPoint, IDirectDrawSurface7* source, RECT* sourceRect, DWORD)
{
    std::lock_guard guard(DisplayLock());
    Surface* to = SurfaceOf(dest);
    Surface* from = SurfaceOf(source);
    if (!to || !from)
        return DDERR_INVALIDPARAMS;
    if (to->Lost() || from->Lost())
        return DDERR_SURFACELOST;
    if (to->Busy() || from->Busy())
        return DDERR_SURFACEBUSY;
    // The copy does not convert pixels, so both surfaces must have the same format.
    if (to->Format() != from->Format())
        return DDERR_INVALIDPIXELFORMAT;
    RECT sr = sourceRect ? *sourceRect : Whole(from->Data());
    POINT at = destPoint ? *destPoint : POINT{0, 0};
    // The destination takes the size of the source rectangle, as there is no stretching: 10,10 to
    // 30,20 loaded at 5,5 covers 5,5 to 25,15.
    RECT dr{at.x, at.y, at.x + (sr.right - sr.left), at.y + (sr.bottom - sr.top)};
    // Nothing is clipped: a rectangle that leaves either surface refuses the whole copy.
    if (!Inside(sr, from->Data()) || !Inside(dr, to->Data()))
        return DDERR_INVALIDRECT;
    CopyRaw(from->Data(), sr, to->Data(), at);
    return D3D_OK;
}

} // namespace

HRESULT DirectDraw::CreateDevice(REFCLSID type, IDirectDrawSurface7* target, IDirect3DDevice7** device)
{
    if (!device)
        return DDERR_INVALIDPARAMS;
    *device = nullptr;
    // All three accepted types lead to the same software device.
    if (type != IID_IDirect3DHALDevice && type != IID_IDirect3DTnLHalDevice && type != IID_IDirect3DRGBDevice)
        return DDERR_INVALIDPARAMS;
    std::lock_guard guard(DisplayLock());
    Surface* s = SurfaceOf(target);
    if (!s)
        return DDERR_INVALIDPARAMS;
    // Capability is tested before format, so a surface failing both answers DDERR_INVALIDCAPS.
    if (!(s->Caps() & DDSCAPS_3DDEVICE))
        return DDERR_INVALIDCAPS;
    if (!IsRgb(s->Format()))
        return DDERR_INVALIDPIXELFORMAT;
    *device = new Device7(this, s);
    return D3D_OK;
}

} // namespace ddraw
