#pragma once

#include "core/Types.h"

class Dx11Buffers;
class Dx11RenderContext;
struct Dx11IndexBuffer;
struct Dx11VertexBuffer;
struct Dx11VertexDeclaration;

// One particle system of a frame as the device draws it: its particle count (0 when the rings
// had no room for it), whether it is a ribbon strip, and where its vertices went.
struct Dx11ParticleSystem
{
    u32 count = 0;
    bool strip = false;
    float ribbonLength = 0.0f;
    u32 blendMode = 0; // kBLEND_*
    const Dx11VertexBuffer* ring = nullptr;
    u32 start = 0; // first record (quads) or vertex (strips) in the ring
};

// The frame's particle rings: a ring of per-particle records drawn as instanced quads and a ring
// of strip vertices, two a particle. Both are mapped once for the frame's totals; every system
// then takes its room in turn (a multiple of four particles), and a system the mapped room
// cannot hold is not drawn.
class Dx11ParticleRings final
{
public:
    Dx11ParticleRings(Dx11Buffers& buffers, Dx11VertexBuffer* quads, Dx11VertexBuffer* strips)
        : m_buffers(buffers), m_quads(quads), m_strips(strips)
    {
    }

    // Maps the quad ring for min(quadTotal, its capacity) records and the strip ring for
    // min(2 x stripTotal, its capacity) vertices; a total of 0 maps nothing.
    void Begin(u32 quadTotal, u32 stripTotal);
    // The system's room: its ring and start are recorded and the write pointer answered; null,
    // with its count set to 0, when the mapped room left cannot hold it.
    void* Reserve(Dx11ParticleSystem& system);
    // Unmaps each ring that was mapped.
    void End();

    static u32 RoundUp4(u32 count) { return (count + 3) & ~3u; }

private:
    struct Mapped
    {
        u8* data = nullptr;
        u32 first = 0;
        u32 room = 0; // elements mapped
        u32 used = 0;
    };
    bool Take(Mapped& mapped, const Dx11VertexBuffer* ring, u32 needed, u32 advance, Dx11ParticleSystem& system,
              void*& out);

    Dx11Buffers& m_buffers;
    Dx11VertexBuffer* m_quads;
    Dx11VertexBuffer* m_strips;
    Mapped m_quadMap;
    Mapped m_stripMap;
};

// The snapshot draws of the Direct3D 11 build that reach the device beyond the mesh draws.
namespace Dx11SnapshotDraw
{
// A ribbon strip of 2 x count vertices (nothing under 2 particles) under the context's technique
// state, with the system's blend mode in the colour passes; its streams are cleared afterwards.
void DrawStripParticles(Dx11RenderContext& context, const Dx11ParticleSystem& system,
                        const Dx11VertexDeclaration* declaration);
// One instanced quad a particle record.
void DrawQuadParticles(Dx11RenderContext& context, const Dx11ParticleSystem& system, const void* instanceDeclaration);
// Room in the batched meshes' index ring for `count` indices rounded up to a multiple of 8
// (wrapping with a discard); the caller copies the indices and unlocks the ring. Null when the
// ring cannot give it.
u16* LockBatchIndices(Dx11Buffers& buffers, Dx11IndexBuffer& ring, u32 count, u32& first);
// A terrain tile: its vertices and indices as the streams, the technique's state, every primitive
// of its index buffer.
void DrawTerrainTile(Dx11RenderContext& context, const Dx11VertexDeclaration* declaration,
                     const Dx11VertexBuffer& vertices, const Dx11IndexBuffer& indices);
} // namespace Dx11SnapshotDraw
