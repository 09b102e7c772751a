/*
 * Drives the queue of scene changes through a running scene graph and watches what happens to
 * tiles, their meshes and the ambient hooks. Calls on the graph only queue work; ApplySceneChanges
 * carries it out, so each test queues, applies and then looks. The factory supplies objects that
 * need a chosen number of build steps and count themselves, which exposes both slow builds and
 * leaks. The counters and logs are static, so set-up resets them before every test.
 */
#include "render/SceneChangeQueue.h"
#include "tests/render/RendererFixture.h"

#include <vector>

namespace
{
// A static object that needs a set number of build steps; counts the live ones.
class StepObject final : public SceneStaticObject
{
public:
    static inline int s_live = 0;
    // MakeStepObject reads this when it makes an object; changing it later does not affect objects
    // that exist already.
    static inline int s_nextSteps = 1;

    explicit StepObject(int steps) : m_steps(steps) { ++s_live; }
    void AddRef() override { ++refs; }
    void Release() override
    {
        if (--refs == 0)
            delete this;
    }
    // Returns true while more steps are needed. An object made with 3 steps answers true, true,
    // false; one made with 1 is finished by its first call, and further calls keep answering
    // false.
    bool Build() override
    {
        if (m_steps > 0)
            --m_steps;
        return m_steps > 0;
    }
    bool IsBuilding() const override { return m_steps > 0; }
    void UpdateForFrame(SceneFrame&, const SceneView&) override {}
    void ReleaseHidden(SceneFrame&) override {}

    // Starts at 1 for whoever made the object. It is public so that a test can check who still
    // holds a reference.
    int refs = 1;

private:
    // Private, so the object can't be put on the stack or deleted from outside: Release is the way
    // it ends, and s_live stays exact.
    ~StepObject() override { --s_live; }
    int m_steps;
};

SceneStaticObject* MakeStepObject(u32 placement, const u32 id[2], const vec3& position, s32 category)
{
    (void)placement;
    auto* object = new StepObject(StepObject::s_nextSteps);
    object->id[0] = id[0];
    object->id[1] = id[1];
    object->position = position;
    object->category = category;
    return object;
}

// Records the hook calls in order. Entries are kept as addresses to compare, never read through,
// since a tile may be gone by the time the log is checked.
struct AmbientLog
{
    static inline std::vector<const TerrainTileEntry*> added;
    static inline std::vector<u32> removed; // first id word
    static void Add(const vec3& position, const u8* description, TerrainTileEntry* entry)
    {
        (void)position, (void)description;
        added.push_back(entry);
    }
    static void Remove(const u32 id[2]) { removed.push_back(id[0]); }
};

// The usable handle is 5 * 16 + 1 = 81. The other one has its low four bits clear and all higher
// bits set, and the tests pass it where no placement is meant.
constexpr u32 kPlacement = (5u << 4) | 1u;
constexpr u32 kNoPlacement = 0xFFFFFFF0u;

class SceneChangeTest : public RendererFixture
{
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        StepObject::s_live = 0;
        StepObject::s_nextSteps = 1;
        AmbientLog::added.clear();
        AmbientLog::removed.clear();
        SceneGraph::SetStaticObjectFactory(&MakeStepObject);
        SceneGraph::AmbientTileHooks hooks;
        hooks.add = &AmbientLog::Add;
        hooks.remove = &AmbientLog::Remove;
        SceneGraph::SetAmbientTileHooks(hooks);
    }

    // The base tear-down must run first: it shuts the renderer down, which lets go of the
    // remaining objects. Only after that can the live count be zero and the factory and hooks be
    // withdrawn.
    void TearDown() override
    {
        RendererFixture::TearDown();
        // The scene graph let go of every object, built or still building.
        EXPECT_EQ(StepObject::s_live, 0);
        SceneGraph::SetStaticObjectFactory(nullptr);
        SceneGraph::SetAmbientTileHooks(SceneGraph::AmbientTileHooks{});
    }

    TerrainTileEntry* AddTile(u32 x)
    {
        const u32 id[2] = {x, 0};
        m_graph->AddTerrainTile(vec3{float(x), 0.0f, 0.0f}, id, nullptr, 0);
        (void)m_graph->ApplySceneChanges(false);
        // Adding a tile only queues it, so the entry can be looked up only after the apply.
        return m_graph->FindTileEntry(id, 0);
    }

    void Apply() { (void)m_graph->ApplySceneChanges(false); }
};

