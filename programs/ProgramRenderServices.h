#pragma once

#include "render/SceneGraph.h"
#include "render/SceneView.h"

// What the renderer asks of the later subsystems in the program: the climate's sun, wind and paused
// clock, the camera a frame is drawn from (the camera manager's cutscene camera while cutscenes
// hold it, else the first player's top camera) and whether the debug camera is on, whether frames
// may be blended (a game session is current), the ground under drop shadows, which components are
// skeletons (main thread, while a frame is built), and the particle pass: snapshots while a frame
// is built, the shared buffers' fill on the render thread; cutscenes hold the terrain's levels of
// detail; a render mesh's fade and scale reach the entity's effect component.
class ProgramRenderServices final : public IRenderServices
{
public:
    const RenderCamera* GetActiveCamera() override;
    // From the blended lighting's own angles once a climate has blended it.
    vec3 GetSunAxis(const WeatherLighting& lighting, bool visuals) override;
    vec3 GetGlobalWind() override;
    bool IsInterpolationAllowed() override;
    // The camera manager's debug camera override is live.
    bool IsDebugCameraActive() override;
    bool IsTimeOfDayPaused() override;
    // The physics world's ground under the point (the ray is cast, collision mask 21).
    bool GetGroundHeight(SimWorld* world, const vec3& point, float& height) override;
    // The world height of the physics character of the transform's entity, its parent's or its
    // grandparent's, while that character stands on the ground.
    bool GetGroundedCharacterHeight(CoTransform* transform, float& height) override;
    // While a cutscene's freeze command holds it.
    bool IsTerrainLodFrozen() override;
    bool IsSkeleton(const Component* component) override;
    void DispatchParticleRenderTasks(SceneFrame& frame) override;
    void DrawParticlePass(SceneFrame& frame, SceneDrawContext& context) override;
    void RestartEffect(Entity* entity) override;
    void SetEffectFade(Entity* entity, float alpha) override;
    void SetEffectFadeOut(Entity* entity, float alpha) override;

private:
    RenderCamera m_camera;
};
