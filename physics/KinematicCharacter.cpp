/*
 * Moves a character's convex shape through a Bullet world by sweeps rather than forces. PlayerStep
 * copies the ghost's origin into currentPosition, lifts it, slides it along the walk, drops it
 * again and writes the result back to the ghost. RecoverFromPenetration is a separate entry that
 * pushes the ghost out of overlaps; it and StepDown leave the contact state (touching,
 * contactNormal, contactPoint) that the next step starts from. Dynamic objects met on the way
 * collect in touchedManifolds. The functions in the Physics namespace at the end create, destroy,
 * place and query a character.
 */
#include "physics/KinematicCharacter.h"

#include "physics/CollisionFilter.h"
#include "physics/HitCollectors.h"
#include "physics/PhysicsObjects.h"

#include <BulletCollision/BroadphaseCollision/btCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>

#include <cmath>
#include <cstring>

namespace
{
// A squared length: vectors shorter than about 0.000345 count as zero.
constexpr float kTinyLengthSquared = 1.1920929e-7f;

// Normalises in place; false (and the vector kept) when shorter than the length test allows.
bool NormalizeInPlace(btVector3& v)
{
    const float lengthSquared = v.length2();
    if (lengthSquared < 1e-10f)
        return false;
    v *= Physics::FastInverseSqrt(lengthSquared);
    return true;
}

btVector3 NormalizedOrZero(const btVector3& v)
{
    const float lengthSquared = v.length2();
    if (lengthSquared < kTinyLengthSquared)
        return btVector3(0.0f, 0.0f, 0.0f);
    return v * Physics::FastInverseSqrt(lengthSquared);
}

bool IsStaticOrKinematic(const btCollisionObject* object)
{
    return (object->getCollisionFlags() &
            (btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT)) != 0;
}
} // namespace

// Shifts the float's bits for a first estimate, then sharpens it with two Newton steps, so the
// result is close but not exact. It needs x above zero; the two normalising helpers test the
// length before they call it.
float Physics::FastInverseSqrt(float x)
{
    u32 bits;
    std::memcpy(&bits, &x, 4);
    bits = 1597463174u - (bits >> 1);
    float y;
    std::memcpy(&y, &bits, 4);
    y = y * (1.5f - 0.5f * x * y * y);
    y = y * (1.5f - 0.5f * x * y * y);
    return y;
}

CharacterCastCallback::CharacterCastCallback(btCollisionObject* ghost)
    : btCollisionWorld::ClosestConvexResultCallback(btVector3(0.0f, 0.0f, 0.0f), btVector3(0.0f, 0.0f, 0.0f)),
      m_ghost(ghost)
{
    // The sweeps collide with what the ghost itself collides with. A ghost without a broadphase
    // proxy leaves Bullet's default group and mask in place.
    if (const btBroadphaseProxy* proxy = ghost->getBroadphaseHandle())
    {
        m_collisionFilterGroup = proxy->m_collisionFilterGroup;
        m_collisionFilterMask = proxy->m_collisionFilterMask;
    }
}

bool CharacterCastCallback::needsCollision(btBroadphaseProxy* proxy) const
{
    if (!Physics::FilterAccepts(proxy->m_collisionFilterGroup, proxy->m_collisionFilterMask, m_collisionFilterGroup,
                                m_collisionFilterMask))
        return false;
    const btCollisionObject* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (object == m_ghost)
        return false;
    // Objects without contact response do not block the sweep, except characters:
    // CreateCharacterBody gives those the same no-response flag, so without the second test
    // characters would pass through each other.
    const int flags = object->getCollisionFlags();
    return !((flags & btCollisionObject::CF_NO_CONTACT_RESPONSE) != 0 &&
             (flags & btCollisionObject::CF_CHARACTER_OBJECT) == 0);
}

btScalar CharacterCastCallback::addSingleResult(btCollisionWorld::LocalConvexResult& hit, bool normalInWorldSpace)
{
    // Bullet reports a convex hit only when it is no farther than the closest so far, so the last
    // value stored belongs to the hit the base class keeps.
    hitValue = Physics::GetHitValue(hit.m_hitCollisionObject, hit.m_localShapeInfo);
    return ClosestConvexResultCallback::addSingleResult(hit, normalInWorldSpace);
}

