#pragma once

#include "core/Frustum.h"
#include "effects/particles/ParticleSnapshot.h"
#include "render/RenderSnapshot.h"

class SceneDrawContext;
class VertexDeclaration;
struct ParticleEnvironment;
struct SceneFrame;
struct SceneView;
struct VertexBufferDesc;
struct VirtualArena;

// A particle system in a scene frame. Made for a visible instance while the frame is built, it
// copies everything it draws (settings, records, colours) into the frame's arena when the frame
// finishes its build, on the simulation thread before the next update pass; from then on the
// render thread reads only these copies.
class ParticleSceneSnapshot final : public RenderSnapshot
{
public:
    ParticleSceneSnapshot(ParticleSystemInstance* source, const ParticleSystemData* data);
    // Placed in the frame's arena (the frame destroys it at Clear); null when the arena is full.
    // `data` is the system's data the preparation copies: the frame's copy of a resource's data
    // (SceneFrame::GetParticleData); null takes the instance's own.
    static ParticleSceneSnapshot* Create(SceneFrame& frame, ParticleSystemInstance* source,
                                         const ParticleSystemData* data = nullptr);

    RenderSnapshot* Clone(SceneFrame& destination) const override;
    // The offset from the eye to the emitter and the eye the draw reads, for another eye.
    void SetEye(const vec3& eye) override;
    // The preparation: copies the instance, then, with a scene-image strength, joins the sky list
    // (opaque or sky systems, drawn right after the sky) or else the transparent list, and with a
    // light-bloom strength the bloom list. A snapshot prepared once keeps its copy.
    void Gather(SceneFrame& frame, const SceneView& view, TaskDispatcher* group, VirtualArena* arena) override;
    void Draw(SceneDrawContext& context, SceneFrame& frame) override;
    // Particles take no part in the depth passes.
    void DrawDepth(SceneDrawContext& context, SceneFrame& frame) override;

    // The live instance until the preparation, then null.
    ParticleSystemInstance* instance;
    // The data the preparation copies (see Create); null: the instance's own.
    const ParticleSystemData* settings;
    ParticleSnapshot particles;
    float time = 0.0f;
    vec3 cameraPosition{0.0f, 0.0f, 0.0f};
};

// The particle pass of the scene renderer: the two shared dynamic vertex buffers (96,000 quad
// instance records, 32,000 ribbon vertices) with their ring cursors, the instanced and ribbon
// declarations, and the draws. One per process.
//
// Threads: AddSnapshots runs on the main thread while a frame is built (and records the camera
// that the next update pass culls against); DrawPass, Draw and the buffers belong to the render
// thread, which owns the device.
class ParticleRenderer final
{
public:
    static ParticleRenderer& Get();

    static constexpr u32 kRequestBatch = 16;

    // The frame's render requests: the manager's systems in tasks of 16 (in the frame's memory)
    // on the manager's workers, each testing the systems whose world the frame renders (draw
    // preparation against the frame's view, visibility boxes and exclusion volumes, fades by
    // distance and projected size); then, in task order, a snapshot per visible system. A system
    // whose albedo texture is set and not resident asks for its Albedo, Normal and Sparkle at
    // priority 100 and is left out of this frame.
    void AddSnapshots(SceneFrame& frame);
    // What a request task tests a system against: the frame's view, its visibility boxes and
    // exclusion volumes and the bounds' projected size for its camera.
    static ParticleView FrameView(const SceneFrame& frame);
    // One system's request test: its world rendered by the frame, then the draw preparation.
    static bool TestForFrame(ParticleSystemInstance& system, const SceneFrame& frame, const ParticleView& view);
    // The sizes of the request tasks of the last frame, in submission order.
    const Array<u32>& GetLastRequestBatches() const { return m_lastRequestBatches; }
    // Locks each shared buffer once and fills the region of every snapshot of the frame.
    void DrawPass(SceneFrame& frame, SceneDrawContext& context);
    // Sets the particle shader variables and technique and draws the snapshot's region; a
    // snapshot drawn before the frame's pass fills its own region first.
    void Draw(ParticleSceneSnapshot& snapshot, SceneDrawContext& context, const SceneFrame& frame);

    // The eye of the last frame built: the update pass culls and orders against it.
    const vec3& GetCameraPosition() const { return m_camera; }
    // The update passes' view test: whether a box lies outside the view volume of the last frame
    // built (never before the first). Fills the test into the environment.
    void SetViewTest(ParticleEnvironment& environment) const;
    const ParticleRings& GetRings() const { return m_rings; }
    // The shared quad and ribbon buffers, null until the first pass made them.
    const VertexBufferDesc* GetBuffer(ParticleDrawTarget::Buffer buffer) const
    {
        return buffer == ParticleDrawTarget::kQuads ? m_quads : m_ribbons;
    }

    // Destroys the shared buffers while their graphics manager stands (a manager destroyed first
    // frees them itself; the renderer then only forgets them).
    void ReleaseDeviceBuffers();

private:
    class DeviceTarget;

    ParticleRenderer() = default;
    bool EnsureBuffers();
    // Logs, once for each settings, that a system without an albedo is not drawn.
    void NoteMissingAlbedo(const ParticleSystemInstance& system, const ParticleSystemData& data);

    const void* m_manager = nullptr;
    VertexBufferDesc* m_quads = nullptr;
    VertexBufferDesc* m_ribbons = nullptr;
    VertexDeclaration* m_instanced = nullptr;
    VertexDeclaration* m_ribbonDeclaration = nullptr;
    ParticleRings m_rings;
    Array<ParticleSnapshot*> m_pass{MemoryTag::Particle};
    Array<u32> m_lastRequestBatches{MemoryTag::Particle};
    Array<const ParticleSystemData*> m_withoutAlbedo{MemoryTag::Particle};
    vec3 m_camera{0.0f, 0.0f, 0.0f};
    Frustum m_view{};
    bool m_hasView = false;
};
