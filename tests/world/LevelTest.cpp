/*
 * Builds small levels in a temporary pack, loads them through the simulation manager and checks
 * what the load makes and what the unload takes down. Mount writes the files, then starts the
 * resource system, the prototypes and the manager; Load resolves the level by name and hands it to
 * the manager, after which tests look at entities, tiles and physics. Callbacks in LevelServices
 * record what the level asks of other subsystems in globals, which are reset before use. A test
 * that loads several levels runs Finish and SetUp between them, because Mount expects a fresh
 * fixture.
 */
#include "world/Level.h"
#include "core/EntityHandleTable.h"
#include "physics/CoDummyPhysics.h"
#include "physics/CollisionFilter.h"
#include "physics/Heightfield.h"
#include "physics/PhysicalMaterial.h"
#include "physics/PhysicalSurfaceMap.h"
#include "physics/PhysicsObjects.h"
#include "physics/PhysicsWorld.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/RTTIPrototype.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_IoMgr.h"
#include "sim/CoTransform.h"
#include "sim/Component.h"
#include "sim/Entity.h"
#include "sim/GameplayMessages.h"
#include "sim/Prototype.h"
#include "sim/SimHooks.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "tests/resources/PackFixture.h"
#include "tests/world/GameWorldsFixture.h"
#include "world/CoPlayerStart.h"
#include "world/BinaryRsManager.h"
#include "world/CollisionShapeBundle.h"
#include "world/ObjectScope.h"
#include "world/Domain.h"
#include "world/DomainManager.h"
#include "world/LevelData.h"
#include "world/LevelServices.h"
#include "world/LevelTileManager.h"
#include "world/ObjectData.h"
#include "world/TerrainTile.h"
#include "world/WorldSimPart.h"

#include "physics/CollisionShape.h"
#include "physics/HeightfieldShape.h"
#include "physics/ShapeBundle.h"
#include "resources/Clumps.h"
#include "tools/ClumpListWriter.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
// A component that names another entity by a counted handle, set from a reference by name.
class CoLevelLink final : public Component
{
    QUILL_RTTI(CoLevelLink)
public:
    EntityRef Target;
    static void DeclareAttributes(AttributeArray& list)
    {
        // "Target" is the name the prototype text assigns to, as in Target = @SwitchB.
        list.Add(new ReferenceAttribute<EntityRef>("Target", false, QUILL_MEMBER_POSITION(CoLevelLink, Target)));
    }
};
QUILL_RTTI_DEFINE(CoLevelLink, Component, MemoryTag::Entity, RTTICreate<CoLevelLink>, &CoLevelLink::DeclareAttributes,
                  nullptr)

// Owns a bare body through its user pointer and records the simulation statuses the entity hears;
// it keeps the last status message, as a receiver may.
class CoStatusProbe final : public Component
{
    QUILL_RTTI(CoStatusProbe)
public:
    // Gives back the reference to the last message, if one is kept.
    ~CoStatusProbe() override { Keep(nullptr); }
    void OnMessageReceived(Message& message) override
    {
        // Messages of other types are passed over.
        if (auto* status = DynamicCast<SimulationStatusMessage>(&message))
        {
            statuses.push_back(status->status);
            Keep(status);
        }
    }
    void Keep(SimulationStatusMessage* message)
    {
        // The new reference is taken before the old one is released, so keeping the same message
        // twice cannot free it in between. Null just lets go of the kept one.
        if (message != nullptr)
            message->AddRef();
        if (last != nullptr)
            last->Release();
        last = message;
    }
    // The statuses in order of arrival: 1 when the simulation is suspended, 0 when it resumes.
    std::vector<s32> statuses;
    SimulationStatusMessage* last = nullptr;
};

// The simulation statuses that message delivery's hook saw.
std::vector<s32> g_hookedStatuses;
// A plain function, as the hook requires, so it records into a global that the test clears first.
void HookStatus(Message* message, RTTIObject&)
{
    if (auto* status = DynamicCast<SimulationStatusMessage>(message))
        g_hookedStatuses.push_back(status->status);
}
QUILL_RTTI_DEFINE(CoStatusProbe, Component, MemoryTag::Entity, RTTICreate<CoStatusProbe>, nullptr, nullptr)

const char* const kLevelPrototypes = R"(
Prototype PlayerStart : BaseEntity { Add CoTransform {}; };
Prototype Lamp : BaseEntity { Add CoLevelLink { Target = @SwitchB; }; Add CoTransform {}; };
Prototype Switch : BaseEntity { Add CoLevelLink { Target = @LampA; }; Add CoTransform {}; };
Prototype Guard : BaseEntity { Add CoLevelLink { Target = @NAV_Post; }; Add CoTransform {}; };
Prototype Marker : BaseEntity { Add CoTransform {}; };
Prototype Spawn : BaseEntity { Add CoPlayerStart {}; Add CoTransform {}; };
Prototype TileLamp : BaseEntity { Add CoLevelLink { Target = @TileSwitch; }; Add CoTransform {}; };
Prototype TileSwitch : BaseEntity { Add CoLevelLink { Target = @TileLamp; }; Add CoTransform {}; };
)";

struct GridCall
{
    vec3 origin;
    // First and last column, then first and last row.
    s32 range[4];
};
// Cleared by SetUp, so a test sees the calls of its own loads.
std::vector<GridCall> s_gridCalls;

// Sets x and z alone; a test that needs a height writes position[1] itself. The id given here
// becomes the entity's level object id.
PrototypePlacement* Place(const char* name, const char* prototype, float x, float z, u32 id)
{
    auto* placement = new PrototypePlacement();
    placement->entityName = Name::Intern(name);
    placement->prototype = String(prototype);
    placement->header.position[0] = x;
    placement->header.position[2] = z;
    placement->header.placementId = id;
    return placement;
}

// The global objects of the generated level: a PlayerStart, two placements that refer to each
// other, a guard that refers to a NAV_ placement, a NAV_ placement nobody names and an occluder.
std::string GlobalObjects(bool withPlayerStart)
{
    ObjectData objects;
    // The tests that leave the PlayerStart out pass a start to Load instead.
    if (withPlayerStart)
        objects.prototypes.Add(Place("PlayerStart", "PlayerStart", 12.0f, 20.0f, 1));
    // LampA is made from a prototype that targets SwitchB and the other way round, so one of the
    // two has to name an entity that does not exist yet.
    objects.prototypes.Add(Place("LampA", "Lamp", 5.0f, 6.0f, 2));
    objects.prototypes.Add(Place("SwitchB", "Switch", 7.0f, 8.0f, 3));
    objects.prototypes.Add(Place("GuardC", "Guard", 9.0f, 9.0f, 4));
    objects.prototypes.Add(Place("NAV_Post", "Marker", 3.0f, 3.0f, 5));
    objects.prototypes.Add(Place("NAV_Idle", "Marker", 4.0f, 4.0f, 6));
    // The prototype text is a lone ";", which must count as no prototype at all.
    objects.prototypes.Add(Place("MissionContactP_101", ";", 30.0f, 40.0f, 7));
    OccluderPlacement occluder;
    occluder.halfExtents[0] = occluder.halfExtents[1] = occluder.halfExtents[2] = 2.0f;
    objects.occluders.Add(occluder);
    Array<u8> bytes(MemoryTag::Level);
    objects.Write(bytes, false);
    // The length is given because the bytes contain zeros.
    return std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
}

class LevelTest : public testing::Test
{
protected:
    void SetUp() override
    {
        CoLevelLink::StaticType();
        // The hooks point into this fixture, so Finish clears them before the fixture goes.
        SimHooks::SetSystems(&m_systems);
        SimulationManager::SetPhysicsWorldFactory(&PhysicsWorld::CreateForSimWorld);
        LevelServices services;
        // The extent, the unnamed second argument, is not recorded.
        services.setNavigationGrid = [](const vec3& origin, const vec3&, s32 x0, s32 x1, s32 z0, s32 z1) {
            s_gridCalls.push_back({origin, {x0, x1, z0, z1}});
        };
        LevelServicesRegistry::Register(services);
        s_gridCalls.clear();
        (void)Heightfield::AllocSharedSamples(512);
    }
    void TearDown() override { Finish(); }

    // Everything the test started, stopped; the test may set up again.
    void Finish()
    {
        // Null when the test did not get as far as Mount's last step, or when Finish has already
        // run.
        if (m_manager != nullptr)
        {
            // The level goes first, then the manager, and the resource system further down,
            // because level and tiles hold resources until they are destroyed.
            m_manager->DestroyLevel();
            m_manager->Shutdown();
            delete m_manager;
        }
        // Gives back the references that parsing the prototype text put into the list.
        for (RTTIPrototype* p : m_defined)
            p->Release();
        m_defined.Free();
        RTTIPrototype::UnregisterAll();
        Prototype::SetWorldLookup(nullptr);
        // The resource system is stopped only if Mount started it. After a test that ends with
        // Finish and SetUp, TearDown comes here with nothing mounted.
        if (m_mounted)
        {
            Rs_Shutdown();
            File::SetRoot(File::kDataRoot, "");
        }
        // Cleared so that a further Finish does not delete the manager again.
        m_manager = nullptr;
        m_mounted = false;
        Heightfield::FreeSharedSamples();
        LevelServicesRegistry::Reset();
        SimulationManager::SetPhysicsWorldFactory(nullptr);
        SimHooks::SetSystems(nullptr);
    }

    // The level "Worlds/T/T.LevelData" with its fields, its tiles (2 x 2 unless given) and its
    // global objects.
    void Mount(const std::string& fields, const std::string& globals,
               const std::vector<std::pair<int, int>>& tileKeys = {{0, 0}, {1, 0}, {0, 1}, {1, 1}},
               const std::function<std::string(int, int)>& tileFields = {},
               const std::vector<GameWorldsFixture::BinaryResource>& binaries = {})
    {
        std::vector<std::pair<std::string, std::string>> texts;
        std::string tileList;
        // Key (-2, 0), for example, becomes <-2,0> in the level's tile list and the file
        // "Worlds/T/-2_0.TileData", whose Index repeats the key.
        for (const auto& [x, z] : tileKeys)
        {
            const std::string key = "<" + std::to_string(x) + "," + std::to_string(z) + ">";
            const std::string name = "Worlds/T/" + std::to_string(x) + "_" + std::to_string(z) + ".TileData";
            tileList += key + "=\"" + name + "\";";
            // An empty function means no further fields. What it returns must end in a semicolon,
            // as it is followed directly by the closing brace.
            texts.push_back({name, "TileData{Index=" + key + ";" + (tileFields ? tileFields(x, z) : "") + "}"});
        }
        // The fields are joined straight to "Tiles=", so they too must end in a semicolon. Without
        // global objects the level does not name any.
        texts.push_back({"Worlds/T/T.LevelData",
                         "LevelData{" + fields + "Tiles={" + tileList + "};" +
                             (globals.empty() ? "" : "GlobalObjects=\"Worlds/T/Global.ObjectData\";") + "}"});
        GameWorldsFixture::MountLevelPack(m_root, texts, "Worlds/T/Global.ObjectData", globals, binaries,
                                          m_registerMore);
        // Set before the assertion below, which returns from Mount on failure, so that Finish
        // still stops the resource system.
        m_mounted = true;

        RegisterEntityPrototypes();
        Prototype::RegisterBaseEntity();
        Prototype::SetCompiledPrototypesEnabled(false);
        // Parsed after the base entity is registered, since the prototypes in the text derive from
        // BaseEntity.
        ASSERT_TRUE(RTTIPrototype::ParseText(u32(std::strlen(kLevelPrototypes)), m_defined, kLevelPrototypes, false,
                                             "level.proto"));
        m_manager = new GameWorldsFixture::Manager();
        m_manager->Initialize();
    }

