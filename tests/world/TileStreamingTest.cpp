#include "world/LevelTileManager.h"

#include "app/script/ScriptFunctionTable.h"
#include "core/Enum.h"
#include "core/EntityRef.h"
#include "physics/PhysicsWorld.h"
#include "reflection/RTTIPrototype.h"
#include "resources/Clumps.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "sim/Entity.h"
#include "sim/Prototype.h"
#include "sim/SimHooks.h"
#include "sim/SpatialGrid.h"
#include "tests/world/GameWorldsFixture.h"
#include "world/BinaryRsManager.h"
#include "world/Domain.h"
#include "world/DomainManager.h"
#include "world/Level.h"
#include "world/LevelData.h"
#include "world/LevelServices.h"
#include "world/ObjectData.h"
#include "world/TerrainTile.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace
{
const char* const kStreamingPrototypes = R"(
Prototype Stone : BaseEntity { Add CoTransform {}; };
)";

// Path tiles reduced to a resource that loads, so that the tiles' handles to it are valid.
struct StreamingPathTile
{
    static StreamingPathTile* Load(const u8*, size_t, const char*) { return new StreamingPathTile(); }
    void WriteStream(Array<u8>&) const {}
};
BinaryRsManager<StreamingPathTile> s_streamingPathTiles;

void RegisterStreamingPathTiles()
{
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::PathTileData);
    descriptor.manager = &s_streamingPathTiles;
    RsHandleWord::BindHandleTypes<PathTileData>(&descriptor);
    Rs_DescriptorRegistry::Register(&descriptor, nullptr, nullptr, nullptr);
}

// The navigation grid and the scene graph as the level hands tiles to them.
struct StreamingCalls
{
    std::map<std::pair<s32, s32>, int> pathAdds;
    std::map<std::pair<s32, s32>, int> pathRemoves;
    std::map<std::pair<s32, s32>, const TileData*> terrain;
    // The ground each path tile was last entered with.
    std::map<std::pair<s32, s32>, const LWSampledHeightFieldShape*> grounds;
    // The navigation calls in order: "suspend", "resume", "remove c,r" and "add c,r at x,z".
    std::vector<std::string> navigation;
    bool refuseAdds = false;
    bool suspended = false;
    int suspends = 0;
    int changesOutside = 0; // path tiles added or removed while navigation ran
};
StreamingCalls s_streaming;

// A game session's busy flag as a recentre sets and restores it.
struct BusyRecordingSession final : ISimSession
{
    void EndTick() override {}
    void SetInsideTick(bool inside) override
    {
        busy = inside;
        calls += inside ? "busy;" : "idle;";
    }
    bool IsInsideTick() const override { return busy; }
    bool IsInputReady(s32) override { return true; }
    void ConsumeInput(s32, float) override {}
    bool HasJoinedNetworkPlayers() override { return false; }
    void ClearInputBuffers() override {}
    bool busy = false;
    std::string calls;
};

struct PlacedPath
{
    s32 column;
    s32 row;
};

// Object data with one "Stone" placement per name, one unit apart, with ids from firstId on.
std::string Stones(const std::vector<const char*>& names, u32 firstId)
{
    ObjectData objects;
    u32 id = firstId;
    for (const char* name : names)
    {
        auto* placement = new PrototypePlacement();
        placement->entityName = Name::Intern(name);
        placement->prototype = String("Stone");
        placement->header.position[0] = float(id);
        placement->header.placementId = id++;
        objects.prototypes.Add(placement);
    }
    Array<u8> bytes(MemoryTag::Level);
    objects.Write(bytes, false);
    return std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
}

std::string TileText(int column, int row, const char* placed, const char* path)
{
    const std::string key = "<" + std::to_string(column) + "," + std::to_string(row) + ">";
    return "TileData{Index=" + key + ";PlacedObjects=\"Worlds/T/" + placed + ".ObjectData\";VisualObjects=\"Worlds/T/" +
           placed + ".ObjectData\";PathTileData=\"Worlds/T/" + path + ".PathTileData\";}";
}

