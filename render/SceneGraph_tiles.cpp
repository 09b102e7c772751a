/*
 * Requests to change the scene become SceneChange records on a queue, and a matching Apply
 * function carries each one out later, returning true when the record is done and false to have it
 * tried again. Tiles live in m_tileEntries under id and category together, and a tile can hold one
 * reference-counted static object; m_levelStatics holds those tied to no tile. A record carrying
 * an object or a tile entry owns it until an Apply function or DropChange takes it over or frees
 * it. The factory and ambient hooks are shared by the whole file and must be set before the work
 * that needs them.
 */
#include "render/SceneGraph.h"

#include "core/Log.h"
#include "core/Memory.h"
#include "render/AmbientWindow.h"
#include "render/SceneChangeQueue.h"
#include "render/SceneFrame.h"
#include "render/StaticObjectCache.h"
#include "resources/RsHandleWord.h"

#include <cstring>
#include <new>

namespace
{
SceneGraph::StaticObjectFactory s_staticFactory = nullptr;
SceneGraph::AmbientTileHooks s_ambientHooks;

// Takes the pointer by reference and clears it, so a slot that lives on, such as a tile's
// staticObject, cannot be released twice.
void ReleaseStatic(SceneStaticObject*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}

// The entry was made with placement new in a block from Memory, so its destructor is called by
// hand before the block is freed. Its static object is released first, while the entry can still
// be read.
void FreeTileEntry(TerrainTileEntry* entry)
{
    if (!entry)
        return;
    ReleaseStatic(entry->staticObject);
    entry->~TerrainTileEntry();
    Memory::Free(entry);
}

// No AddRef here: the caller's reference to the object moves into the record, and the Apply
// function or DropChange settles it.
void QueueStatic(s32 kind, const u32 id[2], s32 category, SceneStaticObject* object)
{
    SceneChange change;
    change.kind = kind;
    change.id[0] = id[0];
    change.id[1] = id[1];
    change.category = category;
    change.staticObject = object;
    SceneChangeQueue::Get().Queue(change);
}

// Returns null for an invalid placement, a missing factory or a failed creation; only the last of
// these calls the out-of-memory callback. Callers queue the result unchecked, so the Apply
// functions have to accept a null object.
SceneStaticObject* MakeStatic(u32 placement, const u32 id[2], const vec3& position, s32 category)
{
    if (!RsHandleWord::IsValid(placement) || !s_staticFactory)
        return nullptr;
    SceneStaticObject* object = s_staticFactory(placement, id, position, category);
    if (!object)
        if (Memory::OutOfMemoryCallback callback = Memory::GetOutOfMemoryCallback())
            callback();
    return object;
}
} // namespace

// A mesh added while no factory is set is queued with a null object and is not created later, so
// the factory has to be in place first.
void SceneGraph::SetStaticObjectFactory(StaticObjectFactory factory)
{
    s_staticFactory = factory;
}

void SceneGraph::SetAmbientTileHooks(const AmbientTileHooks& hooks)
{
    s_ambientHooks = hooks;
}

void SceneGraph::AddStaticMeshAt(u32 placement, const u32 id[2], const vec3& position, s32 category)
{
    if (!RsHandleWord::IsValid(placement))
        return;
    QueueStatic(SceneChange::kAddStaticMeshAt, id, category, MakeStatic(placement, id, position, category));
}

void SceneGraph::RemoveStaticMesh(const u32 id[2], s32 category)
{
    QueueStatic(SceneChange::kRemoveStaticMesh, id, category, nullptr);
}

// Unlike AddStaticMeshAt, an invalid placement is not turned away: it queues a null object, which
// makes ApplyAddStaticMesh empty the category and add nothing.
void SceneGraph::AddStaticMesh(u32 placement, s32 category)
{
    static const u32 kLevelId[2] = {0, 0};
    QueueStatic(SceneChange::kAddStaticMesh, kLevelId, category,
                MakeStatic(placement, kLevelId, vec3{0.0f, 0.0f, 0.0f}, category));
}

void SceneGraph::AttachTileAmbient(const u32 id[2], s32 category)
{
    QueueStatic(SceneChange::kAttachTileAmbient, id, category, nullptr);
}

