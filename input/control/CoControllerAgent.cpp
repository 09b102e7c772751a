/*
 * Keeps an agent's focus requests, impact-reflex flag and post-cutscene state, and connects them
 * to locomotion, messages, attributes and Lua. The script function LookAt goes from the entity to
 * its agent, then to the owner's locomotion, and fills one request slot; ClearLocomotionRequests
 * later releases whatever slots are still held. Where a lookup finds nothing, the work ends in
 * null, false or a plain return.
 */
#include "input/control/CoController.h"

#include "app/script/LuaArgs.h"
#include "app/script/ScriptFunctionTable.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "sim/CoLocomotion.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/GameplayMessages.h"
#include "sim/State.h"
#include "sim/StateMachine.h"

#include <lua.hpp>

QUILL_RTTI_DEFINE(CoControllerAgent, CoController, MemoryTag::Entity, nullptr, &CoControllerAgent::DeclareAttributes,
                  nullptr)

namespace
{
// Finds the type by its name, so the physics class need not be included here. While no type of
// that name is known the answer is false. IsKindOf also accepts states derived from the named one.
bool IsInStateOf(LW::State* state, const char* typeName)
{
    const RTTIType* type = RTTIType::FindByName(Name::Intern(typeName, Name::LookUp));
    return type != nullptr && RTTIType::IsKindOf(state->GetType(), type);
}

// LookAt(entity, target [, flag]): the agent's look-at request on the entity's locomotion faces
// the target (forward for nil) at priority 4, on channels 3, or 8 with the flag.
int ScriptLookAt(lua_State* state)
{
    const int count = lua_gettop(state);
    if (count != 2 && count != 3)
        return 0;
    Entity* entity = static_cast<Entity*>(Lua::GetRTTIObjectArg(state, 1, Entity::StaticType(), false));
    if (entity == nullptr)
        return 0;
    Entity* target =
        lua_isnil(state, 2) ? nullptr
                            : static_cast<Entity*>(Lua::GetRTTIObjectArg(state, 2, Entity::StaticType(), false));
    const bool flag = count == 3 && lua_toboolean(state, 3) != 0;
    CoControllerAgent* agent = CoControllerAgent::Find(entity);
    // Without an agent the owner passed on is null. The locomotion check below must end the call
    // in that case, because agent is dereferenced right after it.
    Entity* owner = agent != nullptr ? agent->GetOwner() : nullptr;
    CoLocomotion* locomotion = CoLocomotion::Find(owner);
    if (locomotion == nullptr)
        return 0;
    locomotion->SetFocus(agent->LocomotionRequest(CoControllerAgent::kLookAtRequest), target, flag ? 8 : 3, 4,
                         vec3());
    // The number of Lua results: the script gets nothing back, whether or not a request was made.
    return 0;
}

const ScriptFunctionEntry kAgentGame[] = {
    {"LookAt", &ScriptLookAt},
};
} // namespace

void CoControllerAgent::DeclareAttributes(AttributeArray& list)
{
    Attribute* state = new ReferenceAttribute<Name>("PostCutsceneState", false,
                                                    QUILL_MEMBER_POSITION(CoControllerAgent, m_postCutsceneState));
    state->SetDescription("The state to enter once released from a cutscene. Each controller type has it's own "
                          "default when this is not defined.");
    list.Add(state);
    list.Add(new ReferenceAttribute<bool>("SkipZTargetingRaycast", false,
                                          QUILL_MEMBER_POSITION(CoControllerAgent, m_skipZTargetingRaycast)));
}

Name CoControllerAgent::GetPostCutsceneState() const
{
    return m_postCutsceneState != Name() ? m_postCutsceneState : GetDefaultStateName();
}

void CoControllerAgent::OnBeginImpactReflex(float, bool, bool)
{
    m_inImpactReflex = true;
}

void CoControllerAgent::OnEndImpactReflex()
{
    m_inImpactReflex = false;
}

void CoControllerAgent::OnMessageReceived(Message& message)
{
    // Both handlers are virtual, so an override that does not call the base leaves
    // IsInImpactReflex unchanged.
    if (BeginImpactReflexMessage* begin = DynamicCast<BeginImpactReflexMessage>(&message))
        OnBeginImpactReflex(begin->strength, begin->first, begin->interrupt);
    else if (DynamicCast<EndImpactReflexMessage>(&message) != nullptr)
        OnEndImpactReflex();
}

void CoControllerAgent::ClearLocomotionRequests()
{
    CoLocomotion* locomotion = CoLocomotion::Find(GetOwner());
    if (locomotion == nullptr)
        return;
    // Iterates by reference so that the reset to -1, the mark of an empty slot, lands in the
    // member. Slots {-1, 7, -1} cause one ReleaseFocus and end as {-1, -1, -1}; a second call then
    // releases nothing.
    for (s32& request : m_locomotionRequests)
        if (request != -1)
        {
            locomotion->ReleaseFocus(request);
            request = -1;
        }
}

bool CoControllerAgent::IsFallingOrInAir() const
{
    // The physics character is the entity's transform; its states come with the physics layer.
    CoTransform* body = GetOwner() != nullptr ? GetOwner()->GetTransform() : nullptr;
    StateMachine* machine = body != nullptr ? body->GetStateMachine() : nullptr;
    LW::State* state = machine != nullptr ? machine->GetCurrentState() : nullptr;
    // An entity with no transform, state machine or current state gives false, the same answer as
    // a character on the ground.
    return state != nullptr && (IsInStateOf(state, "CoPhysicsCharacter::PhysFalling") ||
                                IsInStateOf(state, "CoPhysicsCharacter::PhysInAir"));
}

CoControllerAgent* CoControllerAgent::Find(const Entity* entity)
{
    CoController* controller = CoController::Find(entity);
    // The entity's controller may be of another kind; the cast then gives null.
    return controller != nullptr ? DynamicCast<CoControllerAgent>(controller) : nullptr;
}

CoControllerAgent* Entity::GetControllerAgent() const
{
    return CoControllerAgent::Find(this);
}

void CoControllerAgent::RegisterScriptFunctions()
{
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    AppendScriptFunctions(ScriptLibrary::Game, kAgentGame);
}
