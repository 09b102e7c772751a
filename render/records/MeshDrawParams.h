#pragma once

#include "core/Matrix.h"
#include "core/Types.h"
#include "render/records/MaterialBinding.h"

class Material;
struct IndexBufferDesc;
struct Plane;
struct VertexBufferDesc;

// What one mesh draw needs besides the mesh: the transform, fade, skinning palette, morphed
// vertices, culling planes, the materials by subset material index, the tint, a per-vertex
// lighting stream, an index range and the pass switches.
struct MeshDrawParams
{
    struct MorphRange
    {
        u32 subset;
        u32 firstVertex;
    };

    const mat4* transform = nullptr;
    float fade = 1.0f;
    u32 paletteCount = 0;
    const float* palette = nullptr; // 3 x 4 floats a matrix
    const VertexBufferDesc* morphBuffer = nullptr;
    const MorphRange* morphRanges = nullptr;
    u32 morphRangeCount = 0;
    const Plane* cullFrustum = nullptr; // six planes, or none
    const Material* const* subsetMaterials = nullptr;
    u32 subsetMaterialCount = 0;
    const MeshDrawTint* tint = nullptr;
    const VertexBufferDesc* lightingStream = nullptr;
    u32 lightingFirstVertex = 0;
    u16 startIndex = 0;
    u16 indexCount = 0; // 0: the whole index buffer
    u8 lodIndex = 0;
    u8 shadowMode = 0;
    u8 mirrored = 0;
    u8 reverseDepth = 0;
    u8 useMaterials = 0;
    u8 celShaded = 0;
    u8 forceDepthWrite = 0;
    u8 decalPass = 0; // 1: only subsets with a decal depth step; 0: only those without
    // Indices drawn in place of the subsets' own (a batch's merged index stream): `streamIndexCount`
    // of them from `streamFirstIndex` past the stream's first.
    const IndexBufferDesc* indexStream = nullptr;
    u32 streamFirstIndex = 0;
    u32 streamIndexCount = 0;
};
