#pragma once

#include "core/Array.h"
#include "effects/particles/ParticleVertices.h"

struct ParticleSystemInstance;

// What the frame's visibility step needs of the view: whether a box can be seen (null: always)
// and the projected size of a box (null: size fades are off).
struct ParticleView
{
    vec3 cameraPosition{0.0f, 0.0f, 0.0f};
    bool (*boxVisible)(const Box3& box, void* context) = nullptr;
    float (*projectedSize)(const Box3& box, const vec3& camera, void* context) = nullptr;
    void* context = nullptr;
};

// The per-frame visibility, fade and sort key of one instance; true when it is to be drawn.
bool PrepareParticleDraw(ParticleSystemInstance& instance, const ParticleView& view);

// One particle system as a frame draws it: everything copied out of the live instance when the
// frame is prepared, so the render thread never reads the instance.
struct ParticleSnapshot
{
    ParticleSettings settings;
    Particle* particles48 = nullptr;
    RibbonParticle* particles64 = nullptr;
    u16 count = 0;
    bool isRibbon = false;
    u32 flags = 0x10;
    vec3 emitterPosition{0.0f, 0.0f, 0.0f};
    vec3 viewOffset{0.0f, 0.0f, 0.0f};
    vec4 tint{1.0f, 1.0f, 1.0f, 1.0f};
    vec4 ribbonLength{0.0f, 0.0f, 0.0f, 0.0f};
    Box3 bounds;
    float fade = 0.0f;
    float sortDepth = 0.0f;
    s64 sortKey = 0;
    float creationTime = 0.0f;
    bool filled = false;
    u32 firstVertex = 0;
};

// Where the particle pass writes and draws: the two shared dynamic buffers of a device and its
// draw calls. Locks return the write pointer of `count` elements from `first`.
class ParticleDrawTarget
{
public:
    enum Buffer
    {
        kQuads,
        kRibbons,
    };
    virtual ~ParticleDrawTarget() = default;
    virtual void* Lock(Buffer buffer, u32 first, u32 count, bool discard) = 0;
    virtual void Unlock(Buffer buffer) = 0;
    // The unit quad drawn once per record of [first, first + count), stream frequencies reset after.
    virtual void DrawQuadInstances(u32 first, u32 count) = 0;
    virtual void DrawRibbonStrip(u32 firstVertex, u32 triangles) = 0;
};

// The snapshots of one frame and their record copies, with the ring cursors of the shared
// buffers that the particle pass fills.
class ParticleFrame
{
public:
    static constexpr u32 kQuadCapacity = 96000;   // records
    static constexpr u32 kRibbonCapacity = 32000; // vertices

    ParticleFrame() = default;
    ~ParticleFrame() { Clear(); }
    ParticleFrame(const ParticleFrame&) = delete;
    ParticleFrame& operator=(const ParticleFrame&) = delete;

    // Copies a visible instance (PrepareParticleDraw said yes). A copy that gets no memory is
    // dropped for the frame; answers whether a snapshot was added.
    bool Add(const ParticleSystemInstance& instance, const vec3& cameraPosition);
    void Clear();

    const Array<ParticleSnapshot*>& GetSnapshots() const { return m_snapshots; }
    u32 GetQuadTotal() const { return m_quadTotal; }
    u32 GetRibbonTotal() const { return m_ribbonTotal; }

private:
    Array<ParticleSnapshot*> m_snapshots{MemoryTag::Particle};
    u32 m_quadTotal = 0;
    u32 m_ribbonTotal = 0;
};

// The cursors of the shared buffers, kept across frames by the owner of the device.
struct ParticleRings
{
    u32 quadCursor = 0;
    u32 ribbonCursor = 0;
};

// Locks each shared buffer once for the frame, fills every snapshot's region at a running offset
// and draws them: quads as instances, ribbons as strips (none for fewer than two records).
void DrawParticlePass(ParticleFrame& frame, ParticleRings& rings, ParticleDrawTarget& target,
                      const mat4& viewProjection);
