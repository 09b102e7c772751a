/*
 * Keeps a ghost object in a physics world and tells observers which entities enter, leave and stay
 * inside it. Bullet's pair callbacks on NotifyGhost gather enter and leave events as they happen,
 * and ProcessOverlaps hands them out on due steps. StepUpdate counts down to those steps and moves
 * the ghost after its owner or a changed transform. CollectOverlaps builds the full list on
 * request. A region whose box leaves the tile bounds is suspended with the tile manager, which can
 * admit it again, so at any time the ghost may be in the world, suspended or simply outside.
 */
#include "physics/RegionListener.h"

#include "physics/BulletMath.h"
#include "physics/CollisionFilter.h"
#include "physics/IPhysicsTileManager.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>

#include <cstring>

namespace
{
// In single precision, neighbouring values from 2 upwards lie further apart than this, so there
// even the smallest change counts as a move.
constexpr float kRegionMoveEpsilon = 1.1920929e-7f;

PhysicsWorld* PhysicsWorldOf(SimWorld* world)
{
    // Null for a missing world or another kind of physics world; the region then exists but
    // AddToWorld leaves it out.
    return world != nullptr ? dynamic_cast<PhysicsWorld*>(world->GetPhysicsWorld()) : nullptr;
}

// Descending by the name's hash, then by its text compared as unsigned bytes; no entity sorts as
// the empty name.
// Descending bytes of the names' text, unsigned (the empty name for none).
bool RegionTextAfter(const Name& a, const Name& b)
{
    // A name without text is compared as an empty string, since strcmp must not be given null.
    const char* x = a.Text() != nullptr ? a.Text() : "";
    const char* y = b.Text() != nullptr ? b.Text() : "";
    return std::strcmp(x, y) > 0;
}

// Comparing hashes first is cheap, and the text decides only between names whose hashes are equal.
// The order is therefore stable but not alphabetical.
bool RegionNameBefore(const Name& a, const Name& b)
{
    if (a.GetHash() != b.GetHash())
        return a.GetHash() > b.GetHash();
    return RegionTextAfter(a, b);
}

// The handle is taken by value, so a lookup that clears a dead handle does not touch the caller's
// one.
Name RegionEntityName(EntityRef entity)
{
    Entity* live = entity.Get();
    return live != nullptr ? live->GetName() : Name();
}

bool BoxMoved(const btVector3& minA, const btVector3& maxA, const btVector3& minB, const btVector3& maxB)
{
    for (int i = 0; i < 3; ++i)
        if (btFabs(minA[i] - minB[i]) > kRegionMoveEpsilon || btFabs(maxA[i] - maxB[i]) > kRegionMoveEpsilon)
            return true;
    return false;
}
} // namespace

NotifyGhost* NotifyGhost::Create()
{
    NotifyGhost* ghost = new NotifyGhost();
    InstallOverlapFilter(ghost);
    return ghost;
}

// The base class runs first, so the ghost's pair list already holds the object when the listener
// hears of it. The listener is null once its region has let go of the ghost.
void NotifyGhost::addOverlappingObjectInternal(btBroadphaseProxy* otherProxy, btBroadphaseProxy* thisProxy)
{
    btPairCachingGhostObject::addOverlappingObjectInternal(otherProxy, thisProxy);
    if (listener != nullptr)
        listener->OnGhostOverlapBegin(static_cast<btCollisionObject*>(otherProxy->m_clientObject));
}

void NotifyGhost::removeOverlappingObjectInternal(btBroadphaseProxy* otherProxy, btDispatcher* dispatcher,
                                                  btBroadphaseProxy* thisProxy)
{
    // The object leaves the pair list before the listener is told, the mirror of the begin case.
    btPairCachingGhostObject::removeOverlappingObjectInternal(otherProxy, dispatcher, thisProxy);
    if (listener != nullptr)
        listener->OnGhostOverlapEnd(static_cast<btCollisionObject*>(otherProxy->m_clientObject));
}

// A region of this kind reports whatever Bullet pairs with its box and makes no exact shape test.
RegionListener::RegionListener(SimWorld* world, const Box3& box)
    : PhysicsListener(world, PhysicsWorldOf(world), kQUERY_Interactible, 0, 0), m_broadphaseOnly(true), m_box(box)
{
    // btBoxShape takes half extents: a side from -5 to 5 gives 5.
    const vec3 half = (box.max - box.min) * 0.5f;
    InitGhost(NotifyGhost::Create(), new btBoxShape(ToBt(half)), 0);
    if (m_active)
        AddToWorld(vec3());
}

