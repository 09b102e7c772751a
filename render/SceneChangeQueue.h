#pragma once

#include "core/Array.h"
#include "core/CriticalSection.h"
#include "core/Types.h"
#include "core/Vector.h"

struct SceneFrame;
struct SceneView;

// The placed meshes of a tile or of the whole level as the scene graph holds them: counted (the
// queue record, a tile entry, the level-wide list each hold one reference) and built in steps on
// the render thread. Made by the scene object lists through the factory the scene graph is given.
class SceneStaticObject
{
public:
    virtual void AddRef() = 0;
    // Destroys the object at zero.
    virtual void Release() = 0;
    // One build step; answers whether the object is still building afterwards.
    virtual bool Build() = 0;
    virtual bool IsBuilding() const = 0;
    // Render thread, for a frame that lists the object: its batched meshes and instance lists
    // against the view, the visible instances entering the frame; after the frame has been
    // drawn, what stayed hidden lets go of its levels.
    virtual void UpdateForFrame(SceneFrame& frame, const SceneView& view) = 0;
    virtual void ReleaseHidden(SceneFrame& frame) = 0;

    u32 id[2] = {};
    vec3 position{0.0f, 0.0f, 0.0f};
    s32 category = 0;

protected:
    virtual ~SceneStaticObject() = default;
};

// A terrain tile of the level's static part: its identity, place and render description, its
// static category, and the placed meshes and texture that attach to it later. Identified by
// (id, category).
struct TerrainTileEntry
{
    static constexpr u32 kDescriptionSize = 104;

    u32 id[2] = {};
    vec3 position{0.0f, 0.0f, 0.0f};
    u8 description[kDescriptionSize] = {};
    s32 category = 0;
    SceneStaticObject* staticObject = nullptr; // one reference, null until attached
    void* tileTexture = nullptr;
};

// One change to the static part of a level, queued by the simulation side and applied by the
// render thread at the start of its turn. Records are copied by value.
struct SceneChange
{
    enum Kind : s32
    {
        kAddTerrainTile = 1,
        kAddStaticMeshAt = 3,
        kRemoveStaticMesh = 4,
        kAddStaticMesh = 5,
        kClearTerrainTiles = 6,
        kAttachTileAmbient = 8,
        kDetachTileAmbient = 9,
        kRemoveTerrainTile = 10,
    };

    s32 kind = 0;
    u32 id[2] = {};
    s32 category = 0;
    void* tileEntry = nullptr;
    SceneStaticObject* staticObject = nullptr; // the record's reference
};

// The locked queue of scene changes. Producers on any thread take the queue lock only to append;
// the applying thread holds the application lock for the whole application.
class SceneChangeQueue final
{
public:
    static constexpr float kBudgetSeconds = 0.033333335f;

    // Applies one record; answers false when the record must wait for a later turn (it then keeps
    // its place ahead of newer records). The level scene installs the appliers of its kinds; a
    // kind without one is dropped.
    using Applier = bool (*)(const SceneChange& change);

    static SceneChangeQueue& Get();

    void Queue(const SceneChange& change);
    void SetApplier(s32 kind, Applier applier);
    // Takes the whole queue and applies it in order; with the budget on, what remains once 1/30 s
    // has passed goes back ahead of the records queued meanwhile. Answers the records applied.
    u32 Apply(bool budget);
    u32 Pending();
    // Empties the queue, handing every record to `drop` to let go of what it holds.
    void Discard(void (*drop)(const SceneChange& change));

private:
    static constexpr s32 kKinds = 16;

    CriticalSection m_queueLock;
    CriticalSection m_applyLock;
    Array<SceneChange> m_queue{MemoryTag::SceneGraph};
    Applier m_appliers[kKinds] = {};
};
