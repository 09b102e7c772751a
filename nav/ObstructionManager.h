#pragma once

#include "core/Array.h"
#include "core/Vector.h"
#include "nav/NavObstacle.h"

class ObstructionManager;
class PathTileNavData;

// A polygon on the ground registered as a dynamic obstruction: its points, x-z bounds and
// whether it is hard (nothing passes) or soft (passing costs more).
class PathObstruction final : public NavObstacle
{
public:
    PathObstruction(const vec3* points, u32 count, bool hard);

    float SegmentDistance(const vec2& from, const vec2& to) const override;
    bool BlocksCompletely() const override { return m_hard; }

    // Whether the segment widened by the radius comes within the radius of an edge; with
    // `aheadOnly` only edge points not behind the segment's start along its direction count.
    bool CircleTouches(const vec2& from, const vec2& to, float radius, bool aheadOnly) const;
    // (min x, min z, max x, max z)
    const float* GetBounds() const { return m_bounds; }
    u32 GetPointCount() const { return m_points.Count(); }
    const vec2& GetPoint(u32 i) const { return m_points[i]; }

private:
    bool Contains(const vec2& p) const;

    Array<vec2> m_points{MemoryTag::Navigation};
    float m_bounds[4] = {};
    bool m_hard;
};

// Names one registered obstruction: valid while its slot holds an obstruction with the same id.
struct ObstructionHandle
{
    ObstructionManager* table = nullptr;
    s32 index = -1;
    s32 id = -1;
};

// The level's dynamic obstructions: a slot table with generation ids, and the lists of
// additions, removals and frees that Process applies to the navigation patches (each polygon to
// every terrain patch whose square overlaps its bounds grown by 4). Simulation thread only.
class ObstructionManager final
{
public:
    static ObstructionManager& Get();

    ObstructionManager() = default;
    ~ObstructionManager();
    ObstructionManager(const ObstructionManager&) = delete;
    ObstructionManager& operator=(const ObstructionManager&) = delete;

    // Copies the polygon into a free slot and queues it; a handle with index -1 for no points.
    ObstructionHandle Add(const vec3* points, u32 count, bool hard);
    // An applied obstruction is queued for removal (once); a pending one is dropped at once.
    void Remove(const ObstructionHandle& handle);
    bool IsValid(const ObstructionHandle& handle) const;
    // The obstruction of a valid handle, else null.
    const PathObstruction* Find(const ObstructionHandle& handle) const;

    // Applies the queued additions and takes back the removals, freeing their slots (the id
    // grows and the slot is free). At the end of each main-world tick and at level set-up.
    void Process();
    // Every obstruction taken back from its patches and every slot freed (navigation level end).
    void Clear();
    // Registers the applied obstructions overlapping the tile's patches with them (a tile that
    // connects).
    void RegisterTile(PathTileNavData& tile);

    // Every applied hard obstruction whose bounds overlap the rectangle (min x, min z, max x, max z).
    void GatherHard(Array<const PathObstruction*>& out, const float rectangle[4]) const;
    // The handles of the same obstructions.
    void GatherHardHandles(Array<ObstructionHandle>& out, const float rectangle[4]);
    // Whether the segment from origin along extent, widened by the radius, touches an applied hard one.
    bool HitsHard(const vec2& origin, const vec2& extent, float radius) const;
    u32 GetAppliedCount() const;

private:
    enum class SlotState : u8
    {
        Free,
        Pending,
        Applied,
        Removing
    };
    struct Slot
    {
        PathObstruction* obstruction = nullptr;
        s32 id = 0;
        SlotState state = SlotState::Free;
    };
    static constexpr s32 kFreeBit = s32(0x80000000u);

    void Apply(PathObstruction& obstruction);
    void TakeBack(PathObstruction& obstruction);
    void FreeSlot(u32 index);

    Array<Slot> m_slots{MemoryTag::Navigation};
    Array<u32> m_pending{MemoryTag::Navigation};
    Array<u32> m_removals{MemoryTag::Navigation};
    Array<u32> m_frees{MemoryTag::Navigation};
};
