#pragma once

#include "core/Types.h"

#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <BulletDynamics/Dynamics/btActionInterface.h>
#include <LinearMath/btAlignedObjectArray.h>

class LWGhostObject;
class btConvexShape;
class btPairCachingGhostObject;

// The closest-hit callback of the controller's sweeps: the ghost's own word through the collision
// filter; the ghost itself and objects without contact response (unless characters) are refused.
class CharacterCastCallback final : public btCollisionWorld::ClosestConvexResultCallback
{
public:
    explicit CharacterCastCallback(btCollisionObject* ghost);
    bool needsCollision(btBroadphaseProxy* proxy) const override;
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& hit, bool normalInWorldSpace) override;

    u32 hitValue = 0;

private:
    btCollisionObject* m_ghost;
};

// Moves a sphere ghost through the world by sweeps: recover from penetrations, step up, step
// forward sliding along what it meets, step down onto the ground; records the ground and the
// dynamic bodies it touched. Its owner calls it once per step; it is not a Bullet action.
class lwKinematicCharacter : public btActionInterface
{
public:
    lwKinematicCharacter(LWGhostObject* ghost, btConvexShape* shape, float stepHeight);

    void updateAction(btCollisionWorld*, btScalar) override {}
    void debugDraw(btIDebugDraw*) override {}

    void RecoverFromPenetration(btCollisionWorld* world);
    void PlayerStep(btCollisionWorld* world, float dt);
    bool IsOnSteepSlope() const;
    // Sets the mode (1 widens the cast box and enables the step-offset rule) and the margins.
    void SetMode(u32 mode);

    LWGhostObject* ghost;
    btConvexShape* shape;
    u32 reserved = 0;
    float stepHeight;
    float gravity = 9.8f;
    float addedMargin = 0.02f;
    btVector3 walkDisplacement{0.0f, 0.0f, 0.0f};
    btVector3 stepDisplacement{0.0f, 0.0f, 0.0f};
    btVector3 currentPosition{0.0f, 0.0f, 0.0f};
    float currentStepOffset = 0.0f;
    btAlignedObjectArray<btPersistentManifold*> manifoldPointers;
    btAlignedObjectArray<btPersistentManifold> touchedManifolds;
    bool touching = false;
    btVector3 contactPoint{0.0f, 0.0f, 0.0f};
    btVector3 contactNormal{0.0f, 0.0f, 0.0f};
    u32 groundValue = 0;
    bool penetrating = false;
    btVector3 deepestPoint{0.0f, 0.0f, 0.0f};
    btVector3 deepestNormal{0.0f, 0.0f, 0.0f};
    float maxSlopeCosine = 0.5f;
    float defaultAllowedPenetration = 0.04f;
    bool stepUpSweep = false;
    u32 mode = 0;

private:
    bool RecoveryPass(btCollisionWorld* world, u32 pass);
    void Sweep(const btVector3& start, btCollisionWorld* world, const btVector3& end, CharacterCastCallback& callback,
               float allowedPenetration);
    void StepUp(btCollisionWorld* world);
    btVector3 StepForward(btCollisionWorld* world, const btVector3& walk);
    void StepDown(btCollisionWorld* world, const btVector3& from, float dt, bool steep);
    btVector3 UpdateTargetPosition(const btVector3& normal, const btVector3& target, float tangentScale,
                                   float normalScale) const;
    void AddTouchedManifold(const btCollisionObject* other, const btVector3& point, const btVector3& normal,
                            float distance);
};

// The character's body: the world it moves in, the controller, the ghost and the ghost's offset
// above the feet.
struct CharacterBody
{
    btCollisionWorld* world = nullptr;
    lwKinematicCharacter* controller = nullptr;
    LWGhostObject* ghost = nullptr;
    btVector3 offset{0.0f, 0.0f, 0.0f};
};

struct CharacterGround
{
    bool onGround = false;
    bool steep = false;
    btVector3 normal{0.0f, 1.0f, 0.0f};
    btVector3 point{0.0f, 0.0f, 0.0f};
    u32 value = 0;
};

namespace Physics
{
// A sphere ghost of the radius with its feet at the position, and its controller (step 0.04,
// 40 degrees walkable). The caller adds the ghost to the world.
void CreateCharacterBody(CharacterBody& body, float radius, const btVector3& position);
void DestroyCharacterBody(CharacterBody& body);
void WarpCharacterBody(CharacterBody& body, const btVector3& position);
void GetCharacterGround(const CharacterBody& body, CharacterGround& ground);
// 1 / sqrt(x) by the bit-trick start and two Newton steps.
float FastInverseSqrt(float x);
} // namespace Physics
