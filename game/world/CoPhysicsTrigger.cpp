/*
 * Detects occupants through a physics region built from the volume's box or sphere. Tick compares
 * the region's previous overlaps with a fresh collection and passes the differences to
 * NotifyListeners. Query layer, team and team mode share m_word, which is read when the region is
 * built and reported to it when it changes later. The region is built on attach, replaced when the
 * shape changes and deleted on detach; without one the trigger has no occupants.
 */
#include "game/world/CoPhysicsTrigger.h"

#include "game/rules/Team.h"
#include "physics/PhysicsAttributes.h"
#include "physics/PhysicsWorld.h"
#include "physics/RegionListener.h"
#include "reflection/CoreAttributeValues.h"
#include "sim/Entity.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>

#include <cmath>

QUILL_RTTI_DEFINE(CoPhysicsTrigger, CoTriggerVolume, MemoryTag::Object, RTTICreate<CoPhysicsTrigger>,
                  &CoPhysicsTrigger::DeclareAttributes, nullptr)

namespace
{
constexpr float kIdentityTolerance = 1.1920929e-7f;
constexpr float kSphereCentreTolerance = 1e-5f;

// Gives GetOccupants something to refer to when there is no region; being static, the array
// outlives the call.
const Array<OverlapHit>& NoOccupants()
{
    static const Array<OverlapHit> s_none(MemoryTag::PhysicsRuntime);
    return s_none;
}

// The shape wrapped in a compound whose child transform places it in the trigger's frame.
btCollisionShape* PlacedShape(btCollisionShape* shape, const btTransform& place)
{
    // Bullet's compound only points to its child and does not delete it, so whoever frees the
    // result has two shapes to free.
    auto* compound = new btCompoundShape();
    compound->addChildShape(place, shape);
    return compound;
}

// Whether the box's axes and centre are the identity's, each of the 12 elements within tolerance.
bool IsIdentityFrame(const mat4& frame)
{
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 3; ++column)
        {
            // Row 3 is the centre: no column reaches 3, so its three elements are compared with 0.
            const float identity = row == column ? 1.0f : 0.0f;
            if (std::fabs(frame[row][column] - identity) > kIdentityTolerance)
                return false;
        }
    return true;
}

// For a box turned 90 degrees about z, rows 0 and 1 are (0, 1, 0) and (-1, 0, 0). The matrix then
// starts with the row (0, -1, 0) and takes the x axis to (0, 1, 0), which is row 0 again.
btTransform FrameTransform(const mat4& frame)
{
    // Rows 0-2 are the box's axes in the trigger's frame: the columns of the rotation.
    const btMatrix3x3 basis(frame[0][0], frame[1][0], frame[2][0], frame[0][1], frame[1][1], frame[2][1], frame[0][2],
                            frame[1][2], frame[2][2]);
    return btTransform(basis, btVector3(frame[3][0], frame[3][1], frame[3][2]));
}

// The index is written only on a match, so callers may use it only after true.
bool HasEntity(const Array<OverlapHit>& list, const EntityRef& entity, u32& at)
{
    for (u32 i = 0; i < list.Count(); ++i)
        if (list[i].entity == entity)
        {
            at = i;
            return true;
        }
    return false;
}
} // namespace

void CoPhysicsTrigger::DeclareAttributes(AttributeArray& list)
{
    PhysicsAttributes::AddAccessor<CollisionQuery, CoPhysicsTrigger>(
        list, "QueryLayer", &CoPhysicsTrigger::GetQueryLayerAttr, &CoPhysicsTrigger::SetQueryLayerAttr);
    PhysicsAttributes::AddAccessor<TeamType, CoPhysicsTrigger>(list, "Team", &CoPhysicsTrigger::GetTeamAttr,
                                                               &CoPhysicsTrigger::SetTeamAttr);
    PhysicsAttributes::AddAccessor<TeamCollisionMode, CoPhysicsTrigger>(
        list, "TeamMode", &CoPhysicsTrigger::GetTeamModeAttr, &CoPhysicsTrigger::SetTeamModeAttr);
    PhysicsAttributes::AddMember<bool>(list, "AllowOutsideBroadphase",
                                       QUILL_MEMBER_POSITION(CoPhysicsTrigger, m_allowOutsideBroadphase));
}

CoPhysicsTrigger::~CoPhysicsTrigger()
{
    DestroyRegion();
}

// A team lives in four bits of the word, so the default team (-2) reads back from 14.
TeamType CoPhysicsTrigger::GetTeamAttr() const
{
    // The xor and subtraction extend the sign of the four bits: 14 ^ 8 = 6 and 6 - 8 = -2, while 1
    // gives 9 - 8 = 1. The range is -8 to 7.
    return TeamType(s32(((m_word >> kTeamShift) & 0xfu) ^ 8u) - 8);
}

void CoPhysicsTrigger::SetTeamAttr(const TeamType& team)
{
    SetTeam(u32(team));
}

void CoPhysicsTrigger::SetWordBits(u32 mask, u32 bits)
{
    // The bits have to lie within the mask, or they would be ORed into a neighbouring field.
    // Without a region the word is just stored, and BuildRegion reads it later.
    const u32 old = m_word;
    m_word = (m_word & ~mask) | bits;
    if (m_region != nullptr && m_word != old)
        m_region->MarkDirty(old & kRegionWordMask, m_word & kRegionWordMask);
}

