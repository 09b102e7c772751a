#pragma once

#include "physics/PhysicsSystems.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_IoMgr.h"
#include "sim/SimHooks.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "tests/resources/PackFixture.h"
#include "world/WorldSimPart.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

// What a level needs of the simulation in tests: the game's four worlds, each with the physics world
// the manager's factory makes, and the world folder's part of the simulation hooks (domains and
// level creation) with the collision filter of the physics part.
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
    // The collision filter and its tables, as the program's physics part sets them up.
    void InitPhysics() override { PhysicsSystems::InitPhysics(); }
    void ShutdownPhysics() override { PhysicsSystems::ShutdownPhysics(); }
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

// One binary resource of a test pack: name, type name and bytes.
struct BinaryResource
{
    std::string name;
    std::string type;
    std::string bytes;
    std::array<u32, 4> header{}; // the entry header a bundle type reads its sizes from
};

// Writes the level's text resources (each stored with its terminating zero, its length in the
// entry header), when given its binary global objects, and the other binary resources into one
// pack under `root`, makes `root` the data folder and starts the resource system on packs with the
// world's types registered.
// `registerMore`, when given, registers further resource types before the system starts.
inline void MountLevelPack(const TempFolder& root, const std::vector<std::pair<std::string, std::string>>& texts,
                           const std::string& globalsName = {}, const std::string& globals = {},
                           const std::vector<BinaryResource>& binaries = {}, void (*registerMore)() = nullptr)
{
    PackWriter writer;
    for (const auto& [name, text] : texts)
    {
        PackWriter::Entry entry =
            MakeEntry(name, name.substr(name.rfind('.') + 1), std::string(text.c_str(), text.size() + 1));
        entry.header[1] = u32(entry.data.size());
        writer.Add(entry);
    }
    if (!globals.empty())
        writer.Add(MakeEntry(globalsName, "ObjectData", globals));
    for (const BinaryResource& binary : binaries)
    {
        PackWriter::Entry entry = MakeEntry(binary.name, binary.type, binary.bytes);
        entry.header = binary.header;
        writer.Add(entry);
    }
    PutPack(root, "Win/Packs/Base.~p", writer);
    File::SetRoot(File::kDataRoot, root.Path().c_str());
    Rs_RegisterBuiltinTypes();
    World_RegisterTypes();
    if (registerMore != nullptr)
        registerMore();
    Rs_GetSettings() = Rs_Settings{};
    Rs_GetSettings().usePackfiles = true;
    Rs_Init();
    Rs_InstanceMgr::Get()->GetIoMgr()->Start();
    Rs_InstanceMgr::Get()->StartThread();
}
} // namespace GameWorldsFixture