    // With no start given the level looks for one among its global objects. The result is false
    // when the level does not load.
    bool Load(const vec3* start = nullptr)
    {
        // The manager is given the address of this local, so the handle is there for the length of
        // the call.
        const RsRef<LevelData> handle(
            RsHandle(RsHandleWord::FromName("Worlds/T/T.LevelData", &Rs_BuiltinType(RsBuiltinType::LevelData))));
        return m_manager->CreateLevel(&handle, start);
    }
    // Null when there is no level.
    Level* Current() { return dynamic_cast<Level*>(m_manager->GetLevel()); }
    Entity* Named(const char* name) { return m_manager->GetEntityNamed(Name::Intern(name)); }
    // For entities that have a CoLevelLink; there is no check.
    static EntityRef& TargetOf(Entity* entity) { return entity->GetComponent<CoLevelLink>()->Target; }

    GameWorldsFixture::Systems m_systems;
    // Further resource types the next Mount registers.
    void (*m_registerMore)() = nullptr;
    TempFolder m_root;
    bool m_mounted = false;
    GameWorldsFixture::Manager* m_manager = nullptr;
    Array<RTTIPrototype*> m_defined{MemoryTag::Prototype};
};

TEST_F(LevelTest, TheGeneratedLevelLoadsItsWorldsTilesAndGlobalObjects)
{
    Mount("Scale=<64,300,64>;ActiveWindowSize=1;", GlobalObjects(true));
    ASSERT_TRUE(Load());
    Level* level = Current();
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(m_manager->GetWorldCount(), 4u);
    LevelTileManager* tiles = level->GetTileManager();
    ASSERT_NE(tiles, nullptr);
    // The count is of window cells, not of tiles: the level describes four tiles, yet all nine
    // cells of the window are active.
    EXPECT_EQ(tiles->GetTiles().ActiveCount(), 9u) << "the window of three by three around the start";
    EXPECT_NE(tiles->FindTileDescription(1, 1), nullptr);
    ASSERT_NE(level->GetGlobalDomain(), nullptr);
    EXPECT_EQ(DomainManager::FindDomain(Name::Intern("GlobalObjects")), level->GetGlobalDomain());

    EXPECT_TRUE(level->IsStartFound());
    // The x and z of the PlayerStart placement.
    EXPECT_EQ(level->GetStartPosition(), vec3(12.0f, 0.0f, 20.0f));

    // The two placements that name each other resolve whichever is made first.
    Entity* lamp = Named("LampA");
    Entity* sw = Named("SwitchB");
    ASSERT_NE(lamp, nullptr);
    ASSERT_NE(sw, nullptr);
    EXPECT_EQ(TargetOf(lamp).Get(), sw);
    EXPECT_EQ(TargetOf(sw).Get(), lamp);
    // The placement id given in GlobalObjects.
    EXPECT_EQ(lamp->GetLevelObjectId(), 2);
    // Entities of the level's global objects share one domain, which goes with the level.
    EXPECT_EQ(lamp->GetDomain(), level->GetGlobalDomain());
    EXPECT_EQ(lamp->GetTransform()->GetWorldPosition(), vec3(5.0f, 0.0f, 6.0f));
    // A NAV_ placement is made only when another one names it.
    Entity* post = Named("NAV_Post");
    ASSERT_NE(post, nullptr);
    EXPECT_EQ(TargetOf(Named("GuardC")).Get(), post);
    EXPECT_EQ(Named("NAV_Idle"), nullptr);
    // A placement without a prototype makes nothing.
    EXPECT_EQ(Named("MissionContactP_101"), nullptr);
    // NAV_Idle and MissionContactP_101 add nothing to the count.
    EXPECT_EQ(level->GetGlobalDomain()->GetEntityCount(), 5u);

    m_manager->DestroyLevel();
    // Destroying the level removes its worlds and the domain's name as well, not just the
    // entities.
    EXPECT_EQ(m_manager->GetWorldCount(), 0u);
    EXPECT_EQ(DomainManager::FindDomain(Name::Intern("GlobalObjects")), nullptr);
    EXPECT_EQ(EntityHandleTable::Get()->LiveCount(), 0u) << "an entity outlived the level";
}

// Global objects in a clump of their own keep its resources referenced while the level lives.
TEST_F(LevelTest, TheGlobalObjectsClumpIsReferencedForTheLevelsLife)
{
    Mount("Scale=<64,300,64>;", GlobalObjects(true));
    ClumpListWriter list;
    // The clump goes by the global objects' path with the ending ObjDt in place of ObjectData, and
    // it is by that name that the load has to find it.
    list.AddClump("Worlds/T/Global.ObjDt", {list.AddResource("Worlds/T/0_0.TileData", "TileData")});
    const std::vector<u8> bytes = list.Build();
    // Loaded between Mount and Load, because the level takes its reference while it loads.
    ASSERT_EQ(Clumps::LoadListData(bytes.data(), u32(bytes.size()), "level.Clumps"), 0);
    ASSERT_TRUE(Load());
    const ClumpRef* clump = Current()->GetGlobalClump();
    ASSERT_NE(clump, nullptr);
    // One reference, the level's own, to a clump of one resource.
    EXPECT_EQ(clump->GetReferences(), 1);
    EXPECT_EQ(clump->GetCount(), 1u);
    m_manager->DestroyLevel(); // the reference goes with the level (a leak would show under ASan)
    // Cleared after the level has gone, as the level refers to the clump until then.
    Clumps::Clear();
}

TEST_F(LevelTest, ACallersStartWinsAndANoneHandleLoadsNothing)
{
    Mount("Scale=<64,300,64>;ActiveWindowSize=1;", GlobalObjects(true));
    // Away from the PlayerStart at (12, 0, 20), so the two cannot be mistaken for each other.
    const vec3 start(40.0f, 2.0f, 50.0f);
    ASSERT_TRUE(Load(&start));
    EXPECT_EQ(Current()->GetStartPosition(), start);
    EXPECT_TRUE(Current()->IsStartFound());
    s32 column = 0;
    s32 row = 0;
    // The expected centre comes from the same mapping the window uses, so the check is that the
    // window was built round the caller's start, whatever cell that is.
    Current()->GetTileManager()->GetTiles().GetTileCoord(start, column, row);
    EXPECT_EQ(Current()->GetTileManager()->GetTiles().GetCentreColumn(), column);
    EXPECT_EQ(Current()->GetTileManager()->GetTiles().GetCentreRow(), row);

    const RsRef<LevelData> none;
    EXPECT_FALSE(m_manager->CreateLevel(&none));
    // The failed load leaves a level without data, not the one loaded before.
    EXPECT_EQ(Current()->GetData(), nullptr);
}

TEST_F(LevelTest, WithoutGlobalObjectsTheStartIsTheDefaultAndThereIsNoDomain)
{
    Mount("Scale=<64,300,64>;", "");
    ASSERT_TRUE(Load());
    EXPECT_FALSE(Current()->IsStartFound());
    // The start used when nothing gives one; IsStartFound tells it apart from a real one.
    EXPECT_EQ(Current()->GetStartPosition(), vec3(1.1f, 0.0f, 1.1f));
    EXPECT_EQ(Current()->GetGlobalDomain(), nullptr);
    EXPECT_EQ(DomainManager::FindDomain(Name::Intern("GlobalObjects")), nullptr);
}

// The numbers the load derives from the level data, and what the unload restores.
TEST_F(LevelTest, TheLoadNumbers)
{
    struct Case
    {
        const char* fields;
        s32 window;      // after the load
        s32 outerRadius; // the tile manager's
        vec3 boundsMax;  // the physics bounds are symmetric
        u32 samples;     // the shared sample buffer's side while loaded
    };
    // ActiveWindowSize is brought into 0 to 1: 3 becomes 1 and -2 becomes 0. The bounds in x and z
    // are (window + 0.5) * tile size plus a margin of 1 for window 1 and 30 for window 0: 1.5 *
    // 100 + 1 = 151, and 0.5 * 256 + 30 = 158. In y it is the larger of 1000 and the scale, plus
    // the same margin: 5000 + 1 and 1000 + 30. The sample side is the scale's x.
    const Case cases[] = {
        {"Scale=<100,300,100>;ActiveWindowSize=3;", 1, 2, vec3(151.0f, 1001.0f, 151.0f), 100},
        {"Scale=<512,5000,512>;ActiveWindowSize=1;", 1, 2, vec3(769.0f, 5001.0f, 769.0f), 512},
        {"Scale=<256,300,128>;ActiveWindowSize=0;", 0, 0, vec3(158.0f, 1030.0f, 94.0f), 256},
        {"Scale=<256,300,256>;ActiveWindowSize=-2;", 0, 0, vec3(158.0f, 1030.0f, 158.0f), 256},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.fields);
        Mount(c.fields, "");
        ASSERT_TRUE(Load());
        const LevelData* data = Current()->GetData();
        EXPECT_EQ(data->ActiveWindowSize, c.window);
        const TileManager& tiles = Current()->GetTileManager()->GetTiles();
        EXPECT_EQ(tiles.GetActiveRadius(), c.window);
        EXPECT_EQ(tiles.GetOuterRadius(), c.outerRadius);
        // A radius of 0 is the centre tile alone, a radius of 1 is three by three.
        EXPECT_EQ(tiles.ActiveCount(), c.window == 0 ? 1u : 9u);
        EXPECT_EQ(m_manager->GetBoundsMax(), c.boundsMax);
        EXPECT_EQ(m_manager->GetBoundsMin(), vec3() - c.boundsMax);
        EXPECT_EQ(Heightfield::GetSharedSide(), c.samples);
        m_manager->DestroyLevel();
        // The side SetUp allocated is back, so the next level does not inherit this one's.
        EXPECT_EQ(Heightfield::GetSharedSide(), 512u);
        // Each case needs its own pack and manager. SetUp comes last so that the next case, or
        // TearDown, finds a fixture that is set up.
        Finish();
        SetUp();
    }
}

