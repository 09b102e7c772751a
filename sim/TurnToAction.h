#pragma once

#include "core/EntityRef.h"
#include "core/Quat.h"
#include "sim/Action.h"

// Turns the owner entity to face an entity, a world point or a direction, on the horizontal plane
// and then turned by a rotation offset. With a locomotion the turn is requested from it (priority
// 7) and the action ends once the facing is within 1 degree; without one the entity is turned at
// once. A target entity that is gone leaves the target vector as a point. An owner without a
// transform fails.
class TurnToAction final : public Action
{
    QUILL_RTTI(TurnToAction)
public:
    TurnToAction() = default;
    explicit TurnToAction(Entity* target);
    TurnToAction(const quat& rotationOffset, const vec3& direction);

    // Drops the turn request and tells the owner entity to update its formation.
    void OnDeactivated() override;
    s32 Tick(float dt) override;
    // The turn's end decides, not the end of the sub-actions (an action without any would end at
    // its first step).
    s32 Think(float dt) override
    {
        (void)dt;
        return kActionInProgress;
    }

    s32 GetTurnRequest() const { return m_turnRequest; }

    // The "game" functions CreateTurnToAction and CreateTurnToActionDirection.
    static void RegisterScriptFunctions();

    static constexpr float kDoneAngle = 1.0f;
    static constexpr s32 kTurnPriority = 7;

private:
    EntityRef m_target;
    vec3 m_targetVector;
    bool m_isDirection = false;
    quat m_rotationOffset;
    s32 m_turnRequest = -1;
};