// A level of 4 x 3 tiles of 64 units (columns -1..2, rows -1..1) with an active window of 3 x 3,
// three world states and one stone per tile: "Ruined" places other stones on tile (1, -1) and the
// same as its world-state objects, "Night" gives tile (0, 1) other path data, "Flood" adds tile
// (2, 2), which the level's own table lacks.
class TileStreamingTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SimHooks::SetSystems(&m_systems);
        SimulationManager::SetPhysicsWorldFactory(&PhysicsWorld::CreateForSimWorld);
        s_streaming = StreamingCalls();
        LevelServices services;
        services.addPathTile = [](RsHandle, s32 column, s32 row, const vec3& corner,
                                  const LWSampledHeightFieldShape* ground, const Entity*) -> void*
        {
            s_streaming.grounds[{column, row}] = ground;
            char call[96];
            std::snprintf(call, sizeof(call), "add %d,%d at %g,%g", column, row, corner.x, corner.z);
            s_streaming.navigation.push_back(call);
            if (s_streaming.refuseAdds)
                return nullptr;
            ++s_streaming.pathAdds[{column, row}];
            s_streaming.changesOutside += s_streaming.suspended ? 0 : 1;
            return new PlacedPath{column, row};
        };
        services.removePathTile = [](void* added)
        {
            auto* placed = static_cast<PlacedPath*>(added);
            s_streaming.navigation.push_back("remove " + std::to_string(placed->column) + "," +
                                             std::to_string(placed->row));
            ++s_streaming.pathRemoves[{placed->column, placed->row}];
            s_streaming.changesOutside += s_streaming.suspended ? 0 : 1;
            delete placed;
        };
        services.suspendNavigation = []
        {
            s_streaming.suspended = true;
            ++s_streaming.suspends;
            s_streaming.navigation.push_back("suspend");
        };
        services.resumeNavigation = []
        {
            s_streaming.suspended = false;
            s_streaming.navigation.push_back("resume");
        };
        services.isNavigationSuspended = [] { return s_streaming.suspended; };
        services.addTerrainTile = [](const vec3&, const u32 id[2], const TileData& description)
        { s_streaming.terrain[{s32(id[0]), s32(id[1])}] = &description; };
        LevelServicesRegistry::Register(services);

        std::vector<std::pair<std::string, std::string>> texts;
        std::string tiles;
        for (int column = -1; column <= 2; ++column)
        {
            for (int row = -1; row <= 1; ++row)
            {
                const std::string name = "Worlds/T/" + std::to_string(column) + "_" + std::to_string(row) + ".TileData";
                tiles += "<" + std::to_string(column) + "," + std::to_string(row) + ">=\"" + name + "\";";
                texts.push_back({name, TileText(column, row, "Stone", "P")});
            }
        }
        texts.push_back({"Worlds/T/Ruined.TileData", TileText(1, -1, "Ruin", "P")});
        texts.push_back({"Worlds/T/Night.TileData", TileText(0, 1, "Stone", "Q")});
        texts.push_back({"Worlds/T/Flood.TileData", TileText(2, 2, "Ruin", "R")});
        texts.push_back({"Worlds/T/T.LevelData",
                         "LevelData{Scale=<64,100,64>;ActiveWindowSize=1;Tiles={" + tiles +
                             "};OverrideTiles={Ruined={<1,-1>=\"Worlds/T/Ruined.TileData\";};Night={<0,1>="
                             "\"Worlds/T/Night.TileData\";};Flood={<2,2>=\"Worlds/T/Flood.TileData\";};};WorldStateGlobalObjects={Ruined=\"Worlds/T/Ruin.ObjectData\";};}"});
        GameWorldsFixture::MountLevelPack(m_root, texts, {}, {},
                                          {{"Worlds/T/Stone.ObjectData", "ObjectData", Stones({"Stone"}, 1)},
                                           {"Worlds/T/Ruin.ObjectData", "ObjectData",
                                            Stones({"RubbleA", "RubbleB"}, 11)},
                                           {"Worlds/T/P.PathTileData", "PathTileData", std::string(16, '\0')},
                                           {"Worlds/T/Q.PathTileData", "PathTileData", std::string(16, '\0')},
                                           {"Worlds/T/R.PathTileData", "PathTileData", std::string(16, '\0')}},
                                          &RegisterStreamingPathTiles);
        DomainManager::RegisterEnums();
        RegisterEntityPrototypes();
        Prototype::RegisterBaseEntity();
        Prototype::SetCompiledPrototypesEnabled(false);
        ASSERT_TRUE(RTTIPrototype::ParseText(u32(std::strlen(kStreamingPrototypes)), m_defined, kStreamingPrototypes,
                                             false, "streaming.proto"));
        m_manager = new GameWorldsFixture::Manager();
        m_manager->Initialize();
        const RsRef<LevelData> handle(
            RsHandle(RsHandleWord::FromName("Worlds/T/T.LevelData", &Rs_BuiltinType(RsBuiltinType::LevelData))));
        // Starting on the -x, -z side of tile (0, 0) and stepping over to its +x, +z side: the
        // prefetch ring becomes column 2 and row 2.
        const vec3 start(-25.0f, 0.0f, -25.0f);
        ASSERT_TRUE(m_manager->CreateLevel(&handle, &start));
        m_tiles = Level::GetCurrent()->GetTileManager();
        ASSERT_NE(m_tiles, nullptr);
        m_tiles->SetFocus(vec3(25.0f, 0.0f, 25.0f), true);
        m_tiles->SpawnPendingTileObjects();
    }

    void TearDown() override
    {
        if (m_manager != nullptr)
        {
            m_manager->DestroyLevel();
            m_manager->Shutdown();
            delete m_manager;
        }
        for (RTTIPrototype* p : m_defined)
            p->Release();
        m_defined.Free();
        RTTIPrototype::UnregisterAll();
        Prototype::SetWorldLookup(nullptr);
        Rs_Shutdown();
        File::SetRoot(File::kDataRoot, "");
        LevelServicesRegistry::Reset();
        SimulationManager::SetPhysicsWorldFactory(nullptr);
        SimHooks::SetSystems(nullptr);
    }

    TerrainTile* Terrain(s32 column, s32 row) const { return m_tiles->FindTerrain(column, row); }
    // The live entities of an active tile's domain, in order.
    std::vector<Entity*> TileEntities(s32 column, s32 row) const
    {
        std::vector<Entity*> entities;
        Domain* domain = Terrain(column, row) != nullptr ? Terrain(column, row)->GetScope().GetDomain() : nullptr;
        for (u32 i = 0; domain != nullptr && i < domain->GetEntityCount(); ++i)
            if (Entity* entity = domain->GetEntityRef(i).Get())
                entities.push_back(entity);
        return entities;
    }
    std::map<std::pair<s32, s32>, std::vector<Entity*>> AllTileEntities() const
    {
        std::map<std::pair<s32, s32>, std::vector<Entity*>> all;
        for (s32 column = -1; column <= 1; ++column)
            for (s32 row = -1; row <= 1; ++row)
                all[{column, row}] = TileEntities(column, row);
        return all;
    }
    const TileData* Description(const char* world, s32 column, s32 row) const
    {
        const LevelData& level = m_tiles->GetLevelData();
        if (world == nullptr)
            return level.AggregateTiles.Find({column, row});
        return level.AggregateOverrideTiles.Find(Name::Intern(world))->Find({column, row});
    }

    GameWorldsFixture::Systems m_systems;
    TempFolder m_root;
    GameWorldsFixture::Manager* m_manager = nullptr;
    LevelTileManager* m_tiles = nullptr;
    Array<RTTIPrototype*> m_defined{MemoryTag::Prototype};
};

