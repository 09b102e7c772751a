/*
 * Moves and turns an entity from its pose at activation to a target over a window of progress,
 * where 0 is the start and 1 the end of m_time. OnActivated stores the start pose and queues an
 * animation or a sleep that serves as the clock. Tick blends while that runs, and Think, called by
 * Step when it is done, sets the final pose and the exit velocities. With a followed entity, Tick
 * takes the target anew each time. The script functions at the end build such actions.
 */
#include "sim/AlignAction.h"

#include "app/script/LuaArgs.h"
#include "app/script/LuaGlue.h"
#include "app/script/ScriptFunctionTable.h"
#include "sim/ActionBodyHooks.h"
#include "sim/CoTransform.h"
#include "sim/Component.h"
#include "sim/Entity.h"
#include "sim/PlayAnimAction.h"
#include "sim/SimWorld.h"
#include "sim/SleepAction.h"

#include <lua.hpp>

#include <algorithm>

QUILL_RTTI_DEFINE(AlignAction, Action, MemoryTag::Entity, RTTICreate<AlignAction>, nullptr, nullptr)

AlignAction::AlignAction()
{
    m_window[1] = 0.0f;
}

AlignAction::AlignAction(const vec3& position, Entity* mover, float time)
    : m_time(time), m_targetPosition(position), m_alignPosition(true)
{
    EntityRef::FromObject(mover, m_mover);
}

AlignAction::AlignAction(const quat& rotation, Entity* mover, float time)
    : m_time(time), m_targetRotation(rotation), m_alignRotation(true)
{
    EntityRef::FromObject(mover, m_mover);
}

AlignAction::AlignAction(const quat& rotation, const vec3& position, float time, Entity* mover)
    : m_time(time), m_targetPosition(position), m_targetRotation(rotation), m_alignPosition(true),
      m_alignRotation(true)
{
    EntityRef::FromObject(mover, m_mover);
}

AlignAction::AlignAction(Entity* followed, const Name& joint, float time)
    : m_time(time), m_joint(joint), m_alignPosition(true), m_alignRotation(true), m_followEntity(true)
{
    EntityRef::FromObject(followed, m_followed);
}

void AlignAction::SetAnimation(RsRef<AnimResource> animation, float blendIn, float blendOut)
{
    m_animation = animation;
    m_blendIn = blendIn;
    m_blendOut = blendOut;
    // The animation's length replaces the time given at construction; a length of 0 makes Tick
    // cover the whole progress in one step.
    m_time = ActionBodyHooks::Get().GetAnimationLength(animation);
}

// Looked up on each call, since the mover may go away. Without one, the entity of the owning
// component is moved instead; null when there is no owner either.
Entity* AlignAction::Mover()
{
    if (Entity* mover = m_mover.Get())
        return mover;
    return GetOwner() != nullptr ? GetOwner()->GetOwner() : nullptr;
}

void AlignAction::OnActivated()
{
    Entity* mover = Mover();
    if (m_animation.IsValid())
    {
        // The blend times are fitted to the window, read as seconds: the blend-in ends by the
        // window's start and the blend-out starts after its end.
        const float length = m_time;
        // With a length of 2, a window from 0.05 to 1 and both blends at 0.1, the blend-in shrinks
        // to 0.05 and the blend-out stays 0.1, as 1 remains after the window. A negative limit
        // gives 0.
        const float blendIn = std::max(0.0f, std::min(m_blendIn, m_window[0]));
        const float blendOut = std::max(0.0f, std::min(m_blendOut, length - m_window[1]));
        PlayAnimAction* play = new PlayAnimAction(m_animation, mover, m_animationLayer);
        play->SetBlendTimes(blendIn, blendOut);
        AddSubAction(this, play);
    }
    else
    {
        // Tick never succeeds by itself, so this sleep is what ends the alignment after m_time.
        AddSubAction(this, new SleepAction(m_time));
    }
    if (CoTransform* transform = mover != nullptr ? mover->GetTransform() : nullptr)
    {
        m_startPosition = transform->GetWorldPosition();
        m_startRotation = transform->GetWorldRotation();
    }
}

