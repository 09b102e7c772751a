#include "input/control/CoController.h"

#include "core/Memory.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/StateMachine.h"

#include <new>

QUILL_RTTI_DEFINE(CoController, Component, MemoryTag::Object, nullptr, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoController::BaseState, LW::State, MemoryTag::Entity, nullptr, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoControllerPlayer, CoControllerAgent, MemoryTag::Object, RTTICreate<CoControllerPlayer>, nullptr,
                  nullptr)

namespace
{
bool (*s_tutorialCardQuery)() = nullptr;
u32 s_liveRegions = 0;
} // namespace

CoController* CoController::Find(const Entity* entity)
{
    if (!entity)
        return nullptr;
    for (Component* component : entity->GetComponents())
        if (RTTIType::IsKindOf(component->GetType(), CoController::StaticType()))
            return static_cast<CoController*>(component);
    return nullptr;
}

void CoController::DeliverInput(Entity* entity, const PlayerInput& input)
{
    CoController* controller = Find(entity);
    if (!controller)
        return;
    if (const StateMachine* machine = controller->GetStateMachine())
        if (LW::State* state = machine->GetCurrentState())
            if (RTTIType::IsKindOf(state->GetType(), BaseState::StaticType()))
                static_cast<BaseState*>(state)->OnInput(input);
    controller->SetInput(input);
}

CoControllerPlayer::CoControllerPlayer()
{
    m_input.Reset();
}

CoControllerPlayer::~CoControllerPlayer()
{
    DestroyRegion();
}

void CoControllerPlayer::SetTutorialCardQuery(bool (*query)())
{
    s_tutorialCardQuery = query;
}

u32 CoControllerPlayer::GetLiveRegionCount()
{
    return s_liveRegions;
}

void CoControllerPlayer::DestroyRegion()
{
    if (!m_region)
        return;
    m_region->~InteractionRegion();
    Memory::Free(m_region);
    m_region = nullptr;
    --s_liveRegions;
}

void CoControllerPlayer::OnDetached()
{
    ClearLocomotionRequests();
    DestroyRegion();
}

void CoControllerPlayer::Tick(float)
{
    m_stepFlag = 0;
}

void CoControllerPlayer::OnComponentAdded(Component* added)
{
    if (m_region || !CoTransform::Cast(added))
        return;
    void* block = Memory::Alloc(sizeof(InteractionRegion), MemoryTag::Entity);
    if (!block)
        return;
    m_region = new (block) InteractionRegion();
    m_region->owner = GetOwner();
    const float r = GetInteractionRange();
    m_region->box = Box3(vec3(-r, -r, -r), vec3(r, r, r));
    ++s_liveRegions;
}

void CoControllerPlayer::SetInput(const PlayerInput& input)
{
    m_input = input;
    if (m_inputCountdown > 0)
        --m_inputCountdown;
    else if (s_tutorialCardQuery && s_tutorialCardQuery())
        m_inputCountdown = 0;
}
