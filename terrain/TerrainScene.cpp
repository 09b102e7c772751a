/*
 * Owns the running level's terrain set and its source, and gives both a lifetime tied to the
 * level. Register hooks BeginLevel and EndLevel into the level services and Gather into the
 * frames; the scene graph passes the set on to frames, and Gather works on the set its frame
 * carries. The two file statics are written only by BeginLevel and EndLevel.
 */
#include "terrain/TerrainScene.h"

#include "core/MathUtil.h"
#include "core/Memory.h"
#include "render/SceneFrame.h"
#include "render/SceneGraph.h"
#include "terrain/LevelTerrainSource.h"
#include "terrain/QuadLevelSet.h"
#include "world/LevelData.h"
#include "world/LevelServices.h"

#include <new>

namespace
{
// The running level's set and what it draws from.
QuadLevelSet* s_levelSet = nullptr;
LevelTerrainSource* s_levelSource = nullptr;
} // namespace

namespace TerrainScene
{
QuadLevelSet* Create(float size, float heightScale, float centreX, float centreZ, QuadTerrainSource* source)
{
    void* block = Memory::AllocAligned(sizeof(QuadLevelSet), 16, MemoryTag::Terrain);
    if (block == nullptr)
        return nullptr;
    QuadLevelSet* set = new (block) QuadLevelSet(&QuadLevelSet::MakeLevel);
    set->SetSource(source);
    // The origin uses the unrounded size: size 1024 around centreX 100 gives 100 - 512 + 0.5 =
    // -411.5.
    if (!set->Setup(RoundToInt(size), heightScale, 0.0f, centreX - size * 0.5f + 0.5f, centreZ - size * 0.5f + 0.5f))
    {
        Destroy(set);
        return nullptr;
    }
    return set;
}

void Destroy(QuadLevelSet* set)
{
    if (set == nullptr)
        return;
    set->~QuadLevelSet();
    Memory::Free(set);
}

void Gather(SceneFrame& frame, SceneDrawContext& context)
{
    (void)context;
    QuadLevelSet* set = static_cast<QuadLevelSet*>(frame.quadLevelSet);
    if (set == nullptr)
        return;
    // Set ahead of Update, so that a switch changed for this frame applies to this frame's update.
    set->SetHold(frame.options.renderLayers[8] == 0);
    set->Update(frame);
    set->Gather(frame);
}

void BeginLevel(const LevelData& level)
{
    // Frees what an earlier level left, so two calls in a row do not leak, and both statics are
    // null on the early returns below.
    EndLevel();
    SceneGraph* graph = SceneGraph::Get();
    if (graph == nullptr)
        return;
    void* block = Memory::AllocAligned(sizeof(LevelTerrainSource), 16, MemoryTag::Terrain);
    if (block == nullptr)
        return;
    s_levelSource = new (block) LevelTerrainSource(level);
    graph->AcquireDevice();
    s_levelSet = Create(level.TileSize.x, level.Scale.y, level.OriginOffset.x, level.OriginOffset.y, s_levelSource);
    graph->ReleaseDevice();
    // May pass null when Create failed; the source then stays allocated until EndLevel.
    graph->SetLevelTerrain(s_levelSet);
}

void EndLevel()
{
    SceneGraph* graph = SceneGraph::Get();
    if (graph != nullptr && s_levelSet != nullptr)
    {
        graph->SetLevelTerrain(nullptr);
        graph->WaitForRenderIdle();
        graph->AcquireDevice();
        Destroy(s_levelSet);
        graph->ReleaseDevice();
    }
    else
        Destroy(s_levelSet);
    s_levelSet = nullptr;
    // Freed after the set, which was given this pointer as its source.
    if (s_levelSource != nullptr)
    {
        s_levelSource->~LevelTerrainSource();
        Memory::Free(s_levelSource);
        s_levelSource = nullptr;
    }
}

QuadLevelSet* LevelSet() { return s_levelSet; }

void Register()
{
    SceneFrame::SetTerrainGather(&Gather);
    LevelServices services;
    services.beginTerrain = &BeginLevel;
    services.endTerrain = &EndLevel;
    LevelServicesRegistry::Register(services);
}
} // namespace TerrainScene