// A record's clumps hold its description's resources; a tile without description has its named
// clumps and flags and never a tile object.
TEST_F(TileStreamingTest, RecordsHoldTheirDescriptionsResourcesInTwoClumps)
{
    struct Case
    {
        s32 column;
        s32 row;
        bool described;
        bool active;
    };
    const Case cases[] = {{0, 0, true, true}, {2, -1, true, false}, {2, 2, false, false}, {1, 1, true, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.column << "," << c.row);
        const TileRecord* record = m_tiles->GetTiles().FindRecord(c.column, c.row);
        ASSERT_NE(record, nullptr);
        ASSERT_NE(record->dataClump, nullptr);
        ASSERT_NE(record->objectsClump, nullptr);
        const std::string name = "_Tile (" + std::to_string(c.column) + "," + std::to_string(c.row) + ")";
        EXPECT_EQ(record->dataClump->GetName(), name);
        EXPECT_EQ(record->objectsClump->GetName(), name + "/np") << "the placed objects have no clump of their own";
        EXPECT_EQ(record->dataClump->GetReferences(), 1);
        EXPECT_EQ(record->objectsClump->GetReferences(), 1);
        EXPECT_EQ(record->description != nullptr, c.described);
        EXPECT_EQ(record->IsActive(), c.active);
        EXPECT_EQ(record->object != nullptr, c.active && c.described);
        EXPECT_EQ(record->visualRequested, c.active ? 1 : 0);
        if (!c.described)
        {
            EXPECT_EQ(record->dataClump->GetCount(), 0u);
            continue;
        }
        EXPECT_EQ(record->dataClump->GetCount(), 2u); // the placed and visual objects are one resource
        EXPECT_TRUE(record->dataClump->Contains(record->description->PlacedObjects.GetWord()));
        EXPECT_TRUE(record->dataClump->Contains(record->description->PathTileData_.GetWord()));
    }
    // Active and on their own side only once each: the flags say the objects were made.
    EXPECT_EQ(m_tiles->GetTiles().FindRecord(0, 0)->flags, TileRecord::kActive);
    EXPECT_EQ(m_tiles->GetTiles().FindRecord(2, -1)->flags, TileRecord::kObjectsPending);
}