TEST_F(SceneChangeTest, ATileTakesItsMeshesOnceBuiltAndASlowBuildKeepsItsPlace)
{
    TerrainTileEntry* tile = AddTile(3);
    ASSERT_NE(tile, nullptr);
    const u32 id[2] = {3, 0};
    StepObject::s_nextSteps = 3;
    m_graph->AddStaticMeshAt(kPlacement, id, vec3{3.0f, 0.0f, 0.0f}, 0);
    Apply();
    EXPECT_EQ(tile->staticObject, nullptr); // still building
    StepObject::s_nextSteps = 1;
    m_graph->AddStaticMeshAt(kPlacement, id, vec3{3.0f, 0.0f, 0.0f}, 0);
    Apply(); // the slow one goes first and waits again; the quick one attaches
    ASSERT_NE(tile->staticObject, nullptr);
    EXPECT_EQ(SceneChangeQueue::Get().Pending(), 1u);
    const SceneStaticObject* quick = tile->staticObject;
    // The third apply since the slow mesh was queued, one step each: 3, 2, 1, 0. It finishes now
    // and takes the place of the quick one, which is freed, leaving one live object.
    Apply(); // the slow one is built and replaces it
    EXPECT_NE(tile->staticObject, quick);
    EXPECT_EQ(StepObject::s_live, 1);
    // Built on its last step, it keeps the entry's own reference after the record's went.
    EXPECT_EQ(static_cast<StepObject*>(tile->staticObject)->refs, 1);

    m_graph->RemoveStaticMesh(id, 0);
    const u32 nowhere[2] = {9, 9};
    m_graph->AddStaticMeshAt(kPlacement, nowhere, vec3{0.0f, 0.0f, 0.0f}, 0); // no such tile: dropped
    m_graph->AddStaticMeshAt(kNoPlacement, id, vec3{0.0f, 0.0f, 0.0f}, 0);     // nothing queued
    // Two changes wait: the removal and the mesh for the unknown tile. That tile is missed only
    // when the change is applied, whereas the invalid handle never enters the queue.
    EXPECT_EQ(SceneChangeQueue::Get().Pending(), 2u);
    Apply();
    EXPECT_EQ(tile->staticObject, nullptr);
    EXPECT_EQ(StepObject::s_live, 0);
}

TEST_F(SceneChangeTest, LevelWideMeshesReplaceTheirCategoryAndAnInvalidHandleOnlyRemoves)
{
    m_graph->AddStaticMesh(kPlacement, 2);
    m_graph->AddStaticMesh(kPlacement, 3);
    m_graph->AddStaticMesh(kPlacement, 2);
    Apply();
    // Three meshes were added but two share category 2, so the later one replaces the earlier and
    // two remain.
    ASSERT_EQ(m_graph->LevelStaticObjects().Count(), 2u);
    EXPECT_EQ(StepObject::s_live, 2);
    m_graph->AddStaticMesh(kNoPlacement, 2);
    Apply();
    ASSERT_EQ(m_graph->LevelStaticObjects().Count(), 1u);
    EXPECT_EQ(m_graph->LevelStaticObjects()[0]->category, 3);
    EXPECT_EQ(StepObject::s_live, 1);

    // One still building when the renderer stops is let go with the rest (checked at tear-down).
    StepObject::s_nextSteps = 100;
    m_graph->AddStaticMesh(kPlacement, 4);
}

TEST_F(SceneChangeTest, TilesEnterAndLeaveTheAmbientWindowAndAClearTakesThemAll)
{
    TerrainTileEntry* first = AddTile(1);
    ASSERT_NE(AddTile(2), nullptr);
    const u32 one[2] = {1, 0};
    const u32 missing[2] = {7, 0};
    m_graph->AttachTileAmbient(one, 0);
    m_graph->AttachTileAmbient(missing, 0);
    m_graph->DetachTileAmbient(one);
    m_graph->AddStaticMeshAt(kPlacement, one, vec3{1.0f, 0.0f, 0.0f}, 0);
    Apply();
    EXPECT_EQ(AmbientLog::added, (std::vector<const TerrainTileEntry*>{first}));
    EXPECT_EQ(AmbientLog::removed, (std::vector<u32>{1}));
    EXPECT_EQ(StepObject::s_live, 1);

    m_graph->ClearTerrainTiles();
    Apply();
    EXPECT_TRUE(m_graph->TileEntries().IsEmpty());
    // The clear calls the remove hook for every tile, whatever its ambient state: tile 1 was
    // already detached (the first 1) and tile 2 was never attached.
    EXPECT_EQ(AmbientLog::removed, (std::vector<u32>{1, 1, 2}));
    // The mesh attached to tile 1 goes with its tile.
    EXPECT_EQ(StepObject::s_live, 0);
}
} // namespace
