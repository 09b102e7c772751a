/*
 * Keeps ground polygons in a slot table and attaches them to navigation patches in deferred
 * batches. Add and Remove change slot states and queue indices; Process later takes back removals,
 * frees slots and applies additions, in that order. An attachment has two sides: the obstruction
 * lists patch identities while the patch holds a raw pointer, so both must be undone before the
 * polygon is deleted. The geometry helpers work on the ground plane, with z stored in the y of a
 * vec2.
 */
#include "nav/ObstructionManager.h"

#include "nav/Navigation.h"
#include "nav/Patch.h"
#include "nav/PathTileNavData.h"

#include <algorithm>
#include <cmath>

namespace
{
// Has to cover the distance of 4 within which a patch records an obstacle; with a smaller value,
// patches just outside the bounds would not be offered the polygon.
constexpr float kPatchReach = 4.0f;

float Cross(const vec2& a, const vec2& b)
{
    return a.x * b.y - a.y * b.x;
}

float Dot(const vec2& a, const vec2& b)
{
    return a.x * b.x + a.y * b.y;
}

// Projects p onto the line and clamps to the segment; a segment of zero length keeps t at 0 and
// measures to a. For p (3, 4), a (0, 0), b (2, 0), t is 6 / 4, clamped to 1, and the result is the
// root of 1 + 16, about 4.12.
float PointSegmentDistance(const vec2& p, const vec2& a, const vec2& b)
{
    const vec2 ab(b.x - a.x, b.y - a.y);
    const vec2 ap(p.x - a.x, p.y - a.y);
    const float lengthSq = Dot(ab, ab);
    float t = lengthSq > 0.0f ? Dot(ap, ab) / lengthSq : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    const float dx = ap.x - ab.x * t;
    const float dz = ap.y - ab.y * t;
    return std::sqrt(dx * dx + dz * dz);
}

// The ends of each segment must lie strictly on opposite sides of the other. Segments that merely
// touch or are collinear give false; the end point distances in SegmentSegmentDistance then yield
// their zero.
bool SegmentsCross(const vec2& a, const vec2& b, const vec2& c, const vec2& d)
{
    const vec2 ab(b.x - a.x, b.y - a.y);
    const vec2 cd(d.x - c.x, d.y - c.y);
    const float d1 = Cross(ab, vec2(c.x - a.x, c.y - a.y));
    const float d2 = Cross(ab, vec2(d.x - a.x, d.y - a.y));
    const float d3 = Cross(cd, vec2(a.x - c.x, a.y - c.y));
    const float d4 = Cross(cd, vec2(b.x - c.x, b.y - c.y));
    return ((d1 < 0.0f && d2 > 0.0f) || (d1 > 0.0f && d2 < 0.0f)) &&
           ((d3 < 0.0f && d4 > 0.0f) || (d3 > 0.0f && d4 < 0.0f));
}

float SegmentSegmentDistance(const vec2& a, const vec2& b, const vec2& c, const vec2& d)
{
    if (SegmentsCross(a, b, c, d))
        return 0.0f;
    // Two segments that do not cross are closest at an end point of one of them, so four point
    // distances are enough.
    return std::min(std::min(PointSegmentDistance(a, c, d), PointSegmentDistance(b, c, d)),
                    std::min(PointSegmentDistance(c, a, b), PointSegmentDistance(d, a, b)));
}

// Squared distance between the segments (a, a + ab) and (c, c + cd), and in `closestOnCd` the
// point of the second closest to the first.
float SegmentSegmentDistanceSq(const vec2& a, const vec2& ab, const vec2& c, const vec2& cd, vec2& closestOnCd)
{
    const vec2 r(a.x - c.x, a.y - c.y);
    const float aa = Dot(ab, ab);
    const float ee = Dot(cd, cd);
    const float f = Dot(cd, r);
    float s = 0.0f;
    float t = 0.0f;
    // Both segments are single points, so s and t stay 0 and the distance is that between a and c.
    if (aa <= 0.0f && ee <= 0.0f)
    {
    }
    else if (aa <= 0.0f)
        t = std::clamp(f / ee, 0.0f, 1.0f);
    else
    {
        const float cc = Dot(ab, r);
        if (ee <= 0.0f)
            s = std::clamp(-cc / aa, 0.0f, 1.0f);
        else
        {
            const float b = Dot(ab, cd);
            const float denominator = aa * ee - b * b;
            // Parallel segments have a zero denominator; starting from s = 0 is enough, since t
            // and its clamping below find a closest pair.
            s = denominator > 0.0f ? std::clamp((b * f - cc * ee) / denominator, 0.0f, 1.0f) : 0.0f;
            t = (b * s + f) / ee;
            // When t leaves the segment it is pinned to that end and s is solved again for it.
            // With a (0, 0), ab (4, 0), c (1, 3), cd (0, -2), t comes out as 1.5 and becomes 1, s
            // is 0.25, the closest point is (1, 1) and the squared distance 1.
            if (t < 0.0f)
            {
                t = 0.0f;
                s = std::clamp(-cc / aa, 0.0f, 1.0f);
            }
            else if (t > 1.0f)
            {
                t = 1.0f;
                s = std::clamp((b - cc) / aa, 0.0f, 1.0f);
            }
        }
    }
    closestOnCd = vec2(c.x + cd.x * t, c.y + cd.y * t);
    const float dx = a.x + ab.x * s - closestOnCd.x;
    const float dz = a.y + ab.y * s - closestOnCd.y;
    return dx * dx + dz * dz;
}

// Rectangles are min x, min z, max x, max z; ones that share just an edge or a corner still
// overlap.
bool RectanglesOverlap(const float a[4], const float b[4])
{
    return a[0] <= b[2] && b[0] <= a[2] && a[1] <= b[3] && b[1] <= a[3];
}
} // namespace

