#pragma once

#include "anim/blend/BlendNode.h"
#include "core/EntityRef.h"
#include "game/characters/Stance.h"
#include "sim/CoLocomotion.h"

class BlendNode_LookAt;
class CoSkeleton;

// The locomotion of animated characters: plays the current stance's breathing, movement and idle
// animations on the entity's skeleton. Never made by itself: the character and simple animated
// locomotions derive from it. The stance is chosen by an override (battles, costume powers) or
// by the base stance.
class CoLocomotionAnimation : public CoLocomotion, public BlendNode::DeleteListener
{
    QUILL_RTTI(CoLocomotionAnimation)
public:
    explicit CoLocomotionAnimation(float maxAngularVelocity);
    ~CoLocomotionAnimation() override;

    void OnEntityReady() override;
    bool OnNodeDeleted(BlendNode* node) override;

    // Records the stance (or none) and, unless the entity is not ready yet, applies it; nothing at
    // all while the entity is disabled.
    void SetOverrideStance(Stance* stance, float blendTime);
    // Stops the old stance's animations and starts the new one's; nothing for the same stance or
    // an entity without a skeleton.
    virtual void ChangeStance(Stance* stance, float blendTime);
    // Falls back to BaseStance; without one the current stance stays.
    virtual void ReselectStanceSet(float blendTime);
    // Stops a playing idle and schedules the next one MinTimeBetweenIdles from now.
    void ResetIdle();

    Stance* GetCurrentStance() const { return m_currentStance; }
    Stance* GetOverrideStance() const { return m_overrideStance; }
    bool IsStancePending() const { return m_stancePending; }
    // The movement animation playing now (the stance's first forward animation while moving).
    AnimRef GetMovementAnim() const { return m_movementAnim; }
    double GetNextIdleTime() const { return m_nextIdleTime; }
    RsRef<Stance> BaseStance;

    // How an animation handle becomes a clip (AnimResolver, shared by every playback).
    static void SetAnimResolver(AnimResource* (*resolver)(AnimRef anim));
    static AnimResource* ResolveAnim(AnimRef anim);
    BlendNode* GetIdleNode() const { return m_idleNode; }
    // The current stance's breathing node, or null.
    BlendNode* GetCurrentNode() const { return m_currentNode; }
    void SetIdleEnabled(bool enabled) { m_idleEnabled = enabled; }
    bool IsIdleEnabled() const { return m_idleEnabled; }
    static void DeclareAttributes(AttributeArray& list);

    // The look-at node on the head-look layer, or null before the skeleton has the head joint.
    BlendNode_LookAt* GetHeadLookNode() const { return m_headLook; }

protected:
    // Plays the stance's first forward animation while the fraction of top speed is above zero,
    // and fades it out when the body stops.
    void UpdateMovementAnimation(float speedFraction);
    // Standing still past the next idle time, plays one of the stance's idles, chosen by their
    // odds; moving stops it and keeps the next one MinTimeBetweenIdles away.
    void UpdateIdle(bool moving);
    CoSkeleton* FindSkeleton() const;
    double WorldTime() const;
    // Once the rig has HeadJoint, places the look-at node; then keeps its world-space target.
    void UpdateHeadLook();

    Stance* m_currentStance = nullptr;
    Stance* m_overrideStance = nullptr;
    BlendNode* m_currentNode = nullptr;
    BlendNode* m_movementNode = nullptr;
    AnimRef m_movementAnim;
    bool m_stancePending = true;
    bool m_idleEnabled = true;
    BlendNode* m_idleNode = nullptr;
    double m_nextIdleTime = 0.0;
    float m_minTimeBetweenIdles = 4.0f;
    float m_minInitialIdleTime = 5.0f;
    float m_headAngleBlendDuration = 0.3f;
    Name m_headJoint;
    vec3 m_headForwardAxis{0.0f, 0.0f, 1.0f};
    vec3 m_headUpAxis{0.0f, 1.0f, 0.0f};
    float m_headAngleLimit = 90.0f;
    bool m_headYawOnly = false;

private:
    enum class LookTarget : u8
    {
        Facing,
        Point,
        Entity,
    };
    // What the head looks at comes from the look channel's focus (LookAt, the cutscene actors'
    // look-at, the script focus functions): an entity's position plus the offset turned by its
    // rotation (followed every step), or the focus point; without a focus, or facing forward, the
    // head keeps the character's facing.
    void TakeLookTargetFromFocus();
    void SetLookTarget(const vec3& point);
    void SetLookTarget(Entity* entity, const vec3& offset);
    void ClearLookTarget();
    // The world point the head looks at now; false when an entity target has gone.
    bool FindLookPoint(CoSkeleton& skeleton, vec3& point);
    void WriteLookTarget();

    BlendNode_LookAt* m_headLook = nullptr;
    LookTarget m_lookTarget = LookTarget::Facing;
    vec3 m_lookPoint;
    EntityRef m_lookEntity;
    vec3 m_lookOffset;
};

// A locomotion that plays animations without a physics character (simple props and creatures).
class CoLocomotionSimpleAnimation final : public CoLocomotionAnimation
{
    QUILL_RTTI(CoLocomotionSimpleAnimation)
public:
    CoLocomotionSimpleAnimation() : CoLocomotionAnimation(10000.0f) {}
    float GetMaxSpeed(float scale) const override { return m_speedScaler * scale; }
    void Tick(float dt) override;
    TickRunFn GetTickRun() const override { return &TickRunOf<CoLocomotionSimpleAnimation>; }
};