void SceneGraph::DetachTileAmbient(const u32 id[2])
{
    // The remove hook is given the id alone, so the 0 passed as category is not read.
    QueueStatic(SceneChange::kDetachTileAmbient, id, 0, nullptr);
}

// The tile is looked up afresh on each try, so a tile that goes away while the object is still
// building ends the retries and drops the record's reference.
bool SceneGraph::ApplyAddStaticMeshAt(const SceneChange& change)
{
    SceneStaticObject* object = change.staticObject;
    SceneGraph* graph = Get();
    TerrainTileEntry* entry = graph && object ? graph->FindTileEntry(object->id, object->category) : nullptr;
    if (!entry)
    {
        ReleaseStatic(object); // no tile to attach to: the record's reference goes
        return true;
    }
    if (object->Build())
        return false; // tried again next turn, ahead of newer changes
    // The entry takes a reference of its own once the object is built: the record's goes below,
    // so an object that finished building on this step stays alive in the entry.
    object->AddRef();
    ReleaseStatic(entry->staticObject);
    entry->staticObject = object;
    ReleaseStatic(object);
    return true;
}

bool SceneGraph::ApplyRemoveStaticMesh(const SceneChange& change)
{
    SceneGraph* graph = Get();
    if (TerrainTileEntry* entry = graph ? graph->FindTileEntry(change.id, change.category) : nullptr)
        ReleaseStatic(entry->staticObject);
    return true;
}

// The new object replaces all level statics of its category. It is built before the list is
// touched, so the old ones stay in place during the retries.
bool SceneGraph::ApplyAddStaticMesh(const SceneChange& change)
{
    SceneStaticObject* object = change.staticObject;
    if (object && object->Build())
        return false;
    SceneGraph* graph = Get();
    if (!graph)
    {
        ReleaseStatic(object);
        return true;
    }
    Array<SceneStaticObject*>& statics = graph->m_levelStatics;
    // Walking down keeps RemoveAtSwap correct: the last element moves into slot i, and it has
    // already been checked. With three elements and a match at 1, element 2 moves to 1 and the
    // walk goes on to 0.
    for (u32 i = statics.Count(); i-- > 0;)
        if (statics[i]->category == change.category)
        {
            ReleaseStatic(statics[i]);
            statics.RemoveAtSwap(i);
        }
    if (object)
        statics.Add(object); // the record's reference passes to the list
    return true;
}

bool SceneGraph::ApplyTileAmbient(const SceneChange& change)
{
    SceneGraph* graph = Get();
    if (!graph)
        return true;
    if (change.kind == SceneChange::kDetachTileAmbient)
    {
        if (s_ambientHooks.remove)
            s_ambientHooks.remove(change.id);
        return true;
    }
    // An attach for a tile that no longer exists is dropped. The add hook receives the entry's own
    // address, not a copy.
    TerrainTileEntry* entry = graph->FindTileEntry(change.id, change.category);
    if (entry && s_ambientHooks.add)
        s_ambientHooks.add(entry->position, entry->description, entry);
    return true;
}

// Disposes of a record that will not be applied. The tile entry is freed only for kAddTerrainTile,
// the one kind queued here with an entry.
void SceneGraph::DropChange(const SceneChange& change)
{
    if (change.kind == SceneChange::kAddTerrainTile)
        FreeTileEntry(static_cast<TerrainTileEntry*>(change.tileEntry));
    SceneStaticObject* object = change.staticObject;
    ReleaseStatic(object);
}

void SceneGraph::ReleaseLevelStatics()
{
    for (SceneStaticObject*& object : m_levelStatics)
        ReleaseStatic(object);
    m_levelStatics.Free();
}

// The entry is allocated and filled at once, so the caller's description is copied now and need
// not outlive the call. When allocation fails the record is still queued, and ApplyAddTerrainTile
// finishes it without effect.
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

void SceneGraph::RemoveTerrainTile(const u32 id[2], s32 category)
{
    SceneChange change;
    change.kind = SceneChange::kRemoveTerrainTile;
    change.id[0] = id[0];
    change.id[1] = id[1];
    change.category = category;
    SceneChangeQueue::Get().Queue(change);
}

