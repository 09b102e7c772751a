/*
 * Keeps the shape of a trigger volume, tests points against it and tells listeners which entities
 * came in or went out. Tick of the player trigger leads to UpdateContents, which gathers the
 * players and watched entities now inside, compares them with the stored occupants and hands the
 * differences to NotifyListeners. The occupant list is the only memory of the previous update, so
 * clearing it makes entities still inside count as new. Point tests go through ContainsPointFrom,
 * which brings the point into the volume's frame, and SignedDistance, which measures it there.
 */
#include "game/world/TriggerVolumes.h"

#include "game/rules/QuillRules.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"

#include <cmath>

// CoTriggerVolume has pure virtual methods and cannot be instantiated, so only the player trigger
// is given a create function.
QUILL_RTTI_DEFINE(CoTriggerVolume, CoTransform, MemoryTag::Object, nullptr, &CoTriggerVolume::DeclareAttributes,
                  nullptr)
QUILL_RTTI_DEFINE(CoPlayerTrigger, CoTriggerVolume, MemoryTag::Object, RTTICreate<CoPlayerTrigger>,
                  &CoPlayerTrigger::DeclareAttributes, nullptr)

namespace
{
// A world counts its steps from 1, the step in progress included: player triggers start testing
// once two steps are complete.
constexpr s32 kFirstTestedStep = 3;

// Writes only the position row of the frame and leaves the axes at their defaults. A box from (0,
// 0, 0) to (4, 2, 2) gets the centre (2, 1, 1) and the half extents (2, 1, 1).
OrientedBox3 AxisAlignedBox(const Box3& box)
{
    OrientedBox3 oriented;
    oriented.frame.SetRow(3, (box.min + box.max) * 0.5f, 1.0f);
    oriented.halfExtents = (box.max - box.min) * 0.5f;
    return oriented;
}

// Of each axis of the box's enclosing axis-aligned box: the sum over the box's axes of that
// axis's component times the half extent.
vec3 EnclosingHalfExtents(const OrientedBox3& box)
{
    // For half extents of 1 turned 45 degrees about z, x and y each sum to 0.707 + 0.707 = 1.414
    // while z stays 1.
    vec3 half;
    for (int axis = 0; axis < 3; ++axis)
    {
        const vec3 row = box.frame.Row(axis);
        // Indexing from x relies on x, y and z lying next to each other in memory.
        const float h = (&box.halfExtents.x)[axis];
        half.x += std::fabs(row.x) * h;
        half.y += std::fabs(row.y) * h;
        half.z += std::fabs(row.z) * h;
    }
    return half;
}

bool IsAmong(const Array<EntityRef>& list, const EntityRef& entity, u32& at)
{
    for (u32 i = 0; i < list.Count(); ++i)
        if (list[i] == entity)
        {
            at = i;
            return true;
        }
    return false;
}
} // namespace

CoTriggerVolume::CoTriggerVolume() : m_listeners(MemoryTag::Object)
{
    m_box.halfExtents = vec3();
    m_listeners.Reserve(4);
}

void CoTriggerVolume::DeclareAttributes(AttributeArray& list)
{
    // These attributes write through the setters, so a streamed or scripted change also runs
    // OnShapeChanged or OnActiveChanged.
    list.Add(new AccessorAttribute<Box3, CoTriggerVolume>("AABB", false, &CoTriggerVolume::GetAABBValue,
                                                          &CoTriggerVolume::SetAABBValue));
    list.Add(new AccessorAttribute<OrientedBox3, CoTriggerVolume>("OBB", false, &CoTriggerVolume::GetOBBValue,
                                                                  &CoTriggerVolume::SetOBBValue));
    list.Add(new AccessorAttribute<Sphere, CoTriggerVolume>("Sphere", false, &CoTriggerVolume::GetSphereValue,
                                                            &CoTriggerVolume::SetSphereValue));
    list.Add(new AccessorAttribute<vec3, CoTriggerVolume>("Position", false, &CoTriggerVolume::GetPositionValue,
                                                          &CoTriggerVolume::SetPositionValue));
    list.Add(new AccessorAttribute<bool, CoTriggerVolume>("Active", false, &CoTriggerVolume::GetActiveValue,
                                                          &CoTriggerVolume::SetActiveValue));
}

