#pragma once

#include "core/Array.h"
#include "core/Vector.h"
#include "terrain/PatchIndices.h"

class QuadLevel;
class QuadTerrainSource;
struct IndexBufferDesc;
struct QuadPatchBuffer;
struct SceneFrame;

// The terrain nest of the current level: its quad levels (finest first), the patch index lists
// every level shares, the pools of spare patch buffers per LOD and the table of each patch's
// current LOD. Set up and destroyed while the caller holds the device; updated and gathered on
// the render thread once per drawn frame.
class QuadLevelSet final
{
public:
    static constexpr s32 kLevelBound = 6;
    static constexpr u32 kPoolCount = kPatchLodCount;
    static constexpr u32 kTrimPeriod = 300;
    static constexpr s32 kNoCentre = -2147483647 - 1;

    // Makes the level of a number: dynamic (the finest, when the size allows) or static. The set
    // initialises and owns what it returns; null leaves the level out.
    using LevelFactory = QuadLevel* (*)(bool dynamic);

    // The program's levels: a QuadLevelDynamic, or a QuadLevelStatic.
    static QuadLevel* MakeLevel(bool dynamic);

    explicit QuadLevelSet(LevelFactory factory = nullptr);
    ~QuadLevelSet();
    QuadLevelSet(const QuadLevelSet&) = delete;
    QuadLevelSet& operator=(const QuadLevelSet&) = delete;

    // Builds the nest for a terrain of `size` units a cell at the finest level, the shared and
    // the 96 stitched index lists, and registers the device-reset callback. False when a list
    // cannot be made (the set is then destroyed as it stands).
    bool Setup(s32 size, float heightScale, float thirdValue, float originX, float originZ);

    // Follows the viewer (unless the update lock or the hold byte stops it), moving the levels in
    // two passes, then counts the frame and trims one pool every 300 frames.
    void Update(const SceneFrame& frame);
    // Every level gathers its visible tiles into the frame, each with the previous level's window
    // halved as the hole it leaves out.
    void Gather(SceneFrame& frame);

    // The buffer of a LOD for the patch whose buffer is `held`: the held one when its LOD
    // matches; otherwise the patch's LOD is entered in the table, the held buffer goes back to
    // its pool, and the oldest spare of the LOD (or a new buffer; null when none can be made) is
    // returned. `held` is null afterwards.
    QuadPatchBuffer* AcquireTileData(QuadPatchBuffer*& held, s32 lod, s32 x, s32 z);
    void RecycleTileData(QuadPatchBuffer* buffer);
    // The LOD the table holds for a patch, or `fallback`; and removal when a patch gives its
    // buffer back.
    s32 FindPatchLod(s32 x, s32 z, s32 fallback) const;
    void RemovePatchLod(s32 x, s32 z);

    static void OnDeviceReset(void* set);

    // What the levels load and draw from (borrowed; null draws nothing).
    void SetSource(QuadTerrainSource* source) { m_source = source; }
    QuadTerrainSource* Source() const { return m_source; }

    void SetHold(bool hold) { m_hold = hold; }
    void SetViewerPosition(const vec3& position) { m_viewerPosition = position; }

    const Array<QuadLevel*>& Levels() const { return m_levels; }
    s32 FirstLevelNumber() const { return m_firstLevel; }
    IndexBufferDesc* SharedPatchIndices() const { return m_sharedIndices; }
    // The list of LOD 0..5 and edge mask 0..15.
    IndexBufferDesc* StitchedPatchIndices(u32 lod, u32 mask) const { return m_stitched[lod][mask]; }
    u32 PoolCount(u32 lod) const { return m_pools[lod].count; }
    s32 CentreX() const { return m_centre[0]; }
    s32 CentreZ() const { return m_centre[1]; }
    const vec3& ViewerPosition() const { return m_viewerPosition; }
    float HeightScale() const { return m_heightScale; }
    float OriginX() const { return m_origin[0]; }
    float OriginZ() const { return m_origin[1]; }
    s32 Size() const { return m_size; }
    // Patches that changed LOD this frame, counted by the levels against their limit.
    s32& TilesBuiltThisFrame() { return m_tilesBuiltThisFrame; }
    s32& GatherDepth() { return m_gatherDepth; }

private:
    // Spare buffers of one LOD: put at the front, taken (and trimmed) from the back.
    struct Pool
    {
        QuadPatchBuffer** slots = nullptr;
        u32 capacity = 0;
        u32 front = 0; // index of the newest entry
        u32 count = 0;

        bool PushFront(QuadPatchBuffer* buffer);
        QuadPatchBuffer* PopBack();
    };
    struct KindEntry
    {
        s32 x, z;
        s32 kind;
        s32 next; // entry index, -1 at the end of a chain
    };

    static u32 KindSlot(s32 x, s32 z) { return u32(z + x * 1024 + 1048576) & (kKindSlots - 1); }
    static constexpr u32 kKindSlots = 2048;

    void SetPatchLod(s32 x, s32 z, s32 lod);
    void Release();

    LevelFactory m_factory;
    QuadTerrainSource* m_source = nullptr;
    Array<QuadLevel*> m_levels{MemoryTag::Terrain};
    s32 m_firstLevel = 0;
    IndexBufferDesc* m_sharedIndices = nullptr;
    IndexBufferDesc* m_stitched[kPatchLodCount][16] = {};
    Pool m_pools[kPoolCount];
    float m_origin[2] = {};
    float m_heightScale = 0.0f;
    float m_thirdValue = 0.0f;
    s32 m_size = 0;
    s32 m_centre[2] = {kNoCentre, kNoCentre};
    vec3 m_viewerPosition;
    bool m_hold = false;
    bool m_callbackRegistered = false;
    s32 m_trimIndex = 0;
    u32 m_frameCount = 0;
    s32 m_tilesBuiltThisFrame = 0;
    s32 m_gatherDepth = 0;
    Array<s32> m_kindSlots{MemoryTag::Terrain};
    Array<KindEntry> m_kindEntries{MemoryTag::Terrain};
    s32 m_kindFree = -1;
};
