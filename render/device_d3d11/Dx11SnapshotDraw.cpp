/*
 * Hands out room in mapped vertex rings to a frame's particle systems and issues the draws for
 * particles and terrain tiles. Begin maps the rings, Reserve gives each system its write pointer
 * and records where its vertices start, and End unmaps them; the particle draws come after that,
 * since Direct3D 11 cannot draw from a buffer that is still mapped. A system that found no room
 * has count 0, which the draws skip. Each draw that goes through clears its vertex stream at the
 * end.
 */
#include "render/device_d3d11/Dx11SnapshotDraw.h"

#include "render/device_d3d11/Dx11Buffers.h"
#include "render/device_d3d11/Dx11MeshDraw.h"
#include "render/device_d3d11/Dx11RenderContext.h"
#include "render/records/ShaderVars.h"

namespace
{
// Pass-mask bits of the passes that draw with a system's own blend mode.
constexpr u32 kColourPasses = 0x83f;

void ApplyParticleState(Dx11RenderContext& context, const Dx11ParticleSystem& system)
{
    context.ApplyTechniqueState();
    // Set after the technique's state, so that in the colour passes the system's own mode is the
    // last one applied; in other passes the technique's blending stands.
    if (context.passMask & kColourPasses)
        context.SetBlendMode(system.blendMode);
}

void ClearParticleStreams(Dx11RenderContext& context)
{
    context.SetVertexStream(nullptr, 0, nullptr, 0, 0);
    context.streamOwner = nullptr;
}
} // namespace

void Dx11ParticleRings::Begin(u32 quadTotal, u32 stripTotal)
{
    // Both maps are reset first, so a missing ring, a total of 0 or a failed lock leaves data null
    // and Reserve then refuses that kind of system.
    m_quadMap = Mapped();
    m_stripMap = Mapped();
    if (m_quads && quadTotal)
    {
        const u32 count = quadTotal < m_quads->count ? quadTotal : m_quads->count;
        m_quadMap.data = static_cast<u8*>(m_buffers.LockVertices(*m_quads, count, m_quadMap.first));
        m_quadMap.room = m_quadMap.data ? count : 0;
    }
    if (m_strips && stripTotal)
    {
        // Doubled in 64 bits, so a large total is clamped to the ring's capacity instead of
        // wrapping to a small number.
        const u64 wanted = u64(stripTotal) * 2;
        const u32 count = wanted < m_strips->count ? u32(wanted) : m_strips->count;
        m_stripMap.data = static_cast<u8*>(m_buffers.LockVertices(*m_strips, count, m_stripMap.first));
        m_stripMap.room = m_stripMap.data ? count : 0;
    }
}

bool Dx11ParticleRings::Take(Mapped& mapped, const Dx11VertexBuffer* ring, u32 needed, u32 advance,
                             Dx11ParticleSystem& system, void*& out)
{
    if (!mapped.data || u64(mapped.used) + needed > mapped.room)
        return false;
    system.ring = ring;
    // The start counts from the beginning of the ring and so includes first, while the write
    // pointer counts from the beginning of the mapped range.
    system.start = mapped.first + mapped.used;
    out = mapped.data + u64(mapped.used) * ring->device.stride;
    // The advance may pass the room: the next system then finds none.
    mapped.used = u64(mapped.used) + advance > mapped.room ? mapped.room : mapped.used + advance;
    return true;
}

void* Dx11ParticleRings::Reserve(Dx11ParticleSystem& system)
{
    void* out = nullptr;
    const u32 rounded = RoundUp4(system.count);
    // A strip of 5 particles needs 10 vertices but advances by 16, so it still fits when 12 are
    // left. A quad system of 5 needs the full 8 records.
    const bool taken = system.strip ? Take(m_stripMap, m_strips, system.count * 2, rounded * 2, system, out)
                                    : Take(m_quadMap, m_quads, rounded, rounded, system, out);
    if (!taken)
    {
        system.count = 0;
        return nullptr;
    }
    return out;
}

void Dx11ParticleRings::End()
{
    // Data is set only when the lock succeeded, so a ring that was never mapped is not unlocked.
    if (m_quadMap.data)
        m_buffers.UnlockVertices(*m_quads);
    if (m_stripMap.data)
        m_buffers.UnlockVertices(*m_strips);
    m_quadMap = Mapped();
    m_stripMap = Mapped();
}

namespace Dx11SnapshotDraw
{
void DrawStripParticles(Dx11RenderContext& context, const Dx11ParticleSystem& system,
                        const Dx11VertexDeclaration* declaration)
{
    // One particle gives only two vertices, too few for a triangle.
    if (system.count < 2 || !system.ring)
        return;
    context.SetVertexStream(declaration, 0, system.ring->device.buffer, system.ring->device.stride, system.start);
    const float inverse = system.ribbonLength >= 0.00001f ? 1.0f / system.ribbonLength : 0.00001f;
    context.Vars().SetWords(u32(ShaderVars::Find("g_fInvRibbonLength")), &inverse, 4);
    ApplyParticleState(context, system);
    context.DrawPrimitive(Dx11RenderContext::kTriangleStrip, system.count * 2, 0);
    ClearParticleStreams(context);
}

void DrawQuadParticles(Dx11RenderContext& context, const Dx11ParticleSystem& system, const void* instanceDeclaration)
{
    if (system.count == 0 || !system.ring)
        return;
    ApplyParticleState(context, system);
    context.SetVertexStream(instanceDeclaration, 0, system.ring->device.buffer, system.ring->device.stride,
                            system.start);
    context.DrawInstancedQuads(system.count);
    ClearParticleStreams(context);
}

u16* LockBatchIndices(Dx11Buffers& buffers, Dx11IndexBuffer& ring, u32 count, u32& first)
{
    // The caller gets a 16-bit pointer, so a ring of 32-bit indices is refused.
    if (ring.indices32 || count == 0)
        return nullptr;
    // 13 becomes 16. A count above 0xFFFFFFF8 wraps to 0, which the next check catches.
    const u32 rounded = (count + 7) & ~7u;
    if (rounded < count)
        return nullptr;
    return static_cast<u16*>(buffers.LockIndices(ring, rounded, first));
}

void DrawTerrainTile(Dx11RenderContext& context, const Dx11VertexDeclaration* declaration,
                     const Dx11VertexBuffer& vertices, const Dx11IndexBuffer& indices)
{
    if (!indices.device)
        return;
    context.SetVertexStream(declaration, 0, vertices.device.buffer, vertices.device.stride, 0);
    context.SetIndexBuffer(indices.device->buffer, indices.indices32);
    context.ApplyTechniqueState();
    context.DrawIndexedPrimitive(indices.primitiveKind, Dx11MeshDraw::PrimitiveCount(indices.primitiveKind, indices.count),
                                 0, 0);
    context.SetVertexStream(nullptr, 0, nullptr, 0, 0);
    context.streamOwner = nullptr;
}
} // namespace Dx11SnapshotDraw
