#include "render/SceneGraph.h"

#include "core/Memory.h"
#include "render/SceneChangeQueue.h"

#include <cstring>
#include <new>

namespace
{
void FreeTileEntry(TerrainTileEntry* entry)
{
    if (!entry)
        return;
    entry->~TerrainTileEntry();
    Memory::Free(entry);
}
} // namespace

void SceneGraph::AddTerrainTile(const vec3& position, const u32 id[2], const u8* description, s32 category)
{
    SceneChange change;
    change.kind = SceneChange::kAddTerrainTile;
    change.id[0] = id[0];
    change.id[1] = id[1];
    change.category = category;
    void* block = Memory::AllocAligned(sizeof(TerrainTileEntry), 16, MemoryTag::SceneGraph);
    if (block)
    {
        TerrainTileEntry* entry = new (block) TerrainTileEntry();
        entry->id[0] = id[0];
        entry->id[1] = id[1];
        entry->position = position;
        if (description)
            std::memcpy(entry->description, description, TerrainTileEntry::kDescriptionSize);
        entry->category = category;
        change.tileEntry = entry;
    }
    else if (Memory::OutOfMemoryCallback callback = Memory::GetOutOfMemoryCallback())
        callback();
    SceneChangeQueue::Get().Queue(change);
}

void SceneGraph::ClearTerrainTiles()
{
    SceneChange change;
    change.kind = SceneChange::kClearTerrainTiles;
    SceneChangeQueue::Get().Queue(change);
}

TerrainTileEntry* SceneGraph::FindTileEntry(const u32 id[2], s32 category) const
{
    for (TerrainTileEntry* entry : m_tileEntries)
        if (entry->id[0] == id[0] && entry->id[1] == id[1] && entry->category == category)
            return entry;
    return nullptr;
}

u32 SceneGraph::ApplySceneChanges(bool budget)
{
    return SceneChangeQueue::Get().Apply(budget);
}

bool SceneGraph::ApplyAddTerrainTile(const SceneChange& change)
{
    auto* added = static_cast<TerrainTileEntry*>(change.tileEntry);
    SceneGraph* graph = Get();
    if (!added)
        return true;
    if (!graph)
    {
        FreeTileEntry(added);
        return true;
    }
    if (TerrainTileEntry* existing = graph->FindTileEntry(change.id, change.category))
    {
        std::memcpy(existing->description, added->description, TerrainTileEntry::kDescriptionSize);
        existing->position = added->position;
        FreeTileEntry(added);
    }
    else
        graph->m_tileEntries.Add(added);
    return true;
}

bool SceneGraph::ApplyClearTerrainTiles(const SceneChange& change)
{
    (void)change;
    if (SceneGraph* graph = Get())
        graph->FreeTileEntries();
    return true;
}

void SceneGraph::FreeTileEntries()
{
    // The tiles' ambient meshes and placed meshes leave with them once the level scene keeps any.
    for (TerrainTileEntry* entry : m_tileEntries)
        FreeTileEntry(entry);
    m_tileEntries.Resize(0);
}