TEST_F(LevelTest, TheWorldRectangleAndNavigationGridFollowTheTileRange)
{
    // The keys leave gaps on purpose: the rectangle follows the range of the keys, not the number
    // of tiles.
    Mount("Scale=<100,1,100>;", "", {{-2, 0}, {2, 1}});
    ASSERT_TRUE(Load());
    const float* rect = Current()->GetWorldRect();
    // Tiles are centred on key * 100, so columns -2 to 2 reach from -250 to 250 and rows 0 to 1
    // from -50 to 150. The order is low x, low z, high x, high z.
    EXPECT_FLOAT_EQ(rect[0], -250.0f);
    EXPECT_FLOAT_EQ(rect[2], 250.0f);
    EXPECT_FLOAT_EQ(rect[1], -50.0f);
    EXPECT_FLOAT_EQ(rect[3], 150.0f);
    ASSERT_EQ(s_gridCalls.size(), 1u);
    // The grid starts half a unit inside the rectangle's low edge: -250 + 0.5.
    EXPECT_FLOAT_EQ(s_gridCalls[0].origin.x, -249.5f);
    EXPECT_EQ(s_gridCalls[0].range[0], -2);
    EXPECT_EQ(s_gridCalls[0].range[1], 2);
}
} // namespace

namespace
{
// A tile side no height field can have (none, negative, above 4,096 samples) leaves the shared
// sample buffer at its 512 samples instead of freeing it or asking for gigabytes.
TEST_F(LevelTest, ATileSideNoHeightFieldCanHaveKeepsTheSharedSampleBuffer)
{
    for (const char* fields : {"Scale=<-64,300,-64>;", "Scale=<0,300,0>;", "Scale=<40000,300,40000>;"})
    {
        SCOPED_TRACE(fields);
        // No tiles, so that no terrain is made with the impossible size.
        Mount(fields, "", {});
        ASSERT_TRUE(Load());
        EXPECT_EQ(Heightfield::GetSharedSide(), 512u);
        // The side alone would not show a freed buffer.
        EXPECT_NE(Heightfield::GetSharedSamples(), nullptr);
        m_manager->DestroyLevel();
        EXPECT_EQ(Heightfield::GetSharedSide(), 512u);
        Finish();
        SetUp();
    }
}

TEST_F(LevelTest, ALevelWithoutTilesHasNoNavigationGrid)
{
    Mount("Scale=<100,1,100>;", "", {});
    ASSERT_TRUE(Load());
    ASSERT_EQ(s_gridCalls.size(), 1u);
    // The grid is still announced, once, with the last column and row below the first, which is
    // how an empty range is told.
    EXPECT_LT(s_gridCalls[0].range[1], s_gridCalls[0].range[0]);
    EXPECT_LT(s_gridCalls[0].range[3], s_gridCalls[0].range[2]);
    const float* rect = Current()->GetWorldRect();
    // The rectangle shrinks to a single tile round the origin, not to nothing.
    EXPECT_FLOAT_EQ(rect[0], -50.0f);
    EXPECT_FLOAT_EQ(rect[2], 50.0f);
}
} // namespace

namespace
{
// The generated ground: 16 samples a tile side, heights from a fixed scramble of the global post.
constexpr int kTerrainSide = 16;
// The height of sample value 65535; ReferenceGround scales by it, and the levels with terrain use
// it as their scale in y.
constexpr float kTerrainScaleY = 100.0f;

// Takes global posts, counted from 0 across tile borders, so neighbouring tiles continue one
// surface. Values lie between 1000 and 60999 and fit u16: post (1, 0) is 7919 + 1000 = 8919 and
// post (0, 1) is 104729 % 60000 + 1000 = 45729.
u16 GroundSample(int i, int j)
{
    return u16((i * 7919 + j * 104729 + i * j * 31) % 60000 + 1000);
}

// A collision bundle as a pack entry: the stored entry's three header words go to the entry header.
GameWorldsFixture::BinaryResource BundleResource(const std::string& name, const CollisionShapeBundle& bundle)
{
    // Save puts three 4-byte words ahead of the data. The pack keeps those in the entry header, so
    // the stored bytes start at offset 12 and the header's fourth word stays zero.
    Array<u8> entry(MemoryTag::Level);
    EXPECT_TRUE(CollisionShapeBundle::Save(bundle, entry));
    GameWorldsFixture::BinaryResource resource{
        name, "CollisionShape", std::string(reinterpret_cast<const char*>(entry.Data()) + 12, entry.Count() - 12)};
    for (u32 i = 0; i < 3; ++i)
        std::memcpy(&resource.header[i], entry.Data() + i * 4, 4);
    return resource;
}

// A collision bundle of two boxes sharing one shape (filter group 3, mask 5) as a pack entry.
GameWorldsFixture::BinaryResource WallBundle(const std::string& name)
{
    // The shape types have to be known before a bundle with shapes is saved.
    ShapeBundle::RegisterShapeTypes();
    CollisionShapeBundle bundle;
    EXPECT_TRUE(bundle.AllocateChunks(2));
    bundle.chunks[0].collisionShape = CollisionShape::New<btBoxShape>(btVector3(2.0f, 1.0f, 0.25f));
    // Both chunks point to one shape, so the load has to cope with sharing.
    bundle.chunks[1].collisionShape = bundle.chunks[0].collisionShape;
    for (u32 i = 0; i < 2; ++i)
    {
        // The boxes are 4 units apart in x and raised by 1, so the test can tell from its position
        // which chunk an object came from.
        bundle.chunks[i].transform.setOrigin(btVector3(float(i) * 4.0f, 1.0f, 0.0f));
        bundle.chunks[i].objectId = s32(i + 1);
        // The filter group is in the upper 16 bits and the mask in the lower 16.
        bundle.chunks[i].collisionLayer = (3u << 16) | 5u;
    }
    return BundleResource(name, bundle);
}

// Placed objects whose collision bundle is `bundleName`, written as the tools write them.
// A tile's placed objects naming the collision bundle; with `everything`, also two placements that
// name each other, an occluder, an effect, a light and a sound, placed relative to the tile.
std::string PlacedObjectsNaming(const char* bundleName, bool everything = false)
{
    // Static, because the naming hook is a plain function pointer and its lambda cannot capture
    // the argument.
    static const char* s_bundleName = nullptr;
    s_bundleName = bundleName;
    // The hooks are global; whatever was in force is put back after the write.
    const RsHandle::Hooks previous = RsHandle::GetHooks();
    RsHandle::Hooks naming;
    naming.getName = [](u32) { return s_bundleName; };
    RsHandle::SetHooks(naming);
    ObjectData objects;
    // The row itself does not matter: the naming hook answers any word with the bundle's name, and
    // that name ends up in the bytes.
    objects.collision = RsHandle::FromRow(1);
    if (everything)
    {
        // These two name each other through their prototypes, as LampA and SwitchB do among the
        // global objects.
        objects.prototypes.Add(Place("TileLamp", "TileLamp", 1.0f, 2.0f, 11));
        objects.prototypes.Add(Place("TileSwitch", "TileSwitch", 3.0f, -2.0f, 12));
        OccluderPlacement occluder;
        occluder.header.placementId = 13;
        occluder.header.position[1] = 4.0f;
        objects.occluders.Add(occluder);
        EffectPlacement effect;
        effect.header.placementId = 14;
        effect.header.position[0] = -1.0f;
        objects.effects.Add(effect);
        LightPlacement light;
        light.header.placementId = 15;
        objects.lights.Add(light);
        SoundPlacement sound;
        sound.header.placementId = 16;
        sound.header.position[2] = 5.0f;
        sound.cue = Name::Intern("Wind");
        objects.sounds.Add(sound);
        sound.header.position[2] = 9.0f; // a second record of the same id plays nothing
        objects.sounds.Add(sound);
    }
    Array<u8> bytes(MemoryTag::Level);
    // The name is asked for during the write, so the naming hook must stay until it is done.
    objects.Write(bytes, false);
    RsHandle::SetHooks(previous);
    return std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
}

// Two tiles, (1, 0) with placed objects naming the wall bundle, loaded around (4, 0, 4).
class PlacedObjectsLevelTest : public LevelTest
{
protected:
    bool LoadPlacedObjectsLevel(bool everything)
    {
        const std::vector<GameWorldsFixture::BinaryResource> binaries = {
            WallBundle("Worlds/T/Walls.StObj"),
            {"Worlds/T/Placed.ObjectData", "ObjectData", PlacedObjectsNaming("Worlds/T/Walls.StObj", everything)}};
        Mount(
            "Scale=<16,100,16>;ActiveWindowSize=1;", GlobalObjects(false), {{0, 0}, {1, 0}},
            [](int x, int)
            { return x == 1 ? std::string("PlacedObjects=\"Worlds/T/Placed.ObjectData\";") : std::string(); },
            binaries);
        // Inside tile (0, 0), which spans -8 to 8, so tile (1, 0) is in the window without being
        // its centre.
        const vec3 start(4.0f, 0.0f, 4.0f);
        return Load(&start);
    }
};

TEST_F(PlacedObjectsLevelTest, ActiveTilesPlaceTheStaticCollisionOfTheirObjects)
{
    ASSERT_TRUE(LoadPlacedObjectsLevel(false));
    LevelTileManager* tiles = Current()->GetTileManager();
    ASSERT_NE(tiles, nullptr);
    auto* physics = dynamic_cast<PhysicsWorld*>(m_manager->GetWorld(0)->GetPhysicsWorld());
    ASSERT_NE(physics, nullptr);

    // Only the tile with placed objects gets the entity; its dummy physics owns both chunks,
    // placed at the tile's position in the physics world's frame with the bundle's filter.
    EXPECT_EQ(Named("StaticObjs_00x00"), nullptr);
    Entity* walls = Named("StaticObjs_01x00");
    ASSERT_NE(walls, nullptr);
    // The static collision goes into the shared terrain domain, not into one of the tile's own.
    EXPECT_EQ(walls->GetDomain(), DomainManager::GetKnownDomain(kKD_Terrain));
    auto* dummy = walls->GetComponent<CoDummyPhysics>();
    ASSERT_NE(dummy, nullptr);
    ASSERT_EQ(dummy->GetObjects().Count(), 2u);
    TerrainTile* tile = tiles->FindTerrain(1, 0);
    ASSERT_NE(tile, nullptr);
    // The load has already spawned the tile's objects; nothing waits for a later step.
    EXPECT_FALSE(tile->HasObjectsPending());
    // Bodies are stored relative to the physics world's origin, so the tile's world position is
    // converted before comparing.
    const vec3 local = physics->ToPhysicsSpace(tile->GetPosition());
    for (u32 i = 0; i < 2; ++i)
    {
        btCollisionObject* object = dummy->GetObjects()[i];
        const btVector3 origin = object->getWorldTransform().getOrigin();
        EXPECT_NEAR(origin.x(), local.x + float(i) * 4.0f, 1e-4f);
        EXPECT_NEAR(origin.y(), local.y + 1.0f, 1e-4f);
        EXPECT_NEAR(origin.z(), local.z, 1e-4f);
        EXPECT_EQ(Physics::GetObjectId(object), s32(i + 1));
        ASSERT_NE(object->getBroadphaseHandle(), nullptr) << "in the physics world";
        // The 3 and 5 that WallBundle packed into the chunk's collision layer.
        EXPECT_EQ(object->getBroadphaseHandle()->m_collisionFilterGroup, 3);
        EXPECT_EQ(object->getBroadphaseHandle()->m_collisionFilterMask, 5);
    }
    // Spawning again creates nothing twice.
    tiles->SpawnPendingTileObjects();
    // Two objects as before; a second pass would have made it four.
    EXPECT_EQ(tile->GetStaticObjects().Count(), 2u);

    m_manager->DestroyLevel();
    EXPECT_EQ(EntityHandleTable::Get()->LiveCount(), 0u) << "an entity outlived the level";
}

// What the later subsystems were asked to attach, play and enter for the placed objects.
struct ScopeCalls
{
    std::vector<std::string> effects;
    std::vector<std::string> lights;
    std::vector<vec3> sounds;
    int soundsStopped = 0;
    // A tile or scope id as two numbers. Depending on the test the second number has the world
    // mixed in or is the world itself.
    std::vector<std::pair<u32, u32>> meshesAdded;
    std::vector<std::pair<u32, u32>> meshesRemoved;
    std::vector<std::pair<std::pair<u32, u32>, vec3>> terrainTiles;
};
ScopeCalls s_scopeCalls;
// Its address is the handle the play callback returns, so the stop callback can tell that it was
// given the same sound.
int s_soundToken = 0;

TEST_F(PlacedObjectsLevelTest, ATilesObjectScopeMakesItsEntitiesInItsOwnDomainAndTakesEverythingDown)
{
    // The record is global, so calls of an earlier test are dropped first.
    s_scopeCalls = ScopeCalls();
    LevelServices services;
    // The callbacks cannot capture, hence the global record.
    services.attachPlacedEffect = [](Entity* entity, const EffectPlacement&)
    { s_scopeCalls.effects.push_back(entity->GetName().Text()); };
    services.attachPlacedLight = [](Entity* entity, const LightPlacement&)
    { s_scopeCalls.lights.push_back(entity->GetName().Text()); };
    services.playPlacedSound = [](const SoundPlacement&, const vec3& position) -> void*
    {
        s_scopeCalls.sounds.push_back(position);
        return &s_soundToken;
    };
    services.stopPlacedSound = [](void* sound) { s_scopeCalls.soundsStopped += sound == &s_soundToken ? 1 : 0; };
    services.addStaticMeshes = [](RsHandle, const u32 id[2], const vec3&, u32 world)
    { s_scopeCalls.meshesAdded.push_back({id[0], id[1] + 100u * world}); };
    services.removeStaticMeshes = [](const u32 id[2], u32 world)
    { s_scopeCalls.meshesRemoved.push_back({id[0], id[1] + 100u * world}); };
    services.addTerrainTile = [](const vec3& position, const u32 id[2], const TileData&)
    { s_scopeCalls.terrainTiles.push_back({{id[0], id[1]}, position}); };
    // Registered before the load, because the load already attaches effects, plays sounds and
    // enters meshes.
    LevelServicesRegistry::Register(services);

    ASSERT_TRUE(LoadPlacedObjectsLevel(true));
    TerrainTile* tile = Current()->GetTileManager()->FindTerrain(1, 0);
    ASSERT_NE(tile, nullptr);
    const vec3 at = tile->GetPosition();

    // Every tile of the level went to the scene graph's terrain tiles at its place.
    ASSERT_EQ(s_scopeCalls.terrainTiles.size(), 2u);
    for (const auto& [id, position] : s_scopeCalls.terrainTiles)
        EXPECT_EQ(position, Current()->GetTileManager()->FindTerrain(s32(id.first), s32(id.second))->GetPosition());

    // The entities: the scope's own domain, the two placements resolving each other, the occluder.
    Domain* domain = DomainManager::FindDomain(Name::Intern("01x00"));
    ASSERT_NE(domain, nullptr);
    EXPECT_EQ(tile->GetScope().GetDomain(), domain);
    // The two prototypes and the occluder. The effect and the light go to the terrain domain and
    // the sound makes no entity.
    EXPECT_EQ(domain->GetEntityCount(), 3u);
    Entity* lamp = Named("TileLamp");
    Entity* sw = Named("TileSwitch");
    ASSERT_NE(lamp, nullptr);
    ASSERT_NE(sw, nullptr);
    EXPECT_EQ(lamp->GetDomain(), domain);
    EXPECT_EQ(TargetOf(lamp).Get(), sw);
    EXPECT_EQ(TargetOf(sw).Get(), lamp);
    // Placements of a tile are relative to the tile's position.
    EXPECT_EQ(lamp->GetTransform()->GetWorldPosition(), at + vec3(1.0f, 0.0f, 2.0f));
    Entity* occluder = nullptr;
    // The test has no name for the occluder, so it is found by its placement id. References may
    // have gone empty and are checked first.
    for (u32 i = 0; i < domain->GetEntityCount(); ++i)
        if (Entity* entity = domain->GetEntityRef(i).Get(); entity != nullptr && entity->GetLevelObjectId() == 13)
            occluder = entity;
    ASSERT_NE(occluder, nullptr);
    EXPECT_EQ(occluder->GetTransform()->GetWorldPosition(), at + vec3(0.0f, 4.0f, 0.0f));
    EXPECT_EQ(DomainManager::FindDomain(Name::Intern("00x00")), nullptr) << "a tile without placed objects";

    // The visual objects: named after the placement and the scope, in the Terrain domain.
    Entity* effect = Named("FX14_01x00");
    // The name is made of the placement id, 14, and the scope's name, 01x00.
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetDomain(), DomainManager::GetKnownDomain(kKD_Terrain));
    EXPECT_EQ(effect->GetTransform()->GetWorldPosition(), at + vec3(-1.0f, 0.0f, 0.0f));
    ASSERT_NE(Named("Light15_01x00"), nullptr);
    EXPECT_EQ(s_scopeCalls.effects, std::vector<std::string>{"FX14_01x00"});
    EXPECT_EQ(s_scopeCalls.lights, std::vector<std::string>{"Light15_01x00"});
    // Two records share id 16, and one sound plays.
    ASSERT_EQ(s_scopeCalls.sounds.size(), 1u);
    // An offset of 5 and not 9: the first record wins.
    EXPECT_EQ(s_scopeCalls.sounds[0], at + vec3(0.0f, 0.0f, 5.0f));
    const std::vector<std::pair<u32, u32>> tileId = {{1u, 0u}};
    EXPECT_EQ(s_scopeCalls.meshesAdded, tileId);