// Deactivation detaches the tile's path data; re-activation makes the tile object again and
// links it again, with the same clumps.
TEST_F(TileStreamingTest, ATileComingBackIsRebuiltFromItsCachedClumps)
{
    TileRecord* record = m_tiles->GetTiles().FindRecord(-1, 0);
    ASSERT_NE(record, nullptr);
    const ClumpRef* clump = record->dataClump;
    EXPECT_EQ((s_streaming.pathAdds[{-1, 0}]), 1);
    // Into tile (1, 0): column -1 leaves the window but stays cached behind it.
    m_tiles->SetFocus(vec3(64.0f - 32.0f + 6.5f, 0.0f, 25.0f), true);
    ASSERT_EQ(m_tiles->GetTiles().GetCentreColumn(), 1);
    ASSERT_EQ(m_tiles->GetTiles().FindRecord(-1, 0), record);
    EXPECT_FALSE(record->IsActive());
    EXPECT_EQ(record->object, nullptr);
    EXPECT_EQ((s_streaming.pathRemoves[{-1, 0}]), 1);

    const int suspends = s_streaming.suspends;
    s_streaming.changesOutside = 0;
    m_tiles->SetFocus(vec3(20.0f, 0.0f, 25.0f), true);
    ASSERT_EQ(m_tiles->GetTiles().GetCentreColumn(), 0);
    EXPECT_EQ(s_streaming.changesOutside, 0) << "the window's path tiles change under the navigation lock";
    EXPECT_EQ(s_streaming.suspends, suspends + 1) << "once for the whole recentre";
    EXPECT_FALSE(s_streaming.suspended);
    EXPECT_TRUE(record->IsActive());
    EXPECT_NE(record->object, nullptr);
    EXPECT_EQ(record->dataClump, clump) << "no new clumps";
    EXPECT_EQ((s_streaming.pathAdds[{-1, 0}]), 2);
}