lwKinematicCharacter::lwKinematicCharacter(LWGhostObject* ghostObject, btConvexShape* convex, float step)
    : ghost(ghostObject), shape(convex), stepHeight(step)
{
    touchedManifolds.reserve(4);
    SetMode(0);
}

// Mode 1 widens the ghost's horizontal margin, which also enlarges the box Sweep tests, and turns
// on the step rule in StepForward.
void lwKinematicCharacter::SetMode(u32 newMode)
{
    mode = newMode;
    ghost->horizontalMargin = mode == 1 ? 0.5f : 0.25f;
    ghost->downMargin = 0.4f;
    ghost->upMargin = 0.0f;
}

// True on ground that rises more steeply than the limit. A vertical wall or an overhang (y of zero
// or less) is not a slope here.
bool lwKinematicCharacter::IsOnSteepSlope() const
{
    return touching && contactNormal.y() > 0.0f && contactNormal.y() < maxSlopeCosine;
}

void lwKinematicCharacter::Sweep(const btVector3& start, btCollisionWorld* world, const btVector3& end,
                                 CharacterCastCallback& callback, float allowedPenetration)
{
    if (allowedPenetration < 0.0f)
        allowedPenetration = defaultAllowedPenetration;
    const btTransform from(btQuaternion::getIdentity(), start);
    const btTransform to(btQuaternion::getIdentity(), end);
    bool local = false;
    // The ghost knows only the objects near it, so its cheaper sweep serves only when both ends
    // lie strictly inside a box around its proxy's centre. In mode 0 that box reaches 0.25
    // sideways and up and 0.65 down. A longer move, or a ghost without a proxy, sweeps the whole
    // world.
    if (const btBroadphaseProxy* proxy = ghost->getBroadphaseHandle())
    {
        const btVector3 centre = (proxy->m_aabbMin + proxy->m_aabbMax) * 0.5f;
        const float h = ghost->horizontalMargin;
        const btVector3 low = centre - btVector3(h, ghost->downMargin + h, h);
        const btVector3 high = centre + btVector3(h, ghost->upMargin + h, h);
        auto inside = [&](const btVector3& p) {
            return p.x() > low.x() && p.y() > low.y() && p.z() > low.z() && p.x() < high.x() && p.y() < high.y() &&
                   p.z() < high.z();
        };
        local = inside(start) && inside(end);
    }
    if (local)
        ghost->convexSweepTest(shape, from, to, callback, allowedPenetration);
    else
        world->convexSweepTest(shape, from, to, callback, allowedPenetration);
}

void lwKinematicCharacter::RecoverFromPenetration(btCollisionWorld* world)
{
    btSphereShape* sphere = shape->getShapeType() == SPHERE_SHAPE_PROXYTYPE ? static_cast<btSphereShape*>(shape) : nullptr;
    const float radius = sphere != nullptr ? sphere->getImplicitShapeDimensions().x() : 0.0f;
    const float margin = sphere != nullptr ? sphere->getMargin() : 0.0f;
    if (sphere != nullptr)
        sphere->setUnscaledRadius(radius + 0.0005f);
    for (u32 pass = 0; pass < 5; ++pass)
        if (!RecoveryPass(world, pass))
            break;
    if (sphere != nullptr)
    {
        sphere->setUnscaledRadius(radius);
        sphere->setMargin(margin);
    }
}