void CoTriggerVolume::OnAttached()
{
    CoTransform::OnAttached();
    // A shape set before attaching is kept. SetBox calls the virtual OnShapeChanged, so a subclass
    // can receive that call during attachment.
    if (m_shape != kShapeBox && m_shape != kShapeSphere)
        SetBox(Box3(vec3(-1.0f, -1.0f, -1.0f), vec3(1.0f, 1.0f, 1.0f)));
}

void CoTriggerVolume::OnDetached()
{
    // Runs while the base is still attached; OnActiveChanged is called only if the volume was
    // active.
    SetActive(false);
    m_listeners.Free();
    CoTransform::OnDetached();
}

void CoTriggerVolume::RemoveListener(ITriggerVolumeListener* listener)
{
    for (u32 i = 0; i < m_listeners.Count(); ++i)
        if (m_listeners[i] == listener)
        {
            // Order is not kept: removing B from A, B, C, D leaves A, D, C. Only the first match
            // goes, so a listener added twice stays registered once.
            m_listeners[i] = m_listeners.Last();
            m_listeners.Resize(m_listeners.Count() - 1);
            return;
        }
}

bool CoTriggerVolume::HasListener(const ITriggerVolumeListener* listener) const
{
    for (const ITriggerVolumeListener* registered : m_listeners)
        if (registered == listener)
            return true;
    return false;
}

void CoTriggerVolume::SetActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    OnActiveChanged();
}

void CoTriggerVolume::SetBox(const Box3& box)
{
    SetOrientedBox(AxisAlignedBox(box));
}

void CoTriggerVolume::SetOrientedBox(const OrientedBox3& box)
{
    m_box = box;
    m_identityAxes = true;
    // The comparison is exact, with no tolerance: axes that are off by a rounding error take the
    // general path in SignedDistance. The position row is not looked at, which is why SetPosition
    // can move the box without updating the flag.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            m_identityAxes = m_identityAxes && box.frame[row][column] == (row == column ? 1.0f : 0.0f);
    m_shape = kShapeBox;
    OnShapeChanged();
}

void CoTriggerVolume::SetSphere(const Sphere& sphere)
{
    m_sphere = sphere;
    m_shape = kShapeSphere;
    OnShapeChanged();
}

void CoTriggerVolume::SetPosition(const vec3& centre)
{
    if (m_shape == kShapeSphere)
        m_sphere.centre = centre;
    else if (m_shape == kShapeBox)
        m_box.frame.SetRow(3, centre, 1.0f);
    OnShapeChanged();
}

vec3 CoTriggerVolume::GetPosition() const
{
    if (m_shape == kShapeSphere)
        return m_sphere.centre;
    if (m_shape == kShapeBox)
        return GetBoxCentre();
    return vec3();
}

// The sign is exact, but outside a box the value can be less than the true distance. With half
// extents (2, 1, 1) around the origin, the point (3, 2, 0) has the excesses 1, 1 and -1 and gives
// 1, although the nearest edge is 1.414 away.
float CoTriggerVolume::SignedDistance(const vec3& local) const
{
    if (m_shape == kShapeBox)
    {
        const vec3 d = local - GetBoxCentre();
        const vec3& half = m_box.halfExtents;
        float ex;
        float ey;
        float ez;
        if (m_identityAxes)
        {
            // The dot products with the unit axes, without the products by zero.
            ex = std::fabs(d.x) - half.x;
            ey = std::fabs(d.y) - half.y;
            ez = std::fabs(d.z) - half.z;
        }
        else
        {
            // The rows are the box's axes; the dot products are lengths along them only while the
            // rows have unit length.
            const mat4& f = m_box.frame;
            ex = std::fabs(f[0][0] * d.x + f[0][1] * d.y + f[0][2] * d.z) - half.x;
            ey = std::fabs(f[1][0] * d.x + f[1][1] * d.y + f[1][2] * d.z) - half.y;
            ez = std::fabs(f[2][0] * d.x + f[2][1] * d.y + f[2][2] * d.z) - half.z;
        }
        const float largest = ex > ey ? ex : ey;
        return largest > ez ? largest : ez;
    }
    if (m_shape == kShapeSphere)
    {
        const vec3 d = local - m_sphere.centre;
        return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) - m_sphere.radius;
    }
    return kNoShapeDistance;
}