    // Spawning again makes nothing twice.
    Current()->GetTileManager()->SpawnPendingTileObjects();
    EXPECT_EQ(domain->GetEntityCount(), 3u);
    // Neither entities nor effects are made a second time.
    EXPECT_EQ(s_scopeCalls.effects.size(), 1u);

    m_manager->DestroyLevel();
    EXPECT_EQ(DomainManager::FindDomain(Name::Intern("01x00")), nullptr);
    // The one sound that played was stopped once, with the handle that playing it returned.
    EXPECT_EQ(s_scopeCalls.soundsStopped, 1);
    // The same id in the same world as when the meshes were added.
    EXPECT_EQ(s_scopeCalls.meshesRemoved, tileId);
    EXPECT_EQ(EntityHandleTable::Get()->LiveCount(), 0u) << "an entity outlived the level";
}

// The object data of a scope placed on its own: two effect records of identifier 7 (the second
// of visual type 3), a light and a sound, and the wall bundle's collision.
std::string CaveObjects()
{
    static const char* const s_bundle = "Worlds/T/Walls.StObj";
    const RsHandle::Hooks previous = RsHandle::GetHooks();
    RsHandle::Hooks naming;
    naming.getName = [](u32) { return s_bundle; };
    RsHandle::SetHooks(naming);
    ObjectData objects;
    objects.collision = RsHandle::FromRow(1);
    // Both records have id 7 and differ in visual type, so the type passed to the attach callback
    // tells which one was used.
    for (s32 visualType : {-1, 3})
    {
        EffectPlacement effect;
        effect.header.placementId = 7;
        effect.header.position[1] = 2.0f;
        effect.visualType = visualType;
        objects.effects.Add(effect);
    }
    LightPlacement light;
    light.header.placementId = 8;
    objects.lights.Add(light);
    SoundPlacement sound;
    sound.header.placementId = 9;
    sound.cue = Name::Intern("Drip");
    objects.sounds.Add(sound);
    Array<u8> bytes(MemoryTag::Level);
    objects.Write(bytes, false);
    RsHandle::SetHooks(previous);
    return std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
}

// The visual types in the order effects were attached; cleared at the start of the test.
std::vector<s32> s_caveEffectTypes;

TEST_F(PlacedObjectsLevelTest, AScopeOnItsOwnIsNamedAfterItsDataAndMakesOneEntityPerIdentifier)
{
    s_caveEffectTypes.clear();
    LevelServices services;
    services.attachPlacedEffect = [](Entity*, const EffectPlacement& placement)
    { s_caveEffectTypes.push_back(placement.visualType); };
    LevelServicesRegistry::Register(services);
    Mount("Scale=<16,100,16>;ActiveWindowSize=0;", GlobalObjects(false), {{0, 0}},
          [](int, int) { return std::string(); },
          {WallBundle("Worlds/T/Walls.StObj"), {"Worlds/T/Cave.ObjectData", "ObjectData", CaveObjects()}});
    const vec3 start(4.0f, 0.0f, 4.0f);
    ASSERT_TRUE(Load(&start));
    const RsHandle data(RsHandleWord::FromName("Worlds/T/Cave.ObjectData", &Rs_BuiltinType(RsBuiltinType::ObjectData)));
    ASSERT_TRUE(data.IsValid());

    // Allocated on its own because a successful DestroyOnRequest below frees it.
    auto* scope = new ObjectScope(data, "Cave");
    EXPECT_EQ(scope->GetSceneColumn(), ObjectScope::kPodSceneColumn);
    // Scopes outside the tile grid share one column and are told apart by the row of their data.
    EXPECT_EQ(scope->GetSceneRow(), s32(data.GetRow()));
    const vec3 offset(30.0f, 0.0f, 0.0f);
    // Set before anything is made, as the objects are placed relative to it.
    scope->SetPosition(offset);
    auto* physics = dynamic_cast<PhysicsWorld*>(m_manager->GetWorld(0)->GetPhysicsWorld());
    EXPECT_TRUE(scope->CreateStaticCollision(physics));
    EXPECT_TRUE(scope->CreateVisualObjects());
    ASSERT_NE(Named("StaticObjs_Cave"), nullptr);
    Entity* effect = Named("FX7_Cave");
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetWorld(), m_manager->GetWorld(1)) << "effects live in the effects world";
    EXPECT_EQ(effect->GetTransform()->GetWorldPosition(), offset + vec3(0.0f, 2.0f, 0.0f));
    // The light stays in world 0 although the same scope's effect is in world 1.
    EXPECT_EQ(Named("Light8_Cave")->GetWorld(), m_manager->GetWorld(0));
    EXPECT_EQ(scope->GetVisualEntityCount(), 2u) << "the second record of identifier 7 keeps the first's entity";
    // The first record's -1; the second record attached nothing.
    EXPECT_EQ(s_caveEffectTypes, std::vector<s32>{-1});
    EXPECT_EQ(scope->FindEffectEntity(7), effect);

    // An effect destroyed elsewhere is not touched again when the scope goes.
    effect->Destroy();
    // Destroy only queues the entity, and the flush carries it out, so the scope's reference is
    // really empty below.
    m_manager->GetWorld(1)->FlushPendingDestroys();
    EXPECT_EQ(scope->FindEffectEntity(7), nullptr);
    // The scope is gone after this and must not be used again; its entities are queued and leave
    // with the next flush.
    EXPECT_TRUE(ObjectScope::DestroyOnRequest(scope)) << "a scope of nobody's goes at once";
    m_manager->GetWorld(0)->FlushPendingDestroys();
    EXPECT_EQ(Named("Light8_Cave"), nullptr);
    EXPECT_EQ(Named("StaticObjs_Cave"), nullptr);

    // A tile's scope is its tile manager's to take down.
    TerrainTile* tile = Current()->GetTileManager()->FindTerrain(0, 0);
    ASSERT_NE(tile, nullptr);
    // The answer is false and the scope stays in place, since it is part of the tile.
    EXPECT_FALSE(ObjectScope::DestroyOnRequest(&tile->GetScope()));
    m_manager->DestroyLevel();
    EXPECT_EQ(EntityHandleTable::Get()->LiveCount(), 0u);
}

