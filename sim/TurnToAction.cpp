/*
 * Tick works out a flat wanted direction, then either hands it to the owner's locomotion and waits
 * for the facing to catch up, or sets the rotation itself and finishes. The focus request made by
 * Tick outlives a successful result; OnDeactivated is what releases it. The Lua functions only
 * build actions: the owner is looked up on each tick, so an action needs none when it is created.
 */
#include "sim/TurnToAction.h"

#include "app/script/LuaArgs.h"
#include "app/script/ScriptFunctionTable.h"
#include "app/script/ScriptLibraries.h"
#include "sim/CoLocomotion.h"
#include "sim/CoTransform.h"
#include "sim/Component.h"
#include "sim/Entity.h"

#include <lua.hpp>

QUILL_RTTI_DEFINE(TurnToAction, Action, MemoryTag::Entity, RTTICreate<TurnToAction>, nullptr, nullptr)

namespace
{
const vec3 kUp(0.0f, 1.0f, 0.0f);
const vec3 kForward(0.0f, 0.0f, 1.0f);

Entity* OwnerEntityOf(const Action* action)
{
    Component* owner = action->GetOwner();
    return owner != nullptr ? owner->GetOwner() : nullptr;
}

// The formation message belongs to the navigation layer, which registers its class.
void DeliverFormationUpdate(Entity& entity)
{
    static const Name s_name = Name::Intern("UpdateFormationMessage");
    RTTIObject* object = RTTIType::CreateInstanceOf(s_name, Message::StaticType());
    if (object != nullptr)
        Message::Deliver(static_cast<Message*>(object), entity);
}

// Returns the number of Lua results, which is one in both cases, nil standing for a null action.
int PushNewTurn(lua_State* state, TurnToAction* action)
{
    if (action == nullptr)
        lua_pushnil(state);
    else
        Lua::PushRTTIObject(state, action);
    return 1;
}

int ScriptCreateTurnToAction(lua_State* state)
{
    // With a wrong argument count the script gets no result at all, rather than nil.
    if (lua_gettop(state) != 1)
        return 0;
    Entity* entity = static_cast<Entity*>(Lua::GetRTTIObjectArg(state, 1, Entity::StaticType(), true));
    return PushNewTurn(state, new TurnToAction(entity));
}

int ScriptCreateTurnToActionDirection(lua_State* state)
{
    if (lua_gettop(state) != 3)
        return 0;
    vec3 direction;
    Lua::ToNumberArg(1, state, direction.x);
    Lua::ToNumberArg(2, state, direction.y);
    Lua::ToNumberArg(3, state, direction.z);
    return PushNewTurn(state, new TurnToAction(quat(), direction));
}

const ScriptFunctionEntry kTurnGame[] = {
    {"CreateTurnToAction", &ScriptCreateTurnToAction},
    {"CreateTurnToActionDirection", &ScriptCreateTurnToActionDirection},
};
} // namespace

TurnToAction::TurnToAction(Entity* target)
{
    EntityRef::FromObject(target, m_target);
}

TurnToAction::TurnToAction(const quat& rotationOffset, const vec3& direction)
    : m_targetVector(direction), m_isDirection(true), m_rotationOffset(rotationOffset)
{
}

s32 TurnToAction::Tick(float dt)
{
    (void)dt;
    Entity* owner = OwnerEntityOf(this);
    CoTransform* transform = owner != nullptr ? owner->GetTransform() : nullptr;
    if (transform == nullptr)
        return kActionFailed;
    const vec3 facing = transform->GetWorldZAxis();
    vec3 wanted;
    // The target vector has three roles: an offset from a live target's position, a direction used
    // as it stands, or a world point.
    if (Entity* target = m_target.Get(); target != nullptr && target->GetTransform() != nullptr)
        wanted = target->GetTransform()->GetWorldPosition() + m_targetVector - transform->GetWorldPosition();
    else if (m_isDirection)
        wanted = m_targetVector;
    else
        wanted = m_targetVector - transform->GetWorldPosition();
    // Height is dropped before normalizing, so a target far above does not shorten the flat part:
    // (3, 5, 4) becomes (3, 0, 4), then (0.6, 0, 0.8).
    wanted.y = 0.0f;
    vec3::Normalize(wanted);
    wanted = quat::Rotate(m_rotationOffset, wanted);

    if (CoLocomotion* locomotion = CoLocomotion::Find(owner))
    {
        // The angle is signed, so both bounds are tested: -0.8 ends the action, -1.5 renews the
        // request.
        const float angle = vec3::AngleAroundAxis(wanted, kUp, facing);
        if (angle <= kDoneAngle && angle >= -kDoneAngle)
            return kActionSucceeded;
        locomotion->SetFocusDirection(m_turnRequest, wanted, kTurnPriority);
        return kActionInProgress;
    }
    // The new rotation is absolute, so the angle is measured from the world's forward axis and not
    // from the present facing.
    transform->SetWorldRotation(quat::FromAxisAngle(kUp, vec3::AngleAroundAxis(wanted, kUp, kForward)));
    return kActionSucceeded;
}

void TurnToAction::OnDeactivated()
{
    Entity* owner = OwnerEntityOf(this);
    if (owner == nullptr)
        return;
    if (CoLocomotion* locomotion = CoLocomotion::Find(owner); locomotion != nullptr && m_turnRequest != -1)
    {
        locomotion->ReleaseFocus(m_turnRequest);
        // Back to -1, so a second deactivation does not release the same request again.
        m_turnRequest = -1;
    }
    // Sent even when no turn was requested, and after the release.
    DeliverFormationUpdate(*owner);
}

void TurnToAction::RegisterScriptFunctions()
{
    // Later calls do nothing, which keeps the table from being appended twice.
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    AppendScriptFunctions(ScriptLibrary::Game, kTurnGame);
}