bool CoTriggerVolume::ContainsPoint(const vec3& point)
{
    const Transform pose = GetWorldTransform();
    return ContainsPointFrom(point, pose.position, pose.rotation);
}

float CoTriggerVolume::GetBoundingRadius() const
{
    if (m_shape == kShapeSphere)
        return m_sphere.radius;
    if (m_shape == kShapeBox)
    {
        // The radius reaches the corner of the enclosing box, so a turned box gets more than its
        // own half diagonal: a cube of half extent 1 turned 45 degrees about z gives 2.236 instead
        // of 1.732. It is measured from the shape's centre and leaves out that centre's offset
        // from the entity.
        const vec3 half = EnclosingHalfExtents(m_box);
        return std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z);
    }
    return 0.0f;
}

Box3 CoTriggerVolume::GetLocalBounds() const
{
    if (m_shape == kShapeSphere)
    {
        const vec3 reach(m_sphere.radius, m_sphere.radius, m_sphere.radius);
        return Box3(m_sphere.centre - reach, m_sphere.centre + reach);
    }
    if (m_shape == kShapeBox)
    {
        const vec3 half = EnclosingHalfExtents(m_box);
        return Box3(GetBoxCentre() - half, GetBoxCentre() + half);
    }
    return Box3();
}

bool HitsHold(const Array<OverlapHit>& hits, const Entity* entity)
{
    if (entity == nullptr)
        return false;
    EntityRef handle;
    EntityRef::FromObject(entity, handle);
    for (const OverlapHit& hit : hits)
        if (hit.entity == handle)
            return true;
    return false;
}

bool CoTriggerVolume::Contains(const Entity* entity)
{
    return HitsHold(GetOccupants(), entity);
}

void CoTriggerVolume::NotifyListeners(const Array<OverlapHit>& entered, const Array<OverlapHit>& left)
{
    if (m_listeners.IsEmpty() || (entered.IsEmpty() && left.IsEmpty()))
        return;
    // The list is not touched again after this call, so the listener may remove itself without a
    // copy being made.
    if (m_listeners.Count() == 1)
    {
        m_listeners[0]->OnTriggerVolumeChanged(this, entered, left);
        return;
    }
    // A listener added during the calls is not in the copy and first hears the next report.
    Array<ITriggerVolumeListener*> copy(MemoryTag::Object);
    copy.Assign(m_listeners);
    for (ITriggerVolumeListener* listener : copy)
        if (HasListener(listener))
            listener->OnTriggerVolumeChanged(this, entered, left);
}

CoPlayerTrigger::CoPlayerTrigger(bool localPlayerOnly)
    : m_localOnly(localPlayerOnly), m_watched(MemoryTag::Object), m_occupants(MemoryTag::Object),
      m_prereqs(MemoryTag::Object), m_postreqs(MemoryTag::Object)
{
    m_watched.Reserve(8);
    m_occupants.Reserve(8);
}

