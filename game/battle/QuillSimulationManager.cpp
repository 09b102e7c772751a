/*
 * Creates the game's worlds in index order and scales the frame time before the base manager uses
 * it.
 */
#include "game/battle/QuillSimulationManager.h"

#include "game/battle/Battle.h"
#include "reflection/WorldType.h"
#include "sim/SimWorld.h"

void QuillSimulationManager::CreateWorlds()
{
    for (s32 index = 0; index < s32(kWorldTypeCount); ++index)
    {
        const bool physical = index == s32(WorldType::WORLD_Game) || index == s32(WorldType::WORLD_Cindermill);
        IPhysicsWorld* physics = physical ? CreatePhysicsWorld(index) : nullptr;
        SimWorld* world = new SimWorld(index, physics);
        world->Initialize();
        AddWorld(world);
    }
}

void QuillSimulationManager::Update(float dt)
{
    const float factor = Battle::GetPresentation().simulationSpeedFactor;
    // With a dt of 0.02, a factor of 0.5 hands on 0.01, while a zero, negative or NaN factor hands
    // on 0.02.
    SimulationManager::Update(factor > 0.0f ? dt * factor : dt);
}
