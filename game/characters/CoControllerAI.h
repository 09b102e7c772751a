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
    // Accepted when the asker's obstacle avoidance finds the character a place beside its way;
    // the controller then remembers the asker and the tick of its world (refreshed when the same
    // asker asks again). Called once per asker and tick, from the avoidance's finish.
    bool MakeWayFor(Entity* entity) override;
    bool IsMakingWayFor(const Entity* entity) override;
    s32 GetMakeWayTick() const { return m_makeWayTick; }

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
