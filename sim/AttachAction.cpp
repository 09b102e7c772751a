/*
 * Both actions count down a frame delay in Think, fetch the owner's transform and then finish in a
 * single step. AttachAction hangs that transform under a joint or, when that is not possible,
 * under the parent's transform. DetachAction clears the parent and stands a physics character
 * upright again. ActionBodyHooks supplies the character and joint operations, and scripts get
 * attach actions through the function registered at the end.
 */
#include "sim/AttachAction.h"

#include "app/script/LuaArgs.h"
#include "app/script/ScriptFunctionTable.h"
#include "app/script/ScriptLibraries.h"
#include "sim/ActionBodyHooks.h"
#include "sim/CoTransform.h"
#include "sim/Component.h"
#include "sim/Entity.h"
#include "sim/StateMachine.h"

#include <lua.hpp>

QUILL_RTTI_DEFINE(AttachAction, Action, MemoryTag::Entity, RTTICreate<AttachAction>, nullptr, nullptr)
QUILL_RTTI_DEFINE(DetachAction, Action, MemoryTag::Entity, RTTICreate<DetachAction>, nullptr, nullptr)

namespace
{
CoTransform* OwnerTransformOf(const Action* action)
{
    Component* owner = action->GetOwner();
    return owner != nullptr ? Component::GetTransform(owner) : nullptr;
}

// Counts a frame delay down: true while the action still waits. After the delay, the owner's
// transform, whose absence fails the action.
bool StillDelayed(s32& frameDelay)
{
    // A delay of 2 gives two waiting calls (2 to 1, then 1 to 0) and the third call does the work;
    // a zero or negative delay does it in the first.
    if (frameDelay <= 0)
        return false;
    --frameDelay;
    return true;
}
} // namespace

AttachAction::AttachAction(Entity* parent, const Name& joint, const vec3& positionOffset, const Euler& rotationOffset)
    : m_joint(joint), m_positionOffset(positionOffset), m_rotationOffset(rotationOffset)
{
    EntityRef::FromObject(parent, m_parent);
}

s32 AttachAction::Think(float dt)
{
    (void)dt;
    if (StillDelayed(m_frameDelay))
        return kActionInProgress;
    CoTransform* transform = OwnerTransformOf(this);
    if (transform == nullptr)
        return kActionFailed;
    Entity* parent = m_parent.Get();
    if (parent == nullptr)
        return kActionSucceeded;
    // A parent without a transform has nothing to hang from: the owner is left where it is rather
    // than having the offset set as its world placement.
    CoTransform* parentTransform = parent->GetTransform();
    if (parentTransform == nullptr)
        return kActionFailed;
    // This comes after the last check that can fail, so a failed attach never changes the
    // character's state.
    IActionBody& body = ActionBodyHooks::Get();
    if (body.IsPhysicsCharacter(transform))
        body.ForceCharacterState(transform, true);
    const Transform offset = Transform::Set(m_positionOffset, Euler::ToQuat(m_rotationOffset));
    // An empty joint name skips the joint. When AttachToJoint returns false, the owner goes under
    // the parent's own transform with the same offset, and the action still succeeds.
    if (!m_joint.IsEmpty() && body.AttachToJoint(transform, parent, m_joint, offset))
        return kActionSucceeded;
    transform->SetParent(parentTransform, &offset);
    return kActionSucceeded;
}

s32 DetachAction::Think(float dt)
{
    (void)dt;
    if (StillDelayed(m_frameDelay))
        return kActionInProgress;
    CoTransform* transform = OwnerTransformOf(this);
    if (transform == nullptr)
        return kActionFailed;
    transform->SetParent(nullptr, nullptr);
    IActionBody& body = ActionBodyHooks::Get();
    if (!body.IsPhysicsCharacter(transform))
        return kActionSucceeded;
    // Without a state name the character is forced out of the state that attaching forced on it.
    // With a name, a missing machine or an unknown state changes nothing here, and the turn
    // upright below still runs.
    if (m_stateName.IsEmpty())
        body.ForceCharacterState(transform, false);
    else if (StateMachine* machine = transform->GetStateMachine())
    {
        if (LW::State* state = machine->FindState(m_stateName))
            machine->ChangeState(state);
    }
    // Only the heading survives: a forward of (0.6, 0.8, 0) flattens to (0.6, 0, 0) and normalizes
    // to (1, 0, 0), a quarter turn from +Z. A character facing straight up or down has no heading
    // left, so +Z stands in.
    vec3 forward = transform->GetWorldZAxis();
    forward.y = 0.0f;
    if (vec3::Normalize(forward) < 0.00001f)
        forward = vec3(0.0f, 0.0f, 1.0f);
    const vec3 up(0.0f, 1.0f, 0.0f);
    const float heading = vec3::AngleAroundAxis(forward, up, vec3(0.0f, 0.0f, 1.0f));
    transform->SetWorldRotation(quat::FromAxisAngle(up, heading));
    return kActionSucceeded;
}

namespace
{
// CreateAttachAction(entity, joint name). The entity reader may raise a script error, so it runs
// before the joint's Name exists.
int ScriptCreateAttachAction(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    Entity* parent = static_cast<Entity*>(Lua::GetRTTIObjectArg(state, 1, Entity::StaticType(), true));
    Name joint;
    Lua::GetNameArg(state, 2, joint);
    AttachAction* action = new AttachAction(parent, joint, vec3(), Euler());
    Lua::PushRTTIObject(state, action);
    return 1;
}
} // namespace

void AttachAction::RegisterScriptFunctions()
{
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    AppendScriptFunction(ScriptLibrary::Game, "CreateAttachAction", &ScriptCreateAttachAction);
}