RegionListener::RegionListener(u32 teamMode, u32 queryLayer, const vec3& position, const quat& rotation,
                               btCollisionShape* shape, SimWorld* world, u32 team, bool allowOutsideBroadphase)
    : PhysicsListener(world, PhysicsWorldOf(world), queryLayer, teamMode, team),
      m_allowOutsideBroadphase(allowOutsideBroadphase)
{
    // Must be set before AddToWorld, which builds the ghost's transform from it.
    m_rotation = rotation;
    InitGhost(NotifyGhost::Create(), shape, allowOutsideBroadphase ? PhysicsFlags::kAllowOutsideBroadphase : 0);
    if (m_active)
        AddToWorld(position);
}

// The ghost arrives with its shape and flags already set, so InitGhost is skipped and only the
// listener is connected.
RegionListener::RegionListener(u32 queryLayer, NotifyGhost* ghost, const vec3& position, PhysicsWorld* physicsWorld)
    : PhysicsListener(nullptr, physicsWorld, queryLayer, 0, 0)
{
    m_ghost = ghost;
    m_ghost->listener = this;
    if (m_active)
        AddToWorld(position);
}

RegionListener::~RegionListener()
{
    // Leaving the world comes first: Bullet may report ended overlaps while the ghost is removed,
    // and these need a living listener. The tile manager must also drop a suspended ghost before
    // it is deleted.
    RemoveFromWorld();
    ForgetSuspended();
    if (m_ghost != nullptr)
    {
        m_ghost->listener = nullptr;
        // Read now, because the ghost may be gone by the time the shape is deleted.
        btCollisionShape* shape = m_ghost->getCollisionShape();
        if (m_ownsGhost)
            delete m_ghost;
        if (m_ownsShape && shape != nullptr && shape->isCompound())
        {
            auto* compound = static_cast<btCompoundShape*>(shape);
            // A btCompoundShape does not own its children, so they are deleted one by one. Going
            // from the last index down, each removal leaves the remaining indices unchanged.
            for (int i = compound->getNumChildShapes(); i-- > 0;)
            {
                btCollisionShape* child = compound->getChildShape(i);
                compound->removeChildShapeByIndex(i);
                delete child;
            }
        }
        if (m_ownsShape)
            delete shape;
    }
}