void CoPlayerTrigger::DeclareAttributes(AttributeArray& list)
{
    // These attributes refer to the members directly and run no setter. UpdateContents reads the
    // player flag and both mission lists afresh, so a change takes effect at the next update.
    list.Add(
        new ReferenceAttribute<bool>("LocalPlayerOnly", false, QUILL_MEMBER_POSITION(CoPlayerTrigger, m_localOnly)));
    list.Add(new ReferenceAttribute<Array<Name>>("MissionPrereqs", false,
                                                 QUILL_MEMBER_POSITION(CoPlayerTrigger, m_prereqs)));
    list.Add(new ReferenceAttribute<Array<Name>>("MissionPostreqs", false,
                                                 QUILL_MEMBER_POSITION(CoPlayerTrigger, m_postreqs)));
    list.Add(new ReferenceAttribute<s32>("UnlockId", false, QUILL_MEMBER_POSITION(CoPlayerTrigger, m_unlockId)));
}

void CoPlayerTrigger::MakeHit(Entity* entity, OverlapHit& out)
{
    EntityRef::FromObject(entity, out.entity);
    out.id = 0;
    out.word = 0;
    out.velocity = vec3();
    out.mass = 0.0f;
}

void CoPlayerTrigger::OnAttached()
{
    ClearContents();
    CoTriggerVolume::OnAttached();
}

void CoPlayerTrigger::OnDetached()
{
    // The base clears the occupants through OnActiveChanged only if the volume was still active;
    // the call after it covers one that was already switched off.
    CoTriggerVolume::OnDetached();
    ClearContents();
}

void CoPlayerTrigger::OnActiveChanged()
{
    ClearContents();
}

// Looks at neither the active flag nor the mission gate, so it can be true for an entity that is
// not an occupant.
bool CoPlayerTrigger::Contains(const Entity* entity)
{
    CoTransform* transform = entity != nullptr ? entity->GetTransform() : nullptr;
    return transform != nullptr && ContainsPoint(transform->GetWorldPosition());
}

void CoPlayerTrigger::Tick(float dt)
{
    CoTransform::Tick(dt);
    Entity* owner = GetOwner();
    SimWorld* world = owner != nullptr ? owner->GetWorld() : nullptr;
    if (IsActive() && world != nullptr && world->GetTickCounter() >= kFirstTestedStep)
        UpdateContents();
}

void CoPlayerTrigger::AddWatchedEntity(Entity* entity)
{
    if (entity == nullptr)
        return;
    // UpdateContents tests the player slots itself. A player in a tested slot who was also watched
    // would be a candidate twice and be reported as entering twice.
    if (QuillRules* rules = QuillRules::GetCurrentQuill())
    {
        s32 slot = -1;
        if (rules->FindPlayerIndex(entity, slot))
            return;
    }
    EntityRef handle;
    EntityRef::FromObject(entity, handle);
    u32 at = 0;
    if (!IsAmong(m_watched, handle, at))
        (void)m_watched.Add(handle);
}

// Does not look for an existing record. At the next update an added entity that is inside counts
// as already present and is not reported as entering, while one that is not a candidate is
// reported as leaving. If it was added twice, one record finds the candidate and the other is
// reported as leaving.
void CoPlayerTrigger::AddOccupant(Entity* entity)
{
    MakeHit(entity, m_occupants[m_occupants.AddDefault()]);
}

void CoPlayerTrigger::RemoveOccupant(const EntityRef& entity)
{
    for (u32 i = 0; i < m_occupants.Count();)
    {
        if (m_occupants[i].entity == entity)
        {
            m_occupants[i] = m_occupants.Last();
            m_occupants.Resize(m_occupants.Count() - 1);
        }
        ++i;
    }
}

// Empty lists leave the gate open. One completed postrequisite closes it, even with every
// prerequisite met.
bool CoPlayerTrigger::MissionGateOpen(QuillRules& rules) const
{
    for (const Name& mission : m_prereqs)
        if (!rules.HasCompletedMission(mission))
            return false;
    for (const Name& mission : m_postreqs)
        if (rules.HasCompletedMission(mission))
            return false;
    return true;
}