void AlignAction::MoveTo(CoTransform* transform, const vec3& position)
{
    IActionBody& body = ActionBodyHooks::Get();
    if (m_drivePhysicsCharacter && body.IsPhysicsCharacter(transform))
    {
        Entity* mover = transform->GetOwner();
        SimWorld* world = mover != nullptr ? mover->GetWorld() : nullptr;
        const float stepsPerSecond = world != nullptr && world->GetPeriod() > 0.0f ? 1.0f / world->GetPeriod() : 30.0f;
        const float mass = std::max(1.0f, body.GetCharacterMass(transform));
        // The gap is scaled by mass and step rate: 0.1 to go, mass 2 and 30 steps a second give
        // 0.1 * 2 * 30 = 6.
        body.AddCharacterVelocity(transform, (position - transform->GetWorldPosition()) * mass * stepsPerSecond);
        return;
    }
    transform->SetWorldPosition(position);
}

s32 AlignAction::Tick(float dt)
{
    Entity* mover = Mover();
    CoTransform* transform = mover != nullptr ? mover->GetTransform() : nullptr;
    if (transform == nullptr)
        return kActionFailed;

    float low = 0.0f;
    float high = 1.0f;
    if (m_time != 0.0f)
    {
        // Progress at the start and the end of this tick: with m_time 2, 0.5 elapsed and dt 0.1
        // they are 0.25 and 0.3.
        low = std::min(m_elapsed / m_time, 1.0f);
        high = std::min((m_elapsed + dt) / m_time, 1.0f);
    }
    m_elapsed += dt;

    if (m_followEntity)
    {
        Entity* followed = m_followed.Get();
        if (followed == nullptr)
            return kActionFailed;
        if (m_joint.IsEmpty())
        {
            CoTransform* target = followed->GetTransform();
            if (target == nullptr)
                return kActionFailed;
            m_targetRotation = target->GetWorldRotation();
            m_targetPosition = target->GetWorldPosition();
            // The offset is given in the followed entity's own axes; a joint target takes none.
            if (m_useOffset)
                m_targetPosition += quat::Rotate(m_targetRotation, m_offset);
        }
        else
        {
            Transform joint;
            if (!ActionBodyHooks::Get().GetJointWorldTransform(followed, m_joint, joint))
                return kActionFailed;
            m_targetPosition = joint.position;
            m_targetRotation = joint.rotation;
        }
    }

    const float windowLow = std::min(m_window[0], m_window[1]);
    const float windowHigh = std::max(m_window[0], m_window[1]);
    const float lower = std::max(low, windowLow);
    const float upper = std::min(high, windowHigh);
    // A window of no width is a step: the whole blend happens once progress reaches it.
    const float width = m_window[1] - m_window[0];
    if (lower <= upper)
    {
        // Measured from the window's start, not from the last tick: in a window from 0.2 to 0.6,
        // progress 0.4 gives f = 0.5. A tick that oversteps the window has upper at its end, so f
        // still reaches 1.
        const float f = width != 0.0f ? (upper - m_window[0]) / width : 1.0f;
        vec3 position = vec3::Lerp(m_startPosition, m_targetPosition, f);
        if (m_verticalByIncrements)
        {
            const float share = width != 0.0f ? (upper - lower) / width : 1.0f;
            // Only this tick's share of the climb is added to the present height, so height
            // changes from elsewhere are kept: progress 0.3 to 0.4 in a window from 0.2 to 0.6
            // adds a quarter of it.
            position.y = transform->GetWorldPosition().y + share * (m_targetPosition.y - m_startPosition.y);
        }
        if (m_alignPosition)
            MoveTo(transform, position);
        if (m_alignRotation)
            transform->SetWorldRotation(quat::Slerp(m_startRotation, m_targetRotation, f));
    }
    else if (high > windowHigh)
    {
        // Past the window the rotation is held on the target, the position only with m_snapAtEnd.
        if (m_alignPosition && m_snapAtEnd)
            MoveTo(transform, m_targetPosition);
        if (m_alignRotation)
            transform->SetWorldRotation(m_targetRotation);
    }
    return kActionInProgress;
}