// A linear search that returns the first match. ApplyAddTerrainTile looks here before adding,
// which keeps each id and category pair unique in the list.
TerrainTileEntry* SceneGraph::FindTileEntry(const u32 id[2], s32 category) const
{
    for (TerrainTileEntry* entry : m_tileEntries)
        if (entry->id[0] == id[0] && entry->id[1] == id[1] && entry->category == category)
            return entry;
    return nullptr;
}

void SceneGraph::AddStaticObjectsToFrame(SceneFrame& frame) const
{
    // Visits the frame, then its second eye if there is one, then stops. A target with world
    // rendering off is skipped without ending the loop.
    for (SceneFrame* target = &frame; target; target = target == &frame ? frame.secondEye : nullptr)
    {
        if (!target->switches.bytes[FrameSwitches::kRenderWorld])
            continue;
        const auto enter = [target](SceneStaticObject* object)
        {
            // The cast turns a negative category into a large number, so one test rejects both
            // ends and the shift stays below 32. Category 5 tests mask bit 32, while -1 becomes
            // 0xFFFFFFFF and is refused.
            const u32 category = u32(object->category);
            if (category >= 32 || !(target->staticCategoryMask & (1u << category)))
                return;
            // The frame's list holds its own reference, so the object outlives its removal from a
            // tile or from the level list.
            object->AddRef();
            target->staticObjects.Add(object);
        };
        for (SceneStaticObject* object : m_levelStatics)
            enter(object);
        for (const TerrainTileEntry* entry : m_tileEntries)
            if (entry->staticObject)
                enter(entry->staticObject);
    }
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
    // A tile added again is updated in place: the existing entry keeps its address and its static
    // object, and only position and description are taken from the new one.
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
    // Changes are applied between frames, so no frame holds a static object now: what is still
    // alive belongs to the level-wide list or to changes still queued.
    Log::Get().Printf(kLogAlways, kLogTrace, "Scene: terrain tiles cleared, static objects alive: %d",
                      StaticObjectCache::LiveCount());
    return true;
}

bool SceneGraph::ApplyRemoveTerrainTile(const SceneChange& change)
{
    SceneGraph* graph = Get();
    TerrainTileEntry* entry = graph ? graph->FindTileEntry(change.id, change.category) : nullptr;
    if (!entry)
        return true;
    (void)graph->m_tileEntries.Remove(entry);
    FreeTileEntry(entry);
    return true;
}

void SceneGraph::FreeTileEntries()
{
    // Each tile leaves the ambient window; its placed meshes lose the entry's reference.
    for (TerrainTileEntry* entry : m_tileEntries)
    {
        // The hook runs before the entry is freed because it is passed the entry's id. Entries
        // freed earlier in this loop stay listed until the Resize below, so the hook must not
        // search m_tileEntries.
        if (s_ambientHooks.remove)
            s_ambientHooks.remove(entry->id);
        FreeTileEntry(entry);
    }
    m_tileEntries.Resize(0);
}

void SceneGraph::CreateLevelScene()
{
    AcquireDevice();
    if (!m_ambient)
    {
        void* block = Memory::AllocAligned(sizeof(AmbientWindow), 16, MemoryTag::AmbMesh);
        if (block)
            m_ambient = new (block) AmbientWindow();
        else if (Memory::OutOfMemoryCallback callback = Memory::GetOutOfMemoryCallback())
            callback();
    }
    ReleaseDevice();
}

void SceneGraph::DestroyLevelScene()
{
    if (!m_ambient)
        return;
    // Frames are built on this thread, so none is made meanwhile; those queued still carry the window.
    WaitForRenderIdle();
    // Pending changes run while the ambient window still exists, since attach and detach records
    // among them call the ambient hooks.
    AcquireDevice();
    (void)ApplySceneChanges(false);
    FreeAmbientWindow();
    ReleaseDevice();
}

void SceneGraph::ResetAmbientWindow()
{
    if (m_ambient)
        m_ambient->Reset();
}

// Clearing the pointer makes a second call harmless and lets CreateLevelScene build a new window.
void SceneGraph::FreeAmbientWindow()
{
    if (!m_ambient)
        return;
    m_ambient->Reset();
    m_ambient->~AmbientWindow();
    Memory::Free(m_ambient);
    m_ambient = nullptr;
}