// Visual objects of a far view: an effect and a light of the given placement ids.
std::string VisualObjects(u32 effectId, u32 lightId)
{
    ObjectData objects;
    EffectPlacement effect;
    effect.header.placementId = effectId;
    // Away from the origin, so that an offset wrongly added or left out would show.
    effect.header.position[0] = 100.0f;
    objects.effects.Add(effect);
    LightPlacement light;
    light.header.placementId = lightId;
    objects.lights.Add(light);
    Array<u8> bytes(MemoryTag::Level);
    objects.Write(bytes, false);
    return std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
}

// A scope of another simulation world (the battle arena's) makes its visual objects there and
// enters its static meshes into that world's scene.
TEST_F(LevelTest, AScopeOfAnotherWorldMakesItsVisualObjectsAndMeshesThere)
{
    s_scopeCalls = ScopeCalls();
    LevelServices services;
    services.addStaticMeshes = [](RsHandle, const u32 id[2], const vec3&, u32 world)
    { s_scopeCalls.meshesAdded.push_back({id[0], world}); };
    services.removeStaticMeshes = [](const u32 id[2], u32 world) { s_scopeCalls.meshesRemoved.push_back({id[0], world}); };
    LevelServicesRegistry::Register(services);
    Mount("Scale=<16,100,16>;ActiveWindowSize=0;", GlobalObjects(false), {{0, 0}},
          [](int, int) { return std::string(); }, {{"Worlds/T/Arena.ObjectData", "ObjectData", VisualObjects(7, 8)}});
    const vec3 start(4.0f, 0.0f, 4.0f);
    ASSERT_TRUE(Load(&start));
    {
        ObjectScope scope(RsHandle(
            RsHandleWord::FromName("Worlds/T/Arena.ObjectData", &Rs_BuiltinType(RsBuiltinType::ObjectData))));
        scope.SetName("Cindermill");
        // Name and world are set before the visual objects are made, because the entities take
        // both from the scope at that point.
        scope.SetWorldIndex(3);
        ASSERT_TRUE(scope.CreateVisualObjects());
        Entity* effect = m_manager->GetWorld(3)->GetNames().Find(Name::Intern("FX7_Cindermill"));
        ASSERT_NE(effect, nullptr);
        EXPECT_NE(m_manager->GetWorld(3)->GetNames().Find(Name::Intern("Light8_Cindermill")), nullptr);
        // World 0 must not have it under the same name.
        EXPECT_EQ(m_manager->GetWorld(0)->GetNames().Find(Name::Intern("FX7_Cindermill")), nullptr);
        EXPECT_EQ(s_scopeCalls.meshesAdded, (std::vector<std::pair<u32, u32>>{{0u, 3u}}));
    }
    // Leaving the block destroyed the scope, which took its meshes out of the world it had entered
    // them into.
    EXPECT_EQ(s_scopeCalls.meshesRemoved, (std::vector<std::pair<u32, u32>>{{0u, 3u}}));
    // The scope's entities are only queued for destruction, so their names remain until this
    // flush.
    m_manager->GetWorld(3)->FlushPendingDestroys();
    EXPECT_EQ(m_manager->GetWorld(3)->GetNames().Find(Name::Intern("FX7_Cindermill")), nullptr);
    m_manager->DestroyLevel();
}

// Counts far meshes set with a valid handle; a call that clears the mesh is not counted.
int s_farMeshes = 0;

// The far view follows the centre tile: its effects and lights are made without offset, the
// effect both tiles place is carried over, the other light goes and the new one comes.
TEST_F(LevelTest, TheFarViewFollowsTheCentreTileAndKeepsWhatBothTilesPlace)
{
    s_farMeshes = 0;
    LevelServices services;
    services.setFarStaticMesh = [](RsHandle handle) { s_farMeshes += handle.IsValid() ? 1 : 0; };
    LevelServicesRegistry::Register(services);
    Mount(
        "Scale=<16,100,16>;ActiveWindowSize=1;", GlobalObjects(false), {{0, 0}, {1, 0}, {2, 0}},
        [](int x, int) { return "VisualObjects=\"Worlds/T/V" + std::to_string(x) + ".ObjectData\";"; },
        {{"Worlds/T/V0.ObjectData", "ObjectData", VisualObjects(7, 8)},
         {"Worlds/T/V1.ObjectData", "ObjectData", VisualObjects(7, 9)},
         {"Worlds/T/V2.ObjectData", "ObjectData", VisualObjects(7, 9)}});
    const vec3 start(4.0f, 0.0f, 4.0f);
    ASSERT_TRUE(Load(&start));
    LevelTileManager* tiles = Current()->GetTileManager();
    EXPECT_EQ(tiles->GetFarColumn(), 0);
    EXPECT_EQ(tiles->GetFarRow(), 0);
    Entity* effect = Named("FX7_00x00_FAR");
    ASSERT_NE(effect, nullptr);
    // The tile's position is not added: far-view placements are in world coordinates.
    EXPECT_EQ(effect->GetTransform()->GetWorldPosition(), vec3(100.0f, 0.0f, 0.0f)) << "no offset";
    EXPECT_EQ(effect->GetDomain(), DomainManager::GetKnownDomain(kKD_Terrain));
    ASSERT_NE(Named("Light8_00x00_FAR"), nullptr);
    EXPECT_EQ(s_farMeshes, 1);

    // A tenth of a tile into tile (1, 0): the window recentres and the far view moves with it.
    const TerrainTile* next = tiles->FindTerrain(1, 0);
    ASSERT_NE(next, nullptr);
    // Six units short of the tile's centre, which is two units inside its near edge with tiles of
    // 16.
    const vec3 into = next->GetPosition() - vec3(8.0f - 2.0f, 0.0f, 0.0f);
    tiles->SetFocus(into, false);
    // Light 8 is queued for destruction by the move and leaves here.
    m_manager->GetWorld(0)->FlushPendingDestroys();
    EXPECT_EQ(tiles->GetFarColumn(), 1);
    // The same entity under its first name, although the far view now belongs to tile (1, 0).
    EXPECT_EQ(Named("FX7_00x00_FAR"), effect) << "the shared effect is carried over";
    EXPECT_EQ(Named("Light8_00x00_FAR"), nullptr);
    EXPECT_NE(Named("Light9_01x00_FAR"), nullptr);
    EXPECT_EQ(s_farMeshes, 2);
    ASSERT_NE(tiles->GetFarScope(), nullptr);
    // The effect carried over and light 9.
    EXPECT_EQ(tiles->GetFarScope()->GetVisualEntityCount(), 2u);

    // Standing still in the far tile makes nothing again.
    tiles->SetFocus(into + vec3(0.5f, 0.0f, 0.0f), false);
    EXPECT_EQ(s_farMeshes, 2);

    m_manager->DestroyLevel();
    EXPECT_EQ(EntityHandleTable::Get()->LiveCount(), 0u) << "a far-view entity outlived the level";
}

// Samples go row by row with x running fastest. Tile (1, 0) starts at global post (16, 0), the one
// after tile (0, 0)'s last.
std::string HeightfieldOfTile(int column, int row)
{
    std::vector<u16> samples;
    for (int z = 0; z < kTerrainSide; ++z)
        for (int x = 0; x < kTerrainSide; ++x)
            samples.push_back(GroundSample(column * kTerrainSide + x, row * kTerrainSide + z));
    // Write fills a buffer the caller has sized.
    std::string file(Heightfield::FileSize(kTerrainSide), '\0');
    Heightfield::Write(samples.data(), kTerrainSide, reinterpret_cast<u8*>(file.data()));
    return file;
}

// The reference: the two triangles of a global cell, split along the diagonal from (1, 0) to (0, 1).
double ReferenceGround(double gx, double gz)
{
    // The cell's low corner and the position inside it. The posts at i + 1 and j + 1 are read as
    // well, so points have to stay below the last post.
    const int i = int(std::floor(gx));
    const int j = int(std::floor(gz));
    const double fx = gx - i;
    const double fz = gz - j;
    auto h = [](int a, int b) { return double(GroundSample(a, b)) / 65535.0 * kTerrainScaleY; };
    // Beyond the diagonal the plane runs through (1, 0), (1, 1) and (0, 1), otherwise through (0,
    // 0), (1, 0) and (0, 1). Both give the same height on the diagonal, so it does not matter
    // which one takes the points with a sum of exactly 1.
    if (fx + fz > 1.0)
        return h(i + 1, j) + (h(i + 1, j + 1) - h(i, j + 1)) * (fx - 1.0) + fz * (h(i + 1, j + 1) - h(i + 1, j));
    return h(i, j) + fx * (h(i + 1, j) - h(i, j)) + fz * (h(i, j + 1) - h(i, j));
}