// Refreshing a tile's navigation enters its path tile again at the centre of its first cell (half
// a unit in from the corner of a 64-unit tile): one in the grid leaves and comes back, each inside
// its own rebuild bracket; one not in it is only entered; with path finding off nothing happens.
TEST_F(TileStreamingTest, RefreshingNavigationEntersThePathTileAgainAtItsFirstCell)
{
    using Calls = std::vector<std::string>;
    s_streaming.navigation.clear();
    m_tiles->RefreshNavigation(1, 0);
    EXPECT_EQ(s_streaming.navigation, (Calls{"suspend", "remove 1,0", "resume", "suspend", "add 1,0 at 32.5,-31.5",
                                             "resume"}));
    EXPECT_EQ(m_tiles->GetPathTileCount(), 9u);
    // Navigation follows the terrain tile's own collision surface (these tiles, without a height
    // field, have none).
    ASSERT_NE(m_tiles->FindTerrain(1, 0), nullptr);
    EXPECT_EQ((s_streaming.grounds[{1, 0}]), m_tiles->FindTerrain(1, 0)->GetShape());

    s_streaming.navigation.clear();
    s_streaming.refuseAdds = true; // the grid takes it out and refuses it back
    m_tiles->RefreshNavigation(0, 1);
    EXPECT_EQ(m_tiles->GetPathTileCount(), 8u);
    s_streaming.navigation.clear();
    s_streaming.refuseAdds = false;
    m_tiles->RefreshNavigation(0, 1);
    EXPECT_EQ(s_streaming.navigation, (Calls{"add 0,1 at -31.5,32.5"})) << "not in the grid: only entered";
    EXPECT_EQ(m_tiles->GetPathTileCount(), 9u);

    s_streaming.navigation.clear();
    Level::SetPathFindingDisabled(true);
    m_tiles->RefreshNavigation(0, 0);
    m_tiles->RefreshNavigation(5, 5); // no such tile
    Level::SetPathFindingDisabled(false);
    m_tiles->RefreshNavigation(5, 5);
    EXPECT_EQ(s_streaming.navigation, Calls{});
}

// A recentre marks the session busy and gives it back the flag it found.
TEST_F(TileStreamingTest, ARecentreMarksTheSessionBusyForItsLength)
{
    BusyRecordingSession session;
    SimHooks::SetSession(&session);
    m_tiles->SetFocus(vec3(64.0f - 32.0f + 6.5f, 0.0f, 25.0f), true);
    EXPECT_EQ(session.calls, "busy;idle;");
    session.calls.clear();
    session.busy = true; // a recentre inside a tick leaves the tick's flag set
    m_tiles->SetFocus(vec3(20.0f, 0.0f, 25.0f), true);
    EXPECT_EQ(session.calls, "busy;busy;");
    session.calls.clear();
    m_tiles->SetFocus(vec3(21.0f, 0.0f, 25.0f), true);
    EXPECT_EQ(session.calls, "") << "no recentre, no flag";
    SimHooks::SetSession(nullptr);
}

// Emptying the cache drops every record; refilling makes the 3 x 3 window again, and records made
// while path finding is off hold no path data.
TEST_F(TileStreamingTest, AnEmptiedCacheRefillsTheWindow)
{
    m_tiles->GetTiles().EmptyTileCache();
    EXPECT_EQ(m_tiles->GetTiles().CachedCount(), 0u);
    EXPECT_EQ(Terrain(0, 0), nullptr);
    m_tiles->SetFocus(vec3(64.0f - 32.0f + 6.5f, 0.0f, 25.0f), true);
    EXPECT_EQ(m_tiles->GetTiles().ActiveCount(), 0u) << "frozen";
    Level::SetPathFindingDisabled(true);
    m_tiles->GetTiles().RefillTileCache();
    Level::SetPathFindingDisabled(false);
    EXPECT_EQ(m_tiles->GetTiles().ActiveCount(), 9u);
    for (s32 column = 0; column <= 2; ++column)
    {
        for (s32 row = -1; row <= 1; ++row)
        {
            SCOPED_TRACE(testing::Message() << column << "," << row);
            const TileRecord* record = m_tiles->GetTiles().FindRecord(column, row);
            ASSERT_NE(record, nullptr);
            ASSERT_NE(record->object, nullptr);
            EXPECT_FALSE(record->dataClump->Contains(record->description->PathTileData_.GetWord()));
            EXPECT_TRUE(record->dataClump->Contains(record->description->PlacedObjects.GetWord()));
        }
    }
}

