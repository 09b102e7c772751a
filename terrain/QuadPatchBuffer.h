#pragma once

#include "core/Shapes.h"
#include "core/Types.h"

class VertexDeclaration;
struct VertexBufferDesc;

// The vertex buffer of one terrain patch at one LOD: ((64 >> LOD) + 1)^2 terrain vertices in a
// dynamic buffer that each build locks whole with discard. Kept by the patch that uses it, or
// spare in the set's pool of its LOD.
struct QuadPatchBuffer
{
    VertexDeclaration* declaration = nullptr;
    VertexBufferDesc* vertexBuffer = nullptr;
    Box3 bounds;
    s32 lod = 0;

    // Null when the graphics manager is missing or refuses the buffer.
    static QuadPatchBuffer* Create(s32 lod);
    // Destroys the vertex buffer through the graphics manager and frees the record.
    static void Destroy(QuadPatchBuffer* buffer);
};