// A tile whose placed objects are refused at load (version 1) keeps no acquisition of them: the
// one the request took is given back at once (it outlived the level before).
TEST_F(LevelTest, RefusedPlacedObjectsAreReleasedWithTheTile)
{
    Mount("Scale=<16,100,16>;ActiveWindowSize=0;", GlobalObjects(false), {{0, 0}},
          [](int, int)
          { return std::string("Heightfield=\"Worlds/T/H00.Heightfield\";PlacedObjects=\"Worlds/T/Bad.ObjectData\";"); },
          {{"Worlds/T/H00.Heightfield", "Heightfield", HeightfieldOfTile(0, 0)},
           {"Worlds/T/Bad.ObjectData", "ObjectData", std::string("\x01\0\0\0", 4)}});
    const vec3 start(4.0f, 0.0f, 4.0f);
    ASSERT_TRUE(Load(&start));
    const TileData* tile = Current()->GetData()->AggregateTiles.Find({0, 0});
    ASSERT_NE(tile, nullptr);
    // The handle stays valid although the load was refused, since it names the row and not loaded
    // data.
    ASSERT_TRUE(tile->PlacedObjects.IsValid());
    // Taken now, because the tile data goes with the level.
    const u32 objectsRow = tile->PlacedObjects.GetRow();
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    ASSERT_NE(Current()->GetTileManager()->FindTerrain(0, 0), nullptr);
    // The terrain tile exists and still holds nothing. The second check after the unload shows
    // that the release is not repeated either, as an unsigned count would wrap to a large number.
    EXPECT_EQ(rows->GetRow(objectsRow)->acquisitions, 0u);
    m_manager->DestroyLevel();
    EXPECT_EQ(rows->GetRow(objectsRow)->acquisitions, 0u);
}

// After a recentre has moved the origin, and the terrain bodies with it, each tile takes its world
// position back from its body; for a tile size that is not a whole number too, where half a unit
// (what the body was placed with) and half a cell differ.
TEST_F(LevelTest, ATilesPositionComesBackFromItsBodyAfterTheOriginMoves)
{
    // With 15.5 a cell is 15.5 / 16 = 0.96875 units, so half a cell is about 0.484 and not 0.5.
    // With 16 the two agree and a mix-up would not show.
    for (const float size : {16.0f, 15.5f})
    {
        SCOPED_TRACE(testing::Message() << "tile size " << size);
        std::vector<GameWorldsFixture::BinaryResource> binaries;
        for (int x = 0; x < 2; ++x)
            binaries.push_back({"Worlds/T/H" + std::to_string(x) + "0.Heightfield", "Heightfield",
                                HeightfieldOfTile(x, 0)});
        // A stream writes the sizes as 16 and 15.5, without the trailing zeros of std::to_string.
        std::ostringstream scale;
        scale << "Scale=<" << size << ",100," << size << ">;ActiveWindowSize=1;";
        Mount(
            scale.str(), GlobalObjects(false), {{0, 0}, {1, 0}},
            [](int x, int) { return "Heightfield=\"Worlds/T/H" + std::to_string(x) + "0.Heightfield\";"; },
            binaries);
        const vec3 start(4.0f, 0.0f, 4.0f);
        ASSERT_TRUE(Load(&start));
        LevelTileManager* tiles = Current()->GetTileManager();
        TerrainTile* next = tiles->FindTerrain(1, 0);
        ASSERT_NE(next, nullptr);
        ASSERT_NE(next->GetBody(), nullptr);
        // Copied before the focus moves, as the tiles' own positions are what gets updated.
        const vec3 before[2] = {tiles->FindTerrain(0, 0)->GetPosition(), next->GetPosition()};
        tiles->SetFocus(next->GetPosition(), true);
        // Without a moved origin the comparison below would hold trivially.
        ASSERT_NE(tiles->GetOrigin(), vec3(0.0f, 0.0f, 0.0f)) << "the recentre moved no body";
        for (s32 column = 0; column < 2; ++column)
        {
            TerrainTile* tile = tiles->FindTerrain(column, 0);
            ASSERT_NE(tile, nullptr);
            // World positions must survive the trip through the body: what the body lost in x the
            // origin has gained.
            ASSERT_TRUE(tile->UpdatePositionFromBody());
            EXPECT_NEAR(tile->GetPosition().x, before[column].x, 1e-4) << "column " << column;
            EXPECT_NEAR(tile->GetPosition().y, before[column].y, 1e-4) << "column " << column;
            EXPECT_NEAR(tile->GetPosition().z, before[column].z, 1e-4) << "column " << column;
        }
        Finish();
        SetUp();
    }
}

TEST_F(LevelTest, TheGroundOfActiveTilesIsTheirStitchedSamples)
{
    // One surface map on tile (0, 0): the four quarters 3, 5, 7 and 255.
    PhysicalSurfaceMap map;
    // The map covers the tile at one cell per height sample.
    map.coverage.width = kTerrainSide;
    map.coverage.height = kTerrainSide;
    map.coverage.nodes.Add({{0x4003, 0x4005, 0x4007, 0x40FF}});
    Array<u8> mapBytes(MemoryTag::Level);
    map.Write(mapBytes, false);
    std::vector<GameWorldsFixture::BinaryResource> binaries = {
        {"Worlds/T/Surface.PhysicalSurfaceMap", "PhysicalSurfaceMap",
         std::string(reinterpret_cast<const char*>(mapBytes.Data()), mapBytes.Count())}};
    for (int x = 0; x < 2; ++x)
        for (int z = 0; z < 2; ++z)
            binaries.push_back({"Worlds/T/H" + std::to_string(x) + std::to_string(z) + ".Heightfield", "Heightfield",
                                HeightfieldOfTile(x, z)});
    Mount(
        "Scale=<16,100,16>;ActiveWindowSize=1;", GlobalObjects(false), {{0, 0}, {1, 0}, {0, 1}, {1, 1}},
        [](int x, int z)
        {
            std::string fields = "Heightfield=\"Worlds/T/H" + std::to_string(x) + std::to_string(z) + ".Heightfield\";";
            // The other tiles get no map, which the material check of tile (1, 0) relies on.
            if (x == 0 && z == 0)
                fields += "PhysicsMaterial=\"Worlds/T/Surface.PhysicalSurfaceMap\";";
            return fields;
        },
        binaries);
    // Centred on tile (0, 0): the window holds all four tiles.
    const vec3 start(4.0f, 0.0f, 4.0f);
    ASSERT_TRUE(Load(&start));
    LevelTileManager* tiles = Current()->GetTileManager();
    ASSERT_NE(tiles, nullptr);
    TerrainTile* first = tiles->FindTerrain(0, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->GetShape(), nullptr);
    ASSERT_NE(tiles->FindTerrain(1, 1), nullptr);
    auto* physics = dynamic_cast<PhysicsWorld*>(m_manager->GetWorld(0)->GetPhysicsWorld());
    ASSERT_NE(physics, nullptr);

    // Global post (0, 0) is the first sample of tile (0, 0), half a unit in from its corner.
    const double postX = double(first->GetPosition().x) - kTerrainSide / 2.0 + 0.5;
    // With the tile's centre at 0 the first post is at -8 + 0.5 = -7.5. Post 15 is then at 7.5 and
    // post 16, the next tile's first, at 8.5, so the spacing of one unit carries on across the
    // border.
    const double postZ = double(first->GetPosition().z) - kTerrainSide / 2.0 + 0.5;
    // A fixed seed, so a failing point comes up again in the next run.
    std::mt19937 random(1234);
    // Two tiles have posts 0 to 31. Stopping at 31 keeps points in cells whose four posts all
    // exist.
    std::uniform_real_distribution<double> inside(0.0, 2.0 * kTerrainSide - 1.0);
    std::vector<std::pair<double, double>> points;
    for (int k = 0; k < 50; ++k)
        points.push_back({inside(random), inside(random)});
    // On and beside the seams between the tiles, and their shared corner.
    for (double seam : {15.0, 15.3, 15.9, 16.0, 16.4})
    {
        // Post 15 is the last of one tile and post 16 the first of the next, so 15.3 and 15.9 lie
        // in the cell that needs samples from both.
        points.push_back({seam, 7.25});
        points.push_back({7.25, seam});
        points.push_back({seam, seam});
    }
    for (const auto& [gx, gz] : points)
    {
        SCOPED_TRACE(testing::Message() << "post (" << gx << ", " << gz << ")");
        // Starts well above the ground, whose highest sample of 60999 gives about 93 units.
        const vec3 at(float(postX + gx), 500.0f, float(postZ + gz));
        const double expected = ReferenceGround(gx, gz);
        float height = 0.0f;
        ASSERT_TRUE(physics->GetGroundHeight(at, height, true, u32(kQUERY_Static)));
        EXPECT_NEAR(height, expected, 1e-4);
        vec3 normal;
        float pointHeight = 0.0f;
        // This query takes a position in the physics world's space, unlike the one above, which
        // takes a world position.
        ASSERT_TRUE(tiles->GetTileGroundPoint(physics->ToPhysicsSpace(at), pointHeight, normal));
        EXPECT_NEAR(pointHeight, expected, 1e-4);
        // The normal points up whichever triangle was hit.
        EXPECT_GT(normal.y, 0.0f);
    }

    // Surface materials by sample, from the quarters of tile (0, 0)'s map; tile (1, 0) has none.
    const vec3 centre = first->GetPosition();
    struct MaterialCase
    {
        vec3 at;
        u32 material;
    };
    // The quarters in order: low x and low z, high x and low z, low x and high z, high both. The
    // quarter of 255 reads as no material, while a tile without a map reads as dirt.
    const MaterialCase materials[] = {
        {centre + vec3(-5.0f, 0.0f, -5.0f), 3u},
        {centre + vec3(4.0f, 0.0f, -5.0f), 5u},
        {centre + vec3(-5.0f, 0.0f, 4.0f), 7u},
        {centre + vec3(4.0f, 0.0f, 4.0f), u32(kPMT_None)},
        {centre + vec3(float(kTerrainSide), 0.0f, 0.0f), u32(kPMT_Dirt)},
    };
    // The first queries come from several threads at once (ray casts ask off the main thread):
    // the tile takes its surface map once.
    std::vector<std::thread> askers;
    // The threads only count mismatches; the test itself checks the sum after joining them.
    std::atomic<u32> wrong{0};
    for (u32 t = 0; t < 8; ++t)
        askers.emplace_back([&, t] {
            // Eight threads over the first four cases, two on each, all on the tile that has the
            // map.
            const MaterialCase& c = materials[t % 4];
            if (physics->GetTerrainMaterial(c.at) != c.material)
                wrong.fetch_add(1);
        });
    for (std::thread& asker : askers)
        asker.join();
    EXPECT_EQ(wrong.load(), 0u);
    // Asked again from one thread, now with the map in place, and including the tile without one.
    for (const MaterialCase& c : materials)
        EXPECT_EQ(physics->GetTerrainMaterial(c.at), c.material) << c.at.x << ", " << c.at.z;

    // Sample cells: the centre is (8, 8); half a cell past the far edge is column 16, outside.
    s32 column = -1;
    s32 row = -1;
    EXPECT_TRUE(first->GetSampleIndex(centre, column, row));
    // Eight units from the low edge at one unit a sample: column 8 of 0 to 15.
    EXPECT_EQ(column, kTerrainSide / 2);
    EXPECT_EQ(row, kTerrainSide / 2);
    EXPECT_FALSE(first->GetSampleIndex(centre + vec3(kTerrainSide / 2.0f + 0.5f, 0.0f, 0.0f), column, row));
    // The column is written even when the answer is false: 8 + 8.5 = 16.5 gives 16, one past the
    // last.
    EXPECT_EQ(column, kTerrainSide);

    // Tiles of the window without a description have no terrain: no ground from tiles there.
    float none = 0.0f;
    EXPECT_EQ(tiles->FindTerrain(-1, 0), nullptr);
    // One tile to the left of the centre lies inside the window but has no description.
    EXPECT_FALSE(tiles->GetTileGroundHeight(physics->ToPhysicsSpace(centre - vec3(16.0f, 0.0f, 0.0f)), none));
    EXPECT_NE(Named("Terrain_001x001"), nullptr);

    m_manager->DestroyLevel();
    EXPECT_EQ(EntityHandleTable::Get()->LiveCount(), 0u) << "a terrain entity outlived the level";
}
// The count of entered path tiles; its address also serves as the non-null token the callback
// returns.
int s_pathTilesAdded = 0;

