#pragma once

#include "core/EntityRef.h"
#include "input/control/CoController.h"

// The companions' and other characters' controller. Its states take queued actions; the
// AIDoNothing state holds the character still while scripts or cutscenes drive it.
class CoControllerAI : public CoControllerAgent
{
    QUILL_RTTI(CoControllerAI)
public:
    class AIDoNothing;

    CoControllerAI();

    void OnAttached() override;
    void OnDetached() override;
    // Anyone may start an interaction with an AI character.
    bool AcceptsInteractionFrom(Entity* entity) override
    {
        (void)entity;
        return true;
    }
    void SetInteractionTarget(Entity* entity) override { (void)entity; }
    void ClearInteractionTarget(Entity* entity) override { (void)entity; }
    // Without obstacle avoidance no make-way request is accepted.
    virtual bool MakeWayFor(Entity* entity, s32 tick);
    bool IsMakingWayFor(Entity* entity);

    // True forces AIDoNothing and locks the machine (unless it is already current); false, from
    // AIDoNothing, unlocks it and re-selects now and every 0.5 s. Nothing without the state.
    void SetDoNothing(bool doNothing);
    Name GetIdleStateName() const override;

    static void DeclareAttributes(AttributeArray& list);

private:
    EntityRef m_makingWayFor;
    s32 m_makeWayTick = -1;
};

class CoControllerAI::AIDoNothing final : public CoController::BaseState
{
    QUILL_RTTI(AIDoNothing)
public:
    void OnEnter() override;
};
