// The rasteriser of the software device: pre-transformed triangles with the fixed-function
// states of texture stage 0, sampler 0 and alpha blending.
#pragma once

#include "pixels.h"

#include <array>
#include <vector>

namespace d3d9 {

struct Vertex {
    float x, y;
    Color diffuse; // 0..255
    float u, v;
};

struct RasterState {
    std::array<DWORD, 256> render{};
    std::array<DWORD, 33> stage{};   // texture stage 0
    std::array<DWORD, 14> sampler{}; // sampler 0
    const Pixels* texture = nullptr; // level 0 of the stage-0 texture, RGB
    RECT clip{};                     // viewport, and scissor when enabled
};

// Draws triangles (three vertices each) into an RGB target.
void DrawTriangles(const RasterState& state, const Vertex* vertices, size_t count, Pixels& target);

// The triangles of `primitives` lists, strips or fans of pre-transformed vertices laid out by
// `fvf` (XYZRHW, then DIFFUSE, SPECULAR and the first texture coordinates when present),
// `stride` bytes apart. False when the layout or the primitive type cannot be drawn.
bool AssembleTriangles(D3DPRIMITIVETYPE type, DWORD fvf, const void* data, UINT stride, UINT primitives,
                       std::vector<Vertex>& triangles);
// The bytes of one vertex of `fvf`.
UINT VertexStride(DWORD fvf);

} // namespace d3d9