bool lwKinematicCharacter::RecoveryPass(btCollisionWorld* world, u32 pass)
{
    btHashedOverlappingPairCache* pairs = ghost->getOverlappingPairCache();
    // The pass before may have moved the ghost, so the contacts are computed anew before they are
    // read.
    world->getDispatcher()->dispatchAllCollisionPairs(pairs, world->getDispatchInfo(), world->getDispatcher());

    touching = false;
    penetrating = false;
    contactPoint.setZero();
    contactNormal.setZero();
    deepestPoint.setZero();
    deepestNormal.setZero();
    // Cleared and filled in the first pass only, so that later passes do not list the same objects
    // again. Sweeps in StepForward then append to the list.
    if (pass == 0)
        touchedManifolds.clear();

    btVector3 groundNormal(0.0f, 0.0f, 0.0f);
    btVector3 groundPoint(0.0f, 0.0f, 0.0f);
    btVector3 wallNormal(0.0f, 0.0f, 0.0f);
    btVector3 wallPoint(0.0f, 0.0f, 0.0f);
    u32 groundCount = 0;
    u32 wallCount = 0;
    float deepest = 0.0f;
    btVector3 displacement(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < pairs->getNumOverlappingPairs(); ++i)
    {
        btBroadphasePair& pair = pairs->getOverlappingPairArray()[i];
        if (pair.m_algorithm == nullptr)
            continue;
        manifoldPointers.resize(0);
        pair.m_algorithm->getAllContactManifolds(manifoldPointers);
        for (int m = 0; m < manifoldPointers.size(); ++m)
        {
            btPersistentManifold* manifold = manifoldPointers[m];
            const bool ghostFirst = manifold->getBody0() == ghost;
            const btCollisionObject* other = ghostFirst ? manifold->getBody1() : manifold->getBody0();
            const int flags = other->getCollisionFlags();
            if ((flags & btCollisionObject::CF_NO_CONTACT_RESPONSE) != 0 &&
                (flags & btCollisionObject::CF_CHARACTER_OBJECT) == 0)
                continue;
            if (pass == 0 && !IsStaticOrKinematic(other))
                touchedManifolds.push_back(*manifold);
            // Bullet's normal points from body 1 towards body 0. The sign turns it so that n
            // points from the other object towards the ghost, whichever comes first.
            const float sign = ghostFirst ? 1.0f : -1.0f;
            for (int p = 0; p < manifold->getNumContacts(); ++p)
            {
                const btManifoldPoint& point = manifold->getContactPoint(p);
                const btVector3 n = point.m_normalWorldOnB * sign;
                const float distance = point.getDistance();
                const btVector3& position = point.getPositionWorldOnB();
                // Ground must be flat enough and within 0.0015 of touching. A floor that is
                // overlapped more deeply lands in the wall sums, and deepestNormal stands in for
                // it.
                if (n.y() >= maxSlopeCosine && std::fabs(distance) <= 0.0015f)
                {
                    groundNormal += n;
                    groundPoint += position;
                    ++groundCount;
                }
                else
                {
                    wallNormal += n;
                    wallPoint += position;
                    ++wallCount;
                }
                // Starting from zero, a contact must be at least 0.0015 deep to count as
                // penetration, and each later one must be deeper than the last by as much.
                // Shallower overlaps are left alone, which keeps a resting character still.
                if (distance + 0.0015f <= deepest)
                {
                    deepest = distance;
                    deepestNormal = n;
                    deepestPoint = position;
                }
                // Each overlapping contact pushes out by a fifth of its depth: 0.01 deep gives
                // 0.002 along n. The rest is left to later passes, so that several contacts on one
                // object do not throw the ghost too far.
                displacement -= n * (distance < 0.0f ? distance : 0.0f) * 0.2f;
            }
        }
    }
    touching = groundCount > 0;
    penetrating = deepest < 0.0f;
    if (penetrating)
    {
        btTransform transform = ghost->getWorldTransform();
        transform.setOrigin(transform.getOrigin() + displacement);
        ghost->setWorldTransform(transform);
    }
    if (touching)
    {
        contactNormal = NormalizedOrZero(groundNormal);
        contactPoint = groundPoint / float(groundCount);
    }
    else if (!penetrating && wallCount != 0)
    {
        touching = true;
        contactNormal = wallNormal / float(wallCount);
        contactPoint = wallPoint / float(wallCount);
    }
    return penetrating;
}

// Splits the move into parts along and across n and scales each. The part along n comes out
// pointing along +n whatever its sign was: with n straight up, scales 1 and 0.05 and a move of (1,
// -1, 0), the result is (1, 0.05, 0), a slide that lifts slightly off the surface.
btVector3 lwKinematicCharacter::UpdateTargetPosition(const btVector3& n, const btVector3& target, float tangentScale,
                                                     float normalScale) const
{
    const btVector3 move = target - currentPosition;
    const float along = n.dot(move);
    return currentPosition + (move - n * along) * tangentScale + n * along * (along >= 0.0f ? normalScale : -normalScale);
}