// The cached tiles' objects are asked for again at priority 500 when the window unlocks.
TEST_F(TileStreamingTest, UnlockingTheWindowRequestsTheCachedTilesObjects)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    const RsHandle stone = Description(nullptr, 0, 0)->PlacedObjects;
    const RsTypeDescriptor* type = rows->GetDescriptor(stone.GetRow());
    m_tiles->GetTiles().SetStreamingMode(0);
    // Forced out from under its holders, as a debug unload would.
    ASSERT_TRUE(rows->UnloadRow(stone.GetRow(), type, true, false, false));
    ASSERT_FALSE(rows->GetRow(stone.GetRow())->HasRealInstance());
    m_tiles->GetTiles().SetStreamingMode(1);
    EXPECT_TRUE(rows->IsQueued(stone.GetRow()) || rows->GetRow(stone.GetRow())->HasRealInstance());
    rows->WaitForAllPending(true, nullptr, nullptr);
    EXPECT_TRUE(rows->GetRow(stone.GetRow())->HasRealInstance());
}

// The spatial index of the main world follows the origin: centred on the offset, three tiles a
// side.
TEST_F(TileStreamingTest, TheMainWorldsSpatialIndexFollowsTheOrigin)
{
    SpatialGrid* grid = m_manager->GetWorld(0)->GetGrid();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->GetSide(), 3.0f * 64.0f);
    EXPECT_EQ(grid->GetCentre(), m_tiles->GetOrigin());
    EXPECT_FALSE(grid->IsDisabled());
    m_tiles->SetFocus(vec3(64.0f - 32.0f + 6.5f, 0.0f, 25.0f), true);
    EXPECT_EQ(m_tiles->GetOrigin(), vec3(64.0f, 0.0f, 0.0f));
    EXPECT_EQ(grid->GetCentre(), m_tiles->GetOrigin());
}

TEST_F(TileStreamingTest, AWorldStateRebuildsOnlyTheTilesItOverrides)
{
    const auto before = AllTileEntities();
    ASSERT_EQ((before.at({1, -1}).size()), 1u);

    m_tiles->SetWorld(Name());
    EXPECT_EQ(AllTileEntities(), before) << "the state in effect changes nothing";

    m_tiles->SetWorld(Name::Intern("Ruined"));
    EXPECT_EQ(m_tiles->GetTiles().GetWorldName(), Name::Intern("Ruined"));
    EXPECT_EQ(m_tiles->GetTiles().GetWorldStateDomain(), DomainManager::GetKnownDomain(kKD_WorldState));
    EXPECT_EQ(s_streaming.terrain.at({1, -1}), Description("Ruined", 1, -1)) << "the override goes to the scene";
    EXPECT_EQ(s_streaming.terrain.at({0, -1}), Description(nullptr, 0, -1));
    const auto ruined = AllTileEntities();
    for (const auto& [tile, entities] : before)
    {
        SCOPED_TRACE(testing::Message() << tile.first << "," << tile.second);
        if (tile != std::make_pair(1, -1))
        {
            EXPECT_EQ(ruined.at(tile), entities);
        }
    }
    // The tile's domain stays; its stone goes and the rubble comes.
    EXPECT_EQ(Terrain(1, -1)->GetScope().GetDomain()->GetName(), Name::Intern("01x-1"));
    ASSERT_EQ((ruined.at({1, -1}).size()), 2u);
    EXPECT_EQ(ruined.at({1, -1})[0]->GetName(), Name::Intern("RubbleA"));
    EXPECT_EQ(ruined.at({1, -1})[1]->GetName(), Name::Intern("RubbleB"));
    EXPECT_EQ(m_tiles->GetTiles().FindRecord(1, -1)->description, Description("Ruined", 1, -1));
    EXPECT_EQ(Terrain(1, -1)->GetDescription(), Description("Ruined", 1, -1));
    EXPECT_EQ((s_streaming.pathRemoves[{1, -1}]), 0) << "the same path data stays linked";
    Domain* worldState = DomainManager::GetKnownDomain(kKD_WorldState);
    ASSERT_EQ(worldState->GetEntityCount(), 2u) << "the world-state objects";
    EXPECT_EQ(worldState->GetEntityRef(0).Get()->GetName(), Name::Intern("RubbleA"));

    // Night differs from Ruined in two tiles: (1, -1) goes back to its own stones, (0, 1) changes
    // its path data only and is re-linked.
    m_tiles->SetWorld(Name::Intern("Night"));
    const auto night = AllTileEntities();
    EXPECT_EQ((night.at({1, -1}).size()), 1u);
    EXPECT_EQ(night.at({0, 1}), before.at({0, 1}));
    EXPECT_EQ((s_streaming.pathRemoves[{0, 1}]), 1);
    EXPECT_EQ((s_streaming.pathAdds[{0, 1}]), 2);
}