s32 AlignAction::Think(float dt)
{
    (void)dt;
    Entity* mover = Mover();
    CoTransform* transform = mover != nullptr ? mover->GetTransform() : nullptr;
    if (transform == nullptr)
        return kActionSucceeded;
    // The last tick may have stopped short of the window's end, so the target is set outright.
    if (m_alignPosition && m_snapAtEnd)
        MoveTo(transform, m_targetPosition);
    if (m_alignRotation)
        transform->SetWorldRotation(m_targetRotation);
    const quat rotation = transform->GetWorldRotation();
    // The exit velocities are in the mover's own axes, so they are turned by the rotation just
    // set. The answer is ignored, as a transform without physics has no velocity to set.
    ActionBodyHooks::Get().SetPhysicsVelocities(transform, quat::Rotate(rotation, m_exitVelocity),
                                                quat::Rotate(rotation, m_exitAngularVelocity));
    return kActionSucceeded;
}

namespace
{
int PushNewAlign(lua_State* state, AlignAction* action)
{
    if (action == nullptr)
        lua_pushnil(state);
    else
        Lua::PushRTTIObject(state, action);
    return 1;
}

float AlignNumberArg(lua_State* state, int index)
{
    float value = 0.0f;
    Lua::ToNumberArg(index, state, value);
    return value;
}

int ScriptCreateAlignActionEnt(lua_State* state)
{
    // A wrong argument count gives the script no return value rather than an error.
    if (lua_gettop(state) != 2)
        return 0;
    Entity* entity = static_cast<Entity*>(Lua::GetRTTIObjectArg(state, 1, Entity::StaticType(), true));
    const float time = AlignNumberArg(state, 2);
    return PushNewAlign(state, new AlignAction(entity, Name(), time));
}

int ScriptCreateAlignActionPos(lua_State* state)
{
    if (lua_gettop(state) != 4)
        return 0;
    const vec3 position(AlignNumberArg(state, 1), AlignNumberArg(state, 2), AlignNumberArg(state, 3));
    return PushNewAlign(state, new AlignAction(position, nullptr, AlignNumberArg(state, 4)));
}

int ScriptCreateAlignActionPosRotAnim(lua_State* state)
{
    const int count = lua_gettop(state);
    // Position in 1 to 3, angles in 4 to 6, animation path in 7, window in 8, optional blend times
    // in 9 and 10.
    if (count < 8 || count > 10)
        return 0;
    const char* path = Lua::GetResourcePath(state, 7);
    const RsHandle::Hooks& hooks = RsHandle::GetHooks();
    const u32 word = path != nullptr && hooks.lookup != nullptr ? hooks.lookup(path, typeid(RsRef<AnimResource>))
                                                                 : RsHandle::kNone;
    const RsRef<AnimResource> animation{RsHandle(word)};
    // Checked before the action is created, so giving up here leaves nothing to delete.
    if (!animation.IsValid())
        return 0;
    const vec3 position(AlignNumberArg(state, 1), AlignNumberArg(state, 2), AlignNumberArg(state, 3));
    const Euler angles{AlignNumberArg(state, 4), AlignNumberArg(state, 5), AlignNumberArg(state, 6)};
    const float t = AlignNumberArg(state, 8);
    const float blendIn = count >= 9 && !lua_isnil(state, 9) ? AlignNumberArg(state, 9) : 0.1f;
    const float blendOut = count >= 10 && !lua_isnil(state, 10) ? AlignNumberArg(state, 10) : 0.1f;
    // The time of 0 does not last: SetAnimation puts the animation's length in its place.
    AlignAction* action = new AlignAction(Euler::ToQuat(angles), position, 0.0f, nullptr);
    action->SetAnimation(animation, blendIn, blendOut);
    // The sign tells which edge t is: 0.4 gives a window from 0 to 0.4, and -0.5 one from -0.5 to
    // 0.
    if (t >= 0.0f)
        action->SetWindow(0.0f, t);
    else
        action->SetWindow(t, 0.0f);
    return PushNewAlign(state, action);
}

const ScriptFunctionEntry kAlignGame[] = {
    {"CreateAlignActionEnt", &ScriptCreateAlignActionEnt},
    {"CreateAlignActionPos", &ScriptCreateAlignActionPos},
    {"CreateAlignActionPosRotAnim", &ScriptCreateAlignActionPosRotAnim},
};
} // namespace

void AlignAction::RegisterScriptFunctions()
{
    static bool s_done = false;
    if (s_done)
        return;
    // Set so that a repeated call does not append the table a second time.
    s_done = true;
    AppendScriptFunctions(ScriptLibrary::Game, kAlignGame);
}
