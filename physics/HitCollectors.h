#pragma once

#include "core/Array.h"
#include "core/EntityRef.h"
#include "core/Vector.h"

#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>

class Entity;
class PhysicsWorld;
struct PhysicsHitResult;

// One hit as the collectors record it. The per-hit value carries the hit part's material in its
// upper 16 bits.
struct RayHitRecord
{
    const btCollisionObject* object = nullptr;
    s32 part = -1;
    s32 triangle = -1;
    vec3 normal;
    float fraction = 1.0f;
    u32 value = 0;
    EntityRef entity;
};

struct LinearHitRecord : RayHitRecord
{
    vec3 point;
};

namespace Physics
{
// The shape flags word of a shape (its user index, 0 when never set) and the per-hit value a hit
// on the object reports: a mesh part's value, else the hit shape's flags word.
u32 GetShapeFlags(const btCollisionShape* shape);
u32 GetHitValue(const btCollisionObject* object, const btCollisionWorld::LocalShapeInfo* info);
// Ghosts are found only with 0x100; everything else goes through the collision filter.
bool QueryAccepts(const btBroadphaseProxy* proxy, s32 group, s32 mask);
} // namespace Physics

// The base of the ray collectors: the ghost rule, then the collision filter (never Bullet's own
// test while the filter is installed).
class RayHitCollector : public btCollisionWorld::RayResultCallback
{
public:
    RayHitCollector(const btVector3& from, const btVector3& to);
    bool needsCollision(btBroadphaseProxy* proxy) const override;

    void SetWord(u32 word);
    const Array<RayHitRecord>& GetRecords() const { return m_records; }
    // The first record as a caller's result (world space, from and to as the caller gave them).
    void FillResult(PhysicsWorld& world, const vec3& from, const vec3& to, PhysicsHitResult& result) const;

protected:
    void Record(const btCollisionWorld::LocalRayResult& hit, bool normalInWorldSpace);

    btVector3 m_from;
    btVector3 m_to;
    alignas(RayHitRecord) u8 m_inline[8 * sizeof(RayHitRecord)];
    Array<RayHitRecord> m_records;
};

// Keeps the nearest hit whatever order Bullet reports them in.
class ClosestRayHitCollector : public RayHitCollector
{
public:
    ClosestRayHitCollector(const btVector3& from, const btVector3& to);
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& hit, bool normalInWorldSpace) override;
};

// The nearest hit that belongs neither to the ignored entity nor has the ignored object id.
class FilteredClosestRayHitCollector final : public ClosestRayHitCollector
{
public:
    FilteredClosestRayHitCollector(const btVector3& from, const btVector3& to, Entity* ignoredEntity,
                                   s32 ignoredId);
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& hit, bool normalInWorldSpace) override;

private:
    Entity* m_ignoredEntity;
    s32 m_ignoredId;
};

class LinearHitCollector : public btCollisionWorld::ConvexResultCallback
{
public:
    LinearHitCollector();
    bool needsCollision(btBroadphaseProxy* proxy) const override;
    void SetWord(u32 word);
    const Array<LinearHitRecord>& GetRecords() const { return m_records; }
    // Fraction, point (converted to world space), normal, material, entity and id of the first record.
    void FillResult(PhysicsWorld& world, PhysicsHitResult& result) const;

protected:
    alignas(LinearHitRecord) u8 m_inline[8 * sizeof(LinearHitRecord)];
    Array<LinearHitRecord> m_records;
};

// Keeps the last hit reported (Bullet's sweeps report nearer hits later).
class ClosestLinearHitCollector final : public LinearHitCollector
{
public:
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& hit, bool normalInWorldSpace) override;
};