// A name from a script or a save that names no table of the level keeps the level's own tiles.
TEST_F(TileStreamingTest, AnUnknownWorldStateKeepsTheLevelsOwnTiles)
{
    const auto before = AllTileEntities();
    m_tiles->SetWorld(Name::Intern("Flooded"));
    EXPECT_EQ(AllTileEntities(), before);
    for (s32 column = -1; column <= 1; ++column)
        for (s32 row = -1; row <= 1; ++row)
            EXPECT_EQ(m_tiles->FindTileDescription(column, row), Description(nullptr, column, row));
}

// A record keeps the description of the state it was made in when the next state has none for it;
// switching on from a state that does not describe an active tile makes its objects anew.
TEST_F(TileStreamingTest, ATileTheOldStateDoesNotDescribeIsMadeAnew)
{
    m_tiles->SetWorld(Name::Intern("Flood"));
    // Tile (1, 1) in the centre: the window takes in (2, 2), made under Flood.
    m_tiles->SetFocus(vec3(64.0f + 25.0f, 0.0f, 64.0f + 25.0f), true);
    m_tiles->GetTiles().EmptyTileCache();
    m_tiles->GetTiles().RefillTileCache();
    m_tiles->SpawnPendingTileObjects();
    ASSERT_NE(Terrain(2, 2), nullptr);
    ASSERT_EQ(Terrain(2, 2)->GetDescription(), Description("Flood", 2, 2));
    ASSERT_EQ(TileEntities(2, 2).size(), 2u);

    m_tiles->SetWorld(Name());
    EXPECT_EQ(m_tiles->GetTiles().FindRecord(2, 2)->description, Description("Flood", 2, 2)) << "nothing to switch to";
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        m_tiles->SetWorld(Name::Intern("Flood"));
        const auto flooded = TileEntities(2, 2);
        ASSERT_EQ(flooded.size(), 2u);
        EXPECT_EQ(flooded[0]->GetName(), Name::Intern("RubbleA"));
        EXPECT_EQ(flooded[1]->GetName(), Name::Intern("RubbleB"));
        m_tiles->SetWorld(Name());
    }
}

TEST_F(TileStreamingTest, AReloadRebuildsTheFlaggedTilesDomainsAndClearsEveryFlag)
{
    const auto before = AllTileEntities();
    // Handles, not addresses, tell a remade entity from the old one: a new entity may be given
    // the old one's memory.
    std::map<std::pair<s32, s32>, std::vector<EntityRef>> held;
    for (const auto& [tile, entities] : before)
        for (Entity* entity : entities)
            EntityRef::FromObject(entity, held[tile].emplace_back());
    m_tiles->FlagTilesForReload();
    for (const auto& entry : m_tiles->GetTiles().GetCache())
        EXPECT_EQ((entry.value->flags & TileRecord::kFlaggedForReload) != 0, entry.value->object != nullptr);
    // A prefetched record flagged by hand loses the bit too.
    m_tiles->GetTiles().FindRecord(2, 0)->flags |= TileRecord::kFlaggedForReload;
    m_tiles->ReloadFlaggedTiles();
    const auto after = AllTileEntities();
    for (const auto& [tile, entities] : before)
    {
        SCOPED_TRACE(testing::Message() << tile.first << "," << tile.second);
        ASSERT_EQ(after.at(tile).size(), entities.size());
        for (EntityRef& old : held[tile])
        {
            Entity* still = old.Get();
            EXPECT_TRUE(still == nullptr || still->IsDestroyPending()) << "made anew";
        }
    }
    for (const auto& entry : m_tiles->GetTiles().GetCache())
        EXPECT_EQ(entry.value->flags & TileRecord::kFlaggedForReload, 0u);
}