PathObstruction::PathObstruction(const vec3* points, u32 count, bool hard) : m_hard(hard)
{
    m_points.Reserve(count);
    for (u32 i = 0; i < count; ++i)
        m_points.Add(vec2(points[i].x, points[i].z));
    // Without points the bounds stay zero, since there is no first point to start them from.
    if (count == 0)
        return;
    m_bounds[0] = m_bounds[2] = m_points[0].x;
    m_bounds[1] = m_bounds[3] = m_points[0].y;
    for (const vec2& p : m_points)
    {
        m_bounds[0] = std::min(m_bounds[0], p.x);
        m_bounds[1] = std::min(m_bounds[1], p.y);
        m_bounds[2] = std::max(m_bounds[2], p.x);
        m_bounds[3] = std::max(m_bounds[3], p.y);
    }
}

// Even-odd test: counts the edges crossed by a ray from p towards greater x. Comparing the y
// values first also keeps the divisor from being zero. For the square from (0, 0) to (2, 2) and p
// (1, 1), the edge at x = 2 flips the result and the one at x = 0 does not, so p is inside.
bool PathObstruction::Contains(const vec2& p) const
{
    const u32 n = m_points.Count();
    if (n < 3)
        return false;
    bool inside = false;
    for (u32 i = 0, j = n - 1; i < n; j = i++)
    {
        const vec2& a = m_points[i];
        const vec2& b = m_points[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
            inside = !inside;
    }
    return inside;
}

float PathObstruction::SegmentDistance(const vec2& from, const vec2& to) const
{
    const u32 n = m_points.Count();
    if (n == 0)
        return 1.0e30f;
    // A segment with an end inside may be far from the edges, so it is caught here; one that
    // passes right through with both ends outside gets its 0 from crossing an edge.
    if (Contains(from) || Contains(to))
        return 0.0f;
    if (n == 1)
        return PointSegmentDistance(m_points[0], from, to);
    float best = 1.0e30f;
    for (u32 i = 0; i < n; ++i)
    {
        // A polygon of two points is one edge, not two.
        if (n == 2 && i == 1)
            break;
        best = std::min(best, SegmentSegmentDistance(from, to, m_points[i], m_points[(i + 1) % n]));
    }
    return best;
}

// Measures against the outline and does not ask whether the segment lies inside, unlike
// SegmentDistance: a segment deep within a large polygon touches nothing. An edge at exactly the
// radius does not count.
bool PathObstruction::CircleTouches(const vec2& from, const vec2& to, float radius, bool aheadOnly) const
{
    const u32 n = m_points.Count();
    const vec2 direction(to.x - from.x, to.y - from.y);
    for (u32 i = 0; i < n; ++i)
    {
        if (n == 2 && i == 1)
            break;
        const vec2& a = m_points[i];
        const vec2& b = m_points[(i + 1) % n];
        if (SegmentSegmentDistance(from, to, a, b) >= radius)
            continue;
        if (!aheadOnly)
            return true;
        // The edge counts only where some point of it within reach lies ahead of the start.
        const float ta = Dot(vec2(a.x - from.x, a.y - from.y), direction);
        const float tb = Dot(vec2(b.x - from.x, b.y - from.y), direction);
        if (ta >= 0.0f || tb >= 0.0f)
            return true;
    }
    return n == 1 && PointSegmentDistance(m_points[0], from, to) < radius &&
           (!aheadOnly || Dot(vec2(m_points[0].x - from.x, m_points[0].y - from.y), direction) >= 0.0f);
}

bool PathObstruction::IsNear(const float box[4], const vec2& origin, const vec2& extent, float radius,
                             bool directional) const
{
    // The box must already be widened by the radius, as IsSegmentBlocked does, or polygons within
    // reach of the segment would be rejected here.
    if (!RectanglesOverlap(box, m_bounds))
        return false;
    const float reach = radius + 0.00001f;
    const float reachSq = reach * reach;
    const u32 n = m_points.Count();
    for (u32 i = 0; i < n; ++i)
    {
        const vec2& a = m_points[i];
        const vec2& b = m_points[(i + 1) % n];
        vec2 closest;
        if (SegmentSegmentDistanceSq(origin, extent, a, vec2(b.x - a.x, b.y - a.y), closest) > reachSq)
            continue;
        // The side test takes the edge point found closest to the segment; a point exactly square
        // to the extent gives 0 and counts.
        if (!directional || Dot(vec2(closest.x - origin.x, closest.y - origin.y), extent) >= 0.0f)
            return true;
    }
    return false;
}

ObstructionManager& ObstructionManager::Get()
{
    static ObstructionManager s_manager;
    return s_manager;
}

// Deletes the polygons without taking them back from their patches; detaching is done by Process
// and Clear.
ObstructionManager::~ObstructionManager()
{
    for (Slot& slot : m_slots)
        delete slot.obstruction;
}

ObstructionHandle ObstructionManager::Add(const vec3* points, u32 count, bool hard)
{
    ObstructionHandle handle;
    if (count == 0)
        return handle;
    // The first free slot is reused, else the table grows by one; indices stay stable because
    // slots are not removed from the table.
    u32 index = m_slots.Count();
    for (u32 i = 0; i < m_slots.Count(); ++i)
    {
        if (m_slots[i].state == SlotState::Free)
        {
            index = i;
            break;
        }
    }
    if (index == m_slots.Count())
        m_slots.AddDefault();
    Slot& slot = m_slots[index];
    slot.obstruction = new PathObstruction(points, count, hard);
    // FreeSlot has already moved the id on, so clearing the bit gives a new generation. A slot's
    // first handle has id 0; after a free and another Add the id is 1, and the old handle no
    // longer matches.
    slot.id &= ~kFreeBit;
    slot.state = SlotState::Pending;
    m_pending.Add(index);
    handle.table = this;
    handle.index = s32(index);
    handle.id = slot.id;
    return handle;
}

// A handle stays valid after Remove until its slot is really freed. The null check is needed
// because a freed slot already carries the next id under its free bit.
bool ObstructionManager::IsValid(const ObstructionHandle& handle) const
{
    return handle.table == this && handle.index >= 0 && u32(handle.index) < m_slots.Count() &&
           (m_slots[u32(handle.index)].id & ~kFreeBit) == handle.id && m_slots[u32(handle.index)].obstruction;
}

const PathObstruction* ObstructionManager::Find(const ObstructionHandle& handle) const
{
    return IsValid(handle) ? m_slots[u32(handle.index)].obstruction : nullptr;
}

void ObstructionManager::Remove(const ObstructionHandle& handle)
{
    if (!IsValid(handle))
        return;
    const u32 index = u32(handle.index);
    Slot& slot = m_slots[index];
    if (slot.state == SlotState::Applied)
    {
        // Patches still point to the obstruction, so it stays alive until Process. The new state
        // makes a second Remove do nothing, which keeps the index from being queued twice.
        slot.state = SlotState::Removing;
        m_removals.Add(index);
    }
    else if (slot.state == SlotState::Pending)
    {
        const s32 at = m_pending.Find(index);
        if (at >= 0)
            m_pending.RemoveAt(u32(at));
        // The index must leave the pending list or Process would apply a freed slot. Dropped, not
        // Free, keeps Add from reusing the slot while its index still waits in m_frees.
        slot.state = SlotState::Dropped;
        m_frees.Add(index);
    }
}

void ObstructionManager::Apply(PathObstruction& obstruction)
{
    const float* b = obstruction.GetBounds();
    const float grown[4] = {b[0] - kPatchReach, b[1] - kPatchReach, b[2] + kPatchReach, b[3] + kPatchReach};
    Array<u32> patches{MemoryTag::Navigation};
    // Patches are gathered by the grown bounds of the polygon; the exact distance to border
    // segments is tested later in Patch::AddObstacle.
    Navigation::CollectPatchesInRect(patches, grown);
    for (u32 identity : patches)
    {
        if (obstruction.Patches().Find(identity) >= 0)
            continue;
        // An identity that does not resolve is left off the list; RegisterTile attaches the
        // polygon when a tile connects later.
        if (Patch* patch = Navigation::ResolvePatch(identity))
        {
            obstruction.Patches().Add(identity);
            patch->AddObstacle(&obstruction);
        }
    }
}

void ObstructionManager::TakeBack(PathObstruction& obstruction)
{
    while (obstruction.Patches().Count() != 0)
    {
        const u32 identity = obstruction.Patches().Last();
        // The identity comes off the list before the patch is asked, so the loop ends even when
        // the patch no longer resolves.
        obstruction.Patches().RemoveAtSwap(obstruction.Patches().Count() - 1);
        if (Patch* patch = Navigation::ResolvePatch(identity))
            patch->RemoveObstacle(&obstruction);
    }
}

void ObstructionManager::FreeSlot(u32 index)
{
    Slot& slot = m_slots[index];
    delete slot.obstruction;
    slot.obstruction = nullptr;
    // The free bit is the sign bit, so ids handed out are not negative and the default handle id
    // -1 matches no slot.
    slot.id = ((slot.id + 1) & ~kFreeBit) | kFreeBit;
    slot.state = SlotState::Free;
}

// Removals detach first and then join m_frees, which may already hold dropped slots; deleting
// before TakeBack would leave patches with dangling pointers. Additions come last and move from
// Pending to Applied.
void ObstructionManager::Process()
{
    for (u32 index : m_removals)
    {
        TakeBack(*m_slots[index].obstruction);
        m_frees.Add(index);
    }
    m_removals.Resize(0);
    for (u32 index : m_frees)
        FreeSlot(index);
    m_frees.Resize(0);
    for (u32 index : m_pending)
    {
        Apply(*m_slots[index].obstruction);
        m_slots[index].state = SlotState::Applied;
    }
    m_pending.Resize(0);
}

void ObstructionManager::Clear()
{
    for (u32 i = 0; i < m_slots.Count(); ++i)
    {
        if (!m_slots[i].obstruction)
            continue;
        // Pending and dropped obstructions have no patches yet, so this does nothing for them.
        TakeBack(*m_slots[i].obstruction);
        FreeSlot(i);
    }
    // The queued indices now name freed slots, and a later Process would dereference their null
    // obstructions.
    m_pending.Resize(0);
    m_removals.Resize(0);
    m_frees.Resize(0);
}

void ObstructionManager::RegisterTile(PathTileNavData& tile)
{
    for (Slot& slot : m_slots)
    {
        // Pending obstructions find their patches when Process applies them, and those in Removing
        // are about to be detached, so neither is added here.
        if (slot.state != SlotState::Applied)
            continue;
        const float* b = slot.obstruction->GetBounds();
        const float grown[4] = {b[0] - kPatchReach, b[1] - kPatchReach, b[2] + kPatchReach, b[3] + kPatchReach};
        for (u32 i = 0; i < tile.GetTerrainCount(); ++i)
        {
            TerrainPatch* patch = tile.GetTerrainPatch(i);
            float square[4];
            patch->Bounds2D(square);
            // The square is tested against the same grown bounds as in Apply; the identity check
            // prevents a second registration with the same patch.
            if (!RectanglesOverlap(square, grown) || slot.obstruction->Patches().Find(patch->GetIdentity()) >= 0)
                continue;
            slot.obstruction->Patches().Add(patch->GetIdentity());
            patch->AddObstacle(slot.obstruction);
        }
    }
}

// Leaves out obstructions queued for removal, though they are still attached. The pointers last
// until Process or Clear frees the slot; use handles to hold on for longer.
void ObstructionManager::GatherHard(Array<const PathObstruction*>& out, const float rectangle[4]) const
{
    for (const Slot& slot : m_slots)
        if (slot.state == SlotState::Applied && slot.obstruction->BlocksCompletely() &&
            RectanglesOverlap(slot.obstruction->GetBounds(), rectangle))
            out.Add(slot.obstruction);
}

void ObstructionManager::GatherHardHandles(Array<ObstructionHandle>& out, const float rectangle[4])
{
    for (u32 i = 0; i < m_slots.Count(); ++i)
    {
        const Slot& slot = m_slots[i];
        // An applied slot has its free bit cleared, so its id can go into the handle as it is.
        if (slot.state == SlotState::Applied && slot.obstruction->BlocksCompletely() &&
            RectanglesOverlap(slot.obstruction->GetBounds(), rectangle))
            out.Add(ObstructionHandle{this, s32(i), slot.id});
    }
}

bool ObstructionManager::IsSegmentBlocked(const vec2& origin, const vec2& extent, float radius) const
{
    // The extent may be negative, so both corners are sorted before widening: origin (0, 0),
    // extent (-3, 2) and radius 1 give the box (-4, -1, 1, 3).
    const float box[4] = {std::min(origin.x, origin.x + extent.x) - radius, std::min(origin.y, origin.y + extent.y) - radius,
                          std::max(origin.x, origin.x + extent.x) + radius, std::max(origin.y, origin.y + extent.y) + radius};
    for (const Slot& slot : m_slots)
        if (IsAttached(slot) && slot.obstruction->IsNear(box, origin, extent, radius, false))
            return true;
    return false;
}

// Appends without clearing `out`, and compares bounds alone, so a result may still lie clear of
// the box.
void ObstructionManager::QueryBox(Array<const PathObstruction*>& out, const float box[4]) const
{
    for (const Slot& slot : m_slots)
        if (IsAttached(slot) && RectanglesOverlap(slot.obstruction->GetBounds(), box))
            out.Add(slot.obstruction);
}

// Obstructions in Removing are not counted, even though the segment and box queries still see
// them.
u32 ObstructionManager::GetAppliedCount() const
{
    u32 count = 0;
    for (const Slot& slot : m_slots)
        count += slot.state == SlotState::Applied ? 1 : 0;
    return count;
}
