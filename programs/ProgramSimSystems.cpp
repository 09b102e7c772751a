#include "programs/ProgramSimSystems.h"

#include "anim/component/AnimSystems.h"
#include "cutscene/CutsceneRegistration.h"
#include "effects/particles/ParticleManager.h"
#include "effects/particles/ParticleRenderer.h"
#include "game/rules/EnvironmentWind.h"
#include "input/Input.h"
#include "physics/PhysicsSystems.h"
#include "render/PostProcess.h"
#include "world/EffectManager.h"

namespace
{
// What the particle passes read of the world: the climate's wind and the view volume of the last
// frame built, against which still systems are culled.
void RefreshParticleEnvironment(ParticleManager& particles)
{
    ParticleEnvironment environment = particles.GetEnvironment();
    environment.wind = EnvironmentWind().GetWindVector();
    ParticleRenderer::Get().SetViewTest(environment);
    particles.SetEnvironment(environment);
}
} // namespace

void ProgramSimSystems::AnimateSkeletons(SimWorld& world, const Array<Component*>& skeletons)
{
    AnimSystems::AnimateSkeletons(world, skeletons);
}

void ProgramSimSystems::RunSkinningJobs(SimWorld& world, const Array<Component*>& skeletons)
{
    AnimSystems::RunSkinningJobs(world, skeletons);
}

void ProgramSimSystems::EvaluateSkeletons(SimWorld& world, const Array<Component*>& skeletons)
{
    AnimSystems::EvaluateSkeletons(world, skeletons);
}

void ProgramSimSystems::DispatchParticles(SimWorld& world)
{
    (void)world;
    if (ParticleManager* particles = ParticleManager::Get())
    {
        RefreshParticleEnvironment(*particles);
        particles->UpdateDeferred(ParticleRenderer::Get().GetCameraPosition());
    }
}

void ProgramSimSystems::ShutdownDomains()
{
    // The effects and their particle systems go with the worlds they play in, before the resources
    // and the entity handles they hold do.
    if (EffectManager* effects = EffectManager::Get())
        effects->ClearAll();
    if (ParticleManager* particles = ParticleManager::Get())
        particles->ClearAll();
    m_world.ShutdownDomains();
}

void ProgramSimSystems::BeforeMainWorldTicks(float simulatedTime)
{
    if (ParticleManager* particles = ParticleManager::Get())
    {
        // Culled and ordered against the eye of the last frame built; the systems step over the
        // effect time of the ticks to come, and those it sets aside step in the first of them.
        RefreshParticleEnvironment(*particles);
        particles->UpdateSystems(ParticleManager::List::Systems, simulatedTime * EffectManager::GetTimeFactor(), false,
                                 true, ParticleRenderer::Get().GetCameraPosition());
        particles->Maintain();
    }
}

// The movement a mouse made since the simulation last took it; the frame's own copy (the user
// interface's) is cleared by the Flash layer.
void ProgramSimSystems::ClearSimulationMouseMovement()
{
    Input::Get().ClearMouseMovement(0);
}

void ProgramSimSystems::ClearMouseButton(u32 button)
{
    Input::Get().ClearMouseButton(button);
}

void ProgramSimSystems::TickCutscenes(float dt)
{
    Cutscene_Tick(dt);
    m_cutscenes.AfterCutsceneTick();
    // A cutscene's update asks where this tick takes the fade, so the fade steps after it.
    if (PostProcess* post = PostProcess::Get())
        post->TickFade(dt);
}

void ProgramSimSystems::InitPhysics()
{
    PhysicsSystems::InitPhysics();
}

void ProgramSimSystems::ShutdownPhysics()
{
    PhysicsSystems::ShutdownPhysics();
}

void ProgramSimSystems::ApplyPendingPhysics(Component* physics)
{
    PhysicsSystems::ApplyPendingPhysics(physics);
}

void ProgramSimSystems::PhysicsListenersStepUpdate(SimWorld& world)
{
    PhysicsSystems::PhysicsListenersStepUpdate(world);
}

bool ProgramSimSystems::IsPhysicsCharacter(const Component* physics)
{
    return PhysicsSystems::IsPhysicsCharacter(physics);
}

void ProgramSimSystems::PreUpdateCharacter(Component* character, float dt)
{
    PhysicsSystems::PreUpdateCharacter(character, dt);
}

void ProgramSimSystems::PhysicsPostStep(SimWorld& world)
{
    PhysicsSystems::PhysicsPostStep(world);
}

void ProgramSimSystems::ResetCollisionFilter()
{
    PhysicsSystems::ResetCollisionFilter();
}
