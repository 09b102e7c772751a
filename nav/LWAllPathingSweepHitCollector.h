#pragma once

#include "core/Array.h"
#include "core/Vector.h"

#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>

class Entity;

// Keeps every hit of a sweep (it never shortens the sweep), skipping objects that do not block
// navigation: ghosts, objects of a negative collision group and the ignored entity's objects.
class LWAllPathingSweepHitCollector final : public btCollisionWorld::ConvexResultCallback
{
public:
    struct Hit
    {
        const btCollisionObject* object = nullptr;
        const Entity* entity = nullptr;
        vec3 normal;
        float fraction = 1.0f;
        s32 part = -1;
        s32 triangle = -1;
        float limit = 5.0f;
    };

    explicit LWAllPathingSweepHitCollector(const Entity* ignored);
    ~LWAllPathingSweepHitCollector() override;

    bool needsCollision(btBroadphaseProxy* proxy) const override;
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override;

    const Array<Hit>& GetHits() const { return m_hits; }
    void Clear();

private:
    const Entity* m_ignored;
    Array<Hit> m_hits{MemoryTag::Navigation};
};