void lwKinematicCharacter::StepUp(btCollisionWorld* world)
{
    const btVector3 target = currentPosition + btVector3(0.0f, stepHeight, 0.0f);
    // Without the sweep the full step height is taken unchecked.
    if (!stepUpSweep || !(stepHeight > 0.0f))
    {
        currentPosition = target;
        currentStepOffset = stepHeight;
        return;
    }
    CharacterCastCallback callback(ghost);
    Sweep(currentPosition + btVector3(0.0f, 0.1f, 0.0f), world, target, callback, -1.0f);
    if (callback.hasHit() && callback.m_closestHitFraction < 1.0f)
    {
        // currentStepOffset keeps the height really gained, because StepDown takes exactly that
        // much back: a hit at 0.5 with a step of 0.04 leaves 0.02.
        currentStepOffset = callback.m_closestHitFraction * stepHeight;
        currentPosition.setInterpolate3(currentPosition, target, callback.m_closestHitFraction);
    }
    else
    {
        currentPosition = target;
        currentStepOffset = stepHeight;
    }
}

// Wraps a sweep hit in a manifold with one contact, so that it sits in the list in the same form
// as those from RecoveryPass. The list holds copies, as the manifold here is local.
void lwKinematicCharacter::AddTouchedManifold(const btCollisionObject* other, const btVector3& point,
                                              const btVector3& normal, float distance)
{
    const btCollisionShape* otherShape = other->getCollisionShape();
    btPersistentManifold manifold(ghost, other, 0, otherShape->getContactBreakingThreshold(gContactBreakingThreshold),
                                  other->getContactProcessingThreshold());
    const btVector3 localA = ghost->getWorldTransform().invXform(point);
    const btVector3 localB = other->getWorldTransform().invXform(point);
    btManifoldPoint contact(localA, localB, normal, distance);
    contact.m_positionWorldOnA = point;
    contact.m_positionWorldOnB = point;
    manifold.addManifoldPoint(contact);
    touchedManifolds.push_back(manifold);
}

