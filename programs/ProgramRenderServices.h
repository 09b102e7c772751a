#pragma once

#include "render/SceneGraph.h"
#include "render/SceneView.h"

// What the renderer asks of the later subsystems in the program: the climate's sun and wind, the
// camera a frame is drawn from (the camera manager's cutscene camera while cutscenes hold it, else
// the first player's top camera), which components are skeletons (main thread, while a frame is
// built), and the particle pass: snapshots while a frame is built, the shared buffers' fill on the
// render thread; cutscenes hold the terrain's levels of detail; a render mesh's fade and scale reach the entity's effect component.
class ProgramRenderServices final : public IRenderServices
{
public:
    const RenderCamera* GetActiveCamera() override;
    // From the blended lighting's own angles once a climate has blended it.
    vec3 GetSunAxis(const WeatherLighting& lighting, bool visuals) override;
    vec3 GetGlobalWind() override;
    // While a cutscene's freeze command holds it.
    bool IsTerrainLodFrozen() override;
    bool IsSkeleton(const Component* component) override;
    void DispatchParticleRenderTasks(SceneFrame& frame) override;
    void DrawParticlePass(SceneFrame& frame, SceneDrawContext& context) override;
    void RestartEffect(Entity* entity) override;
    void SetEffectFade(Entity* entity, float alpha) override;

private:
    RenderCamera m_camera;
};
