#pragma once

#include "anim/ik/BlendNode_OneJointProc.h"
#include "core/EntityRef.h"
#include "core/Quat.h"

class Entity;

// Turns one joint (a head, typically) towards a target after every evaluation. The joint is held
// within a pitch and yaw cone about its rest direction (the limits); a target outside the wider
// tracking cone (the ranges) fades the node out to the animated facing. The look direction turns at
// most the maximum turn per applied step, and the weight moves by one weight step per applied step,
// whatever the step's length (the blend time counts 30 steps to the second). The owner writes the
// target, its two mode flags, the limits and the ranges directly; angles are degrees except the
// maximum turn, in radians.
class BlendNode_LookAt final : public BlendNode_OneJointProc
{
public:
    // forward and up: the joint's facing and up axes in its own frame. A zero axis leaves no rest
    // rotation to turn from: such a node binds no joint and drives nothing.
    BlendNode_LookAt(const Name& joint, const vec3& forward, const vec3& up);

    void Bind(Skeleton* skeleton) override;
    void Apply(float* totals, Skeleton* skeleton) override;

    // A world point target that moves with an entity: every application first takes the entity's
    // position plus the offset turned by its rotation, as it stands in that step. Null: the target
    // stays as written.
    void FollowEntity(Entity* entity, const vec3& offset);

    // The blend time is held to at least 0.00001 s.
    void SetTiming(float blendTime, float maxTurnRadians);
    // d turned back towards last so that it is at most maxTurn radians away; both unit vectors.
    static vec3 LimitTurn(const vec3& last, const vec3& d, float maxTurn, const vec3& modelUp);

    // False when the forward or the up axis is zero.
    bool HasAxes() const { return m_hasAxes != 0; }
    const quat& GetRestRotation() const { return m_restRotation; }
    float GetWeight() const { return m_lookWeight; }
    float GetBlendTime() const { return m_blendTime; }
    float GetWeightStep() const { return m_weightStep; }
    const vec3& GetLastDirection() const { return m_lastDirection; }
    bool HasLastDirection() const { return m_hasLastDirection != 0; }

    vec3 target;
    float pitchLimit = 60.0f;
    float pitchRange = 60.0f;
    float yawLimit = 90.0f;
    float yawRange = 90.0f;
    u8 targetInWorld = 0;
    u8 targetIsDirection = 1;

private:
    quat m_restRotation;
    quat m_restInModel;
    vec3 m_forward;
    vec3 m_modelUp{0.0f, 1.0f, 0.0f};
    vec3 m_lastDirection;
    float m_lookWeight = 1.0f;
    float m_blendTime = 0.3f;
    float m_weightStep;
    float m_maxTurn = 0.07853982f;
    u8 m_hasLastDirection = 0;
    u8 m_hasAxes;
    EntityRef m_followed;
    vec3 m_followOffset;
};