// Sweeps towards the target and turns it along each surface hit. The returned target can lie
// beyond currentPosition, which stops where the sweeps got to; StepDown sweeps from the one
// towards the other, so the remainder is still checked for collisions.
btVector3 lwKinematicCharacter::StepForward(btCollisionWorld* world, const btVector3& walk)
{
    btVector3 target = currentPosition + walk;
    btVector3 n(0.0f, 0.0f, 0.0f);
    bool haveNormal = false;
    if (touching)
    {
        n = contactNormal;
        haveNormal = true;
    }
    else if (penetrating)
    {
        n = deepestNormal;
        haveNormal = true;
    }
    if (haveNormal)
    {
        // Ground that is too steep is treated as an upright wall, so walking cannot climb it. With
        // n = (-0.8, 0.6, 0) and a limit of 0.766, n becomes (-1, 0, 0) and a walk of 0.1 in x
        // turns into -0.005.
        if (n.y() < maxSlopeCosine)
            n.setY(0.0f);
        if (NormalizeInPlace(n))
            target = UpdateTargetPosition(n, target, 1.0f, 0.05f);
    }

    float fractionLeft = 1.0f;
    u32 iteration = 0;
    for (;;)
    {
        CharacterCastCallback callback(ghost);
        const float margin = shape->getMargin();
        // Only this sweep may see the larger margin; the shape is shared with the ghost, so the
        // old value returns at once.
        shape->setMargin(margin + addedMargin);
        Sweep(currentPosition, world, target, callback, 0.001f);
        shape->setMargin(margin);
        float f = callback.hasHit() ? callback.m_closestHitFraction : 1.0f;
        fractionLeft -= f;
        if (f >= 1.0f)
        {
            currentPosition = target;
            return target;
        }
        const btCollisionObject* hitObject = callback.m_hitCollisionObject;
        if (!IsStaticOrKinematic(hitObject))
            AddTouchedManifold(hitObject, callback.m_hitPointWorld, callback.m_hitNormalWorld, 0.0f);
        const btVector3 hitNormal = callback.m_hitNormalWorld;
        const bool walkable = hitNormal.y() >= maxSlopeCosine;
        const bool far = (callback.m_hitPointWorld - currentPosition).length2() > addedMargin * addedMargin;
        if (!walkable)
        {
            bool stepRule = false;
            // Tells a slope already underfoot from an obstacle farther on. The limit is the share
            // of the move after which the slope would have risen by the lift, plus 0.005 of
            // distance. With a lift of 0.04, a relative slope of 2 and a move of 0.1, it is (0.02
            // + 0.005) / 0.1 = 0.25.
            if (mode == 1 && currentStepOffset > 0.0f)
            {
                const btVector3 m = target - currentPosition;
                const float k = std::sqrt(m.x() * m.x() + m.z() * m.z());
                // A vertical move has no slope to compare: the rule needs a horizontal length.
                if (k >= 1e-6f)
                {
                    stepRule = true;
                    const float a = -(hitNormal.x() * m.x() + hitNormal.z() * m.z()) / (k * hitNormal.y()) - m.y() / k;
                    const float o = a >= 0.0f ? std::fabs(a) : INFINITY;
                    const float limit = (currentStepOffset / o + 0.005f) / k;
                    if (f < limit)
                    {
                        // A hit before the limit undoes the lift for both position and target. The
                        // offset must become zero too, or StepDown would take the same height off
                        // again.
                        currentPosition.setY(currentPosition.y() - currentStepOffset);
                        target.setY(target.y() - currentStepOffset);
                        currentStepOffset = 0.0f;
                        f = 0.0f;
                    }
                    else
                    {
                        f -= limit;
                    }
                }
            }
            // After a wall hit without the step rule, at most one more sweep follows.
            if (!stepRule && iteration < 3)
                iteration = 3;
        }
        if (far)
            currentPosition.setInterpolate3(currentPosition, target, f);
        if (walkable)
            target = UpdateTargetPosition(hitNormal, target, 1.0f, 0.05f);
        else
        {
            // Sliding along a wall uses only the horizontal part of its normal, so the wall cannot
            // push the target up or down. A ceiling straight above has no such part and leaves the
            // target as it is.
            btVector3 flat(hitNormal.x(), 0.0f, hitNormal.z());
            if (NormalizeInPlace(flat))
                target = UpdateTargetPosition(flat, target, 1.0f, 0.05f);
        }
        const btVector3 remaining = target - currentPosition;
        // Stops when nothing is left to move or when the slides have turned the rest against the
        // walk, which would otherwise make the character jitter in corners.
        if (remaining.length2() <= kTinyLengthSquared || remaining.dot(walk) <= 0.0f)
            return target;
        fractionLeft -= f;
        ++iteration;
        if (fractionLeft <= 0.01f || iteration >= 5)
            return target;
    }
}

void lwKinematicCharacter::StepDown(btCollisionWorld* world, const btVector3& from, float dt, bool steep)
{
    btVector3 g(0.0f, -gravity * dt, 0.0f);
    // The mean of the fall and its mirror image is the part of the fall that runs along the slope,
    // so the character slides. For n = (0.8, 0.6, 0) and a fall of 0.1, g becomes (0.048, -0.064,
    // 0).
    if (steep)
    {
        const btVector3 reflected = g - contactNormal * (2.0f * g.dot(contactNormal));
        g = g * 0.5f + reflected * 0.5f;
    }
    const btVector3 end = from + btVector3(0.0f, -currentStepOffset, 0.0f) + g;
    CharacterCastCallback callback(ghost);
    Sweep(currentPosition, world, end, callback, -1.0f);
    if (callback.hasHit() && callback.m_closestHitFraction < 1.0f)
    {
        contactPoint = callback.m_hitPointWorld;
        contactNormal = callback.m_hitNormalWorld;
        groundValue = callback.hitValue;
        touching = true;
        currentPosition.setInterpolate3(currentPosition, end, callback.m_closestHitFraction);
    }
    else
    {
        // A miss keeps the old contactNormal. GetCharacterGround reads that as well, so onGround
        // can stay true until RecoveryPass clears the normal.
        currentPosition = end;
        touching = false;
    }
}