// Path tiles as the navigation registers them, reduced to what the level needs: a resource that
// loads, so that the tiles' handles to it are valid.
struct StubPathTile
{
    // The bytes are ignored, so any content loads.
    static StubPathTile* Load(const u8*, size_t, const char*) { return new StubPathTile(); }
    void WriteStream(Array<u8>&) const {}
};
// Static, because the built-in type descriptor keeps pointing to it after the test has ended.
BinaryRsManager<StubPathTile> s_stubPathTiles;

void RegisterStubPathTiles()
{
    // Runs after the built-in types are registered and before the resource system starts. The
    // descriptor gets its manager before it is registered.
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::PathTileData);
    descriptor.manager = &s_stubPathTiles;
    RsHandleWord::BindHandleTypes<PathTileData>(&descriptor);
    Rs_DescriptorRegistry::Register(&descriptor, nullptr, nullptr, nullptr);
}

// Active tiles enter their path tiles into navigation, unless path finding is switched off.
TEST_F(LevelTest, WithPathFindingDisabledNoPathTileIsEntered)
{
    LevelServices services;
    services.addPathTile = [](RsHandle, s32, s32, const vec3&, const LWSampledHeightFieldShape*, const Entity*) -> void*
    {
        ++s_pathTilesAdded;
        return &s_pathTilesAdded;
    };
    // The run with path finding on comes first and shows that this level does enter its tiles, so
    // the zero in the second run is the switch's doing.
    for (const bool disabled : {false, true})
    {
        SCOPED_TRACE(disabled);
        s_pathTilesAdded = 0;
        // A setting of the whole class: it is made before the load that reads it and switched back
        // after the loop.
        Level::SetPathFindingDisabled(disabled);
        // Registered in each round, since Finish resets the registry.
        LevelServicesRegistry::Register(services);
        m_registerMore = &RegisterStubPathTiles;
        Mount("Scale=<16,100,16>;ActiveWindowSize=1;", GlobalObjects(false), {{0, 0}, {1, 0}},
              [](int, int) { return std::string("PathTileData=\"Worlds/T/P.PathTileData\";"); },
              {{"Worlds/T/P.PathTileData", "PathTileData", std::string(16, '\0')}});
        const vec3 start(4.0f, 0.0f, 4.0f);
        ASSERT_TRUE(Load(&start));
        // One call for each of the two described tiles, although both name the same resource.
        EXPECT_EQ(s_pathTilesAdded, disabled ? 0 : 2);
        EXPECT_EQ(Current()->GetTileManager()->GetPathTileCount(), disabled ? 0u : 2u);
        Finish();
        SetUp();
    }
    Level::SetPathFindingDisabled(false);
}

// Player starts placed below the ground settle onto it; one above the ground stays.
TEST_F(LevelTest, PlayerStartsBelowTheGroundSettleOntoIt)
{
    CoPlayerStart::StaticType();
    std::vector<GameWorldsFixture::BinaryResource> binaries;
    for (int x = 0; x < 2; ++x)
        for (int z = 0; z < 2; ++z)
            binaries.push_back({"Worlds/T/H" + std::to_string(x) + std::to_string(z) + ".Heightfield", "Heightfield",
                                HeightfieldOfTile(x, z)});
    ObjectData objects;
    objects.prototypes.Add(Place("SpawnLow", "Spawn", 1.25f, 2.5f, 1));
    // Below any ground there is: the lowest sample, 1000, gives about 1.5 units.
    objects.prototypes[0]->header.position[1] = -50.0f;
    objects.prototypes.Add(Place("SpawnHigh", "Spawn", 3.5f, 1.75f, 2));
    // Above any ground there is, which stays under 100 units.
    objects.prototypes[1]->header.position[1] = 150.0f;
    Array<u8> bytes(MemoryTag::Level);
    objects.Write(bytes, false);
    Mount(
        "Scale=<16,100,16>;ActiveWindowSize=1;",
        std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Count()), {{0, 0}, {1, 0}, {0, 1}, {1, 1}},
        [](int x, int z)
        { return "Heightfield=\"Worlds/T/H" + std::to_string(x) + std::to_string(z) + ".Heightfield\";"; },
        binaries);
    const vec3 start(4.0f, 0.0f, 4.0f);
    ASSERT_TRUE(Load(&start));
    const TerrainTile* first = Current()->GetTileManager()->FindTerrain(0, 0);
    ASSERT_NE(first, nullptr);
    const double postX = double(first->GetPosition().x) - kTerrainSide / 2.0 + 0.5;
    const double postZ = double(first->GetPosition().z) - kTerrainSide / 2.0 + 0.5;

    Entity* low = Named("SpawnLow");
    ASSERT_NE(low, nullptr);
    ASSERT_NE(low->GetComponent<CoPlayerStart>(), nullptr);
    const vec3 settled = low->GetTransform()->GetWorldPosition();
    // Settling changes the height alone.
    EXPECT_EQ(settled.x, 1.25f);
    EXPECT_EQ(settled.z, 2.5f);
    // World coordinates become post coordinates by taking off the first post's position: with the
    // tile centred on 0, x = 1.25 + 7.5 = 8.75 and z = 2.5 + 7.5 = 10.
    EXPECT_NEAR(settled.y, ReferenceGround(1.25 - postX, 2.5 - postZ), 1e-3);
    EXPECT_EQ(Named("SpawnHigh")->GetTransform()->GetWorldPosition().y, 150.0f);
}

// A collision bundle whose terrain shape is a sampled height field of the tile's grid stored
// without samples, as a pack entry.
GameWorldsFixture::BinaryResource TerrainBundle(const std::string& name)
{
    ShapeBundle::RegisterShapeTypes();
    CollisionShapeBundle bundle;
    // The grid has 17 samples a side, one more than the tile's own 16. The null stands where the
    // samples would be; they come from the tile's height field once loaded.
    bundle.terrainShape = CollisionShape::New<LWSampledHeightFieldShape>(
        kTerrainSide + 1, kTerrainSide + 1, nullptr, float(kTerrainScaleY), 0.0f, float(kTerrainScaleY));
    return BundleResource(name, bundle);
}

// Tiles (0, 0), (1, 0) and (1, 1) take their bundle's terrain shape, which borrows their height
// field; tile (0, 1) names a bundle too, but its scale is not the level's, so it builds its own.
// The ground across all four, by query and by ray, is the triangles of the generated samples.
TEST_F(LevelTest, ABundlesTerrainShapeBorrowsTheTilesHeightfieldWhenTheScalesAgree)
{
    std::vector<GameWorldsFixture::BinaryResource> binaries;
    for (int x = 0; x < 2; ++x)
        for (int z = 0; z < 2; ++z)
        {
            const std::string id = std::to_string(x) + std::to_string(z);
            binaries.push_back({"Worlds/T/H" + id + ".Heightfield", "Heightfield", HeightfieldOfTile(x, z)});
            // Every tile gets a bundle, so whether its shape is used depends on the scale alone.
            binaries.push_back(TerrainBundle("Worlds/T/Terrain" + id + ".StObj"));
        }
    Mount(
        "Scale=<16,100,16>;ActiveWindowSize=1;", GlobalObjects(false), {{0, 0}, {1, 0}, {0, 1}, {1, 1}},
        [](int x, int z)
        {
            const std::string id = std::to_string(x) + std::to_string(z);
            // Tile (0, 1) says 90 in y where the level says 100.
            return "Heightfield=\"Worlds/T/H" + id + ".Heightfield\";TerrainShape=\"Worlds/T/Terrain" + id +
                   ".StObj\";Scale=" + (x == 0 && z == 1 ? "<16,90,16>;" : "<16,100,16>;");
        },
        binaries);
    const vec3 start(4.0f, 0.0f, 4.0f);
    ASSERT_TRUE(Load(&start));
    LevelTileManager* tiles = Current()->GetTileManager();
    auto* physics = dynamic_cast<PhysicsWorld*>(m_manager->GetWorld(0)->GetPhysicsWorld());
    ASSERT_NE(physics, nullptr);
    for (int x = 0; x < 2; ++x)
        for (int z = 0; z < 2; ++z)
        {
            SCOPED_TRACE(testing::Message() << "tile " << x << ", " << z);
            TerrainTile* tile = tiles->FindTerrain(x, z);
            ASSERT_NE(tile, nullptr);
            ASSERT_NE(tile->GetShape(), nullptr);
            const bool fromBundle = !(x == 0 && z == 1);
            EXPECT_EQ(tile->UsesBundleShape(), fromBundle);
            // A shape the tile built itself borrows no height field, so the pointer is null there.
            EXPECT_EQ(tile->GetShape()->GetHeightfield() != nullptr, fromBundle);
        }

    const TerrainTile* first = tiles->FindTerrain(0, 0);
    const double postX = double(first->GetPosition().x) - kTerrainSide / 2.0 + 0.5;
    const double postZ = double(first->GetPosition().z) - kTerrainSide / 2.0 + 0.5;
    // Other points than in the test of the stitched samples, and just as repeatable.
    std::mt19937 random(4321);
    std::uniform_real_distribution<double> inside(0.0, 2.0 * kTerrainSide - 1.0);
    for (int k = 0; k < 50; ++k)
    {
        const double gx = inside(random);
        const double gz = inside(random);
        SCOPED_TRACE(testing::Message() << "post (" << gx << ", " << gz << ")");
        const vec3 at(float(postX + gx), 500.0f, float(postZ + gz));
        // The same surface is expected everywhere, so tile (0, 1)'s own shape has to join its
        // neighbours' borrowed ones without a step.
        const double expected = ReferenceGround(gx, gz);
        float height = 0.0f;
        ASSERT_TRUE(physics->GetGroundHeight(at, height, true, u32(kQUERY_Static)));
        EXPECT_NEAR(height, expected, 1e-4);
        PhysicsHitResult hit;
        // From 500 down to -500, which passes through any height the samples can give.
        ASSERT_TRUE(physics->RayCast(at, at - vec3(0.0f, 1000.0f, 0.0f), hit, u32(kQUERY_Static)));
        EXPECT_NEAR(hit.position.y, expected, 1e-3);
    }

    m_manager->DestroyLevel();
    EXPECT_EQ(EntityHandleTable::Get()->LiveCount(), 0u) << "a terrain entity outlived the level";
}
} // namespace

