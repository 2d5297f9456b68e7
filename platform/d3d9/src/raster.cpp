// Triangle set-up with the top-left fill rule at pixel centres on integer coordinates (so
// a quad from -0.5 to w - 0.5 covers pixels 0 to w - 1), attributes interpolated linearly.
#include "raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace d3d9 {

namespace {

// Turns vertex data into triangles and draws them pixel by pixel into an RGB target.
// AssembleTriangles unpacks lists, strips and fans into a flat array, three vertices per triangle,
// the form that DrawTriangles takes and passes on to Triangle. That function orients the triangle,
// walks its clipped bounding box and tests pixels with three edge functions whose values also
// serve as interpolation weights. Covered pixels go to Shade, which samples the texture, applies
// the stage operations, blends with the stored pixel and honours the write mask.
float Address(float t, DWORD mode, int size, bool& border)
{
    switch (mode) {
    case D3DTADDRESS_WRAP:
        // Floor, not truncation, brings negative positions into range too: with size 4, t = -1.5
        // gives -1.5 + 4 = 2.5.
        return t - std::floor(t / size) * size;
    case D3DTADDRESS_BORDER:
        if (t < -0.5f || t > size - 0.5f)
            border = true;
        return t;
    default:
        return t;
    }
}

Color SampleTexture(const RasterState& s, float u, float v, bool magnifying)
{
    const Pixels& tex = *s.texture;
    DWORD filter = magnifying ? s.sampler[D3DSAMP_MAGFILTER] : s.sampler[D3DSAMP_MINFILTER];
    bool border = false;
    float x = Address(u * tex.width - 0.5f, s.sampler[D3DSAMP_ADDRESSU], tex.width, border);
    float y = Address(v * tex.height - 0.5f, s.sampler[D3DSAMP_ADDRESSV], tex.height, border);
    auto texel = [&](int ix, int iy) -> Color {
        if (ix < 0 || iy < 0 || ix >= tex.width || iy >= tex.height) {
            // Linear filtering can reach one texel past the edge while the position itself is
            // still inside; at x = -0.25 the border colour of texel -1 then weighs 0.25.
            if (s.sampler[D3DSAMP_ADDRESSU] == D3DTADDRESS_BORDER || s.sampler[D3DSAMP_ADDRESSV] == D3DTADDRESS_BORDER)
                return FromD3DColor(s.sampler[D3DSAMP_BORDERCOLOR]);
            ix = std::clamp(ix, 0, tex.width - 1);
            iy = std::clamp(iy, 0, tex.height - 1);
        }
        return Texel(tex, ix, iy);
    };
    if (border)
        return FromD3DColor(s.sampler[D3DSAMP_BORDERCOLOR]);
    if (filter != D3DTEXF_LINEAR) {
        int ix = static_cast<int>(std::floor(x + 0.5f)), iy = static_cast<int>(std::floor(y + 0.5f));
        // Rounding can step past the last texel: width 4 and x = 3.6 give index 4, which wraps to
        // 0.
        if (s.sampler[D3DSAMP_ADDRESSU] == D3DTADDRESS_WRAP)
            ix %= tex.width;
        if (s.sampler[D3DSAMP_ADDRESSV] == D3DTADDRESS_WRAP)
            iy %= tex.height;
        return texel(ix, iy);
    }
    int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    float ax = x - x0, ay = y - y0;
    Color c00 = texel(x0, y0), c10 = texel(x0 + 1, y0), c01 = texel(x0, y0 + 1), c11 = texel(x0 + 1, y0 + 1);
    auto mix = [&](float a, float b, float c, float d) {
        float top = a + (b - a) * ax, bottom = c + (d - c) * ax;
        return top + (bottom - top) * ay;
    };
    return Color{mix(c00.b, c10.b, c01.b, c11.b), mix(c00.g, c10.g, c01.g, c11.g), mix(c00.r, c10.r, c01.r, c11.r),
                 mix(c00.a, c10.a, c01.a, c11.a)};
}

// A stage argument (current is the diffuse colour at stage 0).
Color Argument(const RasterState& s, DWORD arg, const Color& diffuse, const Color& texture)
{
    switch (arg & 0xF) {
    case D3DTA_TEXTURE:
        return texture;
    case D3DTA_TFACTOR:
        return FromD3DColor(s.render[D3DRS_TEXTUREFACTOR]);
    default:
        return diffuse;
    }
}

// Without a texture a stage passes its other argument through, as drivers do (a translucent
// diffuse rectangle drawn after a textured quad keeps its own alpha): an operation that
// would read the texture selects the other argument instead.
void DropMissingTexture(DWORD& op, DWORD& arg1, DWORD& arg2)
{
    bool t1 = (arg1 & 0xF) == D3DTA_TEXTURE, t2 = (arg2 & 0xF) == D3DTA_TEXTURE;
    if (t1 && t2) {
        op = D3DTOP_SELECTARG1;
        arg1 = D3DTA_DIFFUSE;
    } else if (t1 && (op == D3DTOP_SELECTARG1 || op == D3DTOP_MODULATE)) {
        op = D3DTOP_SELECTARG2;
    } else if (t2 && (op == D3DTOP_SELECTARG2 || op == D3DTOP_MODULATE)) {
        op = D3DTOP_SELECTARG1;
    }
}

float Operate(DWORD op, float a, float b)
{
    switch (op) {
    case D3DTOP_SELECTARG1:
        return a;
    case D3DTOP_SELECTARG2:
        return b;
    case D3DTOP_MODULATE:
        return a * b / 255.0f;
    default:
        return b;
    }
}

float Factor(DWORD blend, const Color& src, const Color& dst, float channelSrc, float channelDst)
{
    switch (blend) {
    case D3DBLEND_ZERO:
        return 0.0f;
    case D3DBLEND_ONE:
        return 1.0f;
    case D3DBLEND_SRCCOLOR:
        return channelSrc / 255.0f;
    case D3DBLEND_INVSRCCOLOR:
        return 1.0f - channelSrc / 255.0f;
    case D3DBLEND_SRCALPHA:
        return src.a / 255.0f;
    case D3DBLEND_INVSRCALPHA:
        return 1.0f - src.a / 255.0f;
    case D3DBLEND_DESTALPHA:
        return dst.a / 255.0f;
    case D3DBLEND_INVDESTALPHA:
        return 1.0f - dst.a / 255.0f;
    case D3DBLEND_DESTCOLOR:
        return channelDst / 255.0f;
    case D3DBLEND_INVDESTCOLOR:
        return 1.0f - channelDst / 255.0f;
    default:
        return 1.0f;
    }
}

void Shade(const RasterState& s, Pixels& target, int x, int y, const Color& diffuse, float u, float v, bool magnifying)
{
    Color texture{255.0f, 255.0f, 255.0f, 255.0f};
    if (s.texture)
        texture = SampleTexture(s, u, v, magnifying);
    Color out;
    DWORD colorOp = s.stage[D3DTSS_COLOROP], alphaOp = s.stage[D3DTSS_ALPHAOP];
    DWORD c1 = s.stage[D3DTSS_COLORARG1], c2 = s.stage[D3DTSS_COLORARG2];
    DWORD l1 = s.stage[D3DTSS_ALPHAARG1], l2 = s.stage[D3DTSS_ALPHAARG2];
    if (!s.texture) {
        DropMissingTexture(colorOp, c1, c2);
        DropMissingTexture(alphaOp, l1, l2);
    }
    // A disabled colour operation passes the diffuse colour through with its alpha, whatever the
    // alpha operation says.
    if (colorOp == D3DTOP_DISABLE) {
        out = diffuse;
    } else {
        Color a1 = Argument(s, c1, diffuse, texture);
        Color a2 = Argument(s, c2, diffuse, texture);
        out.b = Operate(colorOp, a1.b, a2.b);
        out.g = Operate(colorOp, a1.g, a2.g);
        out.r = Operate(colorOp, a1.r, a2.r);
        Color b1 = Argument(s, l1, diffuse, texture);
        Color b2 = Argument(s, l2, diffuse, texture);
        out.a = alphaOp == D3DTOP_DISABLE ? diffuse.a : Operate(alphaOp, b1.a, b2.a);
    }
    uint32_t& pixel = target.RgbRow(y)[x];
    // Taken before the pixel is overwritten; for X8R8G8B8 its alpha is 255, so destination-alpha
    // factors see an opaque target.
    Color dst = Texel(target, x, y);
    if (s.render[D3DRS_ALPHABLENDENABLE]) {
        DWORD sb = s.render[D3DRS_SRCBLEND], db = s.render[D3DRS_DESTBLEND];
        Color blended;
        // With SRCALPHA and INVSRCALPHA, a source of 200 at alpha 128 over 100 gives 200 * 0.502 +
        // 100 * 0.498 = 150. Sums above 255, possible with ONE and ONE, are clamped in ToRgb.
        blended.b = out.b * Factor(sb, out, dst, out.b, dst.b) + dst.b * Factor(db, out, dst, out.b, dst.b);
        blended.g = out.g * Factor(sb, out, dst, out.g, dst.g) + dst.g * Factor(db, out, dst, out.g, dst.g);
        blended.r = out.r * Factor(sb, out, dst, out.r, dst.r) + dst.r * Factor(db, out, dst, out.r, dst.r);
        blended.a = out.a * Factor(sb, out, dst, out.a, dst.a) + dst.a * Factor(db, out, dst, out.a, dst.a);
        out = blended;
    }
    uint32_t value = ToRgb(out, true);
    DWORD mask = s.render[D3DRS_COLORWRITEENABLE];
    // Collects the channels the mask leaves out; a mask of 7 gives keep = 0xFF000000, so colour is
    // replaced and the stored alpha survives.
    uint32_t keep = 0;
    if (!(mask & 1))
        keep |= 0x00FF0000u; // red
    if (!(mask & 2))
        keep |= 0x0000FF00u;
    if (!(mask & 4))
        keep |= 0x000000FFu;
    if (!(mask & 8))
        keep |= 0xFF000000u;
    value = (value & ~keep) | (pixel & keep);
    if (target.format == D3DFMT_X8R8G8B8)
        value |= 0xFF000000u;
    pixel = value;
}

// Twice the signed area of the triangle a, b, (x, y): zero on the line, positive when the three
// run clockwise on screen. For (0, 0), (4, 0) and (0, 4) it is 16.
float Edge(const Vertex& a, const Vertex& b, float x, float y)
{
    return (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
}

// Top-left rule: a pixel centre exactly on an edge belongs to the triangle only for top and
// left edges (clockwise on screen, y down).
bool TopLeft(const Vertex& a, const Vertex& b)
{
    // Going clockwise, the interior lies to the right of each edge, so a top edge runs right (dy =
    // 0, dx > 0) and a left edge runs up (dy < 0).
    float dx = b.x - a.x, dy = b.y - a.y;
    return (dy == 0.0f && dx > 0.0f) || dy < 0.0f;
}

void Triangle(const RasterState& s, Vertex a, Vertex b, Vertex c, Pixels& target)
{
    float area = Edge(a, b, c.x, c.y);
    // A degenerate triangle covers nothing, and the code below divides by area.
    if (area == 0.0f)
        return;
    if (area < 0.0f) { // culling is none for presenters: both windings draw
        // Swapping two vertices flips the sign, so inside pixels have non-negative edge values
        // from here on and TopLeft sees clockwise edges.
        std::swap(b, c);
        area = -area;
    }
    RECT clip = s.clip;
    // These bounds are inclusive, while the clip's right and bottom are exclusive. A box from -0.5
    // to 3.5 gives ceil = 0 and floor = 3.
    int left = std::max<int>(clip.left, static_cast<int>(std::ceil(std::min({a.x, b.x, c.x}))));
    int right = std::min<int>(clip.right - 1, static_cast<int>(std::floor(std::max({a.x, b.x, c.x}))));
    int top = std::max<int>(clip.top, static_cast<int>(std::ceil(std::min({a.y, b.y, c.y}))));
    int bottom = std::min<int>(clip.bottom - 1, static_cast<int>(std::floor(std::max({a.y, b.y, c.y}))));
    // Each flag belongs to the edge opposite its vertex, matching wa, wb and wc, and must be
    // computed after the swap.
    bool tlA = TopLeft(b, c), tlB = TopLeft(c, a), tlC = TopLeft(a, b);
    // Texels per pixel along x and y decide between the magnification and minification filters.
    bool magnifying = true;
    if (s.texture) {
        // The gradient is constant over a triangle, so one choice serves all its pixels. A texture
        // 8 texels wide squeezed into 4 pixels gives 2 texels per pixel and picks minification;
        // exactly 1 still counts as magnification.
        float dudx = ((b.u - a.u) * (c.y - a.y) - (c.u - a.u) * (b.y - a.y)) / area * s.texture->width;
        float dvdy = ((c.v - a.v) * (b.x - a.x) - (b.v - a.v) * (c.x - a.x)) / area * s.texture->height;
        magnifying = std::fabs(dudx) <= 1.0f && std::fabs(dvdy) <= 1.0f;
    }
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) {
            float px = static_cast<float>(x), py = static_cast<float>(y);
            float wa = Edge(b, c, px, py), wb = Edge(c, a, px, py), wc = Edge(a, b, px, py);
            if (wa < 0 || wb < 0 || wc < 0)
                continue;
            // An edge shared by two triangles on opposite sides is top or left for just one of
            // them, so a centre exactly on a quad's diagonal is blended once, not twice or never.
            if ((wa == 0 && !tlA) || (wb == 0 && !tlB) || (wc == 0 && !tlC))
                continue;
            // The three edge values add up to area, so the divided weights sum to 1.
            wa /= area;
            wb /= area;
            wc /= area;
            Color d{a.diffuse.b * wa + b.diffuse.b * wb + c.diffuse.b * wc, a.diffuse.g * wa + b.diffuse.g * wb + c.diffuse.g * wc,
                    a.diffuse.r * wa + b.diffuse.r * wb + c.diffuse.r * wc, a.diffuse.a * wa + b.diffuse.a * wb + c.diffuse.a * wc};
            Shade(s, target, x, y, d, a.u * wa + b.u * wb + c.u * wc, a.v * wa + b.v * wb + c.v * wc, magnifying);
        }
}

} // namespace