// Region ghosts take no contact response and are marked as regions; the owning component slot
// (the user pointer) stays empty, the region is the ghost's listener.
void RegionListener::InitGhost(NotifyGhost* ghost, btCollisionShape* shape, u32 extraFlags)
{
    m_ghost = ghost;
    m_ghost->listener = this;
    m_ghost->setCollisionShape(shape);
    m_ghost->setCollisionFlags(m_ghost->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
    Physics::AddExtraFlags(m_ghost, PhysicsFlags::kCastGhost | PhysicsFlags::kRegionGhost | extraFlags);
}

btTransform RegionListener::GhostTransform() const
{
    const vec3 local = m_physicsWorld != nullptr ? m_physicsWorld->ToPhysicsSpace(m_position) : m_position;
    // A broadphase-only region stays aligned to the axes whatever rotation is set.
    return btTransform(m_broadphaseOnly ? btQuaternion::getIdentity() : ToBt(m_rotation), ToBt(local));
}

void RegionListener::AddToWorld(const vec3& position)
{
    // The position is stored even when the ghost can't be added, so that a later SetActive(true)
    // starts from it.
    m_position = position;
    if (m_inWorld != nullptr || m_physicsWorld == nullptr || m_physicsWorld->GetDynamicsWorld() == nullptr)
        return;
    // The broadphase entry gets its box from the current transform, so the ghost has to be placed
    // before it is added.
    m_ghost->setWorldTransform(GhostTransform());
    m_physicsWorld->AddCollisionObject(m_ghost, m_word);
    m_inWorld = m_physicsWorld;
    m_collectRequested = true;
}

void RegionListener::RemoveFromWorld()
{
    if (m_inWorld == nullptr)
        return;
    m_inWorld->RemoveCollisionObject(m_ghost);
    m_inWorld = nullptr;
    // The gathered enter and leave events are kept, so observers still hear of them at the next
    // ProcessOverlaps.
    m_current.Resize(0);
    m_touching.Resize(0);
    m_collectRequested = true;
}

void RegionListener::SetActive(bool active)
{
    m_active = active;
    if (active)
    {
        AddToWorld(m_position);
        return;
    }
    RemoveFromWorld();
    // A suspended region is no longer in the world, so RemoveFromWorld does nothing for it; the
    // tile manager has to be told separately, or it could bring the ghost back.
    ForgetSuspended();
}

void RegionListener::ForgetSuspended()
{
    if (!m_suspended)
        return;
    m_suspended = false;
    if (IPhysicsTileManager* tiles = m_physicsWorld != nullptr ? m_physicsWorld->GetTileManager() : nullptr)
        tiles->ForgetCollisionObject(m_ghost);
}

RegionListener* RegionListener::FromObject(const btCollisionObject* object)
{
    // Only regions mark their ghosts so, and every region's ghost is a NotifyGhost.
    if (object == nullptr || !Physics::IsGhost(object) ||
        !Physics::HasExtraFlag(object, PhysicsFlags::kRegionGhost | PhysicsFlags::kCastShape))
        return nullptr;
    // Gives null when the ghost's listener is unset or is not a region.
    return dynamic_cast<RegionListener*>(static_cast<const NotifyGhost*>(object)->listener);
}

void RegionListener::MarkDirty(u32 oldWord, u32 newWord)
{
    (void)oldWord;
    m_word = newWord;
    // Outside the world there is no proxy; the stored word is then applied when AddToWorld adds
    // the ghost.
    if (btBroadphaseProxy* proxy = m_ghost->getBroadphaseHandle())
    {
        proxy->m_collisionFilterGroup = CollisionWord::FilterGroup(newWord);
        proxy->m_collisionFilterMask = CollisionWord::FilterMask(newWord);
    }
    // Picked up by StepUpdate, which asks for a new collection on its next due step.
    m_wordChanged = true;
}

// The region's lock for a ghost callback: a try first, then the blocking enter.
class RegionCallbackLock
{
public:
    explicit RegionCallbackLock(CriticalSection& section) : m_section(section)
    {
        // A free section is taken at once; only a held one makes the callback wait.
        if (!m_section.TryEnter())
            m_section.Enter();
    }
    ~RegionCallbackLock() { m_section.Leave(); }
    // A copy would leave the section a second time.
    RegionCallbackLock(const RegionCallbackLock&) = delete;
    RegionCallbackLock& operator=(const RegionCallbackLock&) = delete;

private:
    CriticalSection& m_section;
};

// Records an event unless it cancels an opposite one still waiting. An entity that leaves and
// returns before the next hand-out is found in the left list, removed there and not added as
// entered. One opposite entry goes per event: if two objects of an entity entered and one leaves,
// one entered entry remains. Objects without a live entity never cancel.
void RegionListener::GatherEvent(btCollisionObject* other, Array<OverlapHit>& into, Array<OverlapHit>& against)
{
    // Without observers nothing would read the events, so none are stored.
    if (!HasObservers() || m_suppressEvents)
        return;
    OverlapHit hit;
    Physics::FillOverlapHit(other, hit);
    if (hit.entity.Get() != nullptr)
        for (u32 i = 0; i < against.Count(); ++i)
            if (against[i].entity == hit.entity)
            {
                against[i] = against.Last();
                against.Resize(against.Count() - 1);
                return;
            }
    (void)into.Add(hit);
}

void RegionListener::OnGhostOverlapBegin(btCollisionObject* other)
{
    RegionCallbackLock lock(m_lock);
    m_collectRequested = true;
    // m_touching lists only the ghosts of other regions, each of them once.
    if (other != nullptr && other->getInternalType() == btCollisionObject::CO_GHOST_OBJECT &&
        Physics::HasExtraFlag(other, PhysicsFlags::kRegionGhost) && m_touching.Find(other) < 0)
        (void)m_touching.Add(other);
    GatherEvent(other, m_entered, m_left);
}

void RegionListener::OnGhostOverlapEnd(btCollisionObject* other)
{
    RegionCallbackLock lock(m_lock);
    m_collectRequested = true;
    // Other objects were never listed, so the search simply fails for them.
    const s32 at = m_touching.Find(other);
    if (at >= 0)
        m_touching.RemoveAtSwap(u32(at));
    GatherEvent(other, m_left, m_entered);
}

// Hands the list over and empties it. A broadphase-only region then returns an empty list from
// CollectOverlaps until a new collection is requested.
void RegionListener::TakeCurrent(Array<OverlapHit>& out)
{
    out.Assign(m_current);
    m_current.Resize(0);
}

void RegionListener::ProcessOverlaps()
{
    // Between due steps the events stay gathered, which gives opposite ones time to cancel.
    if (m_countdown != 0)
        return;
    if (!m_suppressEvents && (!m_entered.IsEmpty() || !m_left.IsEmpty()))
    {
        for (Array<OverlapHit>* list : {&m_entered, &m_left})
        {
            Array<OverlapHit>& events = *list;
            for (bool swapped = true; swapped;)
            {
                swapped = false;
                for (u32 i = 1; i < events.Count(); ++i)
                {
                    const Name later = RegionEntityName(events[i].entity);
                    const Name earlier = RegionEntityName(events[i - 1].entity);
                    // Sorts by text alone, in descending order: crate, door becomes door, crate.
                    // The comparison is strict, so equal names keep their order and the loop ends;
                    // swapping equals would repeat forever.
                    if (RegionTextAfter(later, earlier))
                    {
                        OverlapHit held = events[i - 1];
                        events[i - 1] = events[i];
                        events[i] = held;
                        swapped = true;
                    }
                }
            }
            // A handle whose entity is gone clears itself when asked.
            for (OverlapHit& hit : events)
                (void)hit.entity.Get();
        }
        // An observer may remove itself or others during the call, so the index is checked again
        // each time. If the last of three removes two, index 1 is skipped and index 0 is still
        // called.
        for (u32 i = m_observers.Count(); i-- > 0;)
            if (i < m_observers.Count())
                m_observers[i]->OnOverlapsChanged(this, m_entered, m_left);
    }
    // Cleared on every due step, even when events are suppressed, so old events can't appear
    // later.
    m_entered.Resize(0);
    m_left.Resize(0);
}

void RegionListener::SetOwner(Entity* entity)
{
    EntityRef::FromObject(entity, m_owner);
    // Forced, because the ghost must be placed even if the new owner's transform equals the stored
    // one.
    UpdateFromOwner(true);
}

// Also resets the rotation to the default, and leaves the ghost where it is until the next due
// StepUpdate.
void RegionListener::SetPosition(const vec3& position)
{
    (void)SetTransform(position, quat());
}

bool RegionListener::SetTransform(const vec3& position, const quat& rotation)
{
    // The rotation is compared byte by byte, so 0 and -0 count as different; that costs no more
    // than an extra placement.
    const bool changed = !(position == m_position) || std::memcmp(&rotation, &m_rotation, sizeof(quat)) != 0;
    m_position = position;
    m_rotation = rotation;
    // Keeps an earlier change pending when this call changes nothing.
    m_moved = m_moved || changed;
    return changed;
}

void RegionListener::StepUpdate()
{
    // A period of 2 makes every third step due: from 0 the counter goes to -1 and is set to 2,
    // then 1, then 0. A period of 0 makes every step due.
    if (--m_countdown < 0)
        m_countdown = m_period;
    if (m_countdown != 0)
        return;
    if (m_wordChanged)
    {
        m_collectRequested = true;
        m_wordChanged = false;
    }
    // The owner's transform wins over a position set by hand. If it places the ghost it clears
    // m_moved, so the ghost isn't placed twice.
    UpdateFromOwner(false);
    if (m_moved)
    {
        PlaceGhost();
        m_moved = false;
    }
}

void RegionListener::UpdateFromOwner(bool forced)
{
    Entity* owner = m_owner.Get();
    CoTransform* transform = owner != nullptr ? CoTransform::Find(owner) : nullptr;
    if (transform == nullptr)
        return;
    if (SetTransform(transform->GetWorldPosition(), transform->GetWorldRotation()) || forced)
    {
        PlaceGhost();
        m_moved = false;
    }
}

void RegionListener::PlaceGhost()
{
    btVector3 oldMin;
    btVector3 oldMax;
    // The old box has to be measured before the transform changes, or no move could be detected.
    m_ghost->getCollisionShape()->getAabb(m_ghost->getWorldTransform(), oldMin, oldMax);
    m_ghost->setWorldTransform(GhostTransform());
    btVector3 newMin;
    btVector3 newMax;
    m_ghost->getCollisionShape()->getAabb(m_ghost->getWorldTransform(), newMin, newMax);

    PhysicsWorld* world = m_physicsWorld;
    IPhysicsTileManager* tiles = world != nullptr ? world->GetTileManager() : nullptr;
    if (m_active && tiles != nullptr && BoxMoved(oldMin, oldMax, newMin, newMax))
    {
        // The tile manager checks bounds in world space, while the ghost's box is in physics
        // space.
        const Box3 worldBox(world->ToWorldSpace(FromBt(newMin)), world->ToWorldSpace(FromBt(newMax)));
        if (m_inWorld != nullptr && !m_allowOutsideBroadphase && !tiles->IsInsideWorldBounds(worldBox))
        {
            tiles->DeactivateCollisionObject(m_ghost, worldBox, world);
            OnSuspended();
        }
        else if (m_inWorld == nullptr && tiles->ReactivatePhysicsInBounds(m_ghost))
        {
            // The tile manager has put the ghost back into the world, so the region only updates
            // its own state.
            m_inWorld = world;
            m_suspended = false;
        }
    }
    // Bullet does not notice a changed transform of the ghost by itself here, so its broadphase
    // box is refreshed under the world's lock. A region suspended just above has no world any more
    // and skips this.
    if (m_inWorld != nullptr && m_ghost->getBroadphaseHandle() != nullptr)
    {
        ScopedLock lock(m_inWorld->GetLock());
        m_inWorld->GetDynamicsWorld()->updateSingleAabb(m_ghost);
    }
}

// The region now counts as outside the world but remembers that the tile manager holds its ghost,
// which ForgetSuspended relies on.
void RegionListener::OnSuspended()
{
    m_inWorld = nullptr;
    m_suspended = true;
    m_current.Resize(0);
    m_collectRequested = true;
}

void RegionListener::OnReadmitted()
{
    m_inWorld = m_physicsWorld;
    m_suspended = false;
    m_current.Resize(0);
    m_collectRequested = true;
}

const Array<OverlapHit>& RegionListener::CollectOverlaps()
{
    // A broadphase-only list changes only with its pairs, so the last one is reused until a
    // callback requests more. An exact region collects on every call, since objects can start or
    // stop touching while the pair remains.
    if (!m_active || m_inWorld == nullptr || (m_broadphaseOnly && !m_collectRequested))
        return m_current;
    m_current.Resize(0);
    btDiscreteDynamicsWorld* dynamics = m_inWorld->GetDynamicsWorld();
    {
        // Held over the whole loop, because the pair list must not change meanwhile and
        // ObjectsTouch expects its caller to hold it.
        ScopedLock lock(m_inWorld->GetLock());
        btAlignedObjectArray<btCollisionObject*>& pairs = m_ghost->getOverlappingPairs();
        for (int i = 0; i < pairs.size(); ++i)
        {
            // Exact regions keep only what touches the shape (a contact point, not a bare manifold).
            if (!m_broadphaseOnly && !Physics::ObjectsTouch(dynamics, m_ghost, pairs[i]))
                continue;
            Physics::FillOverlapHit(pairs[i], *new (m_current.AddEmpty()) OverlapHit());
        }
    }
    // Has to come before the sort, since filling gaps with the last entry breaks the order.
    Physics::RemoveDuplicateEntities(m_current, 0);

    // The same order on every machine: descending entity names.
    for (bool swapped = true; swapped;)
    {
        swapped = false;
        for (u32 i = 1; i < m_current.Count(); ++i)
        {
            // Strict as well, so entries with equal names are never swapped and the loop comes to
            // an end.
            if (RegionNameBefore(RegionEntityName(m_current[i].entity), RegionEntityName(m_current[i - 1].entity)))
            {
                OverlapHit held = m_current[i - 1];
                m_current[i - 1] = m_current[i];
                m_current[i] = held;
                swapped = true;
            }
        }
    }
    m_collectRequested = false;
    // This refers to the region's own list, which the next collection, TakeCurrent or a removal
    // from the world empties.
    return m_current;
}
