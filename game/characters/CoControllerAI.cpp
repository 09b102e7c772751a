#include "game/characters/CoControllerAI.h"

#include "nav/CoObstacleAvoidance.h"
#include "sim/CoLocomotion.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/StateMachine.h"

QUILL_RTTI_DEFINE(CoControllerAI, CoControllerAgent, MemoryTag::Object, RTTICreate<CoControllerAI>,
                  &CoControllerAI::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CoControllerAI::AIDoNothing, CoController::BaseState, MemoryTag::Entity,
                  RTTICreate<CoControllerAI::AIDoNothing>, nullptr, nullptr)

namespace
{
constexpr float kReselectPeriod = 0.5f;
} // namespace

CoControllerAI::CoControllerAI() = default;

void CoControllerAI::DeclareAttributes(AttributeArray& list)
{
    (void)list;
}

void CoControllerAI::OnAttached()
{
    GetOrCreateStateMachine();
}

void CoControllerAI::OnDetached()
{
    ClearLocomotionRequests();
}

bool CoControllerAI::MakeWayFor(Entity* entity)
{
    CoObstacleAvoidance* asker = CoObstacleAvoidance::Find(entity);
    vec3 place;
    if (asker == nullptr || !CoObstacleAvoidance::FindMakeWayPosition(GetOwner(), *asker, place))
        return false;
    if (m_makingWayFor.Get() != entity)
        EntityRef::FromObject(entity, m_makingWayFor);
    const SimWorld* world = GetOwner() != nullptr ? GetOwner()->GetWorld() : nullptr;
    m_makeWayTick = world != nullptr ? world->GetTickCounter() : 0;
    return true;
}

bool CoControllerAI::IsMakingWayFor(const Entity* entity)
{
    return entity != nullptr && m_makingWayFor.Get() == entity;
}

Name CoControllerAI::GetIdleStateName() const
{
    return Name::Intern("CoControllerAI::AIDoNothing");
}

void CoControllerAI::SetDoNothing(bool doNothing)
{
    StateMachine* machine = GetStateMachine();
    LW::State* idle = machine != nullptr ? machine->FindState(GetIdleStateName()) : nullptr;
    if (idle == nullptr)
        return;
    const bool current = machine->GetCurrentState() == idle;
    if (doNothing)
    {
        if (current)
            return;
        machine->SetLocked(false);
        machine->ChangeState(idle);
        machine->SetLocked(true);
        return;
    }
    if (!current)
        return;
    machine->SetLocked(false);
    machine->SetPeriod(kReselectPeriod);
    machine->SetTimedReevaluation(true);
    machine->SelectState();
}

void CoControllerAI::AIDoNothing::OnEnter()
{
    if (CoLocomotion* locomotion = CoLocomotion::Find(GetOwnerComponent()->GetOwner()))
        locomotion->StopMoving();
}
