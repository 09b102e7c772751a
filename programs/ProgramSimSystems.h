#pragma once

#include "nav/NavigationSystems.h"
#include "programs/ProgramCutsceneServices.h"
#include "render/SceneGraph.h"
#include "sim/SimHooks.h"
#include "world/WorldSimPart.h"

// The program's composite of the simulation hooks: each hook goes to the subsystem that owns it.
// Animation, physics, navigation, the world layer and the render thread are wired; the other subsystems'
// parts join it as the program starts them.
class ProgramSimSystems final : public ISimSystems
{
public:
    void AnimateSkeletons(SimWorld& world, const Array<Component*>& skeletons) override;
    void RunSkinningJobs(SimWorld& world, const Array<Component*>& skeletons) override;
    void EvaluateSkeletons(SimWorld& world, const Array<Component*>& skeletons) override;
    void DispatchParticles(SimWorld& world) override;
    void BeforeMainWorldTicks(float simulatedTime) override;
    bool IsRenderThreadIdle() override { return m_render.IsRenderThreadIdle(); }
    void ClearSimulationMouseMovement() override;
    void ClearMouseButton(u32 button) override;
    // The cutscenes, then the simulated screen fade that they wait on, by the tick's time.
    void TickCutscenes(float dt) override;
    bool InitDomains() override { return m_world.InitDomains(); }
    void ShutdownDomains() override;
    void KillFixedDomainEntities() override { m_world.KillFixedDomainEntities(); }
    void DeleteQueuedDomains() override { m_world.DeleteQueuedDomains(); }
    void BeforeObstacleAvoidance(SimWorld& world) override { NavigationSystems::BeforeObstacleAvoidance(world); }
    void AfterObstacleAvoidance(SimWorld& world) override { NavigationSystems::AfterObstacleAvoidance(world); }
    void UpdateNavigation(SimWorld& world, const Array<Component*>& navigation, float dt) override
    {
        NavigationSystems::UpdateNavigation(world, navigation, dt);
    }
    void DeliverNavigationTasks(SimWorld& world) override { NavigationSystems::DeliverNavigationTasks(world); }
    void ProcessNavigationWork(SimWorld& world) override { NavigationSystems::ProcessNavigationWork(world); }
    ISimLevel* CreateLevel(const void* levelData, const vec3* start) override
    {
        return m_world.CreateLevel(levelData, start);
    }

    void InitPhysics() override;
    void ShutdownPhysics() override;
    void ApplyPendingPhysics(Component* physics) override;
    void PhysicsListenersStepUpdate(SimWorld& world) override;
    bool IsPhysicsCharacter(const Component* physics) override;
    void PreUpdateCharacter(Component* character, float dt) override;
    void PhysicsPostStep(SimWorld& world) override;
    void ResetCollisionFilter() override;

    ProgramCutsceneServices& GetCutsceneServices() { return m_cutscenes; }

private:
    RenderSimPart m_render;
    ProgramCutsceneServices m_cutscenes;
    WorldSimPart m_world;
};
