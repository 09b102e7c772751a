#pragma once

#include "core/Array.h"
#include "effects/particles/ParticleVertices.h"

struct ParticleSystemInstance;

// What the frame's visibility step needs of the view: whether a box can be seen (null: always)
// and the projected size of a box (null: size fades are off).
struct ParticleView
{
    vec3 cameraPosition{0.0f, 0.0f, 0.0f};
    bool (*boxVisible)(const Box3& box, const void* context) = nullptr;
    float (*projectedSize)(const Box3& box, const vec3& camera, const void* context) = nullptr;
    const void* context = nullptr;
};

// The per-frame visibility, fade and sort key of one instance; true when it is to be drawn.
bool PrepareParticleDraw(ParticleSystemInstance& instance, const ParticleView& view);

// The pass bits a snapshot's flag word gets from its instance: drawn with the sky (opaque or sky
// systems), after the second copy of the scene (effects-pass systems), or with the transparent
// objects (all others).
enum ParticlePassBits : u32
{
    kParticleSkyPass = 0x400,
    kParticleTransparentPass = 0x800,
    kParticleEffectsPass = 0x1000,
};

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
    // The shader state of one snapshot before its draw; false skips the draw.
    virtual bool BeginDraw(const ParticleSnapshot& snapshot)
    {
        (void)snapshot;
        return true;
    }
    // The unit quad drawn once per record of [first, first + count), stream frequencies reset after.
    virtual void DrawQuadInstances(u32 first, u32 count) = 0;
    virtual void DrawRibbonStrip(u32 firstVertex, u32 triangles) = 0;
};

// The bytes of the record copy a snapshot of the instance takes (records padded to a multiple
// of four); 0 when the instance has nothing to draw.
u32 ParticleSnapshotBytes(const ParticleSystemInstance& instance);
// Copies a visible instance (PrepareParticleDraw said yes) into the snapshot, its records into
// `records` (ParticleSnapshotBytes of 16-byte aligned memory), with `settings` as the system's data
// (the instance's own, or a frame's copy of it). Answers the padded record count the shared
// buffers give it: quad records, or ribbon records (two vertices each).
u32 CopyParticleSnapshot(ParticleSnapshot& snapshot, const ParticleSystemInstance& instance,
                         const ParticleSystemData& settings, const vec3& cameraPosition, void* records);

// The snapshots of one frame and their record copies on the heap, with the totals the pass
// locks. The scene frame keeps its own snapshots in its arena (ParticleSceneSnapshot).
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

// Locks each shared buffer once for the frame and fills every snapshot's region at a running
// offset (quad records; ribbon totals are in records, two vertices each). A snapshot whose
// padded group does not fit gets count 0 for the frame.
void FillParticleRegions(ParticleSnapshot* const* snapshots, u32 snapshotCount, u32 quadTotal, u32 ribbonTotal,
                         ParticleRings& rings, ParticleDrawTarget& target, const mat4& viewProjection);
// Fills one snapshot's region on its own, for a snapshot drawn before the frame's pass ran.
void FillParticleRegion(ParticleSnapshot& snapshot, ParticleRings& rings, ParticleDrawTarget& target,
                        const mat4& viewProjection);
// One draw of a filled snapshot: quads as instances, ribbons as strips (none below two records).
void DrawParticleSnapshot(const ParticleSnapshot& snapshot, ParticleDrawTarget& target);

// FillParticleRegions over the frame, then every filled snapshot drawn in order.
void DrawParticlePass(ParticleFrame& frame, ParticleRings& rings, ParticleDrawTarget& target,
                      const mat4& viewProjection);
