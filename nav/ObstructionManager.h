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
    // Whether the segment from origin along extent comes within the radius (plus 0.00001) of an
    // edge, the last edge closing back to point 0; nothing is near when the box (min x, min z,
    // max x, max z) misses the bounds. With `directional` an edge counts only where its point
    // closest to the origin does not lie behind it along the extent.
    bool IsNear(const float box[4], const vec2& origin, const vec2& extent, float radius, bool directional) const;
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
    // Whether the segment from origin along extent, widened by the radius, comes near an attached
    // obstruction, soft or hard. Additions count from the next Process, removals until it.
    bool IsSegmentBlocked(const vec2& origin, const vec2& extent, float radius) const;
    // Appends every attached obstruction, soft or hard, whose bounds overlap the box (min x, min z,
    // max x, max z).
    void QueryBox(Array<const PathObstruction*>& out, const float box[4]) const;
    u32 GetAppliedCount() const;

private:
    enum class SlotState : u8
    {
        Free,
        Pending,
        Applied,
        // attached, and queued to be taken back from its patches
        Removing,
        // removed before it was ever attached: queued to be freed only
        Dropped
    };
    struct Slot
    {
        PathObstruction* obstruction = nullptr;
        s32 id = 0;
        SlotState state = SlotState::Free;
    };
    static constexpr s32 kFreeBit = s32(0x80000000u);

    static bool IsAttached(const Slot& slot) { return slot.state == SlotState::Applied || slot.state == SlotState::Removing; }
    void Apply(PathObstruction& obstruction);
    void TakeBack(PathObstruction& obstruction);
    void FreeSlot(u32 index);

    Array<Slot> m_slots{MemoryTag::Navigation};
    Array<u32> m_pending{MemoryTag::Navigation};
    Array<u32> m_removals{MemoryTag::Navigation};
    Array<u32> m_frees{MemoryTag::Navigation};
};