void DrawTriangles(const RasterState& state, const Vertex* vertices, size_t count, Pixels& target)
{
    // Adding to i rather than subtracting from count avoids unsigned underflow for counts below 3;
    // one or two leftover vertices are ignored.
    for (size_t i = 0; i + 2 < count; i += 3)
        Triangle(state, vertices[i], vertices[i + 1], vertices[i + 2], target);
}

UINT VertexStride(DWORD fvf)
{
    // Four floats: x, y, z and rhw. With diffuse and one set of texture coordinates the result is
    // 16 + 4 + 8 = 28.
    UINT stride = 16;
    if (fvf & D3DFVF_DIFFUSE)
        stride += 4;
    if (fvf & D3DFVF_SPECULAR)
        stride += 4;
    return stride + 8 * ((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
}

bool AssembleTriangles(D3DPRIMITIVETYPE type, DWORD fvf, const void* data, UINT stride, UINT primitives,
                       std::vector<Vertex>& triangles)
{
    if (!data || !(fvf & D3DFVF_XYZRHW))
        return false; // only pre-transformed vertices: there is no transform stage
    size_t diffuseAt = 16, texAt = 16;
    if (fvf & D3DFVF_DIFFUSE)
        texAt += 4;
    if (fvf & D3DFVF_SPECULAR)
        texAt += 4;
    bool textured = ((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT) >= 1;
    // A larger stride is accepted and the extra bytes are skipped; a smaller one would make a
    // vertex run into the next. Failure returns before triangles is cleared, so its old content
    // stays.
    if (stride < texAt + (textured ? 8 : 0))
        return false;
    if (type != D3DPT_TRIANGLELIST && type != D3DPT_TRIANGLESTRIP && type != D3DPT_TRIANGLEFAN)
        return false;
    // memcpy is used because data carries no alignment guarantee. z and rhw are not read, a
    // missing diffuse becomes opaque white, and missing texture coordinates stay 0.
    auto read = [&](size_t i) {
        const auto* bytes = static_cast<const uint8_t*>(data) + i * stride;
        Vertex v{};
        float xy[2];
        std::memcpy(xy, bytes, sizeof(xy));
        v.x = xy[0];
        v.y = xy[1];
        DWORD diffuse = 0xFFFFFFFFu;
        if (fvf & D3DFVF_DIFFUSE)
            std::memcpy(&diffuse, bytes + diffuseAt, 4);
        v.diffuse = FromD3DColor(diffuse);
        if (textured) {
            float uv[2];
            std::memcpy(uv, bytes + texAt, sizeof(uv));
            v.u = uv[0];
            v.v = uv[1];
        }
        return v;
    };
    triangles.clear();
    triangles.reserve(static_cast<size_t>(primitives) * 3);
    // The length of data is not known here: the caller must supply 3 * primitives vertices for a
    // list and primitives + 2 for a strip or fan.
    for (UINT p = 0; p < primitives; ++p) {
        if (type == D3DPT_TRIANGLELIST) {
            triangles.push_back(read(3 * p));
            triangles.push_back(read(3 * p + 1));
            triangles.push_back(read(3 * p + 2));
        } else if (type == D3DPT_TRIANGLESTRIP) {
            // Neighbouring strip triangles alternate in winding; no reordering is needed because
            // Triangle accepts both.
            triangles.push_back(read(p));
            triangles.push_back(read(p + 1));
            triangles.push_back(read(p + 2));
        } else {
            triangles.push_back(read(0));
            triangles.push_back(read(p + 1));
            triangles.push_back(read(p + 2));
        }
    }
    return true;
}

} // namespace d3d9