bool CoTriggerVolume::ContainsPointFrom(const vec3& point, const vec3& origin, const quat& rotation) const
{
    vec3 q = point - origin;
    // Only the box is turned back into the entity's frame. With a centre at (2, 0, 0), a sphere
    // stays 2 units along world x however the entity turns, while a box swings round with it.
    if (m_shape == kShapeBox)
        q = quat::InverseRotate(rotation, q);
    return SignedDistance(q) <= 0.0f;
}

void CoPlayerTrigger::UpdateContents()
{
    // The candidates are live for the whole call: plain pointers, in room for 8 on the stack.
    Entity* buffer[8];
    Array<Entity*> candidates(buffer, 8, MemoryTag::Object, false);
    QuillRules* rules = QuillRules::GetCurrentQuill();
    // With no rules or a closed gate the candidates stay empty, so everyone recorded as inside is
    // reported as leaving below.
    if (rules != nullptr && MissionGateOpen(*rules))
    {
        const Transform pose = GetWorldTransform();
        auto consider = [&](Entity* entity)
        {
            CoTransform* transform = entity->GetTransform();
            if (transform != nullptr && ContainsPointFrom(transform->GetWorldPosition(), pose.position, pose.rotation))
                (void)candidates.Add(entity);
        };
        const s32 local = m_localOnly ? rules->GetLocalPlayerIndex() : -1;
        for (u32 slot = 0; slot < rules->GetPlayerSlotCount(); ++slot)
        {
            // If the local index matches no slot, no player is tested. Watched entities are still
            // tested in local-only mode.
            if (m_localOnly && s32(slot) != local)
                continue;
            if (Entity* player = rules->GetPlayerEntity(s32(slot)))
                consider(player);
        }
        for (u32 i = 0; i < m_watched.Count();)
        {
            Entity* watched = m_watched[i].Get();
            if (watched == nullptr)
            {
                // The last entry moves into the gap and i stays put, so the moved entry is tested
                // next.
                m_watched[i] = m_watched.Last();
                m_watched.Resize(m_watched.Count() - 1);
                continue;
            }
            consider(watched);
            ++i;
        }
    }
    if (candidates.IsEmpty() && m_occupants.IsEmpty())
        return;
    // The full comparison would find no difference here either; returning now skips building the
    // two lists.
    if (candidates.Count() == 1 && m_occupants.Count() == 1 && m_occupants[0].entity.Get() == candidates[0])
        return;

    Array<OverlapHit> left(MemoryTag::Object);
    // Each occupant found among the candidates is struck from them, so what remains at the end has
    // just entered. With occupants B, C and candidates A, B: B is matched and struck, C goes to
    // the left list, and A remains to enter.
    for (u32 i = 0; i < m_occupants.Count();)
    {
        // A candidate is never null, so an occupant whose entity no longer resolves finds no match
        // and is reported as leaving, with its old handle in the record.
        const s32 at = candidates.IsEmpty() ? -1 : candidates.Find(m_occupants[i].entity.Get());
        if (at >= 0)
        {
            candidates[u32(at)] = candidates.Last();
            candidates.Resize(candidates.Count() - 1);
            ++i;
            continue;
        }
        (void)left.Add(m_occupants[i]);
        m_occupants[i] = m_occupants.Last();
        m_occupants.Resize(m_occupants.Count() - 1);
    }
    Array<OverlapHit> entered(MemoryTag::Object);
    for (Entity* candidate : candidates)
    {
        OverlapHit& hit = entered[entered.AddDefault()];
        MakeHit(candidate, hit);
        (void)m_occupants.Add(hit);
    }
    // The occupants are already up to date here, so a listener that reads them sees the new state.
    // Both lists are local, so a listener that switches the volume off and thereby clears the
    // occupants does not disturb the report under way.
    if (!entered.IsEmpty() || !left.IsEmpty())
        NotifyListeners(entered, left);
}
