#pragma once

#include "core/Array.h"
#include "core/EntityRef.h"
#include "core/Shapes.h"
#include "core/Vector.h"
#include "physics/PhysicsListener.h"
#include "physics/PhysicsObjects.h"
#include "physics/PhysicsWorld.h"

class Entity;
class btCollisionShape;

// A ghost that tells its listener when Bullet's pair cache starts or stops pairing it with an
// object (after Bullet has done its own bookkeeping).
class NotifyGhost final : public LWGhostObject
{
public:
    class IGhostListener
    {
    public:
        virtual void OnGhostOverlapBegin(btCollisionObject* other) = 0;
        virtual void OnGhostOverlapEnd(btCollisionObject* other) = 0;
        virtual ~IGhostListener() = default;
    };

    // Made only here, so that its pair cache filters by collision word as every ghost's does.
    static NotifyGhost* Create();

    void addOverlappingObjectInternal(btBroadphaseProxy* otherProxy, btBroadphaseProxy* thisProxy) override;
    void removeOverlappingObjectInternal(btBroadphaseProxy* otherProxy, btDispatcher* dispatcher,
                                         btBroadphaseProxy* thisProxy) override;

    IGhostListener* listener = nullptr;

private:
    NotifyGhost() = default;
};

// A ghost region in a physics world: kept at a pose (its own, or an entity's transform that it
// follows), it reports the entities that overlap it, sorted by name so that the order is the same
// on every machine. Simulation thread only; it registers itself as a physics listener, so the
// world places it before each step.
class RegionListener : public PhysicsListener, public NotifyGhost::IGhostListener
{
public:
    // A box around a point (the player's interaction region): interactible query word, overlaps
    // straight from the pair cache. The ghost starts at the origin.
    RegionListener(SimWorld* world, const Box3& box);
    // A region of an owned shape at a pose, with exact overlap tests (triggers).
    RegionListener(u32 teamMode, u32 queryLayer, const vec3& position, const quat& rotation, btCollisionShape* shape,
                   SimWorld* world, u32 team, bool allowOutsideBroadphase);
    // A region over a ghost made by the caller (casting shapes); the region owns the ghost and its
    // shape and places it at once.
    RegionListener(u32 queryLayer, NotifyGhost* ghost, const vec3& position, PhysicsWorld* physicsWorld);
    ~RegionListener() override;

    btCollisionObject* GetCollisionObject() override { return m_ghost; }
    void StepUpdate() override;
    // When the events are not suppressed and some were gathered: each list sorted by entity name
    // (descending bytes), the handles of gone entities cleared, every observer called, last
    // registered first; then both lists are emptied. Runs on the steps the region works.
    void ProcessOverlaps() override;
    void SetActive(bool active) override;
    // The region's word becomes `newWord` (the ghost's filter too); the next update collects again.
    void MarkDirty(u32 oldWord, u32 newWord) override;
    // Under the region's lock: a collection is requested, another region's ghost joins (or leaves)
    // the touching list, and while observed the object's record is gathered as entered (or left),
    // an entity that entered and left in one step cancelling out.
    void OnGhostOverlapBegin(btCollisionObject* other) override;
    void OnGhostOverlapEnd(btCollisionObject* other) override;

    // Follows the entity's transform from now on (none: stays where it is).
    void SetOwner(Entity* entity);
    // A pure translation; marked moved when it differs from the pose.
    void SetPosition(const vec3& position);
    // Sets the pose; true when it changed.
    bool SetTransform(const vec3& position, const quat& rotation);
    // Adds the ghost to the physics world at the position (nothing without a Bullet world).
    void AddToWorld(const vec3& position);
    void RemoveFromWorld();
    bool IsInWorld() const { return m_inWorld != nullptr; }
    // The occupants now: refreshed while active and in a world, else the last list.
    const Array<OverlapHit>& CollectOverlaps();
    // The occupants the last collection found.
    const Array<OverlapHit>& GetCurrent() const { return m_current; }
    // Moves the occupants out to the caller; the region's list is empty afterwards.
    void TakeCurrent(Array<OverlapHit>& out);
    // Other regions' ghosts overlapping this one.
    const Array<btCollisionObject*>& GetTouchingRegions() const { return m_touching; }
    const Array<OverlapHit>& GetEntered() const { return m_entered; }
    const Array<OverlapHit>& GetLeft() const { return m_left; }
    // The tile manager took the ghost out of the world and holds it until it is back inside the
    // bounds; a region switched off or deleted meanwhile takes it out of the tile manager's table.
    void OnSuspended();
    // The tile manager put the ghost back into the world: the region collects again.
    void OnReadmitted();
    bool IsSuspended() const { return m_suspended; }
    // The region of a region's or a casting shape's ghost, else null.
    static RegionListener* FromObject(const btCollisionObject* object);
    void RequestCollect() { m_collectRequested = true; }
    void SetPeriod(s32 period) { m_period = period, m_countdown = period; }

    NotifyGhost* GetGhost() const { return m_ghost; }
    const vec3& GetPosition() const { return m_position; }
    const quat& GetRotation() const { return m_rotation; }
    bool IsMoved() const { return m_moved; }
    void SetMoved(bool moved) { m_moved = moved; }

protected:
    // Puts the ghost at the pose; with the tile manager, a region that left the bounds is
    // suspended and one that came back is readmitted; the broadphase box follows.
    void PlaceGhost();

private:
    void InitGhost(NotifyGhost* ghost, btCollisionShape* shape, u32 extraFlags);
    // A suspended ghost leaves the tile manager's table.
    void ForgetSuspended();
    void UpdateFromOwner(bool forced);
    // Appends the object's record to `into`, or cancels it against a record of the same live
    // entity in `against` (the new record goes, the old one gives its place to the last).
    void GatherEvent(btCollisionObject* other, Array<OverlapHit>& into, Array<OverlapHit>& against);
    btTransform GhostTransform() const;

    bool m_collectRequested = true;
    bool m_wordChanged = false;
    bool m_moved = false;
    bool m_allowOutsideBroadphase = false;
    bool m_broadphaseOnly = false;
    bool m_ownsGhost = true;
    bool m_ownsShape = true;
    bool m_suspended = false;
    Array<OverlapHit> m_current{MemoryTag::PhysicsRuntime};
    Array<btCollisionObject*> m_touching{MemoryTag::PhysicsRuntime};
    Array<OverlapHit> m_entered{MemoryTag::PhysicsRuntime};
    Array<OverlapHit> m_left{MemoryTag::PhysicsRuntime};
    vec3 m_position;
    quat m_rotation;
    PhysicsWorld* m_inWorld = nullptr;
    NotifyGhost* m_ghost = nullptr;
    Box3 m_box;
    EntityRef m_owner;
    s32 m_period = 0;
    s32 m_countdown = 0;
};

// The region of a physics trigger: a region of an owned shape with exact overlap tests, a class of
// its own so that a trigger's region is told apart from the other owners'.
class TriggerRegion final : public RegionListener
{
public:
    using RegionListener::RegionListener;
};
