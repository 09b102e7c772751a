#pragma once

#include "core/EntityRef.h"
#include "core/Name.h"
#include "core/Quat.h"
#include "sim/Action.h"

// Puts the owner entity's transform under another entity's transform, or under a joint of its
// skeleton, after a delay of some steps. A parent that is gone leaves the transform where it is and
// still succeeds; an owner without a transform fails.
class AttachAction final : public Action
{
    QUILL_RTTI(AttachAction)
public:
    AttachAction() = default;
    AttachAction(Entity* parent, const Name& joint, const vec3& positionOffset, const Euler& rotationOffset);

    s32 Think(float dt) override;
    bool IsBlocking() const override { return m_frameDelay > 0; }

    void SetFrameDelay(s32 steps) { m_frameDelay = steps; }

    // The "game" function CreateAttachAction.
    static void RegisterScriptFunctions();

private:
    EntityRef m_parent;
    Name m_joint;
    vec3 m_positionOffset;
    Euler m_rotationOffset;
    s32 m_frameDelay = 0;
};

// Takes the owner entity's transform off its parent, keeping its world transform; a physics
// character then falls (or goes to the named state) upright with its old heading.
class DetachAction final : public Action
{
    QUILL_RTTI(DetachAction)
public:
    DetachAction() = default;
    explicit DetachAction(const Name& stateName) : m_stateName(stateName) {}

    s32 Think(float dt) override;
    bool IsBlocking() const override { return m_frameDelay > 0; }

    void SetFrameDelay(s32 steps) { m_frameDelay = steps; }

private:
    s32 m_frameDelay = 0;
    Name m_stateName;
};
