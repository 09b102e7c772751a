// The demo level loaded in process: the engine started as the program starts it, on a copy of
// the demo data folder, then the level loaded by its name through the level loader.

#include "app/QuillApp.h"
#include "core/Memory.h"
#include "nav/NavGraphSearch.h"
#include "nav/Navigation.h"
#include "nav/NavigationGraph.h"
#include "nav/Patch.h"
#include "physics/CoDummyPhysics.h"
#include "physics/CollisionFilter.h"
#include "physics/PhysicsWorld.h"
#include "programs/ProgramSetup.h"
#include "render/SceneChangeQueue.h"
#include "render/SceneGraph.h"
#include "render/device_d3d9/GraphicsManager.h"
#include "ui/device_d3d9/GraphicsFlashDevices.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_InstanceMgr.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "terrain/TerrainMaterial.h"
#include "world/DomainManager.h"
#include "world/Domain.h"
#include "world/Level.h"
#include "world/LevelData.h"
#include "world/LevelLoader.h"
#include "world/LevelTileManager.h"
#include "world/TileData.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace
{
class DemoFolder
{
public:
    DemoFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quill-level-XXXXXX").string();
        m_path = mkdtemp(pattern.data());
        std::filesystem::copy(QUILL_DATA_DIR, m_path, std::filesystem::copy_options::recursive);
    }
    ~DemoFolder()
    {
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

TEST(LevelLoadsE2E, TheDemoLevelLoadsWithItsTilesObjectsAndPaths)
{
    DemoFolder folder;
    char previous[4096] = {};
    ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
    ASSERT_EQ(chdir(folder.Path().c_str()), 0);
    setenv("SDL_VIDEODRIVER", "dummy", 1);

    ProgramSetup::RegisterSubsystems();
    RegisterGraphicsLayer();
    RegisterGraphicsFlashDevices();
    QuillApp* app = new (Memory::Alloc(sizeof(QuillApp), MemoryTag::App)) QuillApp();
    LWApp::Publish(app);
    app->ParseCommandLine(0, nullptr);
    ASSERT_TRUE(app->InitPlatform());
    ASSERT_TRUE(app->Init());

    SimulationManager* manager = SimulationManager::Get();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(LevelLoader::ResolvePath("Demo"), String("Worlds/Demo/Demo.LevelData"));
    ASSERT_TRUE(LevelLoader::Load(*manager, "Demo", nullptr));
    Level* level = Level::GetCurrent();
    ASSERT_NE(level, nullptr);
    ASSERT_NE(level->GetData(), nullptr);
    EXPECT_EQ(manager->GetWorldCount(), 4u);

    // The nine tiles, the global objects and where the player starts.
    EXPECT_EQ(level->GetData()->AggregateTiles.Count(), 9u);
    LevelTileManager* tiles = level->GetTileManager();
    ASSERT_NE(tiles, nullptr);
    EXPECT_EQ(tiles->GetTiles().ActiveCount(), 9u);
    ASSERT_NE(level->GetGlobalObjects(), nullptr);
    ASSERT_NE(level->GetGlobalDomain(), nullptr);
    EXPECT_EQ(DomainManager::FindDomain(Name::Intern("GlobalObjects")), level->GetGlobalDomain());
    EXPECT_NE(manager->GetEntityNamed(Name::Intern("LanternA")), nullptr);
    EXPECT_NE(manager->GetEntityNamed(Name::Intern("LanternB")), nullptr);
    EXPECT_TRUE(level->IsStartFound());
    const vec3 start = level->GetStartPosition();
    EXPECT_EQ(start, vec3(2.0f, 0.0f, 3.0f));

    // Every tile of the level is among the scene graph's terrain tiles, at its place.
    SceneGraph* scene = SceneGraph::Get();
    ASSERT_NE(scene, nullptr);
    (void)scene->ApplySceneChanges(false);
    EXPECT_EQ(scene->TileEntries().Count(), 9u);
    const u32 east[2] = {1u, 0u};
    const TerrainTileEntry* entry = scene->FindTileEntry(east, 0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->position, vec3(512.0f, 0.0f, 0.0f));

    // Every tile draws from the render data the tiles share, whose grass layer names its two
    // textures in the meshes' pack.
    const TileData* middle = level->GetData()->AggregateTiles.Find(LevelData::TileKey{0, 0});
    ASSERT_NE(middle, nullptr);
    EXPECT_TRUE(middle->RndTileData_.IsValid());
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    RsTypeDescriptor* materialType = &Rs_BuiltinType(RsBuiltinType::TerrainMaterial);
    const RsHandle grass(RsHandleWord::FromName("Worlds/Demo/Grass.TerrainMaterial", materialType));
    ASSERT_TRUE(grass.IsValid());
    const auto* material = static_cast<const TerrainMaterial*>(rows->AcquireBlocking(grass.GetRow(), materialType));
    ASSERT_NE(material, nullptr);
    EXPECT_TRUE(material->DiffuseTexture.IsValid());
    EXPECT_TRUE(material->NormalTexture.IsValid());
    EXPECT_EQ(material->PhysicsMaterial, kPMT_Grass);
    rows->Release(grass.GetRow(), materialType);

    // Tile (0, 0) places the ruin's collision bundle: five static objects (two wall pieces, a post,
    // a ramp and the zip line's mount) under its "StaticObjs_" entity, standing on the ground at the
    // tile's centre plus their offsets.
    Entity* ruin = manager->GetEntityNamed(Name::Intern("StaticObjs_00x00"));
    ASSERT_NE(ruin, nullptr);
    auto* ruinPhysics = ruin->GetComponent<CoDummyPhysics>();
    ASSERT_NE(ruinPhysics, nullptr);
    EXPECT_EQ(ruinPhysics->GetObjects().Count(), 5u);
    auto* physics = dynamic_cast<PhysicsWorld*>(manager->GetWorld(0)->GetPhysicsWorld());
    ASSERT_NE(physics, nullptr);
    PhysicsHitResult wall;
    ASSERT_TRUE(physics->RayCast(vec3(32.0f, 10.0f, -36.0f), vec3(32.0f, -10.0f, -36.0f), wall, kQUERY_Static));
    EXPECT_NEAR(wall.position.y, 3.0f, 1e-3f) << "the top of the wall piece";
    // The ground is flat where the game plays and rises to hills away from it (the height field's
    // formula gives 11.25 units at (150, 0)).
    PhysicsHitResult ground;
    ASSERT_TRUE(physics->RayCast(vec3(2.0f, 10.0f, 3.0f), vec3(2.0f, -10.0f, 3.0f), ground, kQUERY_Static));
    EXPECT_NEAR(ground.position.y, 0.0f, 1e-3f);
    ASSERT_TRUE(physics->RayCast(vec3(150.0f, 50.0f, 0.0f), vec3(150.0f, -10.0f, 0.0f), ground, kQUERY_Static));
    EXPECT_NEAR(ground.position.y, 11.25f, 0.2f);

    // The active tiles' path tiles are in the grid, and a path runs from the node under the start
    // round the wall along z (x = 4, z = -2 to 11) to another point of the same square.
    EXPECT_EQ(Navigation::GetRegisteredCount(), 9u);
    Patch* startPatch = nullptr;
    u32 startNode = 0;
    ASSERT_TRUE(Navigation::FindNodeAt(startPatch, startNode, start));
    const vec3 goal(10.0f, 0.0f, 5.0f);
    Patch* goalPatch = nullptr;
    u32 goalNode = 0;
    ASSERT_TRUE(Navigation::FindNodeAt(goalPatch, goalNode, goal));
    ASSERT_EQ(goalPatch, startPatch) << "both points lie in one 32 x 32 square";
    NavigationGraph* graph = startPatch->GetGraph();
    NavGraphSearch* search = graph->CreateSearch();
    ASSERT_NE(search, nullptr);
    std::unique_ptr<PathPoints> path(search->FindPath(startNode, goalNode, start, goal, nullptr));
    graph->ReleaseSearch(search);
    ASSERT_NE(path, nullptr);
    EXPECT_GT(path->count, 1u);

    manager->DestroyLevel();
    EXPECT_EQ(Navigation::GetRegisteredCount(), 0u);
    (void)scene->ApplySceneChanges(false);
    EXPECT_EQ(scene->TileEntries().Count(), 0u) << "the level's end cleared its terrain tiles";
    app->Shutdown();
    app->~QuillApp();
    Memory::Free(app);
    UnregisterGraphicsFlashDevices();
    ProgramSetup::UnregisterSubsystems();
    ASSERT_EQ(chdir(previous), 0);
}
} // namespace