void CoPhysicsTrigger::BuildRegion()
{
    // Overwrites m_region without deleting it, so an earlier region must have been destroyed by
    // now. A shape other than box or sphere leaves the trigger without a region.
    btCollisionShape* shape = nullptr;
    if (GetShapeKind() == kShapeBox)
    {
        const OrientedBox3& box = GetOrientedBox();
        shape = new btBoxShape(btVector3(box.halfExtents.x, box.halfExtents.y, box.halfExtents.z));
        if (!IsIdentityFrame(box.frame))
            shape = PlacedShape(shape, FrameTransform(box.frame));
    }
    else if (GetShapeKind() == kShapeSphere)
    {
        const Sphere& sphere = GetSphere();
        shape = new btSphereShape(std::fabs(sphere.radius));
        if (std::fabs(sphere.centre.x) > kSphereCentreTolerance ||
            std::fabs(sphere.centre.y) > kSphereCentreTolerance || std::fabs(sphere.centre.z) > kSphereCentreTolerance)
        {
            btTransform place = btTransform::getIdentity();
            place.setOrigin(btVector3(sphere.centre.x, sphere.centre.y, sphere.centre.z));
            shape = PlacedShape(shape, place);
        }
    }
    if (shape == nullptr)
        return;
    Entity* entity = GetOwner();
    m_region = new TriggerRegion((m_word >> kTeamModeShift) & 3u, m_word & kQueryLayerMask, GetWorldPosition(),
                                 GetWorldRotation(), shape, entity != nullptr ? entity->GetWorld() : nullptr,
                                 (m_word >> kTeamShift) & 0xfu, m_allowOutsideBroadphase);
    m_region->SetSuppressObserverEvents(true);
    m_region->SetOwner(entity);
    // An inactive state set before the region existed could not reach it through OnActiveChanged,
    // so it is passed on here.
    if (!IsActive())
        m_region->SetActive(false);
}

void CoPhysicsTrigger::DestroyRegion()
{
    delete m_region;
    m_region = nullptr;
}

void CoPhysicsTrigger::OnAttached()
{
    // Without a shape the volume's default box is given first; the trigger then ends as a rebuilt
    // trigger does, inactive and without listeners.
    const bool defaulted = GetShapeKind() != kShapeBox && GetShapeKind() != kShapeSphere;
    // The flag makes OnShapeChanged ignore the default box given during the base attach. Otherwise
    // it would build a region there, and the BuildRegion below would overwrite the pointer to it.
    m_attaching = true;
    CoTriggerVolume::OnAttached();
    m_attaching = false;
    if (defaulted)
        SetActive(false);
    BuildRegion();
}

void CoPhysicsTrigger::OnDetached()
{
    // The region outlasts the base detach, so GetOccupants still reads from it during that call.
    CoTriggerVolume::OnDetached();
    DestroyRegion();
}

void CoPhysicsTrigger::OnShapeChanged()
{
    // Without an owner there is nothing to rebuild: the shape is read when the trigger is
    // attached.
    if (m_attaching || GetOwner() == nullptr)
        return;
    // As a detach and a new attach: the region is rebuilt, the trigger inactive and unheard.
    CoTriggerVolume::OnDetached();
    DestroyRegion();
    CoTriggerVolume::OnAttached();
    BuildRegion();
}

void CoPhysicsTrigger::OnActiveChanged()
{
    if (m_region != nullptr && m_region->IsActive() != IsActive())
    {
        // Suppression is switched before the region is, so the change of state already happens
        // under the new setting.
        m_region->SetSuppressObserverEvents(!IsActive());
        m_region->SetActive(IsActive());
    }
}

void CoPhysicsTrigger::Tick(float dt)
{
    (void)dt;
    if (m_region == nullptr)
        return;
    Array<OverlapHit> left(MemoryTag::Object);
    // Last tick's occupants are taken out before the new collection. If they were A and B and now
    // B and C are inside, B is struck from the list, C is entered and A remains as left.
    m_region->TakeCurrent(left);
    m_region->RequestCollect();
    const Array<OverlapHit>& now = m_region->CollectOverlaps();
    // Only an empty trigger that was empty before stops here; unchanged occupants still lead to a
    // NotifyListeners call, with two empty lists.
    if (now.IsEmpty() && left.IsEmpty())
        return;
    Array<OverlapHit> entered(MemoryTag::Object);
    for (const OverlapHit& record : now)
    {
        u32 at = 0;
        if (HasEntity(left, record.entity, at))
        {
            // The last record fills the gap, so the order of those who left is not kept.
            left[at] = left.Last();
            left.Resize(left.Count() - 1);
        }
        else
        {
            (void)entered.Add(record);
        }
    }
    NotifyListeners(entered, left);
}

bool CoPhysicsTrigger::IsOccupied() const
{
    return m_region != nullptr && !GetOccupants().IsEmpty();
}

const Array<OverlapHit>& CoPhysicsTrigger::GetOccupants() const
{
    return m_region != nullptr ? m_region->GetCurrent() : NoOccupants();
}
