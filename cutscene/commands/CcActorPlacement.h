#pragma once

#include "core/EntityRef.h"
#include "core/Name.h"
#include "core/Quat.h"
#include "cutscene/CutsceneCommand.h"

// Moves an actor to a transform along a smooth 3t^2 - 2t^3 curve over Duration seconds (at once
// for 0): to Position and Orientation in the cutscene's frame, by them along the world axes when
// Relative, or to a locator. A zero-length move stays one more step and lands again there.
class CcActorSetTransform final : public CutsceneCommand
{
    QUILL_RTTI(CcActorSetTransform)
public:
    static constexpr u32 kOrderKey = 0x3000;

    Name ActorName;
    vec3 Orientation{0.0f, 0.0f, 0.0f}; // Euler degrees
    vec3 Position{0.0f, 0.0f, 0.0f};
    float Duration = 0.0f;
    bool Relative = false;
    Name Locator;

    void Start() override;
    void Update(float dt) override;
    bool IsDone() override { return Duration < m_elapsed; }
    u32 GetOrderKey() const override { return kOrderKey; }
    CutsceneCommand* Clone() const override { return CloneByAttributes(*this); }

    static void DeclareAttributes(AttributeArray& list);

private:
    vec3 m_startPosition{0.0f, 0.0f, 0.0f};
    quat m_startRotation;
    vec3 m_targetPosition{0.0f, 0.0f, 0.0f};
    quat m_targetRotation;
    float m_elapsed = 0.0f;
    EntityRef m_actor;
};

// Puts an actor at another actor's joint, upright: of the joint's rotation only its heading is
// kept.
class CcActorSetTransformToJoint final : public InstantCutsceneCommand<CcActorSetTransformToJoint, 0x3000>
{
    QUILL_RTTI(CcActorSetTransformToJoint)
public:
    Name ActorName;
    Name ActorToAttachTo;
    Name JointToAttachTo;
    vec3 AttachmentOffset{0.0f, 0.0f, 0.0f};

    void Start() override;

    static void DeclareAttributes(AttributeArray& list);
};

// Attaches an actor to another actor's joint (to the actor itself without the joint) through an
// attach action; the actor is detached where it stands when the cutscene instance goes, unless
// KeepAttachedAfterCutscene.
class CcActorAttachToJoint final : public InstantCutsceneCommand<CcActorAttachToJoint, 0x5000>
{
    QUILL_RTTI(CcActorAttachToJoint)
public:
    Name ActorName;
    Name ActorToAttachTo;
    Name JointToAttachTo;
    vec3 AttachmentOffset{0.0f, 0.0f, 0.0f};
    vec3 AttachmentRotation{0.0f, 0.0f, 0.0f}; // Euler degrees
    bool KeepAttachedAfterCutscene = false;

    ~CcActorAttachToJoint() override;
    void Start() override;

    static void DeclareAttributes(AttributeArray& list);
};

class CcActorDetachFromJoint final : public InstantCutsceneCommand<CcActorDetachFromJoint, 0x5010>
{
    QUILL_RTTI(CcActorDetachFromJoint)
public:
    Name ActorName;

    void Start() override;

    static void DeclareAttributes(AttributeArray& list);
};

// Decides at its start where an actor with physics stands once the cutscene is over, and puts it
// there when the cutscene instance goes.
class CcActorSetEndLocation final : public CutsceneCommand
{
    QUILL_RTTI(CcActorSetEndLocation)
public:
    static constexpr u32 kOrderKey = 0x5800;

    Name ActorName;
    bool RelativeToStart = false;
    vec3 Orientation{0.0f, 0.0f, 0.0f}; // Euler degrees
    vec3 Position{0.0f, 0.0f, 0.0f};
    Name Locator;

    ~CcActorSetEndLocation() override;
    void Start() override;
    void Update(float dt) override { (void)dt; }
    bool IsDone() override { return false; }
    u32 GetOrderKey() const override { return kOrderKey; }
    CutsceneCommand* Clone() const override { return CloneByAttributes(*this); }

    static void DeclareAttributes(AttributeArray& list);

private:
    EntityRef m_actor;
    vec3 m_endPosition{0.0f, 0.0f, 0.0f};
    quat m_endRotation;
};