namespace
{
// A sphere body at a world position, added to world 0's physics; owned by `owner` when given.
struct LooseBody
{
    // The body refers to this shape, so the struct has to stay in place until Free has deleted the
    // body.
    btSphereShape shape{1.0f};
    LWRigidBody* body = nullptr;

    LooseBody(PhysicsWorld* physics, const vec3& at, Component* owner)
    {
        // Mass 1 and no motion state: the position is read from the body's own transform.
        btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, &shape, btVector3(0.0f, 0.0f, 0.0f));
        const vec3 local = physics->ToPhysicsSpace(at);
        info.m_startWorldTransform.setIdentity();
        info.m_startWorldTransform.setOrigin(btVector3(local.x, local.y, local.z));
        body = new LWRigidBody(info);
        // The user pointer leads from the body to its component and entity. Null makes it a body
        // of nobody's.
        body->setUserPointer(owner);
        physics->AddRigidBody(body, u32(kLAYER_Dressing));
    }
    // Goes through the origin in force now, so the answer stays the same when the origin and the
    // body shift together.
    vec3 WorldPosition(PhysicsWorld* physics) const
    {
        const btVector3& o = body->getWorldTransform().getOrigin();
        return physics->ToWorldSpace(vec3(o.x(), o.y(), o.z()));
    }
    // A body has a broadphase handle as long as it is in the physics world, so a suspended one has
    // none.
    bool InWorld() const { return body->getBroadphaseHandle() != nullptr; }
    void Free(PhysicsWorld* physics)
    {
        physics->RemoveCollisionObject(body);
        delete body;
    }
};

// A character's ghost (a sphere) standing at a world position in world 0's physics.
struct StandingGhost
{
    // Referred to by the ghost, as with the loose body's shape.
    btSphereShape shape{1.0f};
    LWGhostObject* ghost = LWGhostObject::Create();

    StandingGhost(PhysicsWorld* physics, const vec3& at, Component* owner)
    {
        btTransform transform;
        transform.setIdentity();
        const vec3 local = physics->ToPhysicsSpace(at);
        transform.setOrigin(btVector3(local.x, local.y, local.z));
        ghost->setWorldTransform(transform);
        ghost->setCollisionShape(&shape);
        ghost->setUserPointer(owner);
        // Marks the ghost as a character's, which is how it differs from other collision objects
        // without a rigid body.
        Physics::AddExtraFlags(ghost, PhysicsFlags::kCharacterGhost);
        physics->AddCollisionObject(ghost, u32(kLAYER_Character));
    }
    bool InWorld() const { return ghost->getBroadphaseHandle() != nullptr; }
    void Free(PhysicsWorld* physics)
    {
        // A ghost that was suspended and not put back has already left the world.
        if (InWorld())
            physics->RemoveCollisionObject(ghost);
        delete ghost;
    }
};

// The persistent flag decides what happens when the origin leaves the entity's body behind:
// suspended if set, destroyed if not.
Entity* OwnerEntity(SimWorld* world, const char* name, bool persistent, Component* component)
{
    Entity* entity = Entity::Create(Name::Intern(name), nullptr, nullptr);
    entity->SetWorld(world);
    entity->SetName(Name::Intern(name));
    entity->SetPersistent(persistent);
    entity->AddComponent(component);
    return entity;
}

TEST_F(LevelTest, TheOriginFollowsTheCentreTileAndSuspendsWhatItLeavesBehind)
{
    CoStatusProbe::StaticType();
    Mount("Scale=<64,300,64>;ActiveWindowSize=1;", GlobalObjects(false));
    const vec3 start(0.0f, 0.0f, 0.0f);
    ASSERT_TRUE(Load(&start));
    LevelTileManager* tiles = Current()->GetTileManager();
    SimWorld* world0 = m_manager->GetWorld(0);
    auto* physics = dynamic_cast<PhysicsWorld*>(world0->GetPhysicsWorld());
    ASSERT_NE(physics, nullptr);
    // The start at the origin gives an offset of zero, so the shift below can be read off
    // directly.
    ASSERT_EQ(tiles->GetTiles().GetOriginOffset(), vec3());

    auto* keptProbe = new CoStatusProbe();
    auto* lostProbe = new CoStatusProbe();
    auto* dummy = new CoDummyPhysics();
    Entity* kept = OwnerEntity(world0, "KeptBody", true, keptProbe);
    Entity* lost = OwnerEntity(world0, "LostBody", false, lostProbe);
    Entity* fixed = OwnerEntity(world0, "FixedBody", false, dummy);
    // The bodies cover one case each: no owner, a persistent owner, an owner that does not
    // persist, and one held by dummy physics. All lie between x = 20 and x = 50.
    LooseBody bare(physics, vec3(20.0f, 5.0f, 3.0f), nullptr);
    LooseBody persistent(physics, vec3(30.0f, 5.0f, 0.0f), keptProbe);
    LooseBody dying(physics, vec3(40.0f, 5.0f, 0.0f), lostProbe);
    LooseBody held(physics, vec3(50.0f, 5.0f, 0.0f), nullptr);
    // From here on the body counts as the dummy component's, which keeps it from being suspended.
    dummy->AddCollisionObject(held.body);
    g_hookedStatuses.clear();
    // Saved because the hook is global; it is put back once the statuses are in.
    const Message::DeliveryHook formerHook = Message::GetGlobalHook();
    Message::SetGlobalHook(&HookStatus);
    // Two characters standing still: their ghosts are not rigid bodies, so only the shift itself
    // finds them left behind.
    auto* standingProbe = new CoStatusProbe();
    auto* strayProbe = new CoStatusProbe();
    Entity* standing = OwnerEntity(world0, "StandingCharacter", true, standingProbe);
    Entity* stray = OwnerEntity(world0, "StrayCharacter", false, strayProbe);
    StandingGhost standingGhost(physics, vec3(25.0f, 5.0f, 0.0f), standingProbe);
    StandingGhost strayGhost(physics, vec3(35.0f, 5.0f, 0.0f), strayProbe);

    // Three tiles along x: the origin moves to the new centre tile's centre and everything near the
    // start now lies outside the bounds.
    tiles->SetFocus(vec3(3.0f * 64.0f, 0.0f, 0.0f), false);
    EXPECT_EQ(tiles->GetTiles().GetCentreColumn(), 3);
    // Column 3 times 64. With window 1 the bounds reach 1.5 * 64 + 1 = 97 units from the origin,
    // so from 95 to 289 in x, and the bodies at 20 to 50 fall outside.
    EXPECT_EQ(tiles->GetTiles().GetOriginOffset(), vec3(192.0f, 0.0f, 0.0f));
    EXPECT_FALSE(bare.InWorld());
    // A body without an owner is kept under its own address.
    EXPECT_TRUE(tiles->GetSuspended().Contains(bare.body));
    EXPECT_FALSE(persistent.InWorld());
    EXPECT_TRUE(kept->IsSimulationSuspended());
    EXPECT_EQ(keptProbe->statuses, std::vector<s32>{1});
    EXPECT_TRUE(lost->IsDestroyPending()) << "a left-behind entity that does not persist is destroyed";
    // It is destroyed and therefore not also waiting to be resumed.
    EXPECT_FALSE(tiles->GetSuspended().Contains(lost));
    EXPECT_TRUE(held.InWorld()) << "a dummy-owned body is never suspended";
    EXPECT_FALSE(fixed->IsDestroyPending());
    EXPECT_EQ(held.WorldPosition(physics), vec3(50.0f, 5.0f, 0.0f)) << "the shift keeps world positions";
    EXPECT_FALSE(standingGhost.InWorld());
    EXPECT_TRUE(standing->IsSimulationSuspended());
    EXPECT_EQ(standingProbe->statuses, std::vector<s32>{1});
    EXPECT_TRUE(stray->IsDestroyPending()) << "a character left behind that does not persist is destroyed";
    // The bounds move with the origin: the box round x = 20 is out and the one round x = 191 is
    // in.
    EXPECT_FALSE(tiles->IsInsideWorldBounds(Box3(vec3(19.0f, 4.0f, 2.0f), vec3(21.0f, 6.0f, 4.0f))));
    EXPECT_TRUE(tiles->IsInsideWorldBounds(Box3(vec3(190.0f, 4.0f, 2.0f), vec3(192.0f, 6.0f, 4.0f))));

    // Back at the start: what was suspended is put back where it was.
    tiles->SetFocus(start, false);
    EXPECT_EQ(tiles->GetTiles().GetOriginOffset(), vec3());
    EXPECT_TRUE(bare.InWorld());
    // The place it had before, although the origin has moved twice in between.
    EXPECT_EQ(bare.WorldPosition(physics), vec3(20.0f, 5.0f, 3.0f));
    EXPECT_TRUE(persistent.InWorld());
    EXPECT_FALSE(kept->IsSimulationSuspended());
    // One suspension and one resumption, with no status repeated.
    EXPECT_EQ(keptProbe->statuses, (std::vector<s32>{1, 0}));
    // The probe holds its own reference, so the message can still be read here.
    ASSERT_NE(keptProbe->last, nullptr);
    EXPECT_EQ(keptProbe->last->status, 0) << "a kept status message outlives its delivery";
    EXPECT_TRUE(standingGhost.InWorld());
    EXPECT_FALSE(standing->IsSimulationSuspended());
    EXPECT_EQ(standingProbe->statuses, (std::vector<s32>{1, 0}));
    Message::SetGlobalHook(formerHook);
    // Sorted, because the order among the entities is left open. Two entities were suspended and
    // resumed; the destroyed ones were sent no status.
    std::sort(g_hookedStatuses.begin(), g_hookedStatuses.end());
    EXPECT_EQ(g_hookedStatuses, (std::vector<s32>{0, 0, 1, 1})) << "statuses are delivered as every message is";
    EXPECT_EQ(tiles->GetSuspended().Count(), 0u);

    // Asked for directly: resuming an unknown key answers false.
    EXPECT_FALSE(tiles->ResumeSuspendedObject(kept));

    // The dummy lets go of the held body first, as Free deletes it next.
    dummy->ReleaseObjects();
    for (LooseBody* body : {&bare, &persistent, &dying, &held})
        body->Free(physics);
    for (StandingGhost* ghost : {&standingGhost, &strayGhost})
        ghost->Free(physics);
}
} // namespace
