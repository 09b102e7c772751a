#pragma once

#include "core/Array.h"
#include "core/Quat.h"
#include "core/Shapes.h"
#include "core/Types.h"
#include "core/Vector.h"
#include "render/FoliageInstance.h"
#include "render/MeshInstance.h"
#include "render/MeshSnapshot.h"
#include "render/SceneChangeQueue.h"
#include "render/StaticInstanceList.h"

#include <atomic>

class BatchedMeshFile;
class ClumpRef;
class BatchedSet;
struct BatchedMeshData;

// One placed mesh as a placement resource stores it (48 bytes, little-endian): offset from the
// object's position, rotation, uniform scale, the value handed to the snapshot, flags (bit 0 casts
// shadows, bit 2 optional instance), the mesh set and a word this side does not read.
struct StaticMeshPlacement
{
    enum Flags : u32
    {
        kCastsShadows = 0x1,
        kOptional = 0x4,
    };
    static constexpr u32 kSize = 48;

    vec3 offset{0.0f, 0.0f, 0.0f};
    quat rotation;
    float scale = 1.0f;
    u32 value = 0;
    u32 flags = 0;
    u32 meshSet = MeshInstance::kNoHandle;
    u32 extra = 0;

    static StaticMeshPlacement Read(const u8* record);
};

// Placed foliage (116 bytes): the mesh placement, then its wind parameters (68 bytes: a 12-byte
// header this side skips, then the 14 floats in the order FoliageInstance::SimParams declares them).
struct StaticFoliagePlacement
{
    static constexpr u32 kSize = 116;
    static constexpr u32 kParamsSize = 68;
    static constexpr u32 kParamsHeader = 12;

    StaticMeshPlacement mesh;
    FoliageInstance::SimParams params;

    static StaticFoliagePlacement Read(const u8* record);
};

// The loaded placement resource of a static object: per visual type, its mesh and its foliage
// placements as packed records. Borrowed from whoever loaded it for as long as it is held.
struct StaticPlacementSet
{
    static constexpr u32 kVisualTypes = 14;
    struct Records
    {
        const u8* bytes = nullptr;
        u32 count = 0;
    };
    Records mesh[kVisualTypes];
    Records foliage[kVisualTypes];
    // The stored batched set the object draws besides its instances (a resource handle), or none.
    u32 batchedMeshes = MeshInstance::kNoHandle;
};

// The placed meshes and foliage of a level or of a terrain tile. Created unbuilt (its bounds
// cover everything), expanded from its placement resource into instance lists in steps of about
// 1/30 s on the render thread, counted by every holder (the queue record, a tile entry, the
// level-wide list, frames) and destroyed by the holder that drops the last reference.
class StaticObjectCache final : public SceneStaticObject
{
public:
    static constexpr u32 kMeshChunk = 107;
    static constexpr u32 kFoliageChunk = 85;
    static constexpr double kStepSeconds = 1.0 / 30.0;
    static constexpr float kMinScale = 0.00001f;

    // Where placement resources come from: acquire answers the loaded set (loading it when it is
    // missing; null when there is none), release lets go of what acquire gave.
    struct PlacementSource
    {
        const StaticPlacementSet* (*acquire)(u32 handle) = nullptr;
        void (*release)(u32 handle) = nullptr;
    };
    static void SetPlacementSource(const PlacementSource& source);
    // Where stored batched sets come from: acquire answers the read file (null when there is
    // none or it cannot be read), release lets go of what acquire gave.
    struct BatchedSource
    {
        const BatchedMeshFile* (*acquire)(u32 handle) = nullptr;
        void (*release)(u32 handle) = nullptr;
    };
    static void SetBatchedSource(const BatchedSource& source);
    // Makes the scene graph's static objects from here on (render start-up).
    static void RegisterFactory();

    // One reference, the placement resource acquired, and with it the batched set it names; when
    // the placement resource belongs to a clump, the object holds a reference to the clump.
    static StaticObjectCache* Create(const u32 id[2], const vec3& position, u32 placement, s32 category);

    // Takes a reference on the clump (null: none) and drops the one it held; the object owns the
    // clump reference from here on.
    void SetClump(ClumpRef* clump);
    const ClumpRef* GetClump() const { return m_clump; }

    void AddRef() override;
    void Release() override;
    bool Build() override { return !BuildStep(); }
    bool IsBuilding() const override { return m_placements && !m_built; }
    // The batched set (made once its meshes have loaded) gathers against the view; then every
    // mesh list and every foliage list is updated and completed in turn.
    void UpdateForFrame(SceneFrame& frame, const SceneView& view) override;
    void ReleaseHidden(SceneFrame& frame) override;
    // One slice of the build: true when finished (or when there is nothing to build), false when
    // the time budget interrupted it; the next call resumes where it stopped. Every slice builds
    // at least one chunk, so that a build always gets on.
    bool BuildStep();

    bool IsBuilt() const { return m_built; }
    const Box3& GetBounds() const { return m_bounds; }
    const Array<StaticMeshList*>& MeshLists() const { return m_meshLists; }
    const Array<StaticFoliageList*>& FoliageLists() const { return m_foliageLists; }
    s32 GetReferenceCount() const { return m_refs.load(); }
    // Null until the stored batched set's meshes have loaded, and for an object without one.
    const BatchedSet* GetBatchedSet() const { return m_batched; }
    // Static objects alive in the program: 0 once a level and every frame let go of theirs.
    static s32 LiveCount();

private:
    StaticObjectCache() = default;
    ~StaticObjectCache() override;
    template <class Element, class Placement>
    void BuildChunk(u32 type, const StaticPlacementSet::Records& records, u32& next, u32 chunk,
                    Array<StaticInstanceList<Element>*>& lists);
    bool InitInstance(MeshInstance& instance, MeshInstanceState& state, const StaticMeshPlacement& placement,
                      u32 type) const;
    void ReleasePlacements();

    void MakeBatchedSet();

    u32 m_placementHandle = MeshInstance::kNoHandle;
    // The batched set's stored form, held through the batched source under this handle.
    u32 m_secondHandle = MeshInstance::kNoHandle;
    const BatchedMeshFile* m_batchedFile = nullptr;
    ClumpRef* m_clump = nullptr;
    BatchedMeshData* m_batchedData = nullptr;
    BatchedSet* m_batched = nullptr;
    bool m_batchedRefused = false;
    const StaticPlacementSet* m_placements = nullptr;
    Array<StaticMeshList*> m_meshLists{MemoryTag::SceneGraph};
    Array<StaticFoliageList*> m_foliageLists{MemoryTag::SceneGraph};
    Box3 m_bounds;
    std::atomic<s32> m_refs{1};
    u32 m_resumeType = 0;
    u32 m_resumeMesh = 0;
    u32 m_resumeFoliage = 0;
    bool m_built = false;
    bool m_inProgress = false;
};
