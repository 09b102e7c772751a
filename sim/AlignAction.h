#pragma once

#include "core/EntityRef.h"
#include "core/Name.h"
#include "core/Quat.h"
#include "reflection/RsRef.h"
#include "sim/Action.h"

class CoTransform;
struct AnimResource;

// Moves and turns an entity from where it stands to a target position and rotation over a time,
// or over the length of an animation it plays meanwhile; the target can be fixed or follow
// another entity or one of its joints, and a physics character can be driven by velocity. The
// window gives the part of the time, as fractions, over which the blend runs.
class AlignAction final : public Action
{
    QUILL_RTTI(AlignAction)
public:
    // Made by class name: no flag, a time of 0 and a window from 0 to 0.
    AlignAction();
    AlignAction(const vec3& position, Entity* mover, float time);
    AlignAction(const quat& rotation, Entity* mover, float time);
    AlignAction(const quat& rotation, const vec3& position, float time, Entity* mover);
    AlignAction(Entity* followed, const Name& joint, float time);

    void OnActivated() override;
    s32 Tick(float dt) override;
    s32 Think(float dt) override;
    bool IsBlocking() const override { return m_time > 0.0f; }

    void SetWindow(float start, float end)
    {
        m_window[0] = start;
        m_window[1] = end;
    }
    // Plays the animation as the sub-action; the time becomes its length.
    void SetAnimation(RsRef<AnimResource> animation, float blendIn, float blendOut);
    void SetOffset(const vec3& offset)
    {
        m_offset = offset;
        m_useOffset = true;
    }
    void SetDrivePhysicsCharacter(bool drive) { m_drivePhysicsCharacter = drive; }
    void SetVerticalByIncrements(bool increments) { m_verticalByIncrements = increments; }
    void SetSnapAtEnd(bool snap) { m_snapAtEnd = snap; }
    void SetExitVelocities(const vec3& linear, const vec3& angular)
    {
        m_exitVelocity = linear;
        m_exitAngularVelocity = angular;
    }

    // The "game" functions CreateAlignActionEnt, CreateAlignActionPos and
    // CreateAlignActionPosRotAnim; once.
    static void RegisterScriptFunctions();

private:
    Entity* Mover();
    // Moves the mover to the position: by velocity for a driven physics character, else placed.
    void MoveTo(CoTransform* transform, const vec3& position);

    float m_time = 0.0f;
    float m_elapsed = 0.0f;
    vec3 m_targetPosition;
    vec3 m_offset;
    quat m_targetRotation;
    vec3 m_startPosition;
    quat m_startRotation;
    vec3 m_exitVelocity;
    vec3 m_exitAngularVelocity;
    Name m_joint;
    EntityRef m_followed;
    bool m_alignPosition = false;
    bool m_alignRotation = false;
    bool m_verticalByIncrements = false;
    bool m_useOffset = false;
    bool m_followEntity = false;
    bool m_drivePhysicsCharacter = false;
    s32 m_animationLayer = 7;
    bool m_snapAtEnd = true;
    float m_blendIn = 0.1f;
    float m_blendOut = 0.1f;
    EntityRef m_mover;
    float m_window[2] = {0.0f, 1.0f};
    RsRef<AnimResource> m_animation;
};