void lwKinematicCharacter::PlayerStep(btCollisionWorld* world, float dt)
{
    currentPosition = ghost->getWorldTransform().getOrigin();
    btTransform transform = ghost->getWorldTransform();
    // A walk shorter than 0.0025 counts as standing. On walkable ground nothing moves then, so the
    // character does not creep; in the air or on a steep slope it still falls, with no lift to
    // take back.
    if (walkDisplacement.length2() < 6.25e-6f)
    {
        if (!touching || IsOnSteepSlope())
        {
            currentStepOffset = 0.0f;
            StepDown(world, currentPosition, dt, IsOnSteepSlope());
        }
        transform.setOrigin(currentPosition);
        ghost->setWorldTransform(transform);
        stepDisplacement.setZero();
        return;
    }
    // Minus the start here plus the end below gives the whole movement of the step, vertical part
    // included.
    stepDisplacement = -currentPosition;
    StepUp(world);
    const btVector3 target = StepForward(world, walkDisplacement);
    // The lift and the slide do not change the contact state, so the slope test still judges the
    // ground from before this step.
    StepDown(world, target, dt, IsOnSteepSlope());
    transform.setOrigin(currentPosition);
    ghost->setWorldTransform(transform);
    stepDisplacement += currentPosition;
}

namespace Physics
{
void CreateCharacterBody(CharacterBody& body, float radius, const btVector3& position)
{
    btSphereShape* sphere = new btSphereShape(radius);
    sphere->setUserIndex(0);
    sphere->setMargin(radius);
    // Callers give the lowest point of the sphere; the ghost sits one radius above it.
    body.offset = btVector3(0.0f, radius, 0.0f);
    body.ghost = LWGhostObject::Create();
    body.ghost->setWorldTransform(btTransform(btQuaternion::getIdentity(), position + body.offset));
    body.ghost->setCollisionShape(sphere);
    // Exactly these two: a collision object starts out static, and a static ghost would never count
    // as a dynamic object that other characters' moves touch and push.
    body.ghost->setCollisionFlags(btCollisionObject::CF_NO_CONTACT_RESPONSE | btCollisionObject::CF_CHARACTER_OBJECT);
    body.controller = new lwKinematicCharacter(body.ghost, sphere, 0.04f);
    // The limit is an angle of 40 degrees, a cosine of about 0.766.
    body.controller->maxSlopeCosine = std::cos(0.6981317f);
}

// The shape is reached through the ghost and so must go first. The body is then reset so that it
// keeps no pointers to deleted objects.
void DestroyCharacterBody(CharacterBody& body)
{
    if (body.ghost != nullptr)
    {
        delete body.ghost->getCollisionShape();
        delete body.ghost;
    }
    delete body.controller;
    body = CharacterBody();
}

// Places the ghost without a sweep. The controller's contact state still describes the old place
// until the next recovery or step down.
void WarpCharacterBody(CharacterBody& body, const btVector3& position)
{
    btTransform transform = body.ghost->getWorldTransform();
    transform.setOrigin(position + body.offset);
    body.ghost->setWorldTransform(transform);
}

void GetCharacterGround(const CharacterBody& body, CharacterGround& ground)
{
    const lwKinematicCharacter& controller = *body.controller;
    ground.onGround = controller.touching || controller.contactNormal.y() > 0.0f;
    ground.steep = controller.IsOnSteepSlope();
    if (ground.onGround || ground.steep)
    {
        ground.normal = controller.contactNormal;
        ground.point = controller.contactPoint;
        // The value dates from the last StepDown that hit something, while RecoveryPass may have
        // renewed the normal and point since.
        ground.value = controller.groundValue;
    }
    else
    {
        ground.normal = btVector3(0.0f, 1.0f, 0.0f);
        ground.point.setZero();
        ground.value = 0;
    }
}
} // namespace Physics
