#pragma once

#include "sim/SimHooks.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "world/WorldSimPart.h"

// What a level needs of the simulation in tests: the game's four worlds, each with the physics world
// the manager's factory makes, and the world folder's part of the simulation hooks (domains and
// level creation).
namespace GameWorldsFixture
{
class Manager final : public SimulationManager
{
public:
    void CreateWorlds() override
    {
        for (s32 index = 0; index < 4; ++index)
        {
            auto* world = new SimWorld(index, CreatePhysicsWorld(index));
            world->Initialize();
            AddWorld(world);
        }
    }
};

class Systems final : public ISimSystems
{
public:
    bool InitDomains() override { return m_world.InitDomains(); }
    void ShutdownDomains() override { m_world.ShutdownDomains(); }
    void KillFixedDomainEntities() override { m_world.KillFixedDomainEntities(); }
    void DeleteQueuedDomains() override { m_world.DeleteQueuedDomains(); }
    ISimLevel* CreateLevel(const void* levelData, const vec3* start) override
    {
        return m_world.CreateLevel(levelData, start);
    }

private:
    WorldSimPart m_world;
};
} // namespace GameWorldsFixture