// The sweep of stale descriptions: at most once in 31 steps, forced or not; another world state's
// path data goes once nothing uses it.
TEST_F(TileStreamingTest, TheStaleSweepRunsOnceIn31StepsAndUnloadsOtherStatesData)
{
    const RsHandle night = Description("Night", 0, 1)->PathTileData_;
    const RsHandle inEffect = Description(nullptr, 0, 1)->PathTileData_;
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    const RsTypeDescriptor* type = rows->GetDescriptor(night.GetRow());
    // The tiles' data clumps load in the background: the path data in effect is in before the sweeps.
    rows->WaitForAllPending(true, nullptr, nullptr);
    ASSERT_TRUE(rows->GetRow(inEffect.GetRow())->HasRealInstance());
    // Wanted, loaded and acquired by nobody, as a clump leaves it.
    const u32 word = night.GetWord();
    {
        ScopedLock hold(rows->GetLock());
        (void)rows->AddRefRows(&word, 1, 1);
    }
    ASSERT_NE(rows->Request(night.GetRow(), type, 1000, false, true, false), nullptr);
    ASSERT_TRUE(RsHandleWord::IsLoaded(word));

    m_tiles->SweepStaleTileResources(false); // the level load's sweep ran at step 0
    EXPECT_TRUE(rows->GetRow(night.GetRow())->HasRealInstance()) << "within 30 steps";
    m_tiles->SweepStaleTileResources(true);
    EXPECT_TRUE(rows->GetRow(night.GetRow())->HasRealInstance()) << "within 30 steps, even forced";
    for (int i = 0; i < 31; ++i)
        m_manager->GetWorld(0)->Tick();
    m_tiles->SweepStaleTileResources(false);
    EXPECT_FALSE(rows->GetRow(night.GetRow())->HasRealInstance());
    EXPECT_TRUE(rows->GetRow(inEffect.GetRow())->HasRealInstance()) << "the path data in effect stays";
}

// Two tiles away a record goes: its tile object, its path data, its clumps.
TEST_F(TileStreamingTest, WalkingTwoTilesAwayReleasesARecord)
{
    const u32 cached = m_tiles->GetTiles().CachedCount();
    m_tiles->SetFocus(vec3(64.0f - 32.0f + 6.5f, 0.0f, 25.0f), true);
    EXPECT_NE(m_tiles->GetTiles().FindRecord(-1, 0), nullptr) << "one column behind stays cached";
    m_tiles->SetFocus(vec3(128.0f - 32.0f + 6.5f, 0.0f, 25.0f), true);
    EXPECT_EQ(m_tiles->GetTiles().FindRecord(-1, 0), nullptr);
    EXPECT_EQ((s_streaming.pathRemoves[{-1, 0}]), 1) << "detached once, when it left the window";
    EXPECT_LE(m_tiles->GetTiles().CachedCount(), cached);
}

// The debug LoadTile reads exactly three numbers; anything else loads nothing.
TEST_F(TileStreamingTest, TheDebugLoadTileTakesExactlyThreeNumbers)
{
    lua_State* lua = luaL_newstate();
    GetScriptTable(ScriptLibrary::Debug).Register(lua);
    lua_settop(lua, 0);
    struct Case
    {
        const char* chunk;
        bool loads;
    };
    const Case cases[] = {
        {"debug.LoadTile(200, 0)", false},
        {"debug.LoadTile(200, 0, 0, 1)", false},
        {"debug.LoadTile({}, 0, 0)", false},
        {"debug.LoadTile(200, 0, 0)", true}, // tile (3, 0)
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.chunk);
        ASSERT_EQ(luaL_dostring(lua, c.chunk), 0) << lua_tostring(lua, -1);
        const TileRecord* record = m_tiles->GetTiles().FindRecord(3, 0);
        EXPECT_EQ(record != nullptr, c.loads);
        if (record != nullptr)
        {
            EXPECT_FALSE(record->IsActive());
        }
    }
    lua_close(lua);
}

TEST(KnownDomainTest, TheTextTableNamesEveryWellKnownDomain)
{
    DomainManager::RegisterEnums();
    EXPECT_EQ(Enum::GetValue(typeid(KnownDomain), "kKD_Debug"), 4);
    EXPECT_STREQ(Enum::GetName(typeid(KnownDomain), 2), "kKD_WorldState");
    EXPECT_STREQ(Enum::GetName(typeid(KnownDomain), 3), "kKD_GameMission");
}
} // namespace
